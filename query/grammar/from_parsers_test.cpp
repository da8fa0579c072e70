/*
 * Runs the plain and the qualified table list over tables of texts and checks the parsed entries,
 * the number of characters consumed and the failure reports. parse_list builds a fresh slot and
 * grammar for each text, and parse chooses the grammar, so a case marked both runs through each.
 * Successful cases may stop short of the end of the text; failing ones compare the whole report,
 * caret included. The last test bypasses these helpers to hand the grammar a list that already
 * holds an entry.
 */
#include "query/grammar/from_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/top_rule.h"

namespace {

using namespace mvl::query;

// Written out here, so a changed text in either grammar shows up as a failing report below.
const std::string plain_text = "table_name or FIND(...), ...";
const std::string qualified_text = "table_name or FIND(...) or AS_TABLES(FIND(...)), ...";

struct outcome {
    top_rule_outcome<from_list> out;
    std::string first_line() const { return out.message.substr(0, out.message.find('\n')); }
};

template <class Grammar>
outcome parse_list(const std::string& text) {
    // Declared before the grammar that receives its address, so it is destroyed after it.
    expectation_slot slot;
    Grammar grammar(&slot);
    return {run_top_rule<from_list>(grammar.start, slot, text)};
}

outcome parse(bool qualified, const std::string& text) {
    return qualified ? parse_list<from_qualified_parser>(text) : parse_list<from_parser>(text);
}

// An empty alias is what the grammar yields for a name without AS.
table_source named(const std::string& name, const std::string& alias = "") {
    return named_identifier(identifier(name), alias);
}
table_source qualified_name(const std::string& qualifier, const std::string& name) {
    return named_identifier(identifier(qualifier, name), "");
}
// The value expected from FIND(TAG='x') for tag x: one literal tag, and false as the last member.
find_request tag_search(const std::string& tag) {
    return {{find_request::tag{{tag_part(std::in_place_index<literal_tag_part>, tag)}}}, false};
}

// The grammars a case applies to; with both, the two must agree on value and count.
enum lists { plain_only, qualified_only, both };

struct source_case {
    std::string text;
    lists in;
    from_list expected;
    std::size_t consumed;  // npos: the whole text
};

TEST(FromGrammar, SourcesInWrittenOrder) {
    constexpr auto all = std::string::npos;
    // A count below the text's length means the rest is left unread: "t1 , " gives 3, which covers
    // t1 and one blank and leaves the ','. For "t ASa" it is 2, since AS is not a separate word
    // there.
    const source_case cases[] = {
        {"t", both, {named("t")}, all},
        {"t As a", both, {named("t", "a")}, all},
        {"t as a", both, {named("t", "a")}, all},
        {"\"my t\" AS \"a b\"", both, {named("my t", "a b")}, all},
        {"t ASa", both, {named("t")}, 2},
        {"t AS_x", both, {named("t")}, 2},
        {"t other", both, {named("t")}, 2},
        {"t1,", both, {named("t1")}, 2},
        {"t1 , ", both, {named("t1")}, 3},
        {"t1, t2 AS b, FIND(TAG='x')", both, {named("t1"), named("t2", "b"), tag_search("x")}, all},
        {"FIND(TAG='x'),FIND(TAG='y') , t", both, {tag_search("x"), tag_search("y"), named("t")}, all},
        {"\tt1\n,\n\"FIND\" AS \"f\"", both, {named("t1"), named("FIND", "f")}, all},
        {"AS_TABLES(FIND(TAG='x'))", plain_only, {named("AS_TABLES")}, 9},
        {"AS_TABLES(FIND(TAG='x'))", qualified_only, {as_tables_request{tag_search("x")}}, all},
        {"t, as_tables ( FIND(TAG='x') )",
         qualified_only,
         {named("t"), as_tables_request{tag_search("x")}},
         all},
        // No alias for AS_TABLES: the list ends after its ')'.
        {"AS_TABLES(FIND(TAG='x')) AS x", qualified_only, {as_tables_request{tag_search("x")}}, 25},
        {"AS_TABLESX", qualified_only, {named("AS_TABLESX")}, all},
        {"db.t", qualified_only, {qualified_name("db", "t")}, all},
        {"db.t AS a, \"my db\".\"t 1\"",
         qualified_only,
         {named_identifier(identifier("db", "t"), "a"), qualified_name("my db", "t 1")},
         all},
        {"db.*", qualified_only, {qualified_name("db", "*")}, all},
        {"db .t", qualified_only, {named("db")}, 3},
        // The plain list reads no qualifier.
        {"db.t", plain_only, {named("db")}, 2},
    };
    for (const auto& c : cases) {
        for (bool qualified : {false, true}) {
            if ((qualified && c.in == plain_only) || (!qualified && c.in == qualified_only)) continue;
            const auto r = parse(qualified, c.text);
            ASSERT_TRUE(r.out.matched) << c.text << ": " << r.out.message;
            EXPECT_EQ(r.out.value, c.expected) << c.text << (qualified ? " (qualified)" : " (plain)");
            EXPECT_EQ(r.out.consumed, c.consumed == all ? c.text.size() : c.consumed) << c.text;
        }
    }
}

// The identity depends on the qualifier and not on the table name: db.t is compared with db.x, and
// the two must be equal. A name without a qualifier keeps the default entry_id.
TEST(FromGrammar, QualifierCarriesTheTableIdentity) {
    const auto r = parse(true, "db.t, t");
    ASSERT_TRUE(r.out.matched) << r.out.message;
    ASSERT_EQ(r.out.value.size(), 2u);
    const auto& first = std::get<named_source>(r.out.value.front()).name;
    EXPECT_EQ(first.table_identity, identifier("db", "x").table_identity);
    EXPECT_EQ(std::get<named_source>(r.out.value.back()).name.table_identity, mvl::chord::entry_id{});
}

struct failure_case {
    std::string text;
    lists in;
    std::string expected;  // the text the report names
    // Zero-based offset of the caret, equal to the blanks printed before it.
    std::size_t caret;
};

TEST(FromGrammar, FailuresNameTheTextRecordedLast) {
    // White space is skipped before the failing step: in "t AS ,u" the blank at 4 is passed over
    // and the caret stands under the ',' at 5. In the case with an empty quoted alias the opening
    // quote at 5 is taken, so the failure is at 6.
    const failure_case cases[] = {
        {"", plain_only, plain_text, 0},
        {"", qualified_only, qualified_text, 0},
        {"  ,t", plain_only, plain_text, 2},
        {"(t)", qualified_only, qualified_text, 0},
        {"t AS", plain_only, plain_text, 4},
        {"t AS", qualified_only, qualified_text, 4},
        {"t AS ,u", plain_only, plain_text, 5},
        {"t1, t2 as", qualified_only, qualified_text, 9},
        {"t AS \"\"", plain_only, plain_text, 6},
        // Anything starting with FIND is a search, which then fails with its own text.
        {"findings", both, "(find_expression AND ...)", 4},
        {"t, Finder AS f", both, "(find_expression AND ...)", 7},
        {"as_tables", qualified_only, qualified_text, 9},
        {"AS_TABLES t", qualified_only, qualified_text, 10},
        {"AS_TABLES(t)", qualified_only, qualified_text, 10},
        {"AS_TABLES()", qualified_only, qualified_text, 10},
        // The search inside matched: its last text stands.
        {"AS_TABLES(FIND(TAG='x')", qualified_only, "AND or ')'", 23},
        {"AS_TABLES(FIND(TAG='x', RECURSIVE=TRUE) x", qualified_only, "TRUE or FALSE", 40},
        {"db.", qualified_only, qualified_text, 3},
        {"db. t", qualified_only, qualified_text, 4},
    };
    for (const auto& c : cases) {
        for (bool qualified : {false, true}) {
            if ((qualified && c.in == plain_only) || (!qualified && c.in == qualified_only)) continue;
            const auto r = parse(qualified, c.text);
            EXPECT_FALSE(r.out.matched) << c.text;
            EXPECT_TRUE(r.out.hard_failure) << c.text;
            EXPECT_EQ(r.out.message, "At line 1: expected " + c.expected + ".\n" + c.text + "\n" +
                                         std::string(c.caret, ' ') + "^")
                << c.text << (qualified ? " (qualified)" : " (plain)");
        }
    }
}

TEST(FromGrammar, ListStartsAfreshInAReusedValue) {
    expectation_slot slot;
    from_qualified_parser grammar(&slot);
    // This entry must be gone after the parse: the rule clears the list it is given before it
    // appends.
    from_list list{named("stale")};
    const std::string text = "t";
    const char* first = text.data();
    ASSERT_TRUE(lex::qi::phrase_parse(first, text.data() + text.size(), grammar.start, lex::skipper(), list));
    EXPECT_EQ(list, from_list{named("t")});
}

}  // namespace
