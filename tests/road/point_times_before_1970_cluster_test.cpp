// Nodes may send the times of their point states before 1970 split truncating toward zero
// ({0, -999,999,750} for {-1, 250}): first, last, min and max of every column type stand at their
// row's time all the same, nanoseconds from 0 to 999,999,999, through the aggregation calls and
// through SELECT, on stand-in rings of one and three nodes, as the test computes from its rows.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/cluster/aggregation_state_writer.h"
#include "tests/road/sql_ring.h"
#include "tests/road/statement_results.h"
#include "tests/support/result_cells.h"
#include "tests/support/result_text.h"

namespace mvl::road_testing::point_times_before_1970_cluster_test {
namespace {

namespace results = statement_results;

// One row as inserted: time goes into $timestamp, the other fields into the columns of the same
// names. ts is a timestamp of its own, so a selection over it has both a time and a value to
// check.
struct written_row {
    mvl_timespec_t time;
    std::int64_t v;
    double d;
    mvl_timespec_t ts;
    std::string s;
};

// In time order, most before 1970 with nanoseconds that a truncating split makes negative.
const std::vector<written_row>& rows_of_test() {
    static const std::vector<written_row> rows = {
        {{-100, 1}, 4, 1.5, {-300, 7}, "c"},
        {{-5, 500'000'000}, -2, 2.5, {-1, 999'999'999}, "a"},
        {{-3, 999'999'999}, 9, -0.5, {-2, 1}, "e"},
        {{-1, 250}, -7, 7.25, {-50, 250}, "b"},
        {{2, 5}, 3, -3.0, {4, 4}, "d"},
    };
    return rows;
}

// Serves both as the literal in INSERT and as the text expected of a selected $timestamp cell, so
// both sides are written by the same conversion.
std::string time_literal(const mvl_timespec_t& t) {
    return mvl::testing::cell_text(mvl::testing::time_cell(t));
}

// Comparing seconds first is right only while nanoseconds run from 0 to 999,999,999: {-3,
// 999,999,999} is one nanosecond before -2 s and sorts before {-2, 1}.
bool earlier(const mvl_timespec_t& a, const mvl_timespec_t& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Holds the truncating split on for a scope. The destructor also runs when an ASSERT leaves the
// test early, so the setting can't leak into later tests. It resets to false rather than to the
// former value, so these must not be nested; a copy would switch the split off too soon.
struct split_truncating {
    split_truncating() { mvl::testing::truncating_time_split = true; }
    ~split_truncating() { mvl::testing::truncating_time_split = false; }
    split_truncating(const split_truncating&) = delete;
    split_truncating& operator=(const split_truncating&) = delete;
};

// The row a selection keeps: the first or last by time, the least or greatest by `less` (the
// earlier row on a tie).
using row_less = std::function<bool(const written_row&, const written_row&)>;
// function names the selection in SELECT, code is the type handed to the aggregation calls.
struct selection {
    const char* function;
    std::uint32_t code;
    row_less before;  // a kept over b
};

// Needs at least one row, and returns a reference into rows, which must outlive it. As before is
// strict, an equal row never replaces the one held, so the first listed wins a tie.
const written_row& chosen(const selection& s, const std::vector<written_row>& rows) {
    const written_row* best = &rows.front();
    for (const written_row& r : rows)
        if (s.before(r, *best)) best = &r;
    return *best;
}

// first and last ignore less and stand at the front, which the string case relies on. min and max
// keep their own copy of less, as they outlive the argument; last and max just swap the operands.
std::vector<selection> selections_of(const row_less& less) {
    return {
        {"first", 0, [](const written_row& a, const written_row& b) { return earlier(a.time, b.time); }},
        {"last", 1, [](const written_row& a, const written_row& b) { return earlier(b.time, a.time); }},
        {"min", 2, [less](const written_row& a, const written_row& b) { return less(a, b); }},
        {"max", 3, [less](const written_row& a, const written_row& b) { return less(b, a); }},
    };
}

// Compares the fields, not the instant: {0, -999,999,750} is the same moment as {-1, 250} but
// fails here.
void expect_time(const mvl_timespec_t& got, const mvl_timespec_t& want) {
    EXPECT_EQ(got.tv_sec, want.tv_sec);
    EXPECT_EQ(got.tv_nsec, want.tv_nsec);
}

TEST(PointTimesBefore1970, SelectionsStandAtTheirRowsTimeWhateverSplitTheNodesSend) {
    const std::vector<written_row>& rows = rows_of_test();
    // Every row lies within this range, so chosen may search them all without filtering.
    const mvl_ts_range range{{-200, 0}, {10, 0}};
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        sql_ring ring(nodes, 5'000);
        // The rows are more than a second apart, so no shard of 1s holds two of them.
        ASSERT_EQ(
            results::run(ring.h, "CREATE TABLE t (v INT64, d DOUBLE, ts TIMESTAMP, s STRING) SHARD_SIZE = 1s")
                .status,
            MVL_SUCCESS);
        std::string insert = "INSERT INTO t ($timestamp, v, d, ts, s) VALUES ";
        // The separator is chosen by address, which works because r refers to the element itself
        // and is not a copy.
        for (const written_row& r : rows)
            insert += fmt::format("{}({}, {}, {}, {}, '{}')", &r == &rows.front() ? "" : ", ",
                                  time_literal(r.time), r.v, r.d, time_literal(r.ts), r.s);
        ASSERT_EQ(results::run(ring.h, insert).status, MVL_SUCCESS);
        // Switched on only after the INSERT, so it covers just the reads below, and off again
        // before the next ring is built.
        const split_truncating split;

        // By v, min is -7 at {-1, 250} and max is 9 at {-3, 999,999,999}, both at times a
        // truncating split turns negative.
        for (const selection& s :
             selections_of([](const written_row&a, const written_row&b) { return a.v < b.v; })) {
            SCOPED_TRACE(s.function);
            const written_row& want = chosen(s, rows);
            mvl_ts_int64_aggregation ints{};
            ints.type = s.code;
            ints.range = range;
            ASSERT_EQ(mvl_ts_int64_aggregate(ring.h, "t", "v", &ints, 1), MVL_SUCCESS);
            expect_time(ints.result.timestamp, want.time);
            EXPECT_EQ(ints.result.value, want.v);
            // The same range as text: 23:56:40 is 200 s before 1970.
            const results::outcome selected = results::run(
                ring.h, fmt::format("SELECT $timestamp, {}(v) FROM t IN RANGE(1969-12-31T23:56:40, "
                                    "1970-01-01T00:00:10)",
                                    s.function));
            ASSERT_EQ(selected.status, MVL_SUCCESS) << selected.message;
            ASSERT_EQ(selected.rows.size(), 1u);
            ASSERT_EQ(selected.rows[0].size(), 2u);
            EXPECT_EQ(selected.rows[0][0].text, time_literal(want.time));
            EXPECT_EQ(selected.rows[0][1].text, std::to_string(want.v));
        }
        for (const selection& s :
             selections_of([](const written_row&a, const written_row&b) { return a.d < b.d; })) {
            SCOPED_TRACE(s.function);
            const written_row& want = chosen(s, rows);
            mvl_ts_double_aggregation doubles{};
            doubles.type = s.code;
            doubles.range = range;
            ASSERT_EQ(mvl_ts_double_aggregate(ring.h, "t", "d", &doubles, 1), MVL_SUCCESS);
            expect_time(doubles.result.timestamp, want.time);
            // Exact comparison holds because each d is a multiple of 0.25, which a double
            // represents exactly.
            EXPECT_EQ(doubles.result.value, want.d);
        }
        for (const selection& s :
             selections_of([](const written_row&a, const written_row&b) { return earlier(a.ts, b.ts); })) {
            SCOPED_TRACE(s.function);
            const written_row& want = chosen(s, rows);
            mvl_ts_timestamp_aggregation times{};
            times.type = s.code;
            times.range = range;
            ASSERT_EQ(mvl_ts_timestamp_aggregate(ring.h, "t", "ts", &times, 1), MVL_SUCCESS);
            expect_time(times.result.timestamp, want.time);
            // The selected value is a time as well, so it must come back with nanoseconds from 0
            // too: min gives {-300, 7}.
            expect_time(times.result.value, want.ts);
        }
        // With no less given, min and max hold an empty function that would throw when called, so
        // only the first two are used. The vector is named because the span merely views it.
        const std::vector<selection> by_time = selections_of({});
        for (const selection& s : std::span(by_time).first(2)) {
            SCOPED_TRACE(s.function);
            const written_row& want = chosen(s, rows);
            mvl_ts_string_aggregation texts{};
            texts.type = s.code;
            texts.range = range;
            ASSERT_EQ(mvl_ts_string_aggregate(ring.h, "t", "s", &texts, 1), MVL_SUCCESS);
            expect_time(texts.result.timestamp, want.time);
            EXPECT_EQ(std::string(texts.result.content, texts.result.content_length), want.s);
            // The content is released once per successful call, after the comparison above has
            // copied it by its length.
            mvl_release(ring.h, texts.result.content);
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::point_times_before_1970_cluster_test
