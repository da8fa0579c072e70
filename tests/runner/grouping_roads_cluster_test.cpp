// Aggregations and groupings through mvl_query on three stand-in nodes, each statement run on both
// roads (as written: the nodes' aggregations; with a WHERE that keeps every row: the per-shard
// fetch) and compared with what the test computes from the rows it wrote: an aggregation without
// GROUP BY over several ranges gives one row per range holding that range's values only, also
// beside a plain column, whose rows stay as they are; a GROUP BY 1h over no row gives every bucket with count
// 0; a GROUP BY column without aggregation gives its values; rows without the key (pushed without it, or
// written before the table had it) form the NULL group; GROUP BY a column over several ranges groups each
// range apart.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/road/one_column_push.h"
#include "tests/runner/standin_model.h"

namespace grouping_roads_cluster_test {
namespace {

using mvl::testing::standin_model::day0;
using mvl::testing::standin_model::entry_ring;
using mvl::testing::standin_model::ns_per_s;
using mvl::testing::standin_model::ran;
using mvl::testing::standin_model::time_text;

constexpr std::int64_t hour = 3600 * ns_per_s;
constexpr std::int64_t hours_written = 8;

// Row r at 7 minutes 13 seconds apart. The table starts without k: rows of the first two hours
// are written before ALTER TABLE adds it; later, every fifth row is pushed without k.
struct written_row {
    std::int64_t t = 0;
    std::optional<std::int64_t> k;
    double v = 0;
    std::int64_t i = 0;  // never negative: WHERE i >= 0 keeps every row
};

std::vector<written_row> rows_of_test() {
    std::vector<written_row> rows;
    for (std::int64_t r = 0;; ++r) {
        written_row w;
        w.t = day0 + r * (7 * 60 + 13) * ns_per_s;
        if (w.t >= day0 + hours_written * hour) break;
        const bool before_alter = w.t < day0 + 2 * hour;
        if (!before_alter && r % 5 != 0) w.k = r % 3;
        w.v = static_cast<double>(r % 11) * 0.5 - 1;
        w.i = r * 7 % 23;
        rows.push_back(w);
    }
    return rows;
}

std::string count_cell(std::uint64_t n) {
    return fmt::format("#{}", n);
}
std::string key_cell(const std::optional<std::int64_t>& k) {
    return k ? std::to_string(*k) : "NULL";
}

// What the aggregations of one group of rows show: count(v), sum(i), max(v), sum(k).
struct folded {
    std::uint64_t count = 0;
    std::int64_t sum_i = 0;
    std::optional<double> max_v;
    std::optional<std::int64_t> sum_k;
    void add(const written_row& w) {
        ++count;
        sum_i += w.i;
        max_v = max_v ? std::max(*max_v, w.v) : w.v;
        if (w.k) sum_k = sum_k.value_or(0) + *w.k;
    }
    std::string sum_i_cell() const { return count == 0 ? "NULL" : std::to_string(sum_i); }
    std::string max_v_cell() const { return max_v ? fmt::format("d:{}", *max_v) : "NULL"; }
};

struct range_of_test {
    std::int64_t begin = 0, end = 0;
    std::string text() const { return fmt::format("RANGE({}, {})", time_text(begin), time_text(end)); }
    bool holds(const written_row& w) const { return w.t >= begin && w.t < end; }
};

std::string ranges_text(const std::vector<range_of_test>& ranges) {
    if (ranges.size() == 1) return " IN " + ranges[0].text();
    std::string out = " IN [";
    for (std::size_t i = 0; i < ranges.size(); ++i) out.append(i == 0 ? "" : ", ").append(ranges[i].text());
    return out + "]";
}

class GroupingRoads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mvl_option_set_timeout(ring.opened.h, 20000), MVL_SUCCESS);
        ASSERT_EQ(run("CREATE TABLE g (v DOUBLE, i INT64) SHARD_SIZE = 1h").status, MVL_SUCCESS);
        std::vector<const written_row*> before, with_key, without_key;
        for (const written_row& w : rows)
            (w.t < day0 + 2 * hour ? before : w.k ? with_key : without_key).push_back(&w);
        push_without_key(before);
        ASSERT_EQ(run("ALTER TABLE g ADD k INT64").status, MVL_SUCCESS);
        insert(with_key);
        push_without_key(without_key);
    }

    ran run(const std::string& text) { return mvl::query::testing::query(ring, text); }

    void insert(const std::vector<const written_row*>& written) {
        std::string text = "INSERT INTO g ($timestamp, v, i, k) VALUES ";
        for (std::size_t r = 0; r < written.size(); ++r) {
            const written_row& w = *written[r];
            text.append(r == 0 ? "" : ", ")
                .append(fmt::format("({}, {}, {}, {})", time_text(w.t), w.v, w.i, *w.k));
        }
        const ran inserted = run(text);
        ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
    }

    // Through the batch push, whose rows carry only the columns it names: no k cell at all.
    void push_without_key(const std::vector<const written_row*>& written) {
        std::vector<mvl_timespec_t> times;
        std::vector<double> values;
        std::vector<std::int64_t> integers;
        for (const written_row* w : written) {
            times.push_back({w->t / ns_per_s, w->t % ns_per_s});
            values.push_back(w->v);
            integers.push_back(w->i);
        }
        std::array<mvl_exp_batch_push_column, 2> columns{};
        columns[0] = {{"v", 1}, MVL_TS_COLUMN_DOUBLE, values.data()};
        columns[1] = {{"i", 1}, MVL_TS_COLUMN_INT64, integers.data()};
        ASSERT_EQ(mvl::road_testing::push_columns(ring.opened.h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, "g",
                                                  columns, times),
                  MVL_SUCCESS);
    }

    // The statement as written and with a WHERE keeping every row, or (`where` given) with that
    // WHERE only; both must show `expected`, in order unless `any_order`.
    void expect_rows(const std::string& select, const std::string& rest, std::vector<std::string> expected,
                     bool any_order, const std::vector<std::string>& wheres = {"", " WHERE i >= 0"}) {
        if (any_order) std::sort(expected.begin(), expected.end());
        for (const std::string& where : wheres) {
            const std::string text = select + where + rest;
            SCOPED_TRACE(text);
            ran got = run(text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            if (any_order) std::sort(got.rows.begin(), got.rows.end());
            EXPECT_EQ(got.rows, expected);
        }
    }

    entry_ring ring{3};
    std::vector<written_row> rows = rows_of_test();
};

// Each range's row holds the aggregations of its own rows: the first ranges, written before the
// table had k, show sum(k) NULL rather than another range's sum. max(v) stands at its row's time,
// as every aggregation that picks a row does, so its rows follow the ranges' rows.
TEST_F(GroupingRoads, AnAggregationWithoutGroupByGivesOneRowPerRange) {
    const std::vector<std::vector<range_of_test>> cases = {
        {{day0 + 10 * 60 * ns_per_s, day0 + 70 * 60 * ns_per_s},
         {day0 + 3 * hour + 17 * ns_per_s, day0 + 5 * hour}},
        {{day0, day0 + hour}, {day0 + 2 * hour, day0 + 3 * hour}, {day0 + 6 * hour, day0 + 8 * hour}},
        {{day0 + 4 * hour, day0 + 6 * hour}},
        // A range that holds no row still has its row.
        {{day0 - 3 * hour, day0 - hour}, {day0 + 30 * 60 * ns_per_s, day0 + 7 * hour}},
    };
    for (const std::vector<range_of_test>& ranges : cases) {
        std::vector<std::string> expected, maxima;
        for (const range_of_test& range : ranges) {
            folded f;
            for (const written_row& w : rows)
                if (range.holds(w)) f.add(w);
            // Over one range a range without rows gives no row: only several ranges keep one each.
            if (f.count == 0 && ranges.size() == 1) continue;
            expected.push_back(
                fmt::format("{} | {} | NULL | {}", count_cell(f.count), f.sum_i_cell(), key_cell(f.sum_k)));
            if (f.max_v) maxima.push_back(fmt::format("NULL | NULL | {} | NULL", f.max_v_cell()));
        }
        expected.insert(expected.end(), maxima.begin(), maxima.end());
        expect_rows("SELECT count(v), sum(i), max(v), sum(k) FROM g" + ranges_text(ranges), "", expected,
                    false);
    }
}

// An aggregation over a computed value folds each range apart as one over the column does: each
// range's row holds count(v + 0), sum(i * 1) and sum(i) of its own rows.
TEST_F(GroupingRoads, AnAggregationOverAComputedValueGivesOneRowPerRange) {
    const std::vector<std::vector<range_of_test>> cases = {
        {{day0 + 10 * 60 * ns_per_s, day0 + 70 * 60 * ns_per_s},
         {day0 + 3 * hour + 17 * ns_per_s, day0 + 5 * hour}},
        {{day0 - 3 * hour, day0 - hour},
         {day0 + 2 * hour, day0 + 3 * hour},
         {day0 + 6 * hour, day0 + 8 * hour}},
    };
    for (const std::vector<range_of_test>& ranges : cases) {
        std::vector<std::string> computed, beside;
        for (const range_of_test& range : ranges) {
            folded f;
            for (const written_row& w : rows)
                if (range.holds(w)) f.add(w);
            computed.push_back(fmt::format("{} | {}", count_cell(f.count), f.sum_i_cell()));
            beside.push_back(fmt::format("{} | {}", f.sum_i_cell(), f.sum_i_cell()));
        }
        expect_rows("SELECT count(v + 0), sum(i * 1) FROM g" + ranges_text(ranges), "", computed, false);
        expect_rows("SELECT sum(i * 1), sum(i) FROM g" + ranges_text(ranges), "", beside, false);
    }
}

// RESTRICT TO over two tables (the second without rows, so every row is kept) folds a computed
// value as the other roads do: count(k * 1) and sum(k * 1) of the rows with k, one row per range,
// also where no row has k (the ranges before ALTER TABLE added it).
TEST_F(GroupingRoads, ARestrictionOverTwoTablesFoldsAComputedValueAsTheOtherRoads) {
    ASSERT_EQ(run("CREATE TABLE h (v DOUBLE, i INT64, k INT64) SHARD_SIZE = 1h").status, MVL_SUCCESS);
    const range_of_test before_k{day0, day0 + hour}, with_k{day0 + 3 * hour, day0 + 5 * hour};
    const std::vector<std::vector<range_of_test>> cases = {{before_k}, {with_k}, {before_k, with_k}};
    for (const std::vector<range_of_test>& ranges : cases) {
        std::vector<std::string> expected;
        for (const range_of_test& range : ranges) {
            std::uint64_t count = 0;
            std::int64_t sum = 0;
            for (const written_row& w : rows)
                if (range.holds(w) && w.k) ++count, sum += *w.k;
            expected.push_back(
                fmt::format("{} | {}", count_cell(count), count == 0 ? "NULL" : std::to_string(sum)));
        }
        for (const char* restriction : {"", " RESTRICT TO max(i)"})
            expect_rows("SELECT count(k * 1), sum(k * 1) FROM g, h" + ranges_text(ranges), restriction,
                        expected, false);
    }
}

// A plain column beside aggregations without GROUP BY: the column's rows as they are, and one row
// per range holding only that range's aggregations; those stand at the null time, so they come
// first, in range order. Aggregations over computed values give the same rows.
TEST_F(GroupingRoads, APlainColumnBesideAggregationsKeepsItsRowsAndEachRangeItsOwnRow) {
    const std::vector<std::vector<range_of_test>> cases = {
        {{day0 + 10 * 60 * ns_per_s, day0 + 70 * 60 * ns_per_s},
         {day0 + 3 * hour + 17 * ns_per_s, day0 + 4 * hour}},
        {{day0, day0 + hour}, {day0 + 2 * hour, day0 + 3 * hour}, {day0 + 6 * hour, day0 + 7 * hour}},
    };
    for (const std::vector<range_of_test>& ranges : cases) {
        std::vector<std::string> expected, plain;
        for (const range_of_test& range : ranges) {
            folded f;
            for (const written_row& w : rows)
                if (range.holds(w)) {
                    f.add(w);
                    plain.push_back(fmt::format("{} | NULL | NULL", w.i));
                }
            expected.push_back(fmt::format("NULL | {} | {}", count_cell(f.count), f.sum_i_cell()));
        }
        expected.insert(expected.end(), plain.begin(), plain.end());
        for (const char* items : {"i, count(v), sum(i)", "i, count(v + 0), sum(i * 1)"})
            expect_rows(fmt::format("SELECT {} FROM g", items) + ranges_text(ranges), "", expected, false);
    }
}

// A GROUP BY 1h over no row: every bucket of the range with count 0 (sum has no value there),
// whether the range holds no row or the WHERE keeps none.
TEST_F(GroupingRoads, AGroupByDurationOverNoRowGivesEveryBucketWithCountZero) {
    const range_of_test written{day0 + 30 * 60 * ns_per_s, day0 + 4 * hour + 30 * 60 * ns_per_s};
    const range_of_test empty{day0 - 5 * hour, day0 - hour};
    for (const auto& [range, where] :
         {std::pair{written, std::string(" WHERE i < 0")}, std::pair{empty, std::string()},
          std::pair{empty, std::string(" WHERE i >= 0")}}) {
        std::vector<std::string> expected;
        for (std::int64_t b = range.begin; b < range.end; b += hour) expected.push_back("#0 | NULL");
        expect_rows("SELECT count(v), sum(i) FROM g" + ranges_text({range}), " GROUP BY 1h", expected, false,
                    {where});
    }
}

// GROUP BY k with and without aggregations over one range and over several: the rows without k
// form the NULL group, and each range is grouped apart.
TEST_F(GroupingRoads, GroupByAColumnGivesItsGroupsWithTheNullGroupPerRange) {
    const std::vector<std::vector<range_of_test>> cases = {
        {{day0, day0 + hours_written * hour}},
        {{day0 + 40 * 60 * ns_per_s, day0 + 2 * hour + 50 * 60 * ns_per_s}},
        {{day0 + hour, day0 + 3 * hour}, {day0 + 5 * hour, day0 + 7 * hour + 11 * ns_per_s}},
    };
    for (const std::vector<range_of_test>& ranges : cases) {
        std::vector<std::string> keys, aggregated;
        for (const range_of_test& range : ranges) {
            std::map<std::optional<std::int64_t>, folded> groups;
            for (const written_row& w : rows)
                if (range.holds(w)) groups[w.k].add(w);
            for (const auto& [k, f] : groups) {
                keys.push_back(key_cell(k));
                aggregated.push_back(
                    fmt::format("{} | {} | {}", key_cell(k), count_cell(f.count), f.sum_i_cell()));
            }
        }
        const std::string from = " FROM g" + ranges_text(ranges);
        expect_rows("SELECT k" + from, " GROUP BY k", keys, true);
        expect_rows("SELECT k, count(v), sum(i)" + from, " GROUP BY k", aggregated, true);
    }
}

// Two FROM tables: each range's row folds the rows of both tables in that range, over columns
// and over computed values.
TEST_F(GroupingRoads, OverTwoTablesEachRangeFoldsTheRowsOfBoth) {
    ASSERT_EQ(run("CREATE TABLE h (v DOUBLE, i INT64) SHARD_SIZE = 1h").status, MVL_SUCCESS);
    std::vector<written_row> both = rows;
    std::string text = "INSERT INTO h ($timestamp, v, i) VALUES ";
    for (std::int64_t r = 0; r < 12; ++r) {
        written_row w;
        w.t = day0 + r * 37 * 60 * ns_per_s + 11 * ns_per_s;
        w.v = static_cast<double>(r) * 0.25;
        w.i = r * 5 % 13;
        text.append(r == 0 ? "" : ", ").append(fmt::format("({}, {}, {})", time_text(w.t), w.v, w.i));
        both.push_back(w);
    }
    ASSERT_EQ(run(text).status, MVL_SUCCESS);
    // The first range holds no row of either table: it still has its row, count #0.
    const std::vector<range_of_test> ranges = {
        {day0 - 3 * hour, day0 - 2 * hour}, {day0, day0 + hour},
        {day0 + 2 * hour, day0 + 3 * hour}, {day0 + 4 * hour + 5 * ns_per_s, day0 + 6 * hour},
        {day0 + 6 * hour, day0 + 7 * hour}, {day0 + 7 * hour + 30 * 60 * ns_per_s, day0 + 8 * hour}};
    std::vector<std::string> expected;
    for (const range_of_test& range : ranges) {
        folded f;
        for (const written_row& w : both)
            if (range.holds(w)) f.add(w);
        expected.push_back(fmt::format("{} | {}", count_cell(f.count), f.sum_i_cell()));
    }
    // Over the columns and over computed values alike.
    const std::vector<std::string> aggregations = {"count(v), sum(i)", "count(v + 0), sum(i * 1)"};
    // No two rows share a time: RESTRICT TO max(i) keeps every row, its fold is the client's.
    const std::vector<std::string> restrictions = {"", " RESTRICT TO max(i)"};
    for (const std::string& items : aggregations)
        for (const std::string& restriction : restrictions)
            expect_rows("SELECT " + items + " FROM g, h" + ranges_text(ranges), restriction, expected, false);

    // Beside a plain column: every row of both tables, and the same row per range.
    for (const written_row& w : both)
        for (const range_of_test& range : ranges)
            if (range.holds(w)) expected.push_back(fmt::format("{} | NULL | NULL", w.i));
    for (std::size_t r = 0; r < ranges.size(); ++r) expected[r] = "NULL | " + expected[r];
    for (const std::string& items : aggregations)
        for (const std::string& restriction : restrictions)
            expect_rows("SELECT i, " + items + " FROM g, h" + ranges_text(ranges), restriction, expected,
                        true);
}

}  // namespace
}  // namespace grouping_roads_cluster_test
