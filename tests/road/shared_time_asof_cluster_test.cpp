// ASOF joins whose driving table holds several rows at one time, on stand-in rings of one and three
// nodes: every row of the driving table gives a joined row, its own cells and, from the other
// table, the last row at or before its time (carried forward past that table's last row, null
// before its first, and past its last only when the join carries values forward, as it does
// unless told otherwise), whichever columns are selected and whether or not a WHERE that keeps every
// row reads the rows. The order of rows at one time is the nodes', so the rows compare as a
// multiset. The test computes each from the rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/road/apart_tables.h"
#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::shared_time_asof_cluster_test {
namespace {

namespace rt = random_tables;
namespace sr = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

// t0 repeats the times 2 s and 3.5 s (twice), 4 s (three times, one row with null cells) and 7 s;
// t1's rows stand between them and at 2 s and 3.5 s exactly, its last row.
rt::tables tables_of_test() {
    const auto at = [](std::int64_t ms) { return rt::plus_ns({base_s, 0}, ms * 1'000'000); };
    return apart_tables({{"t0",
                          {{at(1'000), 1.25, 1},
                           {at(2'000), 2.5, 2},
                           {at(2'000), 3.75, std::nullopt},
                           {at(3'500), 3.25, 3},
                           {at(3'500), 3.5, 33},
                           {at(4'000), 4.5, 4},
                           {at(4'000), 5.25, 5},
                           {at(4'000), std::nullopt, std::nullopt},
                           {at(6'000), 6.5, 6},
                           {at(7'000), 7.25, 7},
                           {at(7'000), 8.5, 8}}},
                         {"t1", {{at(500), 100.5, 10}, {at(2'000), 200.25, 20}, {at(3'500), 350.75, 35}}}});
}

struct selected {
    const char* table;  // empty: $timestamp
    const char* column;
};

struct asof_case {
    const char* join;  // "t0 LEFT ASOF JOIN t1": the first table drives
    std::vector<selected> items;
    bool forward = true;  // false: the other table's last row reaches no later time
};

sr::cell cell_of(const rt::row& r, const std::string& column) {
    if (column == "d")
        return r.d ? sr::cell{MVL_QUERY_CELL_DOUBLE, fmt::format("d:{}", *r.d), *r.d} : sr::null_cell();
    return r.i ? sr::cell{MVL_QUERY_CELL_INT64, std::to_string(*r.i), 0} : sr::null_cell();
}

// A row per row of the driving table: its time, its cells, the other table's as of its time.
std::vector<sr::row> expected(const rt::tables& written, const asof_case& c) {
    const rt::table& driving = written.all[0];
    const rt::table& other = written.all[1];
    std::vector<sr::row> out;
    for (const rt::row& r : driving.rows) {
        const rt::row* current = nullptr;
        for (const rt::row& o : other.rows)
            if (!(r.t < o.t)) current = &o;
        if (!c.forward && other.rows.back().t < r.t) current = nullptr;
        sr::row cells;
        for (const selected& s : c.items) {
            if (*s.table == '\0')
                cells.push_back({MVL_QUERY_CELL_TIMESTAMP, rt::time_text(r.t), 0});
            else if (std::string(s.table) == driving.name)
                cells.push_back(cell_of(r, s.column));
            else
                cells.push_back(current ? cell_of(*current, s.column) : sr::null_cell());
        }
        out.push_back(std::move(cells));
    }
    return out;
}

const asof_case cases[] = {
    {"t0 LEFT ASOF JOIN t1", {{"", "$timestamp"}, {"t0", "d"}, {"t1", "d"}}},
    {"t0 LEFT ASOF JOIN t1", {{"t0", "i"}, {"t1", "i"}}},
    {"t0 LEFT ASOF JOIN t1", {{"", "$timestamp"}, {"t0", "i"}}},
    {"t0 LEFT ASOF JOIN t1", {{"t1", "d"}, {"t1", "i"}}},
    {"t0 LEFT ASOF JOIN t1 INTERPOLATE(method=constant, limit_direction=none)",
     {{"", "$timestamp"}, {"t0", "d"}, {"t1", "d"}},
     false},
    {"t0 LEFT ASOF JOIN t1 INTERPOLATE(method=constant, limit_direction=none)", {{"t1", "i"}}, false},
};

TEST(SharedTimeAsof, EveryRowOfTheDrivingTableAtOneTimeGivesAJoinedRow) {
    const rt::tables written = tables_of_test();
    for (const std::size_t nodes : {1, 3}) {
        written_ring ring(nodes, written);
        for (const asof_case& c : cases) {
            for (const char* where : {"", " WHERE t0.k >= 0"}) {
                std::string items;
                for (const selected& s : c.items)
                    items +=
                        (items.empty() ? "" : ", ") +
                        (*s.table == '\0' ? std::string(s.column) : fmt::format("{}.{}", s.table, s.column));
                const std::string text =
                    fmt::format("SELECT {} FROM {} IN RANGE({}, {}){}", items, c.join,
                                rt::time_text({base_s, 0}), rt::time_text({base_s + 10, 0}), where);
                SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
                expect_rows(ring.h, text, expected(written, c), false);
            }
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::shared_time_asof_cluster_test
