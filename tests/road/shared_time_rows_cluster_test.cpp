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
#include <vector>

#include "tests/road/apart_tables.h"
#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::shared_time_rows_cluster_test {
namespace {

namespace rt = random_tables;
namespace sr = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

// t0 and t1 share the seconds 2, 3 and 4; at 4 s their i is equal too, at 3 s one is null. d tells
// the tables apart: the table's own base plus the row's second.
rt::tables tables_of_test() {
    const auto row_at = [](double d, std::int64_t second, std::optional<std::int64_t> i) {
        return apart_row{{base_s + second, 0}, d + static_cast<double>(second), i};
    };
    return apart_tables(
        {{"t0", {row_at(0.25, 1, 1), row_at(0.25, 2, 2), row_at(0.25, 3, std::nullopt), row_at(0.25, 4, 5)}},
         {"t1",
          {row_at(100.5, 2, 7), row_at(100.5, 3, 3), row_at(100.5, 4, 5), row_at(100.5, 5, std::nullopt)}}});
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
            expect_rows(ring.h, text, expected(written, c), *c.order_by != '\0');
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::shared_time_rows_cluster_test
