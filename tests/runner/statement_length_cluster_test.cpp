// The length bound of a statement text through mvl_query on a stand-in ring: a text of the
// longest length runs; one character more is refused with 0xC2000035 and a result whose message
// names the bound, and writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/runner/statement_run_testing.h"

namespace statement_length_cluster_test {

using mvl::entries::testing::entry_ring;
using mvl::query::testing::query;

// The value that pads an INSERT of one row at `at` to exactly `length` characters.
struct padded_insert {
    std::string text;
    std::string value;
};

padded_insert insert_of_length(std::size_t length, std::string_view at) {
    const std::string head = "INSERT INTO w ($timestamp, s) VALUES (" + std::string(at) + ", '";
    const std::string tail = "')";
    padded_insert out;
    out.value.assign(length - head.size() - tail.size(), 'x');
    out.text = head + out.value + tail;
    return out;
}

TEST(StatementLength, TheLongestTextRunsAndALongerOneIsRefusedWithItsMessage) {
    entry_ring r(3);
    ASSERT_EQ(query(r, "CREATE TABLE w (s STRING)").status, MVL_SUCCESS);
    const struct {
        std::size_t length;
        const char* at;
        mvl_error_t status;
        const char* message;
    } rows[] = {
        {100'000, "2020-01-01T00:00:01", MVL_SUCCESS, ""},
        {100'001, "2020-01-01T00:00:02", MVL_E_ALIAS_TOO_LONG, "Got too big query (max 100000 characters)"},
        {250'000, "2020-01-01T00:00:03", MVL_E_ALIAS_TOO_LONG, "Got too big query (max 100000 characters)"},
    };
    std::vector<std::string> stored;
    for (const auto& row : rows) {
        const padded_insert insert = insert_of_length(row.length, row.at);
        ASSERT_EQ(insert.text.size(), row.length);
        const auto ran = query(r, insert.text);
        EXPECT_EQ(ran.status, row.status) << row.length;
        EXPECT_EQ(ran.message, row.message) << row.length;
        if (row.status == MVL_SUCCESS)
            stored.push_back(std::string(row.at) + ".000000000 | '" + insert.value + "'");
    }
    // Only the text that ran wrote its row, whole.
    const auto back = query(r, "SELECT $timestamp, s FROM w IN RANGE(2020-01-01, +1d)");
    ASSERT_EQ(back.status, MVL_SUCCESS) << back.message;
    EXPECT_EQ(back.rows, stored);
}

}  // namespace statement_length_cluster_test
