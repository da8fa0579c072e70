/*
 * Parses GRANT and REVOKE texts through the statement test helpers and compares the whole parsed
 * statement, or the report with its caret. The first test also checks that a different leading
 * word fails softly. The last one changes the process locale and checks that privilege words and
 * the white space after them are still read by their ASCII bytes.
 */
#include "query/grammar/grant_revoke_parsers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using mvl::auth::privilege;

table_source table(const std::string& name) {
    return named_identifier(identifier(name), "");
}

auto grant(const std::string& text) {
    return statement_testing::run_statement<grant_parser, ast::parsed_grant>(text);
}
auto revoke(const std::string& text) {
    return statement_testing::run_statement<revoke_parser, ast::parsed_revoke>(text);
}

struct grant_case {
    std::string text;
    ast::parsed_grant expected;
};

TEST(GrantGrammar, PrivilegesTablesAndUsers) {
    // SELECT and INSERT together make the value 6, with or without a blank after the ','. DENIED
    // followed by SELECT must come out as denied alone.
    const grant_case cases[] = {
        {"GRANT SELECT ON t TO alice", {privilege::select, {table("t")}, {"alice"}}},
        {"grant select, insert on t1, t2 to alice, \"bob b\"",
         {privilege(6), {table("t1"), table("t2")}, {"alice", "bob b"}}},
        {"grant select, insert\ton t1, t2 to alice, \"bob b\"",
         {privilege(6), {table("t1"), table("t2")}, {"alice", "bob b"}}},
        {"GRANT SELECT,INSERT ON t TO u", {privilege(6), {table("t")}, {"u"}}},
        {"GRANT ALL ON t TO u", {privilege::all, {table("t")}, {"u"}}},
        {"GRANT DENIED, SELECT ON t TO u", {privilege::denied, {table("t")}, {"u"}}},
        {"Grant Get_Acl\nON\nt AS x TO u ,v",
         {privilege::get_acl, {named_identifier(identifier("t"), "x")}, {"u", "v"}}},
    };
    for (const auto& c : cases) {
        const auto out = grant(c.text);
        // A match of a mere prefix also sets matched, so the count must equal the text's length.
        ASSERT_TRUE(out.matched && out.consumed == c.text.size()) << c.text << ": " << out.message;
        EXPECT_EQ(out.value, c.expected) << c.text;
    }
    const std::string text = "REVOKE SELECT ON t FROM u";
    const auto out = revoke(text);
    ASSERT_TRUE(out.matched && out.consumed == text.size()) << out.message;
    EXPECT_EQ(out.value, (ast::parsed_revoke{privilege::select, {table("t")}, {"u"}}));
    // The leading word must match as a whole, so GRANTS and GRANT_X are no GRANT; neither a match
    // nor a hard failure is expected.
    for (const std::string other :
         {"GRANTS SELECT ON t TO u", "GRANT_X SELECT ON t TO u", "REVOKE SELECT ON t TO u"}) {
        const auto soft = grant(other);
        EXPECT_FALSE(soft.matched || soft.hard_failure) << other;
    }
}

TEST(GrantGrammar, FailuresNameTheStep) {
    const std::string privileges =
        "privilege (one of DENIED, SELECT, INSERT, UPDATE, DELETE, INDEX, ALTER, CREATE, DROP, GRANT, "
        "USER_MANAGE, SYSTEM, SET_ACL, GET_ACL, SET_TRANSACTION or ALL)";
    // One white-space byte is demanded directly after the privileges: in "GRANT SELECT, ON" it is
    // missing at offset 12, where the ',' stands. In "GRANT SELECT , ON" the blank at 12 satisfies
    // it, and ON is then missed at 13.
    const statement_testing::failure_case cases[] = {
        {"GRANT FOO ON t TO u", privileges, 6},
        {"GRANT", privileges, 5},
        {"GRANT SELECT", "ON or ','", 12},
        {"GRANT SELECTON t TO u", "ON or ','", 12},
        {"GRANT SELECTED ON t TO u", "ON or ','", 12},
        {"GRANT SELECT, ON t TO u", "ON or ','", 12},
        {"GRANT SELECT , ON t TO u", "ON or ','", 13},
        {"GRANT SELECT TO u", "ON or ','", 13},
        {"GRANT SELECT ON", "table_name or FIND(...), ...", 15},
        {"GRANT SELECT ON t", "TO or ','", 17},
        {"GRANT SELECT ON t FROM u", "TO or ','", 18},
        {"GRANT SELECT ON t TO", "user, ...", 20},
        {"GRANT SELECT ON t TO ,u", "user, ...", 21},
    };
    statement_testing::expect_reports<grant_parser, ast::parsed_grant>(cases);
    const std::string text = "REVOKE SELECT ON t TO u";
    EXPECT_EQ(revoke(text).message, statement_testing::one_line_report(text, "FROM or ','", 19));
}

TEST(GrantGrammar, WhiteSpaceAfterThePrivilegesIsAsciiWhateverTheLocale) {
    // An 8-bit locale may class 0xA0 (no-break space) or 0x85 as space; the statement does not,
    // and its Turkish lower case of 'I' must not cost the statement its INSERT.
    if (std::setlocale(LC_ALL, "tr_TR") == nullptr && std::setlocale(LC_ALL, "en_US") == nullptr)
        GTEST_SKIP() << "no 8-bit locale";
    const std::string insert = "GRANT INSERT ON t TO u";
    const auto out = grant(insert);
    ASSERT_TRUE(out.matched && out.consumed == insert.size()) << out.message;
    EXPECT_EQ(out.value.privileges, privilege::insert);
    // GRANT has matched by then, so the failure must be hard. The first two texts put a high byte
    // where white space is needed; the third puts two in place of a privilege's first letters.
    for (const std::string text :
         {"GRANT SELECT\xa0ON t TO u", "GRANT SELECT\x85ON t TO u", "GRANT \xd3\xc9LECT ON t TO u"}) {
        const auto out = grant(text);
        EXPECT_TRUE(out.hard_failure) << text;
        EXPECT_FALSE(out.matched) << text;
    }
    // The six ASCII white-space bytes, still under the locale set above.
    for (const char space : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        const std::string text = std::string("GRANT SELECT") + space + "ON t TO u";
        EXPECT_TRUE(grant(text).matched) << int(space);
    }
    std::setlocale(LC_ALL, "C");
}

}  // namespace
