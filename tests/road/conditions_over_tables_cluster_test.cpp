// Plain selects and aggregations over several FROM tables under a WHERE that names columns of two of them, on
// one and on three stand-in nodes: each table's rows are restricted by its own part of the condition (a term
// on another table's column leaves its rows alone), then aggregated per table or over every table's rows,
// over ranges that cut shards and ranges of whole shards. Compared with what the test computes from the rows
// it wrote, NULLs included.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/road/one_column_push.h"
#include "tests/support/result_text.h"

namespace mvl::road_testing::conditions_over_tables_cluster_test {
namespace {

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

struct written_row {
    std::int64_t at_ns = 0;  // past base
    std::int64_t k = 0;      // int64_null: NULL
    std::int64_t i = 0;      // int64_null: NULL
};

// t0 every 1.5 s, t1 every 2.5 s from 101 ms, t2 every 3.7 s from 203 ms, over 60 s: no two rows
// of any tables share a time, so first and last meet no tie. Shards of 10 s hold up to 7 rows.
struct table_rows {
    const char* name;
    std::vector<written_row> rows;
};

std::vector<table_rows> tables_of_test() {
    std::vector<table_rows> out;
    const std::array<std::int64_t, 3> steps = {1500, 2500, 3700}, starts = {0, 101, 203};
    for (std::size_t t = 0; t < 3; ++t) {
        table_rows table{t == 0 ? "t0" : t == 1 ? "t1" : "t2", {}};
        for (std::int64_t n = 0; starts[t] + n * steps[t] < 60'000; ++n) {
            const std::int64_t seed = n + static_cast<std::int64_t>(t) * 5;
            written_row r;
            r.at_ns = (starts[t] + n * steps[t]) * ms;
            r.k = seed % 6 == 4 ? int64_null : seed % 3;
            r.i = seed % 5 == 2 ? int64_null : (seed * 37 % 41 - 13) * (t == 1 ? 10 : 1);
            table.rows.push_back(r);
        }
        out.push_back(std::move(table));
    }
    return out;
}

struct term {
    std::size_t table;
    std::function<bool(const written_row&)> holds;
};

struct where_case {
    const char* text;
    std::vector<term> terms;
};

// The nodes compare the int64 null marker as the smallest integer: a NULL cell is below any
// other value (a plain select shows those rows; an aggregation of i skips them).
bool above(std::int64_t v, std::int64_t floor) {
    return v > floor;
}
bool below(std::int64_t v, std::int64_t ceiling) {
    return v < ceiling;
}

const std::vector<where_case>& where_cases() {
    static const std::vector<where_case> all = {
        {"t0.k >= 0 AND t1.k >= 0",
         {{0, [](const written_row& r) { return r.k != int64_null; }},
          {1, [](const written_row& r) { return r.k != int64_null; }}}},
        {"t0.i > 1 AND t1.i > 100",
         {{0, [](const written_row& r) { return above(r.i, 1); }},
          {1, [](const written_row& r) { return above(r.i, 100); }}}},
        {"t0.i < 5 AND t1.k = 1 AND t0.k > 0",
         {{0, [](const written_row& r) { return below(r.i, 5) && above(r.k, 0); }},
          {1, [](const written_row& r) { return r.k == 1; }}}},
        {"t1.i > 1000 AND t0.i > 0",
         {{0, [](const written_row& r) { return above(r.i, 0); }},
          {1, [](const written_row&) { return false; }}}},
    };
    return all;
}

struct time_range {
    const char* text;
    std::int64_t begin_ns, end_ns;  // past base
};

const time_range ranges[] = {
    {"IN RANGE(2021-01-01T00:00:00, +60s)", 0, 60'000 * ms},
    {"IN RANGE(2021-01-01T00:00:10, +30s)", 10'000 * ms, 40'000 * ms},
    // Cuts the second shard and the fifth.
    {"IN RANGE(2021-01-01T00:00:13, +31s)", 13'000 * ms, 44'000 * ms},
    // Within one shard.
    {"IN RANGE(2021-01-01T00:00:21, +5s)", 21'000 * ms, 26'000 * ms},
};

// The ranges of one IN of plain selects: one of the above, or several.
struct time_ranges {
    std::string text;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // [begin, end) past base
};

std::vector<time_ranges> plain_ranges() {
    std::vector<time_ranges> out;
    for (const time_range& r : ranges) out.push_back({r.text, {{r.begin_ns, r.end_ns}}});
    // Two cuts of one shard, and two cuts of shards apart with a whole shard between.
    out.push_back({"IN [RANGE(2021-01-01T00:00:21, +2s), RANGE(2021-01-01T00:00:25, +3s)]",
                   {{21'000 * ms, 23'000 * ms}, {25'000 * ms, 28'000 * ms}}});
    out.push_back({"IN [RANGE(2021-01-01T00:00:03, +4s), RANGE(2021-01-01T00:00:17, +17s)]",
                   {{3'000 * ms, 7'000 * ms}, {17'000 * ms, 34'000 * ms}}});
    return out;
}

// The fold of one item over the rows it reads.
struct fold {
    std::uint64_t count = 0;
    std::int64_t sum = 0;
    std::optional<std::int64_t> min, max;
    std::optional<std::pair<std::int64_t, std::int64_t>> first, last;  // time, value

    void add(const written_row& r) {
        if (r.i == int64_null) return;
        ++count;
        sum += r.i;
        if (!min || r.i < *min) min = r.i;
        if (!max || r.i > *max) max = r.i;
        if (!first || r.at_ns < first->first) first = {r.at_ns, r.i};
        if (!last || r.at_ns > last->first) last = {r.at_ns, r.i};
    }
};

std::string value_text(const std::optional<std::int64_t>& v) {
    return v ? std::to_string(*v) : "NULL";
}

struct aggregation {
    const char* name;
    std::function<std::string(const fold&)> text;
};

const std::vector<aggregation>& aggregations() {
    static const std::vector<aggregation> all = {
        {"count", [](const fold& f) { return fmt::format("#{}", f.count); }},
        {"sum", [](const fold& f) { return f.count == 0 ? std::string("NULL") : std::to_string(f.sum); }},
        {"min", [](const fold& f) { return value_text(f.min); }},
        {"max", [](const fold& f) { return value_text(f.max); }},
        {"first",
         [](const fold& f) { return value_text(f.first ? std::optional(f.first->second) : std::nullopt); }},
        {"last",
         [](const fold& f) { return value_text(f.last ? std::optional(f.last->second) : std::nullopt); }},
    };
    return all;
}

// An item: an aggregation of i over one table's rows, or (table unset) over every FROM table's.
struct item {
    const aggregation* of;
    std::optional<std::size_t> table;
};

class ConditionsOverTables : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        ASSERT_EQ(mvl_open(&h, MVL_P_TCP), MVL_SUCCESS);
        ASSERT_EQ(mvl_option_set_timeout(h, 20'000), MVL_SUCCESS);
        ASSERT_EQ(mvl_connect(h, cluster->uri().c_str()), MVL_SUCCESS);
        for (table_rows& t : tables) {
            mvl_query_result_t* result = nullptr;
            const std::string create =
                fmt::format("CREATE TABLE {} (k INT64, i INT64) SHARD_SIZE = 10s", t.name);
            ASSERT_EQ(mvl_query(h, create.c_str(), &result), MVL_SUCCESS);
            mvl_release(h, result);
            push(t);
        }
    }
    void TearDown() override {
        if (h != nullptr) mvl_close(h);
    }

    void push(const table_rows& t) {
        std::vector<mvl_timespec_t> times;
        std::vector<std::int64_t> ks, is;
        for (const written_row& r : t.rows) {
            times.push_back({base_s + r.at_ns / 1'000'000'000, r.at_ns % 1'000'000'000});
            ks.push_back(r.k);
            is.push_back(r.i);
        }
        std::array<mvl_exp_batch_push_column, 2> columns{};
        columns[0] = {{"k", 1}, MVL_TS_COLUMN_INT64, ks.data()};
        columns[1] = {{"i", 1}, MVL_TS_COLUMN_INT64, is.data()};
        ASSERT_EQ(push_columns(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, t.name, columns, times), MVL_SUCCESS);
    }

    // The rows of table t the condition keeps in [begin, end).
    std::vector<written_row> kept(std::size_t t, const where_case& w, std::int64_t begin,
                                  std::int64_t end) const {
        return kept(t, w, {{begin, end}});
    }
    // The rows of table t the condition keeps in any of the spans.
    std::vector<written_row> kept(std::size_t t, const where_case& w,
                                  const std::vector<std::pair<std::int64_t, std::int64_t>>& spans) const {
        std::vector<written_row> out;
        for (const written_row& r : tables[t].rows) {
            if (std::none_of(spans.begin(), spans.end(),
                             [&](const auto& s) { return r.at_ns >= s.first && r.at_ns < s.second; }))
                continue;
            bool holds = true;
            for (const term& c : w.terms)
                if (c.table == t && !c.holds(r)) holds = false;
            if (holds) out.push_back(r);
        }
        return out;
    }

    auto kept_rows() const {
        return [this](std::size_t t, const where_case& w, std::int64_t begin, std::int64_t end) {
            return kept(t, w, begin, end);
        };
    }

    // The fold of an item over the rows the condition keeps in the range of the FROM tables.
    fold fold_of(const item& it, const std::vector<std::size_t>& from, const where_case& w,
                 const time_range& range) const {
        return fold_of(it, from, w, range.begin_ns, range.end_ns);
    }
    fold fold_of(const item& it, const std::vector<std::size_t>& from, const where_case& w,
                 std::int64_t begin, std::int64_t end) const {
        fold f;
        for (const std::size_t t : from)
            if (!it.table || *it.table == t)
                for (const written_row& r : kept(t, w, begin, end)) f.add(r);
        return f;
    }

    std::vector<std::string> run(const std::string& text, mvl_error_t& status) {
        mvl_query_result_t* result = nullptr;
        status = mvl_query(h, text.c_str(), &result);
        std::vector<std::string> rows;
        if (result != nullptr) {
            rows = mvl::testing::row_texts(*result);
            mvl_release(h, result);
        }
        return rows;
    }

    std::unique_ptr<mvl::testing::cluster> cluster = mvl::testing::cluster::start(GetParam());
    mvl_handle_t h = nullptr;
    std::vector<table_rows> tables = tables_of_test();
};

std::string items_text(const std::vector<item>& items) {
    std::string out;
    for (const item& it : items)
        out.append(out.empty() ? "" : ", ")
            .append(fmt::format("{}({}i)", it.of->name,
                                it.table ? fmt::format("t{}.", *it.table) : std::string()));
    return out;
}

// The items over every FROM table, and the same aggregations each over one table's rows.
std::vector<std::vector<item>> item_sets(std::size_t from_tables) {
    const std::vector<aggregation>& a = aggregations();
    std::vector<item> over_every, per_table;
    for (std::size_t n = 0; n < a.size(); ++n) {
        over_every.push_back({&a[n], std::nullopt});
        per_table.push_back({&a[n], n % from_tables});
    }
    return {over_every, per_table};
}

// Without GROUP BY an aggregation's value stands in the row of its own time (a count or a sum at
// the range's start, a point at its row's), so the items of one statement spread over rows, NULL
// elsewhere: each column is compared by its cells that are not NULL.
// The cells of a row line, "NULL" included.
std::vector<std::string> cells_of(const std::string& row, std::size_t columns) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t c = 0; c < columns; ++c) {
        const std::size_t end = std::min(row.find(" | ", at), row.size());
        out.push_back(row.substr(at, end - at));
        at = end + 3;
    }
    return out;
}

std::vector<std::vector<std::string>> values_per_column(const std::vector<std::string>& rows,
                                                        std::size_t columns) {
    std::vector<std::vector<std::string>> out(columns);
    for (const std::string& row : rows) {
        const std::vector<std::string> cells = cells_of(row, columns);
        for (std::size_t c = 0; c < columns; ++c)
            if (cells[c] != "NULL") out[c].push_back(cells[c]);
    }
    return out;
}

struct from_case {
    const char* text;
    std::vector<std::size_t> tables;
};

const std::vector<from_case>& from_cases() {
    static const std::vector<from_case> all = {{"t0, t1", {0, 1}}, {"t0, t1, t2", {0, 1, 2}}};
    return all;
}

TEST_P(ConditionsOverTables, AggregationsKeepEachTablesRowsByItsOwnPartOfTheCondition) {
    // A table the condition does not name keeps every row of the range, and none past it.
    std::size_t compared = 0;
    for (const from_case& from : from_cases())
        for (const where_case& w : where_cases())
            for (const time_range& range : ranges)
                for (const std::vector<item>& items : item_sets(from.tables.size())) {
                    const std::string text = fmt::format("SELECT {} FROM {} {} WHERE {}", items_text(items),
                                                         from.text, range.text, w.text);
                    SCOPED_TRACE(text);
                    mvl_error_t status{};
                    const std::vector<std::string> rows = run(text, status);
                    ASSERT_EQ(status, MVL_SUCCESS);
                    const std::vector<std::vector<std::string>> got = values_per_column(rows, items.size());
                    for (std::size_t c = 0; c < items.size(); ++c) {
                        const fold f = fold_of(items[c], from.tables, w, range);
                        const std::string want = items[c].of->text(f);
                        // NULL stands nowhere; nor may a count of no rows: a result without
                        // rows has none.
                        if (want == "NULL")
                            EXPECT_TRUE(got[c].empty())
                                << c << ": " << fmt::format("{}", fmt::join(got[c], ", "));
                        else if (want == "#0")
                            EXPECT_TRUE(got[c].empty() || got[c] == std::vector<std::string>{want}) << c;
                        else
                            EXPECT_EQ(got[c], std::vector<std::string>{want}) << c;
                        ++compared;
                    }
                }
    EXPECT_GT(compared, 0u);
}

// The ranges of one IN of several ranges: two cuts of one shard, two cuts of shards apart, and three
// ranges of which the last is past every row.
std::vector<time_ranges> several_ranges() {
    return {{"IN [RANGE(2021-01-01T00:00:21, +2s), RANGE(2021-01-01T00:00:25, +3s)]",
             {{21'000 * ms, 23'000 * ms}, {25'000 * ms, 28'000 * ms}}},
            {"IN [RANGE(2021-01-01T00:00:03, +4s), RANGE(2021-01-01T00:00:17, +17s)]",
             {{3'000 * ms, 7'000 * ms}, {17'000 * ms, 34'000 * ms}}},
            {"IN [RANGE(2021-01-01T00:00:00, +2s), RANGE(2021-01-01T00:00:44, +14s), "
             "RANGE(2021-01-01T00:01:10, +5s)]",
             {{0, 2'000 * ms}, {44'000 * ms, 58'000 * ms}, {70'000 * ms, 75'000 * ms}}}};
}

// The conditions of the several-range tests: none, one naming one table (or, unqualified, every
// table's k), and those naming two tables.
std::vector<where_case> several_range_wheres() {
    const auto k_kept = [](const written_row& r) { return r.k != int64_null; };
    std::vector<where_case> out = {
        {"", {}}, {"t0.k >= 0", {{0, k_kept}}}, {"k >= 0", {{0, k_kept}, {1, k_kept}, {2, k_kept}}}};
    for (const where_case& w : where_cases()) out.push_back(w);
    return out;
}

std::string where_text(const where_case& w) {
    return *w.text == '\0' ? std::string() : fmt::format(" WHERE {}", w.text);
}

// The several-range items: those of item_sets() and every aggregation over the last table's rows.
std::vector<std::vector<item>> several_range_item_sets(std::size_t from_tables) {
    std::vector<std::vector<item>> out = item_sets(from_tables);
    std::vector<item> one_table;
    for (const aggregation& a : aggregations()) one_table.push_back({&a, from_tables - 1});
    out.push_back(std::move(one_table));
    return out;
}

TEST_P(ConditionsOverTables, EachOfSeveralRangesHoldsOnlyItsOwnRangesValues) {
    // Without GROUP BY an item gives one value per range, a count of no row #0 included; each
    // stands in a row of its own time (items may spread over rows, as over one range), but never
    // in a row that holds another range's value. Every column's values are its folds over the
    // ranges, in range order, and every row's values are those of one range.
    std::size_t compared = 0;
    for (const from_case& from : from_cases())
        for (const where_case& w : several_range_wheres())
            for (const time_ranges& range : several_ranges())
                for (const std::vector<item>& items : several_range_item_sets(from.tables.size())) {
                    const std::string text = fmt::format("SELECT {} FROM {} {}{}", items_text(items),
                                                         from.text, range.text, where_text(w));
                    SCOPED_TRACE(text);
                    mvl_error_t status{};
                    const std::vector<std::string> rows = run(text, status);
                    ASSERT_EQ(status, MVL_SUCCESS);
                    SCOPED_TRACE(fmt::format("rows:\n{}", fmt::join(rows, "\n")));
                    // Per row, the range each of its values is of.
                    std::vector<std::set<std::size_t>> ranges_of_row(rows.size());
                    for (std::size_t c = 0; c < items.size(); ++c) {
                        std::vector<std::pair<std::size_t, std::string>> want;
                        for (std::size_t n = 0; n < range.spans.size(); ++n) {
                            const auto& [begin, end] = range.spans[n];
                            std::string value =
                                items[c].of->text(fold_of(items[c], from.tables, w, begin, end));
                            if (value != "NULL") want.emplace_back(n, std::move(value));
                        }
                        std::vector<std::string> got, wanted;
                        for (std::size_t r = 0; r < rows.size(); ++r) {
                            std::string cell = cells_of(rows[r], items.size())[c];
                            if (cell == "NULL") continue;
                            if (got.size() < want.size()) ranges_of_row[r].insert(want[got.size()].first);
                            got.push_back(std::move(cell));
                        }
                        for (const auto& [n, value] : want) wanted.push_back(value);
                        EXPECT_EQ(got, wanted) << c;
                        ++compared;
                    }
                    for (std::size_t r = 0; r < rows.size(); ++r)
                        EXPECT_LE(ranges_of_row[r].size(), 1u) << rows[r] << " holds the values of ranges "
                                                               << fmt::format("{}", ranges_of_row[r]);
                }
    EXPECT_GT(compared, 0u);
}

TEST_P(ConditionsOverTables, GroupedByADurationEachOfSeveralRangesHasItsOwnBuckets) {
    // Each range cut from its start into buckets of 5 s, the last cut by the range's end, a bucket
    // no row reached included (count #0, every other aggregation NULL): one row per bucket, in
    // time order, every item's fold over the bucket's rows.
    constexpr std::int64_t bucket_ns = 5'000 * ms;
    std::size_t compared = 0;
    for (const from_case& from : from_cases())
        for (const where_case& w : several_range_wheres()) {
            if (w.terms.size() > 1) continue;  // A WHERE naming two tables is not grouped yet.
            for (const time_ranges& range : several_ranges())
                for (const std::vector<item>& items : several_range_item_sets(from.tables.size())) {
                    const std::string text =
                        fmt::format("SELECT {} FROM {} {}{} GROUP BY 5s", items_text(items), from.text,
                                    range.text, where_text(w));
                    SCOPED_TRACE(text);
                    std::vector<std::string> want;
                    for (const auto& [begin, end] : range.spans)
                        for (std::int64_t at = begin; at < end; at += bucket_ns) {
                            std::vector<std::string> cells;
                            for (const item& it : items)
                                cells.push_back(it.of->text(
                                    fold_of(it, from.tables, w, at, std::min(at + bucket_ns, end))));
                            want.push_back(fmt::format("{}", fmt::join(cells, " | ")));
                        }
                    mvl_error_t status{};
                    EXPECT_EQ(run(text, status), want);
                    EXPECT_EQ(status, MVL_SUCCESS);
                    compared += want.size();
                }
        }
    EXPECT_GT(compared, 0u);
}

// A time past base as the result shows it; below an hour.
std::string time_text(std::int64_t at_ns) {
    const std::int64_t s = at_ns / 1'000'000'000;
    return fmt::format("2021-01-01T00:{:02}:{:02}.{:09}", s / 60, s % 60, at_ns % 1'000'000'000);
}

TEST_P(ConditionsOverTables, PlainSelectsKeepEachTablesRowsByItsOwnPartOfTheCondition) {
    // Every table's rows within the ranges where its own part of the condition holds; a table no
    // term names (t2, and t1 under a WHERE naming t0 only) keeps all its rows of the ranges and
    // none of the cut shards' rows past them.
    std::vector<where_case> wheres = where_cases();
    wheres.push_back({"t0.k >= 0", {{0, [](const written_row& r) { return r.k >= 0; }}}});
    std::size_t compared = 0;
    for (const from_case& from : from_cases())
        for (const where_case& w : wheres)
            for (const time_ranges& range : plain_ranges()) {
                const std::string text = fmt::format("SELECT $timestamp, $table, i FROM {} {} WHERE {}",
                                                     from.text, range.text, w.text);
                SCOPED_TRACE(text);
                std::vector<std::string> want;
                for (const std::size_t t : from.tables)
                    for (const written_row& r : kept(t, w, range.spans))
                        want.push_back(fmt::format("{} | '{}' | {}", time_text(r.at_ns), tables[t].name,
                                                   r.i == int64_null ? "NULL" : std::to_string(r.i)));
                mvl_error_t status{};
                std::vector<std::string> got = run(text, status);
                ASSERT_EQ(status, MVL_SUCCESS);
                std::sort(want.begin(), want.end());
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, want);
                compared += want.size();
            }
    EXPECT_GT(compared, 0u);
}

// GROUP BY a duration under such a WHERE: one row per bucket of every range, the buckets cut from
// the range's begin in steps of the duration and the last clipped to the range's end, each the
// fold of the rows the condition keeps in it; a bucket without such rows comes at count 0 beside
// NULLs. Steps finer than the shards, across them and past the whole range; ranges that cut
// shards, ranges whose last buckets lie past every row, and two ranges at once.
struct grouped_range {
    const char* text;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // [begin, end) past base, in order
};

const std::vector<grouped_range>& grouped_ranges() {
    static const std::vector<grouped_range> all = {
        {"IN RANGE(2021-01-01T00:00:00, +60s)", {{0, 60'000 * ms}}},
        {"IN RANGE(2021-01-01T00:00:13, +31s)", {{13'000 * ms, 44'000 * ms}}},
        {"IN RANGE(2021-01-01T00:00:48, +27s)", {{48'000 * ms, 75'000 * ms}}},
        {"IN [RANGE(2021-01-01T00:00:03, +17s), RANGE(2021-01-01T00:00:32, +21s)]",
         {{3'000 * ms, 20'000 * ms}, {32'000 * ms, 53'000 * ms}}},
    };
    return all;
}

// Two tables and three: t2 keeps every row, the condition naming none of its columns.
const std::vector<from_case>& grouped_froms() {
    static const std::vector<from_case> all = {{"t0, t1", {0, 1}}, {"t0, t1, t2", {0, 1, 2}}};
    return all;
}

// Whether the condition keeps a row of a table it names in the range: where it keeps none, the
// restriction step keeps no row of any table, t2's neither, so three tables leave such a case out.
template <class Kept>
bool keeps_named_rows(const Kept& kept, const where_case& w, const grouped_range& range) {
    for (const term& c : w.terms)
        for (const auto& [begin, end] : range.spans)
            if (!kept(c.table, w, begin, end).empty()) return true;
    return false;
}

struct grouped_step {
    const char* text;
    std::int64_t ns;
};

constexpr grouped_step grouped_steps[] = {
    {"10s", 10'000 * ms}, {"7s", 7'000 * ms}, {"15s", 15'000 * ms}, {"1h", 3'600'000 * ms}};

// The conditions above and one that keeps so few rows that whole buckets lose every row.
std::vector<where_case> grouped_where_cases() {
    std::vector<where_case> all = where_cases();
    all.push_back({"t0.i > 20 AND t1.i > 200",
                   {{0, [](const written_row& r) { return above(r.i, 20); }},
                    {1, [](const written_row& r) { return above(r.i, 200); }}}});
    return all;
}

TEST_P(ConditionsOverTables, GroupByADurationGivesEveryBucketOfTheRowsEachTableKeeps) {
    std::size_t compared = 0, emptied = 0;
    for (const from_case& from : grouped_froms())
        for (const where_case& w : grouped_where_cases())
            for (const grouped_range& range : grouped_ranges())
                for (const grouped_step& step : grouped_steps)
                    for (const std::vector<item>& items : item_sets(from.tables.size())) {
                        if (from.tables.size() == 3 && !keeps_named_rows(kept_rows(), w, range)) continue;
                        const std::string text =
                            fmt::format("SELECT $timestamp, {} FROM {} {} WHERE {} GROUP BY {}",
                                        items_text(items), from.text, range.text, w.text, step.text);
                        SCOPED_TRACE(text);
                        std::vector<std::string> want;
                        for (const auto& [begin, end] : range.spans)
                            for (std::int64_t b = begin; b < end; b += step.ns) {
                                const time_range bucket{"", b, std::min(b + step.ns, end)};
                                std::string row = time_text(b);
                                bool kept_any = false;
                                for (const item& it : items) {
                                    const fold f = fold_of(it, from.tables, w, bucket);
                                    kept_any = kept_any || f.count != 0;
                                    row.append(" | ").append(it.of->text(f));
                                }
                                // Rows written in the bucket, none of them kept.
                                if (!kept_any && b < 60'000 * ms) ++emptied;
                                want.push_back(std::move(row));
                            }
                        mvl_error_t status{};
                        const std::vector<std::string> rows = run(text, status);
                        ASSERT_EQ(status, MVL_SUCCESS);
                        EXPECT_EQ(rows, want);
                        ++compared;
                    }
    EXPECT_GT(compared, 0u);
    EXPECT_GT(emptied, 0u);
}

// HAVING (over an item of every table: HAVING takes no column written with its table), ORDER BY
// and LIMIT over the buckets of such a GROUP BY.
TEST_P(ConditionsOverTables, HavingOrderByAndLimitTakeTheBucketsOfTheRowsEachTableKeeps) {
    const where_case& w = where_cases()[1];  // t0.i > 1 AND t1.i > 100
    const item count_all{&aggregations()[0], std::nullopt}, max_t1{&aggregations()[3], 1};
    const std::vector<std::size_t> from = {0, 1};
    const struct {
        const char* tail;
        std::size_t least_count;  // HAVING count(i) > this
        bool newest_first;
        std::size_t limit;  // 0: none
    } cases[] = {
        {"HAVING count(i) > 3", 3, false, 0},
        {"HAVING count(i) > 1 ORDER BY $timestamp DESC LIMIT 3", 1, true, 3},
        {"ORDER BY $timestamp DESC LIMIT 4", std::numeric_limits<std::size_t>::max(), true, 4},
    };
    for (const auto& c : cases) {
        const std::string text = fmt::format(
            "SELECT $timestamp, count(i), max(t1.i) FROM t0, t1 IN RANGE(2021-01-01T00:00:13, +31s) "
            "WHERE {} GROUP BY 5s {}",
            w.text, c.tail);
        SCOPED_TRACE(text);
        std::vector<std::string> want;
        for (std::int64_t b = 13'000 * ms; b < 44'000 * ms; b += 5'000 * ms) {
            const time_range bucket{"", b, std::min(b + 5'000 * ms, 44'000 * ms)};
            const fold counted = fold_of(count_all, from, w, bucket);
            if (c.least_count != std::numeric_limits<std::size_t>::max() && counted.count <= c.least_count)
                continue;
            want.push_back(fmt::format("{} | {} | {}", time_text(b), count_all.of->text(counted),
                                       max_t1.of->text(fold_of(max_t1, from, w, bucket))));
        }
        if (c.newest_first) std::reverse(want.begin(), want.end());
        if (c.limit != 0 && want.size() > c.limit) want.resize(c.limit);
        mvl_error_t status{};
        EXPECT_EQ(run(text, status), want);
        EXPECT_EQ(status, MVL_SUCCESS);
    }
}

// GROUP BY k, and GROUP BY k with a duration, under such a WHERE over two and three tables: a
// group per k value (NULL included) that a row the condition keeps holds, in each bucket, each item the fold
// of its table's kept rows of that value. Groups come in no set order: compared sorted.
TEST_P(ConditionsOverTables, GroupByAColumnGroupsTheRowsEachTableKeeps) {
    for (const from_case& f : grouped_froms())
        for (const where_case& w : grouped_where_cases())
            for (const grouped_range& range : grouped_ranges())
                for (const std::vector<item>& items : item_sets(f.tables.size()))
                    for (const char* by : {"k", "k, 10s"}) {
                        if (f.tables.size() == 3 && !keeps_named_rows(kept_rows(), w, range)) continue;
                        const std::vector<std::size_t>& from = f.tables;
                        const bool bucketed = std::string_view(by) != "k";
                        const std::string text = fmt::format(
                            "SELECT {}k, {} FROM {} {} WHERE {} GROUP BY {}", bucketed ? "$timestamp, " : "",
                            items_text(items), f.text, range.text, w.text, by);
                        SCOPED_TRACE(text);
                        std::vector<std::string> want;
                        for (const auto& [begin, end] : range.spans) {
                            const std::int64_t step = bucketed ? 10'000 * ms : end - begin;
                            for (std::int64_t b = begin; b < end; b += step) {
                                const std::int64_t e = std::min(b + step, end);
                                std::set<std::int64_t> keys;
                                for (const std::size_t t : from)
                                    for (const written_row& r : kept(t, w, b, e)) keys.insert(r.k);
                                for (const std::int64_t k : keys) {
                                    std::string row = bucketed ? time_text(b) + " | " : std::string();
                                    row += k == int64_null ? std::string("NULL") : std::to_string(k);
                                    for (const item& it : items) {
                                        fold f;
                                        for (const std::size_t t : from)
                                            if (!it.table || *it.table == t)
                                                for (const written_row& r : kept(t, w, b, e))
                                                    if (r.k == k) f.add(r);
                                        row.append(" | ").append(it.of->text(f));
                                    }
                                    want.push_back(std::move(row));
                                }
                            }
                        }
                        mvl_error_t status{};
                        std::vector<std::string> rows = run(text, status);
                        ASSERT_EQ(status, MVL_SUCCESS);
                        std::sort(rows.begin(), rows.end());
                        std::sort(want.begin(), want.end());
                        EXPECT_EQ(rows, want);
                    }
}

INSTANTIATE_TEST_SUITE_P(Nodes, ConditionsOverTables, ::testing::Values(std::size_t{1}, std::size_t{3}));

}  // namespace
}  // namespace mvl::road_testing::conditions_over_tables_cluster_test
