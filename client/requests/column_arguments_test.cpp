/*
 * Exercises the column argument checks by status, by the exact sentence added to the messages, and
 * by the views laid out. Tables of cases cover definitions and renames, while separate calls cover
 * plain names, view lengths and the counted NUL. Each case starts with a fresh message list, so a
 * sentence left over from an earlier case can't hide a missing one.
 */
#include "client/requests/column_arguments.h"

#include <gtest/gtest.h>

namespace {

using mvl::query::column_definition_argument;
using mvl::query::column_rename_argument;
using mvl::query::message_list;

constexpr std::uint8_t symbol = 5;

// The definitions are taken by value and the views point into that copy, which is gone after the
// call; only the status is handed back for that reason.
mvl_error_t definitions_status(std::vector<column_definition_argument> defs, message_list& messages) {
    return mvl::query::prepare_column_definitions(defs.data(), defs.size(), messages).status;
}

// Each refused case is built to break one rule, so the expected sentence shows which check fired.
// The repeated-name case puts "ab" between two "a" columns of different types: a shared prefix is
// no repeat, and a different type doesn't excuse one.
TEST(ColumnDefinitionChecks, RefusedAndAcceptedDefinitions) {
    const struct {
        const char* name;
        std::vector<column_definition_argument> defs;
        mvl_error_t expected;
        // Null means the case is accepted and must leave the messages empty.
        const char* message;
    } cases[] = {
        {"reserved $timestamp",
         {{"$timestamp", 0, {}}},
         MVL_E_RESERVED_ALIAS,
         "Got reserved column '$timestamp'."},
        {"two leading dots", {{"..x", 0, {}}}, MVL_E_RESERVED_ALIAS, "Got reserved column '..x'."},
        {"reserved symbol table", {{"s", symbol, "$t"}}, MVL_E_RESERVED_ALIAS, "Got reserved column '$t'."},
        {"empty name", {{"", 0, {}}}, MVL_E_INVALID_ARGUMENT, "Got empty column name."},
        {"uninitialized type",
         {{"a", 255, {}}},
         MVL_E_INVALID_ARGUMENT,
         "Got column 'a' of unknown type 255."},
        {"type 6", {{"a", 6, {}}}, MVL_E_INVALID_ARGUMENT, "Got column 'a' of unknown type 6."},
        {"symbol without table",
         {{"s", symbol, {}}},
         MVL_E_INVALID_ARGUMENT,
         "Got SYMBOL column 's' without a symbol table: write SYMBOL(table)."},
        {"symbol with empty table",
         {{"s", symbol, ""}},
         MVL_E_INVALID_ARGUMENT,
         "Got SYMBOL column 's' without a symbol table: write SYMBOL(table)."},
        {"table on a double",
         {{"d", 0, "t"}},
         MVL_E_INVALID_ARGUMENT,
         "Got symbol table 't' for column 'd', which is not a SYMBOL column."},
        {"repeated name",
         {{"a", 0, {}}, {"ab", 0, {}}, {"a", 2, {}}},
         MVL_E_INVALID_ARGUMENT,
         "Got column 'a' twice."},
        {"dot in symbol table",
         {{"s", symbol, "b.c"}},
         MVL_E_INVALID_ARGUMENT,
         "Got symbol table 'b.c' with a '.' for column 's'."},
        {"one-character names", {{"a", symbol, "t"}, {"b", 2, ""}}, MVL_SUCCESS, nullptr},
        {"none", {}, MVL_SUCCESS, nullptr},
    };
    for (const auto& c : cases) {
        message_list messages;
        EXPECT_EQ(definitions_status(c.defs, messages), c.expected) << c.name;
        if (c.message) {
            // An assertion rather than an expectation, because messages[0] is read next and must
            // exist.
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_EQ(messages[0], c.message) << c.name;
        } else {
            EXPECT_TRUE(messages.empty()) << c.name;
        }
    }
}

// Pins the two length conventions: "abc" is counted as 4 with its NUL, "tab" as 3 without it.
TEST(ColumnDefinitionChecks, ViewsCountTheNameNulButNotTheSymbolTables) {
    const std::vector<column_definition_argument> defs = {{"abc", symbol, "tab"}, {"d", 3, {}}};
    message_list messages;
    const auto prepared = mvl::query::prepare_column_definitions(defs.data(), defs.size(), messages);
    ASSERT_EQ(prepared.status, MVL_SUCCESS);
    ASSERT_EQ(prepared.views.size(), 2u);
    // Compares addresses, not text, which proves that the view points into the caller's string
    // rather than at a copy.
    EXPECT_EQ(prepared.views[0].name, defs[0].name.c_str());
    EXPECT_EQ(prepared.views[0].name_length, 4u);
    EXPECT_EQ(prepared.views[0].symbol_table_length, 3u);
    EXPECT_EQ(prepared.views[1].type, 3);
    // The second column has no symbol table, so its pointer must stay null and its length 0.
    EXPECT_EQ(prepared.views[1].symbol_table, nullptr);
    EXPECT_EQ(prepared.views[1].symbol_table_length, 0u);
}

// Covers names and renames, including the one difference between them: a leading '$' is refused in
// a plain name and in a new name but accepted in an old one.
TEST(ColumnNameChecks, NamesAndRenames) {
    message_list messages;
    const std::vector<std::string> names = {"a", "$b"};
    const auto n = mvl::query::prepare_column_names(names.data(), names.size(), messages);
    EXPECT_EQ(n.status, MVL_E_RESERVED_ALIAS);
    // "a" was already laid out when "$b" failed, so this shows that a refusal drops the earlier
    // views as well.
    EXPECT_TRUE(n.views.empty());
    EXPECT_EQ(messages, message_list{"Got reserved column '$b'."});

    const struct {
        column_rename_argument rename;
        mvl_error_t expected;
        // How many sentences the call must add: one for a refusal, none for an accepted rename.
        std::size_t messages;
    } cases[] = {
        {{"$old", "new"}, MVL_SUCCESS, 0},       {{"a", "$new"}, MVL_E_RESERVED_ALIAS, 1},
        {{"..a", "b"}, MVL_E_RESERVED_ALIAS, 1}, {{"", "b"}, MVL_E_INVALID_ARGUMENT, 1},
        {{"a", ""}, MVL_E_INVALID_ARGUMENT, 1},  {{"a", "b"}, MVL_SUCCESS, 0},
    };
    for (const auto& c : cases) {
        message_list m;
        // The address of the single rename serves as an array of one.
        const auto r = mvl::query::prepare_column_renames(&c.rename, 1, m);
        EXPECT_EQ(r.status, c.expected) << c.rename.old_name << " -> " << c.rename.new_name;
        EXPECT_EQ(m.size(), c.messages) << c.rename.old_name;
        if (r.status == MVL_SUCCESS) {
            ASSERT_EQ(r.views.size(), 1u);
            // Both rename lengths count the NUL, so "$old" is expected as 5.
            EXPECT_EQ(r.views[0].old_length, c.rename.old_name.size() + 1);
            EXPECT_EQ(r.views[0].new_length, c.rename.new_name.size() + 1);
        }
    }
}

// With the NUL counted, length 1 means an empty name and length 2 a name of one character.
TEST(ReservedNameCheck, LengthMayCountTheNul) {
    message_list messages;
    EXPECT_EQ(mvl::query::check_reserved_name(messages, "\0", 1, true), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl::query::check_reserved_name(messages, "x\0", 2, true), MVL_SUCCESS);
    EXPECT_EQ(mvl::query::check_reserved_name(messages, "$x\0", 3, true), MVL_E_RESERVED_ALIAS);
    // Three calls share the list and the accepted one adds nothing, so two sentences remain, in
    // call order. The NUL must not show up inside the quoted name.
    EXPECT_EQ(messages, (message_list{"Got empty column name.", "Got reserved column '$x'."}));
}

}  // namespace
