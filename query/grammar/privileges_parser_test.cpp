/*
 * Checks the table of privilege names first and then the grammar built on it. The grammar tests
 * compare three things: the combined value, how many bytes the list took, and the text left in the
 * slot when no name matches. The last test repeats the matching under an 8-bit locale.
 */
#include "query/grammar/privileges_parser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "query/grammar/name_tables.h"
#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using mvl::auth::privilege;

const std::string privilege_text =
    "privilege (one of DENIED, SELECT, INSERT, UPDATE, DELETE, INDEX, ALTER, CREATE, DROP, GRANT, "
    "USER_MANAGE, "
    "SYSTEM, SET_ACL, GET_ACL, SET_TRANSACTION or ALL)";

TEST(PrivilegeNames, SixteenDistinctNamesDeniedFirstAllLast) {
    // An assertion and not an expectation, since front() and back() below need a table that is not
    // empty.
    ASSERT_EQ(privilege_names.size(), 16u);
    EXPECT_EQ(privilege_names.front().first, "DENIED");
    EXPECT_EQ(privilege_names.back().first, "ALL");
    std::uint64_t bits = 0;
    // Leaves out the last entry, ALL, which is a union of bits and would fail both checks.
    for (std::size_t i = 0; i + 1 < privilege_names.size(); ++i) {
        const auto value = static_cast<std::uint64_t>(privilege_names[i].second);
        // Subtracting 1 and masking clears the lowest set bit: 4 & 3 is 0, while a two-bit value
        // such as 6 & 5 leaves 4.
        EXPECT_EQ(value & (value - 1), 0u) << privilege_names[i].first << " is one bit";
        EXPECT_EQ(bits & value, 0u) << privilege_names[i].first << " is listed once";
        bits |= value;
    }
    // ALL is the union of the listed bits without bit 0, which is DENIED: 32766 is 0x7FFF without
    // 1.
    EXPECT_EQ(static_cast<std::uint64_t>(privilege::all), bits & ~std::uint64_t{1});
    expectation_slot slot;
    privileges_parser grammar(&slot);
    EXPECT_EQ(grammar.privilege.description, privilege_text);
}

struct value_case {
    std::string text;
    std::uint64_t expected;
    std::size_t consumed;  // what the list takes; the rest is the statement's
};

TEST(PrivilegesGrammar, ListsCombineIntoOneValue) {
    // SELECT is 2 and INSERT is 4, so the pair gives 6. The seven names from update to grant fill
    // bits 3 to 9, which is 0x3F8. In "SELECT, ON" the ',' is given back with the rest, so 6 bytes
    // are taken and not 7.
    const value_case cases[] = {
        {"select", 2, 6},
        {"Select", 2, 6},
        {"SELECT", 2, 6},
        {"SELECT, INSERT", 6, 14},
        {"SELECT ,INSERT", 6, 14},
        {"SELECT,INSERT", 6, 13},
        {"ALL", 32766, 3},
        {"ALL, DENIED", 1, 11},
        {"DENIED, SELECT", 1, 14},
        {"GET_ACL", 4096, 7},
        {"SET_ACL", 8192, 7},
        {"set_transaction, user_manage, system", 0x4000 | 0x400 | 0x800, 36},
        {"update,delete,index,alter,create,drop,grant", 0x3F8, 43},
        {"SELECTED", 2, 6},  // the longest name, no word boundary
        {"SELECT, ON", 2, 6},
        {"SELECT,", 2, 6},
    };
    for (const auto& c : cases) {
        const auto out = statement_testing::run_statement<privileges_parser, privilege>(c.text);
        ASSERT_TRUE(out.matched) << c.text << ": " << out.message;
        EXPECT_EQ(static_cast<std::uint64_t>(out.value), c.expected) << c.text;
        EXPECT_EQ(out.consumed, c.consumed) << c.text;
    }
}

TEST(PrivilegesGrammar, NoNameFailsSoftlyAfterRecordingTheNames) {
    // In turn: an unknown word, no input, a name cut short, a separator in front, and a byte
    // outside ASCII in place of the first letters.
    for (const std::string text : {"FOO", "", "SELEC", ",SELECT", "\xc9LECT"}) {
        // A new slot for each text, so that a description recorded in an earlier round cannot
        // satisfy the last check.
        expectation_slot slot;
        privileges_parser grammar(&slot);
        const auto out = run_top_rule<privilege>(grammar.start, slot, text);
        EXPECT_FALSE(out.matched) << text;
        EXPECT_FALSE(out.hard_failure) << text;
        EXPECT_EQ(slot, privilege_text) << text;
    }
}

TEST(PrivilegesGrammar, CaseFoldsOnAsciiWhateverTheLocale) {
    // Turkish Latin-5 lowers 'I' to 0xFD (dotless i), so a locale-aware fold would lose INSERT;
    // Latin-1 lowers 0xC9 to 0xE9, which must stay no letter of a name.
    if (std::setlocale(LC_ALL, "tr_TR") == nullptr && std::setlocale(LC_ALL, "en_US") == nullptr)
        GTEST_SKIP() << "no 8-bit locale";
    // INSERT and INDEX hold the 'I' that a Turkish fold would change.
    const std::string names = "INSERT, INDEX, USER_MANAGE, GET_ACL";
    const auto out = statement_testing::run_statement<privileges_parser, privilege>(names);
    EXPECT_TRUE(out.matched && out.consumed == names.size()) << out.message;
    EXPECT_EQ(static_cast<std::uint64_t>(out.value), 0x4u | 0x20u | 0x400u | 0x1000u);
    // 0xA0 is the no-break space of Latin-1, which must not be skipped as a blank. "SELECT,"
    // followed by it may still match its first name, so the check is that the whole text is not
    // taken.
    for (const std::string text : {"s\xc9LECT", "\xa0SELECT", "SELECT,\xa0INSERT"}) {
        const auto bad = statement_testing::run_statement<privileges_parser, privilege>(text);
        EXPECT_FALSE(bad.matched && bad.consumed == text.size()) << text;
    }
    // The locale belongs to the whole process, so later tests would inherit it. The skipped path
    // needs no reset, because a failed setlocale changes nothing.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
