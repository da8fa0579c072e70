// A long FROM list under a wide OR through mvl_query on three stand-in nodes, on a worker's
// 256 KiB stack (scaled under the sanitizers as the parse tests scale it): the statement ends with the rows
// the condition keeps in every table, or, when the fetches together would carry more condition than the
// bound, with a query error naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "query/execution/table_condition_parts.h"
#include "query/tree/small_stack_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace wide_from_conditions_cluster_test {

using mvl::entries::testing::entry_ring;

constexpr std::size_t tables = 120;

std::string table_name(std::size_t i) {
    return "t" + std::to_string(i);
}

// Table i holds v = i at one o'clock and v = i + 1 at two: one of its rows has an even v.
void keep_tables(entry_ring& r) {
    for (std::size_t i = 0; i < tables; ++i) {
        const std::string name = table_name(i);
        for (const std::string& text :
             {"CREATE TABLE " + name + " (v INT64)",
              "INSERT INTO " + name + " ($timestamp, v) VALUES (2020-01-01T01:00:00, " + std::to_string(i) +
                  "), (2020-01-01T02:00:00, " + std::to_string(i + 1) + ")"})
            ASSERT_EQ(mvl::query::testing::query(r, text).status, MVL_SUCCESS) << text;
    }
}

// SELECT $table, v FROM every table WHERE v = 0 OR v = 2 OR ... over `terms` even values.
std::string even_values_of_every_table(std::size_t terms) {
    std::string text = "SELECT $table, v FROM ";
    for (std::size_t i = 0; i < tables; ++i) text.append(i == 0 ? "" : ", ").append(table_name(i));
    text.append(" IN RANGE(2020-01-01, +1d) WHERE ");
    for (std::size_t k = 0; k < terms; ++k)
        text.append(k == 0 ? "" : " OR ").append("v = " + std::to_string(2 * k));
    return text;
}

struct outcome {
    mvl_error_t status = MVL_SUCCESS;
    std::string message;
    std::vector<std::pair<std::string, std::int64_t>> rows;  // ($table, v), sorted
};

outcome run(entry_ring& r, const std::string& text) {
    outcome out;
    mvl_query_result_t* result = nullptr;
    out.status = mvl_query(r.opened.h, text.c_str(), &result);
    if (result == nullptr) return out;
    if (result->message != nullptr) out.message.assign(result->message, result->message_length);
    for (std::uint32_t row = 0; row < result->row_count && result->column_count == 2; ++row) {
        const mvl_query_cell_t* cells = result->rows[row];
        const bool text = cells[0].type == MVL_QUERY_CELL_STRING || cells[0].type == MVL_QUERY_CELL_BLOB;
        out.rows.emplace_back(text ? std::string(static_cast<const char*>(cells[0].value.bytes.data),
                                                 cells[0].value.bytes.length)
                                   : "<not text>",
                              cells[1].type == MVL_QUERY_CELL_INT64 ? cells[1].value.int64_value : -1);
    }
    std::sort(out.rows.begin(), out.rows.end());
    mvl_release(r.opened.h, result);
    return out;
}

TEST(WideFromConditions, ALongFromListUnderAWideOrGivesItsRowsOrTheBoundsMessage) {
    entry_ring r(3);
    ASSERT_EQ(mvl_option_set_timeout(r.opened.h, 60'000), MVL_SUCCESS);
    keep_tables(r);
    if (HasFatalFailure()) return;
    // Up to the bound on the parts the fetches carry, the statement text outgrows what a query
    // may be before the parts do; the refusal itself is TableConditionParts' test.
    const struct {
        std::size_t terms;
        bool refused;
    } rows[] = {{1, false}, {1'500, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.terms) + " terms");
        const std::string text = even_values_of_every_table(row.terms);
        outcome out;
        // A worker's stack, grown as the sanitizers grow every frame of the parse.
        mvl::query::testing::run_on_stack(mvl::query::testing::parse_stack_sizes[1],
                                          [&] { out = run(r, text); });
        if (row.refused) {
            EXPECT_EQ(out.status, MVL_E_INVALID_QUERY);
            EXPECT_EQ(out.message,
                      "The condition's parts for the tables of the statement come to more than " +
                          std::to_string(mvl::query::max_fetch_condition_nodes) +
                          " condition nodes in all; shorten the condition or name fewer tables.");
            EXPECT_TRUE(out.rows.empty());
            continue;
        }
        ASSERT_EQ(out.status, MVL_SUCCESS) << out.message.substr(0, 300);
        // The even one of each table's two values, when the OR names it.
        std::vector<std::pair<std::string, std::int64_t>> expected;
        for (std::size_t i = 0; i < tables; ++i) {
            const auto even = static_cast<std::int64_t>(i % 2 == 0 ? i : i + 1);
            if (even < static_cast<std::int64_t>(2 * row.terms)) expected.emplace_back(table_name(i), even);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(out.rows, expected);
    }
}

}  // namespace wide_from_conditions_cluster_test
