// Client-side grouping and the merge of node groups, each beside its reference in the same run.
//
// - BM_ScanGroupBy: a GROUP BY of 10,000,000 rows into 1-minute buckets x 100 keys (100,000
//   groups) through the table scan, over "x_loop": the same sums written by hand as one loop
//   into a tsl::robin_map keyed by (bucket, key). "peak_MiB" is the process's peak resident set
//   after the run (the columns themselves take about 400 MiB of it), "arena_KiB" what the scan
//   state's key bytes cost. "extract_ms" is the extraction of the groups into result columns
//   after the scan (the sums' column, one row per group), "x_extract" that time over
//   the loop's.
// - BM_MergeNodeGroups: 16 nodes x 1,000,000 count groups merged into the running table, over
//   "x_decode": decoding the same 16 group maps from their reply bytes, and over "x_hash_merge":
//   the same decoded groups' counts summed by hand into a tsl::robin_map keyed by the group key,
//   the floor of any merge of them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tsl/robin_map.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "best_of.h"
#include "client/wire/grouped_table_results.h"
#include "query/execution/node_merges.h"
#include "query/execution/scan_results.h"
#include "query/execution/table_scan.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t row_count = 10'000'000;
constexpr std::int64_t key_count = 100;

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

mvl::query::column_request_key plain_key(const std::string& column) {
    mvl::query::column_request_key key;
    key.column.table = "t";
    key.column.table_id = mvl::api::entry_key(std::string("t")).id;
    key.column.column = column;
    return key;
}

struct scan_input {
    mvl::query::scan_column_table columns;
    std::shared_ptr<mvl::query::timestamped_column> price =
        std::make_shared<mvl::query::timestamped_column>(2, 0);
    std::shared_ptr<mvl::query::timestamped_column> sym =
        std::make_shared<mvl::query::timestamped_column>(2, 2);

    scan_input() {
        price->reserve(row_count);
        sym->reserve(row_count);
        std::uint64_t x = 88172645463325252ull;
        for (std::size_t i = 0; i < row_count; ++i) {
            // 6 ms apart: 1,000 minutes.
            const mvl::timespec t{static_cast<std::int64_t>(i * 6 / 1000),
                                  static_cast<std::int64_t>(i * 6 % 1000) * 1'000'000};
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            price->append(t, static_cast<double>(x % 1000) / 8.0);
            sym->append(t, static_cast<std::int64_t>(x % key_count));
        }
        columns[plain_key("price")] = price;
        columns[plain_key("sym")] = sym;
    }
};

void BM_ScanGroupBy(benchmark::State& state) {
    const scan_input input;
    mvl::query::column_request_key sum = plain_key("price");
    sum.kind = static_cast<std::uint8_t>(mvl::aggregation_type::sum);
    const std::vector<mvl::query::scan_item> items = {{0, {sum}}};
    mvl::query::group_by_spec group_by;
    group_by.duration = {0, 0, 0, 60, 0};
    group_by.columns.emplace_back(mvl::api::entry_key(std::string("t")), std::vector<std::string>{"sym"});

    struct bucket_and_key {
        std::int64_t bucket;
        std::int64_t key;
        bool operator==(const bucket_and_key&) const = default;
    };
    struct bucket_and_key_hash {
        std::size_t operator()(const bucket_and_key& k) const noexcept {
            return std::hash<std::int64_t>{}(k.bucket * 1'000'003 + k.key);
        }
    };
    std::size_t loop_groups = 0;
    const double loop_seconds = mvl::bench::best_seconds_of(3, [&] {
        tsl::robin_map<bucket_and_key, std::pair<std::uint64_t, double>, bucket_and_key_hash> sums;
        const auto& prices = input.price->rows<mvl::query::double_rows>();
        const auto& syms = input.sym->rows<mvl::query::int64_rows>();
        for (std::size_t i = 0; i < row_count; ++i) {
            const std::int64_t bucket = prices.times[i].seconds / 60;
            auto& [n, s] = sums[{bucket, syms.values[i]}];
            ++n;
            s += prices.values[i];
        }
        loop_groups = sums.size();
        benchmark::DoNotOptimize(sums);
    });

    mvl::query::table_columns_map grouped;
    grouped[mvl::query::identifier("t", "")].insert({1, "sym"});

    double scan_seconds = 0;
    double extract_seconds = 0;
    std::size_t groups = 0;
    double arena_kib = 0;
    bool rows_per_group = true;
    for (auto _ : state) {
        mvl::query::scan_state scan;
        auto start = clock_type::now();
        mvl::query::scan_tables({input.columns, items, group_by, scan},
                                mvl::api::entry_key(std::string("t")));
        scan_seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        groups = scan.groups.size();
        arena_kib = static_cast<double>(scan.arena.reserved_bytes()) / 1024.0;

        mvl::query::statement_environment environment;
        environment.group_by_duration = &group_by.duration;
        environment.group_by_columns = &grouped;
        start = clock_type::now();
        if (mvl::query::extract_scan_results(scan, {}, environment) != MVL_SUCCESS)
            state.SkipWithError("the extraction failed");
        extract_seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        for (const auto& [key, column] : environment.columns) rows_per_group &= column->size() == groups;
        rows_per_group &= environment.columns.size() == 1;
    }
    if (groups != loop_groups) state.SkipWithError("the scan and the loop disagree on the groups");
    if (!rows_per_group) state.SkipWithError("the extraction did not give one row per group");
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["x_loop"] = scan_seconds / iterations / loop_seconds;
    state.counters["extract_ms"] = extract_seconds / iterations * 1000.0;
    state.counters["x_extract"] = extract_seconds / iterations / loop_seconds;
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["arena_KiB"] = arena_kib;
    state.counters["peak_MiB"] = peak_mib();
}

constexpr int node_count = 16;
constexpr std::int64_t group_count = 1'000'000;

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// One node's group map of a count column: every group key holds one int64, each group a count.
std::vector<std::uint8_t> node_group_map(int node) {
    std::vector<std::uint8_t> out;
    put_varint(out, group_count);
    for (std::int64_t g = 0; g < group_count; ++g) {
        const std::uint32_t size = 14;
        const auto* s = reinterpret_cast<const std::uint8_t*>(&size);
        out.insert(out.end(), s, s + 4);
        out.push_back(1);
        out.push_back(2);
        const std::int64_t value = (g * 7919 + node) % group_count;
        const auto* v = reinterpret_cast<const std::uint8_t*>(&value);
        out.insert(out.end(), v, v + 8);
    }
    for (std::int64_t g = 0; g < group_count; ++g) {
        put_varint(out, 1);
        out.push_back(static_cast<std::uint8_t>(mvl::aggregation_type::count));
        out.push_back(1);
        put_varint(out, static_cast<std::uint64_t>(g % 5 + 1));
    }
    return out;
}

void BM_MergeNodeGroups(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> replies;
    for (int node = 0; node < node_count; ++node) replies.push_back(node_group_map(node));
    mvl::query::column_request_key key = plain_key("x");
    key.kind = static_cast<std::uint8_t>(mvl::aggregation_type::count);

    double decode_seconds = 0;
    double merge_seconds = 0;
    double hash_merge_seconds = 0;
    std::size_t groups = 0;
    for (auto _ : state) {
        // Every node's decoded groups stay until both merges have read them.
        std::vector<mvl::buffer_arena> arenas(replies.size());
        std::vector<mvl::query::group_map> decoded(replies.size());
        for (std::size_t n = 0; n < replies.size(); ++n) {
            mvl::serialization::input_stream in(replies[n].data(), replies[n].size());
            const auto start = clock_type::now();
            if (mvl::serialization::read_group_map(in, arenas[n], decoded[n]))
                state.SkipWithError("undecodable map");
            decode_seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        }
        mvl::query::grouped_node_results results;
        for (mvl::query::group_map& node_groups : decoded) {
            const auto start = clock_type::now();
            mvl::query::merge_node_results({results, key, node_groups}, mvl::query::merge_rule::count);
            merge_seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        }
        groups = results.columns.at(key).size();

        const auto start = clock_type::now();
        tsl::robin_map<mvl::query::group_key, std::uint64_t, mvl::query::group_key_hash,
                       mvl::query::group_key_equal>
            sums;
        for (const mvl::query::group_map& node_groups : decoded)
            for (const auto& [group, value] : node_groups)
                for (const auto& [type, aggregated] : value)
                    if (const auto* c = std::get_if<mvl::query::count_state>(&aggregated))
                        sums[group] += c->count;
        hash_merge_seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        if (sums.size() != groups) state.SkipWithError("the merges disagree on the groups");
    }
    state.counters["x_decode"] = merge_seconds / decode_seconds;
    state.counters["x_hash_merge"] = merge_seconds / hash_merge_seconds;
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["peak_MiB"] = peak_mib();
}

}  // namespace

BENCHMARK(BM_ScanGroupBy)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeNodeGroups)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
