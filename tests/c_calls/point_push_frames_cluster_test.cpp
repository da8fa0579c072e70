// Truncating inserts push the caller's points without copying fixed-width ones into columns: the
// shard messages every node receives are byte for byte those of the same rows pushed from dense
// columns, for points in order, out of order, with equal times, one point, none, across many
// shards and before 1970, for every column type; and what is stored reads back as the points
// given, each once, though the same rows were written just before.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "client/api/column_writes.h"
#include "client/api/table_lookup.h"
#include "client/api/timestamps.h"
#include "client/batch/push_batch.h"
#include "tests/c_calls/c_calls_testing.h"

namespace point_push_frames_cluster_test {

using mvl::c_calls_testing::range_of;
using mvl::c_calls_testing::ring;

constexpr __int128 ns_per_s = 1'000'000'000;

mvl_timespec_t time_of(__int128 ns) {
    __int128 s = ns / ns_per_s;
    __int128 rest = ns % ns_per_s;
    if (rest < 0) {
        rest += ns_per_s;
        --s;
    }
    return {static_cast<std::int64_t>(s), static_cast<std::int64_t>(rest)};
}

// One shard push request as a node received it. Two calls run under two transactions, so the
// request's uuid differs; everything else must not.
struct received_push {
    std::size_t node = 0;
    std::uint64_t client_id = 0;
    std::uint16_t options = 0;
    std::vector<std::uint8_t> payload;
    friend bool operator==(const received_push&, const received_push&) = default;
};

std::vector<received_push> take_received_pushes(ring& r) {
    std::vector<received_push> out;
    for (std::size_t n = 0; n < r.nodes->size(); ++n) {
        for (const mvl::testing::log_entry& e : r.nodes->node(n).log().entries(mvl::testing::direction::in)) {
            if (!e.message) continue;
            const auto add = [&](const mvl::chord::chord_carrier_request& q) {
                if (q.payload.size() < 2) return;
                const unsigned id = q.payload[0] | (q.payload[1] << 8);
                if (id == 144 || id == 145)
                    out.push_back({n, q.client_id, q.options, {q.payload.begin(), q.payload.end()}});
            };
            if (const auto* one = std::get_if<mvl::chord::chord_carrier_request>(&*e.message)) add(*one);
            if (const auto* many = std::get_if<std::vector<mvl::chord::chord_carrier_request>>(&*e.message))
                for (const auto& q : *many) add(q);
        }
        r.nodes->node(n).log().clear();
    }
    return out;
}

// Per point type: the column it is written to, a value made from the point's index, the C calls
// and the value as text, for comparing what is read back.
template <class Point>
struct point_kind;

template <>
struct point_kind<mvl_ts_double_point> {
    using value_type = double;  // of the dense column the reference push reads
    static constexpr const char* column = "d";
    static constexpr int type = MVL_TS_COLUMN_DOUBLE;
    static void fill(mvl_ts_double_point& p, int k) { p.value = k * 0.5 - 3; }
    static constexpr auto insert = mvl_ts_double_insert_truncate;
    static constexpr auto read = mvl_ts_double_get_ranges;
    static std::string text(const mvl_ts_double_point& p) { return fmt::format("{}", p.value); }
};
template <>
struct point_kind<mvl_ts_int64_point> {
    using value_type = std::int64_t;  // of the dense column the reference push reads
    static constexpr const char* column = "i";
    static constexpr int type = MVL_TS_COLUMN_INT64;
    static void fill(mvl_ts_int64_point& p, int k) { p.value = -7 * k + 1; }
    static constexpr auto insert = mvl_ts_int64_insert_truncate;
    static constexpr auto read = mvl_ts_int64_get_ranges;
    static std::string text(const mvl_ts_int64_point& p) { return fmt::format("{}", p.value); }
};
template <>
struct point_kind<mvl_ts_timestamp_point> {
    using value_type = mvl_timespec_t;  // of the dense column the reference push reads
    static constexpr const char* column = "t";
    static constexpr int type = MVL_TS_COLUMN_TIMESTAMP;
    static void fill(mvl_ts_timestamp_point& p, int k) { p.value = {1000 + k, 7 * k}; }
    static constexpr auto insert = mvl_ts_timestamp_insert_truncate;
    static constexpr auto read = mvl_ts_timestamp_get_ranges;
    static std::string text(const mvl_ts_timestamp_point& p) {
        return fmt::format("{}.{}", p.value.tv_sec, p.value.tv_nsec);
    }
};

const char* const words[] = {"alpha", "", "gamma", "delta"};

template <>
struct point_kind<mvl_ts_blob_point> {
    using value_type = char;  // of the dense column the reference push reads
    static constexpr const char* column = "b";
    static constexpr int type = MVL_TS_COLUMN_BLOB;
    static void fill(mvl_ts_blob_point& p, int k) {
        p.content = words[k % 4];
        p.content_length = std::strlen(words[k % 4]);
    }
    static constexpr auto insert = mvl_ts_blob_insert_truncate;
    static constexpr auto read = mvl_ts_blob_get_ranges;
    static std::string text(const mvl_ts_blob_point& p) {
        return p.content_length == 0 ? std::string()
                                     : std::string(static_cast<const char*>(p.content), p.content_length);
    }
};
// Strings go to a string column and to a symbol column, as codes.
template <>
struct point_kind<mvl_ts_string_point> {
    using value_type = char;  // of the dense column the reference push reads
    static constexpr int type = MVL_TS_COLUMN_STRING;
    static void fill(mvl_ts_string_point& p, int k) {
        p.content = words[k % 4];
        p.content_length = std::strlen(words[k % 4]);
    }
    static constexpr auto insert = mvl_ts_string_insert_truncate;
    static constexpr auto read = mvl_ts_string_get_ranges;
    static std::string text(const mvl_ts_string_point& p) {
        return p.content_length == 0 ? std::string() : std::string(p.content, p.content_length);
    }
};

template <class Point>
std::vector<Point> points_at(const std::vector<__int128>& times_ns) {
    std::vector<Point> out;
    int k = 0;
    for (const __int128 ns : times_ns) {
        Point p{};
        p.timestamp = time_of(ns);
        point_kind<Point>::fill(p, k++);
        out.push_back(p);
    }
    return out;
}

// The rows as the insert used to push them: timestamps and values copied into dense columns
// first, through the same write.
template <class Point>
mvl_error_t insert_from_columns(ring& r, const char* column, std::span<const mvl_ts_range> ranges,
                                const std::vector<Point>& points) {
    mvl::api::handle& h = r.handle();
    const mvl::api::entry_key key("tbl");
    mvl::client::transaction_token token;
    if (const mvl_error_t s = mvl::client::acquire_timestamp(token, h, key.id, false, true); s != MVL_SUCCESS)
        return s;
    mvl::client::table_info info;
    if (const mvl_error_t s = mvl::api::lookup_table(h, token, key, info); s != MVL_SUCCESS) return s;
    const mvl::client::column_info* stored = mvl::api::find_column(info, column);
    if (stored == nullptr) return MVL_E_COLUMN_NOT_FOUND;

    mvl::api::point_rows rows;
    rows.type = point_kind<Point>::type;
    rows.count = points.size();
    std::vector<mvl_timespec_t> times;
    for (const Point& p : points) times.push_back(p.timestamp);
    rows.timestamps = times.data();
    constexpr bool text =
        std::is_same_v<Point, mvl_ts_blob_point> || std::is_same_v<Point, mvl_ts_string_point>;
    using value_type = typename point_kind<Point>::value_type;
    std::vector<value_type> values;
    if constexpr (text) {
        rows.texts.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            rows.texts[i] = {static_cast<const char*>(points[i].content), points[i].content_length};
        rows.values = rows.texts.data();
    } else {
        for (const Point& p : points) values.push_back(p.value);
        rows.values = values.data();
    }
    const mvl::api::column_write w{&key, column, &info, stored, ranges, true};
    return mvl::api::write_column(h, token, w, rows);
}

using row_text = std::tuple<std::int64_t, std::int64_t, std::string>;

template <class Point>
std::vector<row_text> texts_of(const Point* points, std::size_t n) {
    std::vector<row_text> out;
    for (std::size_t i = 0; i < n; ++i)
        out.emplace_back(points[i].timestamp.tv_sec, points[i].timestamp.tv_nsec,
                         point_kind<Point>::text(points[i]));
    std::sort(out.begin(), out.end());
    return out;
}

struct times_case {
    const char* name;
    std::vector<__int128> times_ns;
};

std::vector<__int128> ms(std::initializer_list<std::int64_t> milliseconds) {
    std::vector<__int128> out;
    for (const std::int64_t m : milliseconds) out.push_back(__int128{m} * 1'000'000);
    return out;
}

std::vector<times_case> cases() {
    std::vector<__int128> many;
    for (std::int64_t s = 0; s < 300; ++s)
        for (const std::int64_t at : {5, 999}) many.push_back(__int128{s * 1000 + at} * 1'000'000 + s);
    std::vector<__int128> many_reversed(many.rbegin(), many.rend());
    return {
        {"in order over several shards", ms({100, 600, 1100, 2500, 2501, 3999})},
        {"out of order", ms({2500, 100, 2600, 1100, 150, 2400})},
        {"equal times", ms({700, 700, 700, 1200, 1200, 100})},
        {"one point", ms({42})},
        {"no point", {}},
        {"many shards", many},
        {"many shards backwards", many_reversed},
        {"before 1970", {-2'500'000'001, -1, -1'000'000'000, 0, 500'000'000, -999'999'999'999}},
    };
}

const mvl_ts_range everything[] = {range_of(-1000, 0, 400, 0)};

template <class Point>
void check_frames_and_rows(ring& r, const char* column, const times_case& c) {
    SCOPED_TRACE(std::string(c.name) + ", column " + column);
    const std::vector<Point> points = points_at<Point>(c.times_ns);
    take_received_pushes(r);
    ASSERT_EQ(insert_from_columns(r, column, everything, points), MVL_SUCCESS) << r.last_error();
    const std::vector<received_push> from_columns = take_received_pushes(r);
    ASSERT_EQ(point_kind<Point>::insert(r.h(), "tbl", column, everything, 1, points.data(), points.size()),
              MVL_SUCCESS)
        << r.last_error();
    const std::vector<received_push> from_points = take_received_pushes(r);
    EXPECT_FALSE(from_points.empty());
    EXPECT_TRUE(from_points == from_columns)
        << from_points.size() << " requests against " << from_columns.size();

    Point* read = nullptr;
    std::size_t n = 0;
    ASSERT_EQ(point_kind<Point>::read(r.h(), "tbl", column, everything, 1, &read, &n), MVL_SUCCESS)
        << r.last_error();
    EXPECT_EQ(texts_of(read, n), texts_of(points.data(), points.size()));
    mvl_release(r.h(), read);
}

class PointPushFrames : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PointPushFrames, AreThoseOfTheSameRowsFromColumnsAndReadBackOnce) {
    ring r(GetParam());
    r.add_all_types_table("tbl");
    for (const times_case& c : cases()) {
        check_frames_and_rows<mvl_ts_double_point>(r, "d", c);
        check_frames_and_rows<mvl_ts_int64_point>(r, "i", c);
        check_frames_and_rows<mvl_ts_timestamp_point>(r, "t", c);
        check_frames_and_rows<mvl_ts_blob_point>(r, "b", c);
        check_frames_and_rows<mvl_ts_string_point>(r, "s", c);
        check_frames_and_rows<mvl_ts_string_point>(r, "y", c);
    }
}

// A push large enough that helper threads write its messages into the send block.
TEST_P(PointPushFrames, OfAPushWrittenByHelpersAreThoseOfTheSameRowsFromColumns) {
    ring r(GetParam());
    r.add_all_types_table("tbl");
    constexpr std::int64_t count = 1'100'000;
    // The push's expected bytes: an offset and a double per row.
    static_assert(count * 16 >= static_cast<std::int64_t>(mvl::client::helper_encode_bytes));
    times_case c{"written by helpers", {}};
    for (std::int64_t i = 0; i < count; ++i)
        c.times_ns.push_back(__int128{i - 999'000} * 1'000'000 + i % 1000 * (i % 2 == 0 ? 1 : -1));
    check_frames_and_rows<mvl_ts_double_point>(r, "d", c);
}

INSTANTIATE_TEST_SUITE_P(Rings, PointPushFrames, ::testing::Values(1, 3));

}  // namespace point_push_frames_cluster_test
