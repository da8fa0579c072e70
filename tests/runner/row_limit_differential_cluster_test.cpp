// LIMIT and OFFSET against the unlimited statement over generated tables on three stand-in nodes:
// for each statement family the limited result must be rows m..m+n of the unlimited one. The
// grouped statements run on both roads (as written, and with a WHERE keeping every row) and must
// give what the test computes from the rows it wrote.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace row_limit_differential_cluster_test {

using mvl::entries::testing::entry_ring;
using mvl::query::testing::query;
using mvl::query::testing::ran;

// Fills three tables with arithmetically generated rows through INSERT statements, then runs each
// SELECT once whole and several times with a cut. The whole result is the yardstick for the cuts,
// so the first test shows only that the two agree. The second test also folds the in-memory rows
// itself and compares the text of the groups. Inserts, statement texts and fold all draw on the
// same constant rows and time range of the fixture, so a change to either moves both sides
// together.
struct generated_row {
    std::int64_t t = 0;  // seconds since the epoch
    std::int64_t k = 0;
    std::int64_t v = 0;
    double d = 0;
};

// Dividing a duration by a duration leaves a plain count, here the whole seconds from the epoch to
// midnight of 2021-05-03.
const std::int64_t day0 =
    std::chrono::sys_days{std::chrono::year{2021} / 5 / 3}.time_since_epoch() / std::chrono::seconds(1);

std::string time_text(std::int64_t seconds) {
    const std::chrono::sys_seconds at{std::chrono::seconds(seconds)};
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}", at);
}

// Rows 50 s apart over about eight hours, every seventh sharing the time of the one before it.
std::vector<generated_row> generated_rows(std::size_t n) {
    std::vector<generated_row> rows;
    std::int64_t t = day0;
    for (std::size_t r = 0; r < n; ++r) {
        // Row 5 is at 250 s, row 6 keeps 250 s and row 7 goes on at 350 s, so times repeat but
        // never go back.
        if (r % 7 != 6) t = day0 + static_cast<std::int64_t>(r) * 50;
        // The cast comes before the subtraction because r is unsigned and would wrap: row 1 gives
        // 37 - 50 = -13. Values of v run from -50 to 50, and d moves in halves, which a double
        // holds exactly.
        rows.push_back({t, static_cast<std::int64_t>(r % 6), static_cast<std::int64_t>(r * 37 % 101) - 50,
                        static_cast<double>(r % 40) * 0.5});
    }
    return rows;
}

class RowLimitDifferential : public testing::Test {
protected:
    // The last row lies 599 * 50 = 29950 s into the day, past the end of the queried range at
    // 25521 s, so the range cuts rows off at both ends.
    static constexpr std::size_t row_count = 600;

    void SetUp() override {
        ASSERT_EQ(mvl_option_set_timeout(ring.opened.h, 20000), MVL_SUCCESS);
        ASSERT_EQ(query(ring, "CREATE TABLE gen (k INT64, v INT64, d DOUBLE) SHARD_SIZE = 1h").status,
                  MVL_SUCCESS);
        ASSERT_EQ(query(ring, "CREATE TABLE aside (w INT64) SHARD_SIZE = 1h").status, MVL_SUCCESS);
        // A second table of v, so that RESTRICT TO has tables to choose between.
        ASSERT_EQ(query(ring, "CREATE TABLE twin (v INT64) SHARD_SIZE = 1h").status, MVL_SUCCESS);
        for (std::size_t first = 0; first < rows.size(); first += 200) {
            std::string text = "INSERT INTO gen ($timestamp, k, v, d) VALUES ";
            for (std::size_t r = first; r < std::min(rows.size(), first + 200); ++r)
                text.append(r == first ? "" : ", ")
                    .append(fmt::format("({}, {}, {}, {})", time_text(rows[r].t), rows[r].k, rows[r].v,
                                        rows[r].d));
            const ran inserted = query(ring, text);
            ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
        }
        std::string text = "INSERT INTO aside ($timestamp, w) VALUES ";
        // These times all end in 5 while those of gen are multiples of 50, so the ASOF join never
        // finds two equal times.
        for (std::int64_t i = 0; i < 300; ++i)
            text.append(i == 0 ? "" : ", ").append(fmt::format("({}, {})", time_text(day0 + 15 + i * 90), i));
        const ran inserted = query(ring, text);
        ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
        text = "INSERT INTO twin ($timestamp, v) VALUES ";
        // Here v runs from -40 to 56, and in gen it stops at 50, so the largest v of the two
        // tables lies in twin.
        for (std::int64_t i = 0; i < 200; ++i)
            text.append(i == 0 ? "" : ", ")
                .append(fmt::format("({}, {})", time_text(day0 + 40 + i * 130), i * 53 % 97 - 40));
        const ran twins = query(ring, text);
        ASSERT_EQ(twins.status, MVL_SUCCESS) << twins.message;
    }

    // The unlimited rows of the statement, after checking each LIMIT n OFFSET m against them.
    std::vector<std::string> expect_limits_cut_the_unlimited(const std::string& text) {
        SCOPED_TRACE(text);
        const ran all = query(ring, text);
        EXPECT_EQ(all.status, MVL_SUCCESS) << all.message;
        // The checks in this helper are EXPECT because a fatal ASSERT returns without a value,
        // which a function returning a vector cannot do.
        EXPECT_GE(all.rows.size(), 4u);
        const std::size_t size = all.rows.size();
        // With 10 rows the last three cuts ask for 7 from row 5, 5 from row 8 and 4 from row 13:
        // five rows, two rows and none.
        const std::size_t cuts[][2] = {{1, 0}, {3, 2}, {7, size / 2}, {5, size - 2}, {4, size + 3}};
        for (const auto& cut : cuts) {
            const std::string limited = fmt::format("{} LIMIT {} OFFSET {}", text, cut[0], cut[1]);
            SCOPED_TRACE(limited);
            const ran got = query(ring, limited);
            EXPECT_EQ(got.status, MVL_SUCCESS) << got.message;
            std::vector<std::string> expected;
            // An offset past the end leaves expected empty, so such a statement must still
            // succeed, with no rows.
            for (std::size_t i = cut[1]; i < std::min(size, cut[1] + cut[0]); ++i)
                expected.push_back(all.rows[i]);
            EXPECT_EQ(got.rows, expected);
        }
        return all.rows;
    }

    const std::vector<generated_row> rows = generated_rows(row_count);
    const std::int64_t from = day0 + 1234;
    const std::int64_t to = day0 + 7 * 3600 + 321;
    // Members are initialized in the order of declaration, so from and to must stay above this
    // one.
    const std::string range = fmt::format(" IN RANGE({}, {})", time_text(from), time_text(to));
    entry_ring ring{3};
};

TEST_F(RowLimitDifferential, EveryFamilyKeepsTheUnlimitedRowsItCuts) {
    const std::string families[] = {
        "SELECT v FROM gen" + range + " HAVING v > 10",
        "SELECT $timestamp, v FROM gen" + range + " WHERE v > 0",
        "SELECT $timestamp, gen.v, aside.w FROM gen LEFT ASOF JOIN aside" + range + " PREWHERE gen.v > 0",
        "SELECT k, v FROM gen" + range + " PIVOT ON k",
        "SELECT v FROM gen, twin" + range + " RESTRICT TO max(v)",
        "SELECT $timestamp, v FROM gen" + range + " ORDER BY v DESC",
        "SELECT v, (SELECT max(w) FROM aside IN RANGE(gen.$timestamp, +1h)) FROM gen" + range,
        "SELECT cumulative_sum(v) FROM gen" + range,
    };
    for (const std::string& text : families) expect_limits_cut_the_unlimited(text);
}

// Per hour from the range's begin: count, sum and min of v, max of d.
struct hour_fold {
    std::uint64_t count = 0;
    std::int64_t sum = 0;
    std::int64_t min = 0;
    double max_d = 0;
    void add(const generated_row& r) {
        // The first row sets min and max, since the zero defaults would otherwise beat a smallest
        // v of 7. Both lines must run before count goes up.
        min = count == 0 ? r.v : std::min(min, r.v);
        max_d = count == 0 ? r.d : std::max(max_d, r.d);
        sum += r.v;
        ++count;
    }
};

TEST_F(RowLimitDifferential, GroupedStatementsAgreeOnBothRoadsWithTheRowsWritten) {
    // Rounds up so that a partial last hour gets a slot: the range is 24287 s long, which makes 7
    // groups, the last of 2687 s.
    std::vector<hour_fold> hours(static_cast<std::size_t>((to - from + 3599) / 3600));
    std::map<std::int64_t, hour_fold> by_k;
    for (const generated_row& r : rows) {
        // The range is half open: a row at from counts, a row at to does not. This also keeps the
        // index below within the vector.
        if (r.t < from || r.t >= to) continue;
        hours[static_cast<std::size_t>((r.t - from) / 3600)].add(r);
        by_k[r.k].add(r);
    }
    std::vector<std::string> per_hour, positive_hours, per_k;
    for (const hour_fold& f : hours) {
        const std::string row = fmt::format("#{} | {} | {} | d:{}", f.count, f.sum, f.min, f.max_d);
        per_hour.push_back(row);
        if (f.sum > 0) positive_hours.push_back(row);
    }
    for (const auto& [k, f] : by_k) per_k.push_back(fmt::format("{} | #{} | {}", k, f.count, f.sum));
    // The HAVING case proves something only if it keeps some hours and drops at least one.
    ASSERT_GE(positive_hours.size(), 2u);
    ASSERT_LT(positive_hours.size(), per_hour.size());

    const struct {
        std::string select, rest;
        // A reference, so the three vectors must outlive the table of cases.
        const std::vector<std::string>& expected;
    } cases[] = {
        {"SELECT count(v), sum(v), min(v), max(d) FROM gen" + range, " GROUP BY 1h", per_hour},
        {"SELECT count(v), sum(v), min(v), max(d) FROM gen" + range, " GROUP BY 1h HAVING sum(v) > 0",
         positive_hours},
        {"SELECT k, count(v), sum(v) FROM gen" + range, " GROUP BY k ORDER BY k", per_k},
    };
    for (const auto& c : cases)
        for (const std::string& where : {std::string(), std::string(" WHERE k >= 0")}) {
            // The WHERE has to stand between the range and GROUP BY, which is why each text is
            // kept in two pieces. Since k is 0 to 5, the condition drops no row.
            const std::vector<std::string> got = expect_limits_cut_the_unlimited(c.select + where + c.rest);
            EXPECT_EQ(got, c.expected) << c.select + where + c.rest;
        }
}

}  // namespace row_limit_differential_cluster_test
