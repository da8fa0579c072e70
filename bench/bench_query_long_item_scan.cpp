// Scanning one select item of many terms over two tables: the work per term stays flat as the item
// grows (each read of a table's column was once compared with every other read of its item, the
// square of its length: 25,000 terms took about 9 s).
//
// - BM_LongItemScan/N: the requests of `sum(a.v) + a.w + a.w ...` (N terms, a.w written with its
//   table) made and scanned over tables a and b, 3 rows each, by the minute; reported with its
//   complexity over N.
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <vector>

#include "query/execution/aggregation_execution.h"
#include "query/execution/table_scan.h"
#include "query/tree/tree_testing.h"

namespace {

using namespace mvl::query;

expression long_item(std::size_t terms) {
    using testing::eid;
    expression out = testing::eagg(mvl::aggregation_type::sum, eid("a", "v"));
    for (std::size_t i = 1; i < terms; ++i) out = testing::ebin<plus>(std::move(out), eid("a", "w"));
    return out;
}

void add_column(scan_column_table& columns, const std::string& table, const std::string& name) {
    auto c = std::make_shared<timestamped_column>(rows_from_nodes, 2);
    for (std::int64_t s = 0; s < 3; ++s) c->append(mvl::timespec{s, 0}, s + 1);
    column_request_key key;
    key.column.table_id = mvl::api::entry_key(table).id;
    key.column.table = table;
    key.column.column = name;
    columns[key] = c;
}

void BM_LongItemScan(benchmark::State& state) {
    const auto terms = static_cast<std::size_t>(state.range(0));
    std::list<selected_entry> selected;
    selected.emplace_back("s", long_item(terms), 0, false);
    scan_column_table columns;
    for (const char* table : {"a", "b"})
        for (const char* name : {"v", "w"}) add_column(columns, table, name);
    group_by_spec group_by;
    group_by.duration = {0, 0, 0, 60, 0};
    const std::vector<mvl::api::entry_key> tables = {mvl::api::entry_key("a"), mvl::api::entry_key("b")};
    for (auto _ : state) {
        scan_state scanned;
        const std::vector<scan_item> items = scan_items_of(selected);
        scan_tables({columns, items, group_by, scanned}, tables);
        benchmark::DoNotOptimize(scanned.groups.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LongItemScan)
    ->RangeMultiplier(5)
    ->Range(1'000, 25'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
