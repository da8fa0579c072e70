// ORDER BY one column with LIMIT and OFFSET over three stand-in nodes: the rows are the first ones
// of a stable ordering (equal keys in time order, nulls before every value ascending and after
// them descending) that the test computes from the rows it wrote, for doubles, integers and time
// points with many equal keys and nulls, over ranges that cut shards or join several; the same
// statement without LIMIT gives the whole order.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/one_column_push.h"
#include "tests/road/sql_ring.h"

namespace mvl::road_testing::order_by_limit_cluster_test {
namespace {

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::size_t rows_written = 300;       // two a second: shards of 80 rows
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

// Row i at base + i / 2 seconds; few distinct keys, so most keys are shared by many rows.
struct written_row {
    mvl_timespec_t time;
    double price;       // NaN: null
    std::int64_t size;  // int64_null: null
    mvl_timespec_t at;  // both fields MVL_TIMESTAMP_NULL_SECONDS: null
};

std::vector<written_row> rows_of_test() {
    std::vector<written_row> out;
    for (std::size_t i = 0; i < rows_written; ++i) {
        written_row r;
        r.time = {base_s + static_cast<std::int64_t>(i / 2), static_cast<std::int64_t>(i % 2) * 500'000'000};
        r.price = i % 11 == 4 ? std::nan("") : static_cast<double>((i * 37) % 13) * 0.5 - 2;
        r.size = i % 7 == 2 ? int64_null : static_cast<std::int64_t>((i * 13) % 9) - 4;
        r.at = i % 5 == 1 ? mvl_timespec_t{MVL_TIMESTAMP_NULL_SECONDS, MVL_TIMESTAMP_NULL_SECONDS}
                          : mvl_timespec_t{base_s + static_cast<std::int64_t>((i * 7) % 6), 0};
        out.push_back(r);
    }
    return out;
}

// A row's key of the ordered column, as a comparable cell: null, or a number (a time point as
// seconds and nanoseconds).
struct key {
    bool null = false;
    double number = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    friend bool operator<(const key& a, const key& b) {
        if (a.null != b.null) return a.null;
        if (a.number != b.number) return a.number < b.number;
        if (a.seconds != b.seconds) return a.seconds < b.seconds;
        return a.nanoseconds < b.nanoseconds;
    }
};

struct ordered_column {
    const char* name;
    key (*of)(const written_row&);
    // Whether a result cell holds the written row's key.
    bool (*holds)(const mvl_query_cell_t&, const written_row&);
};

key price_key(const written_row& r) {
    return std::isnan(r.price) ? key{true} : key{false, r.price};
}
bool holds_price(const mvl_query_cell_t& c, const written_row& r) {
    if (std::isnan(r.price))
        return c.type == MVL_QUERY_CELL_NULL ||
               (c.type == MVL_QUERY_CELL_DOUBLE && std::isnan(c.value.double_value));
    return c.type == MVL_QUERY_CELL_DOUBLE && c.value.double_value == r.price;
}
key size_key(const written_row& r) {
    return r.size == int64_null ? key{true} : key{false, static_cast<double>(r.size)};
}
bool holds_size(const mvl_query_cell_t& c, const written_row& r) {
    if (r.size == int64_null)
        return c.type == MVL_QUERY_CELL_NULL ||
               (c.type == MVL_QUERY_CELL_INT64 && c.value.int64_value == int64_null);
    return c.type == MVL_QUERY_CELL_INT64 && c.value.int64_value == r.size;
}
bool at_null(const written_row& r) {
    return r.at.tv_sec == MVL_TIMESTAMP_NULL_SECONDS;
}
key at_key(const written_row& r) {
    return at_null(r) ? key{true} : key{false, 0, r.at.tv_sec, r.at.tv_nsec};
}
bool holds_at(const mvl_query_cell_t& c, const written_row& r) {
    if (at_null(r))
        return c.type == MVL_QUERY_CELL_NULL ||
               (c.type == MVL_QUERY_CELL_TIMESTAMP && c.value.timestamp.tv_sec == MVL_TIMESTAMP_NULL_SECONDS);
    return c.type == MVL_QUERY_CELL_TIMESTAMP && c.value.timestamp.tv_sec == r.at.tv_sec &&
           c.value.timestamp.tv_nsec == r.at.tv_nsec;
}

const ordered_column columns[] = {
    {"price", price_key, holds_price},
    {"size", size_key, holds_size},
    {"at", at_key, holds_at},
};

struct time_range {
    const char* text;
    std::int64_t begin_ns, end_ns;  // past base
};

const time_range ranges[] = {
    {" IN RANGE(2021-01-01, +200s)", 0, 200'000'000'000},
    // Cuts the first and the last shard it reads.
    {" IN RANGE(2021-01-01T00:00:13, +60s)", 13'000'000'000, 73'000'000'000},
    // Two ranges apart, each within a shard of its own.
    {" IN [RANGE(2021-01-01T00:00:05, +10s), RANGE(2021-01-01T00:01:25, +30s)]", 5'000'000'000,
     15'000'000'000},
};

std::int64_t past_base(const mvl_timespec_t& t) {
    return (t.tv_sec - base_s) * 1'000'000'000 + t.tv_nsec;
}

bool in_range(const written_row& w, const time_range& range) {
    const std::int64_t at = past_base(w.time);
    if (at >= range.begin_ns && at < range.end_ns) return true;
    // The second range of the two-range case.
    return range.begin_ns == 5'000'000'000 && at >= 85'000'000'000 && at < 115'000'000'000;
}

struct ring : sql_ring {
    std::vector<written_row> written = rows_of_test();

    ring() : sql_ring(3, 1'000) {
        mvl_query_result_t* result = nullptr;
        EXPECT_EQ(
            mvl_query(h, "CREATE TABLE t (price DOUBLE, size INT64, at TIMESTAMP) SHARD_SIZE = 40s", &result),
            MVL_SUCCESS);
        mvl_release(h, result);
        std::vector<mvl_timespec_t> times, ats;
        std::vector<double> prices;
        std::vector<std::int64_t> sizes;
        for (const written_row& r : written) {
            times.push_back(r.time);
            prices.push_back(r.price);
            sizes.push_back(r.size);
            ats.push_back(r.at);
        }
        std::array<mvl_exp_batch_push_column, 3> pushed{};
        pushed[0] = {{"price", 5}, MVL_TS_COLUMN_DOUBLE, prices.data()};
        pushed[1] = {{"size", 4}, MVL_TS_COLUMN_INT64, sizes.data()};
        pushed[2] = {{"at", 2}, MVL_TS_COLUMN_TIMESTAMP, ats.data()};
        EXPECT_EQ(push_columns(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, "t", pushed, times), MVL_SUCCESS);
    }

    // The written rows of the range in the statement's order, OFFSET and LIMIT applied.
    std::vector<std::size_t> expected(const ordered_column& column, const time_range& range, bool descending,
                                      std::size_t offset, std::size_t limit) const {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < written.size(); ++i)
            if (in_range(written[i], range)) rows.push_back(i);
        std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
            const key ka = column.of(written[a]), kb = column.of(written[b]);
            return descending ? kb < ka : ka < kb;
        });
        rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(offset, rows.size())));
        if (limit != 0 && rows.size() > limit) rows.resize(limit);
        return rows;
    }

    // Empty when the result's rows, [$timestamp, column] each, are the written rows `want`.
    std::string differences(const std::string& text, const ordered_column& column,
                            const std::vector<std::size_t>& want) {
        mvl_query_result_t* result = nullptr;
        std::string out;
        if (mvl_query(h, text.c_str(), &result) != MVL_SUCCESS || result == nullptr) {
            mvl_release(h, result);
            return "failed";
        }
        if (result->row_count != want.size())
            out = fmt::format("{} rows, {} wanted", result->row_count, want.size());
        for (std::size_t r = 0; r < std::min<std::size_t>(result->row_count, want.size()) && out.empty();
             ++r) {
            const mvl_query_cell_t* row = result->rows[r];
            const written_row& w = written[want[r]];
            if (result->column_count != 2 || row[0].type != MVL_QUERY_CELL_TIMESTAMP ||
                row[0].value.timestamp.tv_sec != w.time.tv_sec ||
                row[0].value.timestamp.tv_nsec != w.time.tv_nsec || !column.holds(row[1], w))
                out = fmt::format("row {} is not written row {}", r, want[r]);
        }
        mvl_release(h, result);
        return out;
    }
};

TEST(OrderByLimit, RowsAreTheFirstOfTheStableOrderWithOffsetsNullsAndEqualKeys) {
    ring r;
    struct cut {
        std::size_t limit, offset;
    };
    const cut cuts[] = {{3, 0}, {1, 0}, {3, 4}, {10, 25}, {500, 0}, {2, 1000}, {0, 0}};
    for (const ordered_column& column : columns)
        for (const time_range& range : ranges)
            for (const bool descending : {true, false})
                for (const cut& c : cuts) {
                    const std::string text = fmt::format(
                        "SELECT $timestamp, {0} FROM t{1} ORDER BY {0}{2}{3}{4}", column.name, range.text,
                        descending ? " DESC" : "", c.limit == 0 ? "" : fmt::format(" LIMIT {}", c.limit),
                        c.offset == 0 ? "" : fmt::format(" OFFSET {}", c.offset));
                    SCOPED_TRACE(text);
                    EXPECT_EQ(
                        r.differences(text, column, r.expected(column, range, descending, c.offset, c.limit)),
                        "");
                }
}

}  // namespace
}  // namespace mvl::road_testing::order_by_limit_cluster_test
