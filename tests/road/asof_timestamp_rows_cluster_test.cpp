// A left or right ASOF join that selects $timestamp alone, on stand-in rings of one and three nodes: it reads
// no stored column, yet, as a plain select of $timestamp alone gives a row per stored row, it gives a joined
// row per row of the driving table in its ranges (several at one time included), at that row's time, with and
// without a WHERE that the joined rows meet. The test computes the rows from those it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::asof_timestamp_rows_cluster_test {
namespace {

namespace rt = random_tables;
namespace sr = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

rt::point at_ms(std::int64_t ms) {
    return rt::plus_ns({base_s, 0}, ms * 1'000'000);
}

// t0 repeats 2 s and holds a row past 12 s; t1's rows stand between and before them.
rt::tables tables_of_test() {
    const std::vector<std::int64_t> t0 = {1'000, 2'000, 2'000, 4'500, 7'000, 13'000};
    const std::vector<std::int64_t> t1 = {500, 3'000, 12'500};
    rt::tables out;
    for (const auto& [name, times] : {std::pair{"t0", &t0}, std::pair{"t1", &t1}}) {
        rt::table t{name, {}};
        for (const std::int64_t ms : *times) {
            rt::row r;
            r.t = at_ms(ms);
            r.k = ms / 1000;
            r.d = static_cast<double>(ms) / 4;
            r.i = ms;
            r.whole = false;
            t.rows.push_back(r);
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

struct range_ms {
    std::int64_t begin, end;
};

struct timestamp_case {
    const char* driving;
    const char* joined;
    bool right = false;  // RIGHT ASOF JOIN: the table after the join drives
    std::vector<range_ms> ranges;
    const char* where;  // empty: none; else it keeps every row
};

const timestamp_case cases[] = {
    {"t0", "t1", false, {{0, 20'000}}, ""},
    {"t1", "t0", false, {{0, 20'000}}, ""},
    {"t0", "t1", true, {{0, 20'000}}, ""},
    {"t0", "t1", false, {{1'500, 5'000}}, ""},
    {"t0", "t1", false, {{0, 3'000}, {6'000, 14'000}}, ""},
    {"t0", "t1", false, {{0, 20'000}}, " WHERE t0.k >= 0"},
    {"t1", "t0", false, {{0, 10'000}}, " WHERE t1.i > -1"},
};

// The driving table's rows in the ranges, each a row holding its time.
std::vector<sr::row> expected(const rt::tables& written, const timestamp_case& c) {
    std::vector<sr::row> out;
    for (const rt::table& t : written.all) {
        if (t.name != c.driving) continue;
        for (const rt::row& r : t.rows)
            for (const range_ms& range : c.ranges)
                if (!(r.t < at_ms(range.begin)) && r.t < at_ms(range.end))
                    out.push_back({{MVL_QUERY_CELL_TIMESTAMP, rt::time_text(r.t), 0}});
    }
    return out;
}

std::string statement_of(const timestamp_case& c) {
    std::string ranges;
    for (const range_ms& r : c.ranges)
        ranges += fmt::format("{}RANGE({}, {})", ranges.empty() ? "" : ", ", rt::time_text(at_ms(r.begin)),
                              rt::time_text(at_ms(r.end)));
    if (c.ranges.size() > 1) ranges = "[" + ranges + "]";
    if (c.right)
        return fmt::format("SELECT $timestamp FROM {} RIGHT ASOF JOIN {} IN {}{}", c.joined, c.driving,
                           ranges, c.where);
    return fmt::format("SELECT $timestamp FROM {} LEFT ASOF JOIN {} IN {}{}", c.driving, c.joined, ranges,
                       c.where);
}

TEST(AsofTimestampRows, TimestampAloneGivesARowPerDrivingRow) {
    const rt::tables written = tables_of_test();
    for (const std::size_t nodes : {1, 3}) {
        written_ring ring(nodes, written);
        for (const timestamp_case& c : cases) {
            const std::string text = statement_of(c);
            SCOPED_TRACE(fmt::format("{} nodes: {}", nodes, text));
            const sr::outcome got = sr::run(ring.h, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            EXPECT_EQ(got.columns, std::vector<std::string>{"$timestamp"});
            sr::outcome want;
            want.rows = expected(written, c);
            EXPECT_EQ(sr::difference(want, got, true, false), "")
                << "got " << sr::outcome_text(got) << "\nexpected " << sr::outcome_text(want);
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::asof_timestamp_rows_cluster_test
