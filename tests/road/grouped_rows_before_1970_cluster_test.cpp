// GROUP BY a column (and a duration beside it) over two FROM tables with a WHERE that names both,
// over rows before 1970 and across the epoch, where a shard holds the milliseconds (start - S,
// start] and the one starting at 0 spans (-S, S): every group counts the kept rows of each table
// in the range, whatever shard holds the range's ends, on stand-in rings of one and three nodes,
// as the test computes from the rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::grouped_rows_before_1970_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;

constexpr std::int64_t first_s = -125;  // 1969-12-31T23:57:55
constexpr std::int64_t rows_per_table = 90;

// t0's row i at first + 1.5 i s, t1's a quarter of a second later; k from 0 to 2.
rt::tables written_tables() {
    rt::tables out;
    for (std::int64_t n = 0; n < 2; ++n) {
        rt::table t{fmt::format("t{}", n), {}};
        for (std::int64_t i = 0; i < rows_per_table; ++i) {
            rt::row r;
            r.t = rt::plus_ns({first_s, 0}, i * 1'500'000'000 + n * 250'000'000);
            r.k = (i + n) % 3;
            r.d = static_cast<double>((i * 5 + n) % 7) - 3.0;
            r.whole = false;
            t.rows.push_back(std::move(r));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

struct range_case {
    const char* text;
    rt::point begin, end;
};

struct condition {
    const char* text;
    std::function<bool(std::size_t table, const rt::row&)> keeps;
};

// Per group (bucket start in s when grouped by a duration, else 0; k), the kept rows of each table.
using group_counts = std::map<std::pair<std::int64_t, std::int64_t>, std::array<std::uint64_t, 2>>;

group_counts counted(const rt::tables& written, const range_case& range, const condition& c,
                     std::int64_t bucket_s) {
    group_counts out;
    for (std::size_t n = 0; n < written.all.size(); ++n)
        for (const rt::row& r : written.all[n].rows) {
            if (r.t < range.begin || !(r.t < range.end) || !c.keeps(n, r)) continue;
            std::int64_t bucket = 0;
            if (bucket_s != 0) {
                const std::int64_t from = rt::ns_between(range.begin, r.t) / (bucket_s * rt::ns_per_s);
                bucket = range.begin.s + from * bucket_s;
            }
            ++out[{bucket, r.k}][n];
        }
    return out;
}

TEST(GroupedRowsBefore1970, EveryGroupCountsTheKeptRowsOfEachTableInTheRange) {
    const rt::tables written = written_tables();
    // Shards of 10 s: the one starting at -20 s holds [-29.999 s, -19.999 s).
    const range_case ranges[] = {
        {"1969-12-31T23:58:05, 1969-12-31T23:59:35", {-115, 0}, {-25, 0}},
        {"1969-12-31T23:58:00, 1969-12-31T23:59:40", {-120, 0}, {-20, 0}},
        {"1969-12-31T23:58:12.5, 1969-12-31T23:59:40.0005", {-108, 500'000'000}, {-20, 500'000}},
        {"1969-12-31T23:58:30, 1970-01-01T00:00:00", {-90, 0}, {0, 0}},
        {"1969-12-31T23:59:30, 1970-01-01T00:00:07", {-30, 0}, {7, 0}},
    };
    const condition conditions[] = {
        {"t0.k >= 0 AND t1.k >= 0", [](std::size_t, const rt::row&) { return true; }},
        {"t0.d > -1 AND t1.d < 2",
         [](std::size_t n, const rt::row& r) { return n == 0 ? *r.d > -1 : *r.d < 2; }},
    };
    const struct {
        const char* group_by;
        std::int64_t bucket_s;
    } groupings[] = {{"k", 0}, {"k, 20s", 20}};
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        written_ring ring(nodes, written);
        for (const auto& g : groupings)
            for (const condition& c : conditions)
                for (const range_case& range : ranges) {
                    const std::string text = fmt::format(
                        "SELECT {}k, count(t0.d), count(t1.d) FROM t0, t1 IN RANGE({}) WHERE {} GROUP BY {}",
                        g.bucket_s != 0 ? "$timestamp, " : "", range.text, c.text, g.group_by);
                    SCOPED_TRACE(text);
                    const group_counts want = counted(written, range, c, g.bucket_s);
                    const results::outcome got = results::run(ring.h, text);
                    ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
                    group_counts seen;
                    for (const results::row& r : got.rows) {
                        const std::size_t at = g.bucket_s != 0 ? 1 : 0;
                        ASSERT_EQ(r.size(), at + 3);
                        std::int64_t bucket = 0;
                        if (at != 0) {
                            // The bucket's start, as the model numbers it.
                            for (std::int64_t b = range.begin.s; b < range.end.s + 1; b += g.bucket_s)
                                if (r[0].text == rt::time_text({b, range.begin.ns})) bucket = b;
                        }
                        const std::int64_t k = std::stoll(r[at].text);
                        std::array<std::uint64_t, 2> counts{};
                        for (std::size_t n = 0; n < 2; ++n) {
                            const std::string& cell = r[at + 1 + n].text;
                            counts[n] = cell == "NULL" ? 0 : std::stoull(cell.substr(cell[0] == '#' ? 1 : 0));
                        }
                        // A group of no kept row: nothing to compare.
                        if (counts[0] != 0 || counts[1] != 0) seen[{bucket, k}] = counts;
                    }
                    EXPECT_EQ(seen, want);
                }
    }
}

}  // namespace
}  // namespace mvl::road_testing::grouped_rows_before_1970_cluster_test
