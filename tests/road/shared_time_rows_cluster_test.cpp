// Plain selects over two FROM tables whose rows share times, on stand-in rings of one and three
// nodes: the rows are every row of the first table (by name), then every row of the second, put in
// the ORDER BY's stable order, so that at one time (and one key) the first table's row comes first
// whether the order is ascending or descending; nulls come before every value ascending and after
// them descending; LIMIT and OFFSET cut that order; without ORDER BY the rows are both tables' as a
// multiset. The test computes each from the rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::shared_time_rows_cluster_test {
namespace {

namespace rt = random_tables;
namespace sr = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

// t0 and t1 share the seconds 2, 3 and 4; at 4 s their i is equal too, at 3 s one is null. d tells
// the tables apart.
rt::tables tables_of_test() {
    struct written {
        std::int64_t second;
        std::optional<std::int64_t> i;
    };
    const std::vector<written> t0 = {{1, 1}, {2, 2}, {3, std::nullopt}, {4, 5}};
    const std::vector<written> t1 = {{2, 7}, {3, 3}, {4, 5}, {5, std::nullopt}};
    rt::tables out;
    for (const auto& [name, rows, d] : {std::tuple{"t0", &t0, 0.25}, std::tuple{"t1", &t1, 100.5}}) {
        rt::table t{name, {}};
        for (const written& w : *rows) {
            rt::row r;
            r.t = {base_s + w.second, 0};
            r.k = 1;
            r.d = d + static_cast<double>(w.second);
            r.i = w.i;
            r.whole = false;
            t.rows.push_back(r);
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

struct order_case {
    const char* order_by;  // empty: none
    bool by_i, i_descending, time_descending;
    std::uint64_t limit, offset;
};

const order_case cases[] = {
    {"", false, false, false, 0, 0},
    {" ORDER BY $timestamp", false, false, false, 0, 0},
    {" ORDER BY $timestamp DESC", false, false, true, 0, 0},
    {" ORDER BY i, $timestamp", true, false, false, 0, 0},
    {" ORDER BY i DESC, $timestamp", true, true, false, 0, 0},
    {" ORDER BY i, $timestamp DESC", true, false, true, 0, 0},
    {" ORDER BY i DESC, $timestamp DESC", true, true, true, 0, 0},
    {" ORDER BY $timestamp DESC", false, false, true, 3, 2},
    {" ORDER BY i, $timestamp", true, false, false, 4, 1},
};

// The rows [$timestamp, d, i] the case must give: t0's rows, then t1's, stably sorted.
std::vector<sr::row> expected(const rt::tables& written, const order_case& c) {
    std::vector<const rt::row*> rows;
    for (const rt::table& t : written.all)
        for (const rt::row& r : t.rows) rows.push_back(&r);
    if (*c.order_by != '\0')
        std::stable_sort(rows.begin(), rows.end(), [&c](const rt::row* a, const rt::row* b) {
            if (c.by_i && a->i != b->i) {
                // std::optional orders the null before every value.
                return c.i_descending ? b->i < a->i : a->i < b->i;
            }
            return c.time_descending ? b->t < a->t : a->t < b->t;
        });
    std::vector<sr::row> out;
    for (const rt::row* r : rows)
        out.push_back({{MVL_QUERY_CELL_TIMESTAMP, rt::time_text(r->t), 0},
                       {MVL_QUERY_CELL_DOUBLE, fmt::format("d:{}", *r->d), *r->d},
                       r->i ? sr::cell{MVL_QUERY_CELL_INT64, std::to_string(*r->i), 0} : sr::null_cell()});
    const std::size_t skip = std::min<std::size_t>(out.size(), c.offset);
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skip));
    if (c.limit != 0 && out.size() > c.limit) out.resize(c.limit);
    return out;
}

TEST(SharedTimeRows, TwoTablesGiveTheFirstTablesRowFirstAtOneTimeInEveryOrder) {
    const rt::tables written = tables_of_test();
    for (const std::size_t nodes : {1, 3}) {
        written_ring ring(nodes, written);
        for (const order_case& c : cases) {
            std::string text =
                fmt::format("SELECT $timestamp, d, i FROM t0, t1 IN RANGE({}, {}){}",
                            rt::time_text({base_s, 0}), rt::time_text({base_s + 10, 0}), c.order_by);
            if (c.limit != 0) text += fmt::format(" LIMIT {}", c.limit);
            if (c.offset != 0) text += fmt::format(" OFFSET {}", c.offset);
            SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
            const sr::outcome got = sr::run(ring.h, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            sr::outcome want;
            want.rows = expected(written, c);
            EXPECT_EQ(sr::difference(want, got, *c.order_by != '\0', false), "")
                << "got " << sr::outcome_text(got) << "\nexpected " << sr::outcome_text(want);
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::shared_time_rows_cluster_test
