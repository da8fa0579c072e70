/*
 * Pins the limits, statuses and exact sentences of the argument checks. The string checks run from
 * a table through expect_row, which handles acceptance and refusal alike. The remaining tests
 * cover how far a string is read, what goes into a key's id, null arrays, and the order of the
 * entry-type names.
 */
#include "client/api/argument_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/names/entry_id.h"

namespace {

using mvl::api::check_string;

struct check_row {
    const char* what;
    std::string text;  // "\x01" stands for a null pointer
    const char* label;
    std::size_t max;
    std::uint32_t status;  // 0: accepted
    const char* message;
};

// Turns the marker text into a real null pointer, because a std::string cannot hold one.
const char* pointer_of(const std::string& s) {
    return s == "\x01" ? nullptr : s.c_str();
}

// Takes the check as a function pointer, so check_alias and check_string, which share a signature,
// can run the same kind of row.
void expect_row(const check_row& row, std::string_view (*check)(const char*, std::string_view, std::size_t)) {
    try {
        const auto view = check(pointer_of(row.text), row.label, row.max);
        // Reached only when nothing was thrown, so a row that expects a refusal fails here with
        // its nonzero status.
        EXPECT_EQ(row.status, 0u) << row.what;
        EXPECT_EQ(view, row.text) << row.what;
    } catch (const mvl::api_exception& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.status()), row.status) << row.what;
        EXPECT_STREQ(e.what(), row.message) << row.what;
    }
}

TEST(CheckAlias, LimitsAndReservedNames) {
    // The lengths come in pairs, the limit itself and one more. The dotted names show that only
    // two dots at the very start are reserved: "." and "a.." pass, "..ts.trades" does not.
    const check_row rows[] = {
        {"1024 characters", std::string(1024, 'a'), "alias", 1024, 0, ""},
        {"1025 characters", std::string(1025, 'a'), "alias", 1024, 0xC2000035u,
         "Got too big alias (max 1024 characters)"},
        {"null", "\x01", "alias", 1024, 0xC2000018u, "Got NULL alias"},
        {"empty tag", "", "tag", 1024, 0xC2000018u, "Got empty tag"},
        {"two dots", "..", "alias", 1024, 0xC200001Du, "Got alias with reserved alias name"},
        {"two dots and more", "..ts.trades", "tag", 1024, 0xC200001Du, "Got tag with reserved alias name"},
        {"one dot", ".", "alias", 1024, 0, ""},
        {"one dot then another character", ".a.", "alias", 1024, 0, ""},
        {"ending with two dots", "a..", "alias", 1024, 0, ""},
        {"query of 100000", std::string(100000, 'q'), "query", 100000, 0, ""},
        {"query of 100001", std::string(100001, 'q'), "query", 100000, 0xC2000035u,
         "Got too big query (max 100000 characters)"},
        {"user name of 121", std::string(121, 'u'), "user name", 120, 0xC2000035u,
         "Got too big user name (max 120 characters)"},
    };
    for (const auto& row : rows) expect_row(row, &mvl::api::check_alias);
}

TEST(CheckString, AcceptsWhatTheAliasCheckRefuses) {
    // The same text would be refused by check_alias, which shows that the reserved prefix is not a
    // rule of check_string.
    expect_row({"reserved names are plain strings", "..x", "query", 10, 0, ""}, &check_string);
}

TEST(CheckString, NeverReadsPastTheBound) {
    // Exactly max + 1 readable bytes without a NUL: too big, and nothing past them is touched
    // (AddressSanitizer would report it).
    auto* bytes = new char[6];
    // Fills all 6 bytes, which is the limit of 5 plus one, so no terminator is in reach.
    std::memset(bytes, 'x', 6);
    EXPECT_THROW(check_string(bytes, "alias", 5), mvl::api_exception);
    delete[] bytes;
}

TEST(MakeEntryKey, HashesTheAliasAndItsNulOnly) {
    const char with_tail[] = "trades\0ignored";
    const auto key = mvl::api::make_entry_key(with_tail, "alias");
    EXPECT_EQ(key.alias, "trades");
    // The 7 counts the six letters of "trades" and the NUL after them. The text behind that NUL
    // does not count, so the plain "trades" below gets the same id.
    EXPECT_EQ(key.id, mvl::chord::make_id("trades", 7));
    EXPECT_EQ(mvl::api::make_entry_key("trades", "alias").id, key.id);
    EXPECT_NE(mvl::api::make_entry_key("trade", "alias").id, key.id);
    EXPECT_THROW(mvl::api::make_entry_key(std::string(1025, 'a').c_str(), "alias"), mvl::api_exception);
}

TEST(CheckArray, NullOnlyWithNothingInIt) {
    EXPECT_NO_THROW(mvl::api::check_array(nullptr, 0, "tables"));
    int one = 1;
    EXPECT_NO_THROW(mvl::api::check_array(&one, 1, "tables"));
    // Caught by hand because the status and the sentence are checked too, not just the type of the
    // exception.
    try {
        mvl::api::check_array(nullptr, 2, "tables");
        ADD_FAILURE() << "no exception";
    } catch (const mvl::api_exception& e) {
        EXPECT_EQ(e.status(), MVL_E_INVALID_ARGUMENT);
        EXPECT_STREQ(e.what(), "Got NULL tables with size > 0");
    }
}

TEST(EntryTypeNames, OrderAndFirstNamePerType) {
    // INTEGER has to stand before INT: both are type 1, and the lookup by type returns the first
    // match.
    const std::pair<std::string_view, std::uint8_t> expected[] = {
        {"BLOB", 0}, {"INTEGER", 1}, {"INT", 1},   {"HSET", 2},
        {"TAG", 5},  {"STREAM", 17}, {"DEQUE", 8}, {"TS", 18},
    };
    const auto names = mvl::api::entry_type_names();
    ASSERT_EQ(names.size(), std::size(expected));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].name, expected[i].first);
        EXPECT_EQ(names[i].type, expected[i].second);
    }
    EXPECT_EQ(mvl::api::entry_type_name_of(1), "INTEGER");
    EXPECT_EQ(mvl::api::entry_type_of("INT"), 1);
    EXPECT_EQ(mvl::api::entry_type_of("TS"), 18);
    EXPECT_FALSE(mvl::api::entry_type_name_of(3).has_value());
    // Names are matched with their case, so the lower-case "ts" is unknown although "TS" is 18.
    EXPECT_FALSE(mvl::api::entry_type_of("ts").has_value());
}

}  // namespace
