// The transfer of the groups several tables' nodes aggregated, over items of 100,000 terms on
// worker-sized stacks: the aggregation written with its table at the bottom of the chain is found
// beside the same one unqualified, and its rows go to the column kept apart for it ("t.c").
#include "query/execution/result_extraction.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/api/handle_testing.h"
#include "query/execution/table_scan_testing.h"
#include "query/grammar/name_tables.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::result_extraction_test {
namespace {

using query::testing::eagg;
using query::testing::ebin;
using query::testing::eid;
using scan_testing::code_of;
using scan_testing::request;

constexpr std::uint8_t summed = code_of(aggregation_type::sum);

// sum(a.v) - sum(c) + v + v + ... over 100,000 terms, left-deep as the grammar folds it.
expression chain(const std::string& unqualified) {
    std::vector<expression> terms(99'999, eid("v"));
    terms.front() = ebin<minus>(eagg(aggregation_type::sum, eid("a", "v")),
                                eagg(aggregation_type::sum, eid(unqualified)));
    return query::testing::left_deep(
        terms, [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); });
}

aggregation_state sum_of(std::int64_t value) {
    return int64_sum{1, static_cast<double>(value), value};
}

// A column's cells as numbers, none for a NULL one.
std::vector<std::optional<std::int64_t>> cells_of(const timestamped_column& column) {
    std::vector<std::optional<std::int64_t>> out;
    for (std::size_t row = 0; row < column.size(); ++row) {
        const mvl_query_cell_t cell = column.cell_at(row);
        out.push_back(cell.type == MVL_QUERY_CELL_INT64 ? std::optional(cell.value.int64_value)
                                                        : std::nullopt);
    }
    return out;
}

// The transferred columns of "$multitables" by name.
std::map<std::string, std::vector<std::optional<std::int64_t>>> multitables_columns(
    const column_request_table& columns) {
    std::map<std::string, std::vector<std::optional<std::int64_t>>> out;
    for (const auto& [key, column] : columns)
        if (key.column.table == multitables_table().table && column)
            out[key.column.column] = cells_of(*column);
    return out;
}

// sum(a.v) and sum(v) of a and b planned at the item's position; grouped by a duration alone or
// by a column, on each worker stack size. Only a chain reading sum(v) beside sum(a.v) keeps a's
// rows apart: beside sum(w) there is no "a.v".
TEST(ResultExtraction, AChainReadingATablesAggregationApartIsTransferredOnWorkerStacks) {
    using cells = std::vector<std::optional<std::int64_t>>;
    const std::vector<time::interval> ranges = {{{0, 0}, {7200, 0}}};
    const struct {
        const char* what;
        bool by_column;
        const char* unqualified;
        std::map<std::string, cells> expected;
    } cases[] = {
        // No group fed: every column is made for the buckets, under "$multitables" as both
        // tables feed it, the kept-apart one too (a sum of no rows has no row).
        {"by a duration alone, apart", false, "v", {{"a.v", {}}, {"v", {}}}},
        {"by a duration alone, beside w", false, "w", {{"v", {}}}},
        // One group: a's 3 and b's 4 merged in "v", a's own in "a.v".
        {"by a column, apart", true, "v", {{"a.v", {3}}, {"v", {7}}}},
    };
    for (const auto& c : cases)
        for (const std::size_t bytes : query::testing::worker_stack_sizes) {
            SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(bytes));
            api::testing::opened_handle opened;
            std::list<selected_entry> selected;
            selected.emplace_back("d", chain(c.unqualified), 0, false);
            extraction_view view;
            view.time_ranges = ranges;
            view.from_tables = 2;
            view.entries = &selected;
            for (const char* table : {"a", "b"}) {
                planned_column_request planned;
                planned.position = 0;
                view.columns_by_table[table].insert_or_assign(request(summed, table, "v"), planned);
            }
            if (c.by_column)
                view.group_by_columns["a"] = {1};
            else
                view.group_by_duration = time::duration{0, 0, 0, 3600, 0};
            column_request_table columns;
            extraction_workspace w(opened.object(), view, columns);
            if (c.by_column) {
                group_columns& group = w.groups.groups[scan_group_key{}];
                accumulate_aggregation(group, {0, summed, "v"}, request(summed, "a", "v"), sum_of(3));
                accumulate_aggregation(group, {0, summed, "a.v"}, request(summed, "a", "v"), sum_of(3));
                accumulate_aggregation(group, {0, summed, "v"}, request(summed, "b", "v"), sum_of(4));
            }
            mvl_error_t status = MVL_E_INTERNAL_LOCAL;
            query::testing::run_on_stack(bytes, [&] { status = transfer_group_results(w); });
            ASSERT_EQ(status, MVL_SUCCESS);
            EXPECT_EQ(multitables_columns(columns), c.expected);
        }
}

}  // namespace
}  // namespace mvl::query::result_extraction_test
