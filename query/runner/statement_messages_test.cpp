// Entry type names as messages show them, and the two message helpers.
#include "query/runner/statement_messages.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mvl {
namespace {

// Codes that have a name stand beside neighbours that read 'unknown', such as 16 before 17 and 19
// after 18, so a range check that is off by one shows up. Only -1 reads 'undefined'; -2 and -128
// fall back to 'unknown'.
TEST(EntryTypeText, NamedAndUnnamedCodes) {
    struct row {
        // Kept as an int so that a failure prints the number; an std::int8_t would be streamed as
        // a character.
        int code;
        std::string_view text;
    };
    const row rows[] = {
        {-1, "undefined"},
        {0, "blob"},
        {1, "integer"},
        {2, "hset"},
        {3, "unknown"},
        {4, "hset leaf (internal)"},
        {5, "tag"},
        {6, "unknown"},
        {7, "tag leaf (internal)"},
        {8, "deque"},
        {9, "deque leaf (internal)"},
        {10, "unknown"},
        {16, "unknown"},
        {17, "stream"},
        {18, "timeseries"},
        {19, "unknown"},
        {20, "double bucket (internal)"},
        {24, "string bucket (internal)"},
        {25, "unknown"},
        {29, "unknown"},
        {30, "double bucket index (internal)"},
        {34, "string bucket index (internal)"},
        {35, "unknown"},
        {49, "unknown"},
        {50, "directory (internal)"},
        {51, "unknown"},
        {127, "unknown"},
        {-2, "unknown"},
        {-128, "unknown"},
    };
    for (const row& r : rows)
        EXPECT_EQ(kernel::entry_type_text(static_cast<std::int8_t>(r.code)), r.text) << r.code;
}

TEST(StatementMessages, AppendFormattedTexts) {
    // The list starts with an entry, so the comparison at the end also shows that the helpers
    // append and leave earlier messages alone.
    query::message_list messages{"earlier"};
    query::push_formatted_message(messages, "Could not find table '{}'.", api::entry_key("trades"));
    // Code 5 becomes 'tag' in the second placeholder. The last argument has no placeholder in this
    // format and leaves no trace in the text, while the next call uses it for the column.
    query::push_entry_type_message(messages, "entry '{}' is of unsupported type '{}'", "r1/x", 5, "x");
    query::push_entry_type_message(
        messages,
        "entry '{}' of type '{}' is incompatible with previous elements of column '{}' (of type 'blob')",
        "a/x", 0, "x");
    const query::message_list expected{
        "earlier",
        "Could not find table 'trades'.",
        "entry 'r1/x' is of unsupported type 'tag'",
        "entry 'a/x' of type 'blob' is incompatible with previous elements of column 'x' (of type 'blob')",
    };
    EXPECT_EQ(messages, expected);
}

TEST(StatementMessages, MalformedFormatThrowsAndLeavesTheList) {
    query::message_list messages;
    // The opening brace is followed by a quote, which is no valid replacement field, so formatting
    // throws while the message is still being made.
    EXPECT_THROW(query::push_formatted_message(messages, "table '{'", api::entry_key("t")),
                 fmt::format_error);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace mvl
