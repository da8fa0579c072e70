/*
 * Runs check_duplicate_columns over a table of name lists and compares both the status and the
 * complete message list.
 */
#include "query/planning/duplicate_columns.h"

#include <gtest/gtest.h>

namespace {

TEST(DuplicateColumns, EveryRepeatedNameWithItsPositions) {
    struct row {
        std::vector<std::string_view> names;
        mvl_error_t status;
        std::vector<std::string> messages;
    };
    // The rows cover an empty list, two and three repeats, two repeated names at once, and
    // positions past ten, where 12 and 13 take "th". In the `b, b, a, a` row the message for `a`
    // comes first although `b` stands earlier in the list.
    const row rows[] = {
        {{}, MVL_SUCCESS, {}},
        {{"a", "b", "c"}, MVL_SUCCESS, {}},
        {{"a", "b", "a"}, MVL_E_INVALID_QUERY, {"The 1st and 3rd columns are the same ('a')."}},
        {{"x", "y", "x", "x"}, MVL_E_INVALID_QUERY, {"The 1st, 3rd and 4th columns are the same ('x')."}},
        {{"b", "b", "a", "a"},
         MVL_E_INVALID_QUERY,
         {"The 3rd and 4th columns are the same ('a').", "The 1st and 2nd columns are the same ('b')."}},
        {{"q", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "q", "q"},
         MVL_E_INVALID_QUERY,
         {"The 1st, 12th and 13th columns are the same ('q')."}},
        // Byte-wise: case matters.
        {{"A", "a"}, MVL_SUCCESS, {}},
    };
    for (const row& r : rows) {
        // The entry put in beforehand shows that messages are appended and earlier ones survive.
        std::vector<std::string> messages{"kept"};
        EXPECT_EQ(mvl::query::check_duplicate_columns(messages, r.names), r.status);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), r.messages.begin(), r.messages.end());
        EXPECT_EQ(messages, expected);
    }
}

}  // namespace
