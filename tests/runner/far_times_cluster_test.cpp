// The whole time line over three stand-in nodes: rows before year 0, in the last second before
// 1970, on both sides of 2262-04-11T23:47:16.854775807 (the end of 64-bit nanoseconds), in 2300,
// on 9999-12-31 and in the year 12000 read back on both roads (the nodes' plain reads and the
// per-shard read of a WHERE) as they were written: plain, through a WHERE, grouped by a duration,
// ASOF joined, and after a DELETE and an UPDATE. Every expectation is computed from the rows the
// test wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/time/civil_days.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query::testing {
namespace {

using entries::testing::entry_ring;
using mvl::timespec;

constexpr std::int64_t giga = 1'000'000'000;

timespec at(int year, int month, int day, std::int64_t second_of_day = 0, std::int64_t nanoseconds = 0) {
    return {std::int64_t{time::days_from_civil(year, month, day)} * 86'400 + second_of_day, nanoseconds};
}
constexpr std::int64_t hms(std::int64_t h, std::int64_t m, std::int64_t s) {
    return h * 3600 + m * 60 + s;
}
timespec plus(timespec t, std::int64_t seconds, std::int64_t nanoseconds = 0) {
    return timespec::normalized({t.seconds + seconds, t.nanoseconds + nanoseconds});
}

// A stretch of the time line: the range that reads it, its ends, and the GROUP BY that buckets
// it with the buckets' starts.
struct place {
    const char* what;
    std::string range;  // the IN RANGE text
    timespec begin, end;
    std::string group_by;
    std::vector<timespec> bucket_starts;  // ascending; a row falls in the last start at or before it
};

std::vector<timespec> clock_buckets(timespec begin, timespec end, std::int64_t step) {
    std::vector<timespec> out;
    for (timespec t = begin; t < end; t = plus(t, step)) out.push_back(t);
    return out;
}

std::vector<place> places() {
    std::vector<place> out;
    const auto add = [&](const char* what, std::string range, timespec begin, timespec end, std::string group,
                         std::vector<timespec> starts) {
        out.push_back({what, std::move(range), begin, end, std::move(group), std::move(starts)});
    };
    const timespec y0 = at(-1, 12, 31);
    add("before year 0", "RANGE(0000-01-01, -1d)", y0, at(0, 1, 1), "1h",
        clock_buckets(y0, at(0, 1, 1), 3600));
    const timespec e = at(1969, 12, 31, hms(23, 59, 0));
    add("the last second before 1970", "RANGE(1969-12-31T23:59:00, +2min)", e, plus(e, 120), "1min",
        clock_buckets(e, plus(e, 120), 60));
    const timespec w = at(2262, 4, 11, hms(23, 47, 0));
    add("around the end of 64-bit nanoseconds", "RANGE(2262-04-11T23:47:00, +1min)", w, plus(w, 60), "10s",
        clock_buckets(w, plus(w, 60), 10));
    const timespec f = at(2300, 6, 1);
    add("2300", "RANGE(2300-06-01, +3h)", f, plus(f, 3 * 3600), "1h",
        clock_buckets(f, plus(f, 3 * 3600), 3600));
    const timespec n = at(9999, 12, 31);
    add("9999-12-31", "RANGE(9999-12-31, +1d)", n, at(10000, 1, 1), "6h",
        clock_buckets(n, at(10000, 1, 1), 6 * 3600));
    // Written as a day count from the last day a literal can name; cut by calendar steps.
    const std::int32_t days = time::days_from_civil(12000, 1, 2) - time::days_from_civil(9999, 12, 31);
    add("the year 12000", fmt::format("RANGE(9999-12-31, +{}d)", days), n, at(12000, 1, 2), "1000y",
        {n, at(10999, 12, 31), at(11999, 12, 31)});
    const timespec c = at(2021, 3, 1);
    add("2021", "RANGE(2021-03-01, +1h)", c, plus(c, 3600), "20min", clock_buckets(c, plus(c, 3600), 1200));
    return out;
}

struct row {
    timespec t;
    std::int64_t v;  // unique: the row's number
    std::int64_t k;  // 0 or 1
};

std::vector<row> rows_of_test() {
    const std::vector<timespec> times = {
        at(-1, 12, 31, hms(12, 0, 0)),
        at(-1, 12, 31, hms(12, 0, 0), 250'000'000),
        at(-1, 12, 31, hms(13, 30, 0)),
        at(-1, 12, 31, hms(23, 59, 59), 999'999'999),
        at(1969, 12, 31, hms(23, 59, 58)),
        at(1969, 12, 31, hms(23, 59, 59), 500'000'000),
        at(1969, 12, 31, hms(23, 59, 59), 750'000'000),
        at(1970, 1, 1, 0, 500'000'000),
        {9'223'372'036, 854'775'806},
        {9'223'372'036, 854'775'807},
        {9'223'372'036, 854'775'808},
        {9'223'372'037, 0},
        at(2300, 6, 1),
        at(2300, 6, 1, hms(1, 0, 0), 500'000'000),
        at(2300, 6, 1, hms(2, 30, 0)),
        at(2300, 6, 1, hms(2, 59, 59), 999'999'999),
        at(9999, 12, 31),
        at(9999, 12, 31, hms(12, 0, 0), 1),
        at(9999, 12, 31, hms(23, 59, 59), 999'999'999),
        at(12000, 1, 1),
        at(12000, 1, 1, hms(6, 0, 0), 500'000'000),
        at(12000, 1, 1, hms(23, 59, 59), 999'999'999),
        at(2021, 3, 1, hms(0, 10, 0)),
        at(2021, 3, 1, hms(0, 30, 0), 500'000'000),
        at(2021, 3, 1, hms(0, 59, 59)),
    };
    std::vector<row> out;
    for (std::size_t i = 0; i < times.size(); ++i)
        out.push_back({times[i], static_cast<std::int64_t>(i), static_cast<std::int64_t>(i % 2)});
    return out;
}

// The right side of the ASOF join: every other left row's own time, the others a tenth of a second
// before theirs.
struct right_row {
    timespec t;
    std::int64_t w;
};
std::vector<right_row> right_rows(const std::vector<row>& left) {
    std::vector<right_row> out;
    for (const row& r : left) out.push_back({r.v % 2 == 0 ? r.t : plus(r.t, 0, -100'000'000), 1000 + r.v});
    return out;
}

// Time cells as their two numbers, whatever the calendar text of the year would be.
std::string cell(const mvl_query_cell_t& c) {
    if (c.type == MVL_QUERY_CELL_TIMESTAMP)
        return fmt::format("{}s{:09}", c.value.timestamp.tv_sec, c.value.timestamp.tv_nsec);
    return mvl::testing::cell_text(c);
}
std::string time_cell(const timespec& t) {
    return fmt::format("{}s{:09}", t.seconds, t.nanoseconds);
}

struct outcome {
    mvl_error_t status = MVL_SUCCESS;
    std::string message;
    std::vector<std::string> rows;
};

outcome run(entry_ring& ring, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    outcome out;
    out.status = mvl_query(ring.opened.h, text.c_str(), &result);
    if (result == nullptr) return out;
    if (result->message != nullptr) out.message.assign(result->message, result->message_length);
    for (std::uint32_t r = 0; r < result->row_count; ++r) {
        std::string line;
        for (std::uint32_t i = 0; i < result->column_count; ++i)
            line.append(i == 0 ? "" : " | ").append(cell(result->rows[r][i]));
        out.rows.push_back(std::move(line));
    }
    mvl_release(ring.opened.h, result);
    return out;
}

class FarTimes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mvl_option_set_timeout(ring.opened.h, 20000), MVL_SUCCESS);
        create_and_push();
    }

    void create_and_push() {
        for (const std::string& text : {std::string("CREATE TABLE f (v INT64, k INT64) SHARD_SIZE = 1h"),
                                        std::string("CREATE TABLE g (w INT64) SHARD_SIZE = 1h")}) {
            const outcome created = run(ring, text);
            ASSERT_EQ(created.status, MVL_SUCCESS) << text << ": " << created.message;
        }
        std::vector<mvl_timespec_t> times, right_times;
        std::vector<std::int64_t> vs, ks, ws;
        for (const row& r : rows) {
            times.push_back({r.t.seconds, r.t.nanoseconds});
            vs.push_back(r.v);
            ks.push_back(r.k);
        }
        for (const right_row& r : right) {
            right_times.push_back({r.t.seconds, r.t.nanoseconds});
            ws.push_back(r.w);
        }
        std::array<mvl_exp_batch_push_column, 2> left_columns{};
        left_columns[0] = {{"v", 1}, MVL_TS_COLUMN_INT64, vs.data()};
        left_columns[1] = {{"k", 1}, MVL_TS_COLUMN_INT64, ks.data()};
        std::array<mvl_exp_batch_push_column, 1> right_columns{};
        right_columns[0] = {{"w", 1}, MVL_TS_COLUMN_INT64, ws.data()};
        std::array<mvl_exp_batch_push_table, 2> tables{};
        tables[0].name = {"f", 1};
        tables[0].row_count = times.size();
        tables[0].column_count = left_columns.size();
        tables[0].timestamps = times.data();
        tables[0].columns = left_columns.data();
        tables[1].name = {"g", 1};
        tables[1].row_count = right_times.size();
        tables[1].column_count = right_columns.size();
        tables[1].timestamps = right_times.data();
        tables[1].columns = right_columns.data();
        ASSERT_EQ(
            mvl_exp_batch_push(ring.opened.h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, tables.data(), nullptr, 2),
            MVL_SUCCESS);
    }

    // The statement as written and with a WHERE that keeps every row (the per-shard road).
    void expect_both_roads(const std::string& head, const std::string& where_keeping_all,
                           const std::string& tail, const std::vector<std::string>& expected) {
        for (const std::string& where : {std::string(), fmt::format(" WHERE {}", where_keeping_all)}) {
            const std::string text = fmt::format("{}{}{}", head, where, tail);
            SCOPED_TRACE(text);
            const outcome got = run(ring, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            EXPECT_EQ(got.rows, expected);
        }
    }

    static std::vector<const row*> inside(const std::vector<row>& rows, const place& p) {
        std::vector<const row*> out;
        for (const row& r : rows)
            if (p.begin <= r.t && r.t < p.end) out.push_back(&r);
        std::stable_sort(out.begin(), out.end(), [](const row* a, const row* b) { return a->t < b->t; });
        return out;
    }

    void expect_plain_rows(const std::string& table, const std::vector<row>& model) {
        for (const place& p : places()) {
            SCOPED_TRACE(p.what);
            std::vector<std::string> expected;
            for (const row* r : inside(model, p))
                expected.push_back(fmt::format("{} | {} | {}", time_cell(r->t), r->v, r->k));
            ASSERT_FALSE(expected.empty());
            expect_both_roads(fmt::format("SELECT $timestamp, v, k FROM {} IN {}", table, p.range), "v >= 0",
                              "", expected);
        }
    }

    entry_ring ring{3};
    const std::vector<row> rows = rows_of_test();
    const std::vector<right_row> right = right_rows(rows);
};

TEST_F(FarTimes, RowsReadBackAsWritten) {
    expect_plain_rows("f", rows);
}

// A WHERE that keeps some rows keeps those, with their times.
TEST_F(FarTimes, WhereKeepsTheRowsItHoldsFor) {
    for (const place& p : places()) {
        SCOPED_TRACE(p.what);
        std::vector<std::string> expected;
        for (const row* r : inside(rows, p))
            if (r->k == 1) expected.push_back(fmt::format("{} | {}", time_cell(r->t), r->v));
        const outcome got = run(ring, fmt::format("SELECT $timestamp, v FROM f IN {} WHERE k = 1", p.range));
        ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
        EXPECT_EQ(got.rows, expected);
    }
}

TEST_F(FarTimes, GroupByADurationBucketsEveryRow) {
    for (const place& p : places()) {
        SCOPED_TRACE(p.what);
        std::map<timespec, std::pair<std::int64_t, std::int64_t>> buckets;  // start: count, sum
        for (const row* r : inside(rows, p)) {
            const auto start =
                std::prev(std::upper_bound(p.bucket_starts.begin(), p.bucket_starts.end(), r->t));
            auto& [count, sum] = buckets[*start];
            ++count;
            sum += r->v;
        }
        std::vector<std::string> expected;
        for (const auto& [start, totals] : buckets)
            expected.push_back(fmt::format("{} | #{} | {}", time_cell(start), totals.first, totals.second));
        const std::string head = fmt::format("SELECT $timestamp, count(v), sum(v) FROM f IN {}", p.range);
        for (const std::string& where : {std::string(), std::string(" WHERE v >= 0")}) {
            const std::string text = fmt::format("{}{} GROUP BY {}", head, where, p.group_by);
            SCOPED_TRACE(text);
            const outcome got = run(ring, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            // Buckets without rows are not what this test is about.
            std::vector<std::string> filled;
            for (const std::string& line : got.rows)
                if (line.find(" | #0 | ") == std::string::npos) filled.push_back(line);
            EXPECT_EQ(filled, expected);
        }
    }
}

// Every left row once, with the right value of the latest right row at or before it.
TEST_F(FarTimes, AsofJoinFindsTheRightValueOfEveryLeftRow) {
    for (const place& p : places()) {
        SCOPED_TRACE(p.what);
        std::vector<std::string> expected;
        for (const row* r : inside(rows, p)) {
            std::optional<right_row> latest;
            for (const right_row& q : right)
                if (p.begin <= q.t && q.t <= r->t && (!latest || latest->t <= q.t)) latest = q;
            expected.push_back(fmt::format("{} | {} | {}", time_cell(r->t), r->v,
                                           latest ? std::to_string(latest->w) : std::string("NULL")));
        }
        const outcome got =
            run(ring, fmt::format("SELECT $timestamp, f.v, g.w FROM f LEFT ASOF JOIN g IN {}", p.range));
        ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
        EXPECT_EQ(got.rows, expected);
    }
}

// Per stretch, a DELETE of the k = 1 rows and an UPDATE of the k = 0 ones, in that order; the model
// applies them the same way, stretches overlapping or not.
TEST_F(FarTimes, DeleteAndUpdateChangeTheRowsTheyName) {
    std::vector<row> model = rows;
    for (const place& p : places()) {
        SCOPED_TRACE(p.what);
        const outcome d = run(ring, fmt::format("DELETE FROM f IN {} WHERE k = 1", p.range));
        ASSERT_EQ(d.status, MVL_SUCCESS) << d.message;
        const outcome u = run(ring, fmt::format("UPDATE f SET k = 7 IN {} WHERE k = 0", p.range));
        ASSERT_EQ(u.status, MVL_SUCCESS) << u.message;
        std::erase_if(model, [&](const row& r) { return p.begin <= r.t && r.t < p.end && r.k == 1; });
        for (row& r : model)
            if (p.begin <= r.t && r.t < p.end && r.k == 0) r.k = 7;
    }
    expect_plain_rows("f", model);
}

}  // namespace
}  // namespace mvl::query::testing
