// Received points appended to result columns: order, ties, the rows already there, the bytes
// copied out of the received array, a storage of the wrong kind, and received chunks consumed
// straight into a column.
#include "query/execution/point_appends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "runtime/serialization/primitives.h"

namespace mvl::query {
namespace {

// A null buffer prints as "<null>" and a buffer holding no bytes would print as an empty string,
// so a comparison tells the two apart. The text is built from pointer and size, so the bytes need
// no terminator.
std::string point_text(const mvl::shared_buffer& b) {
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "<null>";
}

TEST(PointAppends, DoublesComeOutSortedWithTiesInReceivedOrder) {
    // One case: `before` goes in through its own append_points() call, so that `received` meets a
    // column whose last time is already set. The expected seconds and values list the whole column
    // after both calls.
    struct row {
        const char* name;
        std::vector<client::double_point> before;  // rows the column holds already
        std::vector<client::double_point> received;
        std::vector<std::int64_t> seconds;
        std::vector<double> values;
    };
    // The two cases with rows held differ in the order check. Held 7 and 8 followed by a received
    // 1 compares 1 < 8, which marks the input unordered and sorts the whole column. Held 4
    // followed by 4 and 6 never goes backwards, so nothing is sorted and 41 simply lands behind
    // 40.
    const std::vector<row> rows = {
        {"sorted input", {}, {{{1, 0}, 1}, {{2, 0}, 2}, {{3, 0}, 3}}, {1, 2, 3}, {1, 2, 3}},
        {"reversed input", {}, {{{3, 0}, 3}, {{2, 0}, 2}, {{1, 0}, 1}}, {1, 2, 3}, {1, 2, 3}},
        {"ties keep their order",
         {},
         {{{5, 0}, 50}, {{1, 0}, 10}, {{5, 0}, 51}, {{1, 0}, 11}, {{5, 0}, 52}},
         {1, 1, 5, 5, 5},
         {10, 11, 50, 51, 52}},
        {"sorted input before the rows held",
         {{{7, 0}, 70}, {{8, 0}, 80}},
         {{{1, 0}, 10}, {{2, 0}, 20}},
         {1, 2, 7, 8},
         {10, 20, 70, 80}},
        {"a tie with the last row held goes after it",
         {{{4, 0}, 40}},
         {{{4, 0}, 41}, {{6, 0}, 60}},
         {4, 4, 6},
         {40, 41, 60}},
        {"nothing received", {{{4, 0}, 40}}, {}, {4}, {40}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The second argument decides the storage the column holds. In these tests 0 is read back
        // as doubles, 2 as int64, 3 as time points, and 1 and 5 as byte buffers. It has to match
        // the point type appended, or the append throws.
        timestamped_column column(0, 0);
        append_points(r.before, column);
        append_points(r.received, column);
        const double_rows& got = column.rows<double_rows>();
        std::vector<std::int64_t> seconds;
        // Comparing seconds alone is enough here because all the times in the table have zero
        // nanoseconds.
        for (const mvl::timespec& t : got.times) seconds.push_back(t.seconds);
        EXPECT_EQ(seconds, r.seconds);
        EXPECT_EQ(got.values, r.values);
    }
}

TEST(PointAppends, EveryValueKindKeepsTimeAndValueTogether) {
    timestamped_column ints(0, 2);
    // Both points lie in second 2, so only the nanoseconds can order them: 1 comes before 5, and 9
    // must move ahead of -7 together with its time.
    append_points(std::vector<client::int64_point>{{{2, 5}, -7}, {{2, 1}, 9}}, ints);
    EXPECT_EQ(ints.rows<int64_rows>().values, (std::vector<std::int64_t>{9, -7}));
    EXPECT_EQ(ints.rows<int64_rows>().times, (std::vector<mvl::timespec>{{2, 1}, {2, 5}}));

    timestamped_column stamps(0, 3);
    // The values are times as well, and they are picked so that the two orders disagree. Sorting
    // by row time (3 before 9) gives {2, 2} then {1, 1}; sorting by value by mistake would give
    // the reverse.
    append_points(std::vector<client::timestamp_point>{{{9, 0}, {1, 1}}, {{3, 0}, {2, 2}}}, stamps);
    EXPECT_EQ(stamps.rows<timestamp_rows>().values, (std::vector<mvl::timespec>{{2, 2}, {1, 1}}));
}

TEST(PointAppends, BytesAreCopiedOutOfTheReceivedArray) {
    // The blob points carry bare pointers into these strings, so the strings must stay alive until
    // the append has copied their bytes.
    std::string first = "alpha", second = "be";
    std::vector<client::blob_point> blobs = {
        {{2, 0}, first.data(), first.size()}, {{1, 0}, second.data(), second.size()}, {{3, 0}, nullptr, 0}};
    timestamped_column column(0, 1);
    append_points(blobs, column);
    // The new text is as long as "alpha", so it overwrites the bytes the blob point refers to. A
    // column that had kept the pointer would now read back "XXXXX".
    first.assign("XXXXX");  // the received array is given back after the append
    const buffer_rows& got = column.rows<buffer_rows>();
    // This is an ASSERT because the lines below index the values, which must not happen when rows
    // are lacking.
    ASSERT_EQ(got.values.size(), 3u);
    EXPECT_EQ(point_text(got.values[0]), "be");
    EXPECT_EQ(point_text(got.values[1]), "alpha");
    // The point at time 3 has a null pointer and size 0; point_bytes() turns that into a null
    // buffer, so the row is still there but has no value.
    EXPECT_EQ(got.values[2], nullptr);

    const std::string name = "AAPL";
    timestamped_column symbols(0, 5);
    append_points(std::vector<client::symbol_point>{{{1, 0}, name.data(), name.size()}, {{2, 0}, nullptr, 0}},
                  symbols);
    EXPECT_EQ(point_text(symbols.rows<buffer_rows>().values[0]), "AAPL");
    // Equal text alone would not show a copy, so the buffer's address is compared with that of the
    // source string too.
    EXPECT_NE(symbols.rows<buffer_rows>().values[0]->data(), static_cast<const void*>(name.data()));
    EXPECT_EQ(symbols.rows<buffer_rows>().values[1], nullptr);
}

TEST(PointAppends, AStorageOfAnotherKindTakesNothing) {
    timestamped_column column(0, 2);  // int64 storage
    // One good row goes in first, so the size of 1 checked at the end shows both that this row
    // survived and that the refused point left nothing behind.
    append_points(std::vector<client::int64_point>{{{1, 0}, 1}}, column);
    // The storage is checked before any reserve or append, which is why the throw leaves the
    // column as it was.
    EXPECT_THROW(append_points(std::vector<client::double_point>{{{2, 0}, 2.5}}, column),
                 std::bad_variant_access);
    EXPECT_EQ(column.size(), 1u);
}

using received_doubles = client::shard_records<protocol::double_column_chunk>;

// Builds records as a read would leave them, one chunk per base. Offsets and values are stored
// separately and may differ in length, which one case relies on. A base given twice would replace
// the earlier chunk's contents.
void keep_received_doubles(
    received_doubles& records,
    const std::vector<std::tuple<std::int64_t, std::vector<std::int64_t>, std::vector<double>>>& shards) {
    for (const auto& [base, offsets, values] : shards) {
        // The map key is the base that the append code reads; base_time_ms inside the chunk plays
        // no part there and is filled to agree with the key.
        protocol::double_column_chunk& chunk = records.shards[base];
        chunk.base_time_ms = static_cast<std::uint64_t>(base);
        chunk.offsets.assign(offsets.begin(), offsets.end());
        chunk.values.assign(values.begin(), values.end());
    }
}

TEST(PointAppends, ReceivedChunksGoStraightIntoTheColumnAndAreFreed) {
    using shard = std::tuple<std::int64_t, std::vector<std::int64_t>, std::vector<double>>;
    struct row {
        const char* name;
        std::vector<client::double_point> before;
        std::vector<shard> shards;  // inserted in this order, read in base order
        std::vector<mvl::timespec> times;
        std::vector<double> values;
    };
    // Bases are milliseconds and offsets nanoseconds: base 1000 with offset 1'000'000 becomes {1,
    // 1'000'000}. In the unpaired case the first shard has one offset and two values and the
    // second has two offsets and one value. Each gives min(1, 2) = 1 row, so 2.5 and the offset 2
    // are dropped.
    const std::vector<row> rows = {
        {"shards in base order whatever their arrival",
         {},
         {{2000, {0, 5}, {3, 4}}, {1000, {0, 1'000'000}, {1, 2}}},
         {{1, 0}, {1, 1'000'000}, {2, 0}, {2, 5}},
         {1, 2, 3, 4}},
        {"points out of order in a shard, a tie kept in received order",
         {},
         {{1000, {7, 3, 7, 1}, {70, 30, 71, 10}}},
         {{1, 1}, {1, 3}, {1, 7}, {1, 7}},
         {10, 30, 70, 71}},
        {"a shard whose values outnumber its offsets gives only paired points",
         {},
         {{0, {4}, {1.5, 2.5}}, {1000, {0, 2}, {9}}},
         {{0, 4}, {1, 0}},
         {1.5, 9}},
        {"rows held before, the received ones earlier",
         {{{5, 0}, 50}},
         {{1000, {0}, {10}}, {6000, {0}, {60}}},
         {{1, 0}, {5, 0}, {6, 0}},
         {10, 50, 60}},
        {"nulls stay in their rows", {}, {{0, {1, 2}, {null_double, 2}}}, {{0, 1}, {0, 2}}, {null_double, 2}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // append_records() empties what it is given, so each case needs records of its own.
        received_doubles records;
        keep_received_doubles(records, r.shards);
        timestamped_column column(0, 0);
        append_points(r.before, column);
        append_records(records, column);
        EXPECT_TRUE(records.shards.empty());
        const double_rows& got = column.rows<double_rows>();
        EXPECT_EQ(got.times, r.times);
        ASSERT_EQ(got.values.size(), r.values.size());
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            // A NaN differs from itself, so EXPECT_EQ would fail on a null that was kept
            // correctly.
            if (std::isnan(r.values[i]))
                EXPECT_TRUE(std::isnan(got.values[i])) << i;
            else
                EXPECT_EQ(got.values[i], r.values[i]) << i;
        }
    }
}

TEST(PointAppends, ReceivedIntegerAndTimeChunksKeepTimeAndValueTogether) {
    client::shard_records<protocol::int64_column_chunk> ints;
    // Base 3000 is inserted before 1000 and its offsets fall from 9 to 2. The expected rows
    // therefore need both the base order of the shards and a sort by time, which moves the null
    // ahead of -7 along with its offset 2.
    ints.shards[3000].offsets = {9, 2};
    ints.shards[3000].values = {-7, int64_null};
    ints.shards[1000].offsets = {0};
    ints.shards[1000].values = {4};
    timestamped_column int_column(0, 2);
    append_records(ints, int_column);
    EXPECT_TRUE(ints.shards.empty());
    EXPECT_EQ(int_column.rows<int64_rows>().times, (std::vector<mvl::timespec>{{1, 0}, {3, 2}, {3, 9}}));
    EXPECT_EQ(int_column.rows<int64_rows>().values, (std::vector<std::int64_t>{4, int64_null, -7}));

    client::shard_records<protocol::timestamp_column_chunk> stamps;
    stamps.shards[0].offsets = {5, 1};
    stamps.shards[0].values = {mvl::timespec{1, 1}, mvl::timespec::null()};
    timestamped_column stamp_column(0, 3);
    append_records(stamps, stamp_column);
    EXPECT_EQ(stamp_column.rows<timestamp_rows>().times, (std::vector<mvl::timespec>{{0, 1}, {0, 5}}));
    EXPECT_EQ(stamp_column.rows<timestamp_rows>().values,
              (std::vector<mvl::timespec>{mvl::timespec::null(), {1, 1}}));

    timestamped_column wrong(0, 2);  // int64 storage: doubles are refused, the records kept
    received_doubles doubles;
    keep_received_doubles(doubles, {{0, {1}, {1.5}}});
    EXPECT_THROW(append_records(doubles, wrong), std::bad_variant_access);
    EXPECT_EQ(wrong.size(), 0u);
    // The wrong storage is detected before the first shard is erased, so the caller still owns all
    // the received points after the throw.
    EXPECT_EQ(doubles.shards.size(), 1u);
}

// A range read's column keeps the order its nodes sent, shards in base order: nothing re-sorted.
TEST(PointAppends, TakenRecordsKeepTheReceivedOrder) {
    received_doubles records;
    // Both shards hold falling offsets. append_records() would give the times {1, 3}, {1, 9}, {2,
    // 1}, {2, 5}; take_records() skips the order check and must leave each shard as received, with
    // only the shards in base order.
    keep_received_doubles(records, {{2000, {5, 1}, {50, 10}}, {1000, {9, 3}, {90, 30}}});
    timestamped_column column(0, 0);
    take_records(records, column);
    EXPECT_TRUE(records.shards.empty());
    EXPECT_EQ(column.rows<double_rows>().times, (std::vector<mvl::timespec>{{1, 9}, {1, 3}, {2, 5}, {2, 1}}));
    EXPECT_EQ(column.rows<double_rows>().values, (std::vector<double>{90, 30, 50, 10}));
}

// The column's rows against the same records' points converted one by one (the range read's
// per-point time), for every numeric kind: shards with negative bases and offsets, offsets on
// both sides of a second and far beyond a century, nulls, and one shard large enough that its
// room is offered huge pages.
template <class Chunk>
std::vector<std::pair<mvl::timespec, typename Chunk::value_type>> points_one_by_one(
    const client::shard_records<Chunk>& records) {
    std::vector<std::pair<mvl::timespec, typename Chunk::value_type>> points;
    // Reading through for_each_point() leaves the records untouched and yields points shard by
    // shard, so the result is the received order that the block copy of values and times has to
    // reproduce.
    client::for_each_point(records,
                           [&](const mvl::timespec& t, const auto& v) { points.emplace_back(t, v); });
    return points;
}

// Comparing bits makes a NaN equal to itself and tells 0.0 from -0.0, which == on doubles does the
// other way round in both cases.
std::uint64_t value_bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}
// Integers already compare exactly; the overload is there so that the template below can call
// value_bits() for each value kind.
std::int64_t value_bits(std::int64_t v) {
    return v;
}
std::pair<std::int64_t, std::int64_t> value_bits(const mvl::timespec& v) {
    return {v.seconds, v.nanoseconds};
}

// Compares a whole column with the expected points. The ASSERTs leave only this helper on a size
// mismatch and protect the indexing below; the calling check carries on with its next step.
template <class Rows, class Chunk>
void expect_rows_of_points(const timestamped_column& column,
                           const std::vector<std::pair<mvl::timespec, typename Chunk::value_type>>& points) {
    const Rows& got = column.rows<Rows>();
    ASSERT_EQ(got.times.size(), points.size());
    ASSERT_EQ(got.values.size(), points.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (got.times[i] == points[i].first && value_bits(got.values[i]) == value_bits(points[i].second))
            continue;
        // Only the first three differing rows are printed, because one shifted row in a column of
        // 300,000 could otherwise report nearly all of them. The total is still checked at the
        // end.
        if (++wrong <= 3)
            ADD_FAILURE() << "row " << i << ": " << got.times[i].seconds << "." << got.times[i].nanoseconds
                          << " against " << points[i].first.seconds << "." << points[i].first.nanoseconds;
    }
    EXPECT_EQ(wrong, 0u);
}

// `values` must start with the null of its kind and hold at least one more value: index 0 is used
// as the null, and the others are chosen modulo size - 1, which must not be zero.
template <class Rows, class Chunk>
void check_records_of_one_kind(std::int32_t type, const std::vector<typename Chunk::value_type>& values) {
    // 2^62 nanoseconds is about 146 years. An offset of that size, or the int64 maximum in the
    // list below, leaves little or no room to add a base in nanoseconds, so the seconds have to be
    // split off before the sum.
    constexpr std::int64_t far = std::int64_t{1} << 62;
    const std::vector<std::int64_t> odd_offsets = {0,
                                                   -1,
                                                   999'999'999,
                                                   1'000'000'000,
                                                   -1'500'000'001,
                                                   far + 7,
                                                   -far - 11,
                                                   far - 1,
                                                   std::numeric_limits<std::int64_t>::max(),
                                                   5};
    client::shard_records<Chunk> records;
    // The bases fall on and beside whole seconds, so that base and offset can carry together: 1999
    // ms plus 999'999'999 ns is 2.998999999 s, one second further than the base's own. -2001 does
    // the same below zero.
    const std::int64_t bases[] = {-2001, 0, 1999, 3'600'000};
    for (std::size_t s = 0; s < std::size(bases); ++s) {
        Chunk& chunk = records.shards[bases[s]];
        chunk.base_time_ms = static_cast<std::uint64_t>(bases[s]);
        for (std::size_t i = 0; i < odd_offsets.size(); ++i) {
            // Each shard starts one place further along the lists, so all the offsets meet each
            // base while the points remain out of time order.
            chunk.offsets.push_back(odd_offsets[(i + s) % odd_offsets.size()]);
            chunk.values.push_back(values[(i + s) % values.size()]);
        }
    }
    // 300,000 points: 4.8 MB of times, in order, a NULL every seventh.
    Chunk& large = records.shards[7'200'000];
    // This base is the greatest, so the large shard is read last. Its offsets step by about 12.3
    // ms, which crosses into a new second roughly every 81 rows and ends a little past an hour.
    large.base_time_ms = 7'200'000;
    for (std::size_t i = 0; i < 300'000; ++i) {
        large.offsets.push_back(static_cast<std::int64_t>(i) * 12'345'679);
        // The 1 + keeps the null out of the ordinary rows. With five values, row 7 takes
        // values[0], the null, and row 8 takes values[1 + 8 % 4] = values[1].
        large.values.push_back(values[i % 7 == 0 ? 0 : 1 + i % (values.size() - 1)]);
    }
    // The expected points must be read now, since append_records() further down empties `records`.
    const auto points = points_one_by_one(records);

    client::shard_records<Chunk> taken_records;
    // take_records() consumes its argument, so it gets a copy and the original is left for the
    // append_records() half.
    taken_records.shards = records.shards;
    timestamped_column taken(0, type);
    take_records(taken_records, taken);
    EXPECT_TRUE(taken_records.shards.empty());
    {
        SCOPED_TRACE("taken in received order");
        expect_rows_of_points<Rows, Chunk>(taken, points);
    }

    auto sorted = points;
    // Only the times are compared, and stably: points with equal times keep their received order,
    // which is what the column's own sort must give. Leaving values out also keeps NaNs away from
    // the comparison.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    timestamped_column appended(0, type);
    append_records(records, appended);
    EXPECT_TRUE(records.shards.empty());
    {
        SCOPED_TRACE("appended in time order");
        expect_rows_of_points<Rows, Chunk>(appended, sorted);
    }
}

TEST(PointAppends, ReceivedRecordsEqualTheirPointsConvertedOneByOne) {
    {
        SCOPED_TRACE("doubles");
        check_records_of_one_kind<double_rows, protocol::double_column_chunk>(
            0, {null_double, 1.5, -2.25, 0.0, 7e300});
    }
    {
        SCOPED_TRACE("integers");
        check_records_of_one_kind<int64_rows, protocol::int64_column_chunk>(
            2, {int64_null, 3, -9, 0, 1LL << 60});
    }
    {
        SCOPED_TRACE("time points");
        check_records_of_one_kind<timestamp_rows, protocol::timestamp_column_chunk>(
            3, {mvl::timespec::null(), mvl::timespec{1, 2}, mvl::timespec{-5, 999'999'999},
                mvl::timespec{0, 0}});
    }
}

// The rows a stable ordering of all received rows by value puts first, with every null row, in
// received order: what take_first_records() must keep, computed from the points one by one.
bool null_value(double v) {
    return std::isnan(v);
}
bool null_value(std::int64_t v) {
    return v == int64_null;
}
bool null_value(const mvl::timespec& v) {
    return v.is_null();
}

template <class Chunk>
std::vector<std::pair<mvl::timespec, typename Chunk::value_type>> first_rows_of_full_sort(
    const client::shard_records<Chunk>& records, std::uint64_t count, bool descending) {
    // The reference is a plain full sort, with no heap and no skipping. For the ties case the
    // values arrive as 7 5 7 7 1 5 7 5. The first three descending are positions 0, 2 and 3, and
    // the 7 at position 6 is left out; ascending they are 4, 1 and 5.
    const auto points = points_one_by_one(records);
    std::vector<std::size_t> order, kept;
    // Nulls go straight to the kept rows whatever the count. They must stay out of `order`,
    // because a NaN compares false with everything and would break the ordering std::stable_sort
    // requires.
    for (std::size_t i = 0; i < points.size(); ++i)
        (null_value(points[i].second) ? kept : order).push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Descending swaps the operands and does not reverse an ascending result, which would put
        // the later of two equal values first.
        return descending ? points[b].second < points[a].second : points[a].second < points[b].second;
    });
    // A count of 0 means no limit, and a count beyond the non-null rows is capped so that the
    // iterator below stays inside `order`.
    const std::size_t first = count == 0 ? order.size() : std::min<std::size_t>(count, order.size());
    kept.insert(kept.end(), order.begin(), order.begin() + static_cast<std::ptrdiff_t>(first));
    // Sorting the positions brings back the received order; the column is not expected to come out
    // ordered by value.
    std::sort(kept.begin(), kept.end());
    std::vector<std::pair<mvl::timespec, typename Chunk::value_type>> want;
    for (const std::size_t i : kept) want.push_back(points[i]);
    return want;
}

template <class Rows, class Chunk>
void check_first_records(const client::shard_records<Chunk>& records, std::int32_t type, std::uint64_t count,
                         bool descending) {
    const auto want = first_rows_of_full_sort(records, count, descending);
    // The caller reuses the same records for both directions and for several counts, so the
    // consuming call works on a copy.
    client::shard_records<Chunk> taken_records;
    taken_records.shards = records.shards;
    timestamped_column taken(0, type);
    take_first_records(taken_records, taken, count, descending);
    EXPECT_TRUE(taken_records.shards.empty());
    expect_rows_of_points<Rows, Chunk>(taken, want);
}

using double_shard = std::tuple<std::int64_t, std::vector<std::int64_t>, std::vector<double>>;

struct first_records_case {
    const char* name;
    std::vector<double_shard> shards;
    std::uint64_t count;
};

std::vector<first_records_case> first_records_cases() {
    using shard = double_shard;
    using row = first_records_case;
    // Bases are inserted as 3000, 1000, 2000 but read in rising order, so which of several equal
    // values came first depends on the base and not on the place in this list.
    const std::vector<shard> ties = {
        {3000, {1, 2, 3}, {5, 7, 5}}, {1000, {4, 1, 9}, {7, 5, 7}}, {2000, {0, 8}, {7, 1}}};
    // In the outlived-tie case, ascending with count 2, the heap first holds the 5s at positions 0
    // and 1. The 1 evicts the later 5, the 5 in the next shard does not displace its equal, and -3
    // then evicts the remaining 5, leaving positions 3 and 5. Counts 0, 8 and 100 reach the
    // take-all path, while with only nulls the heap stays empty and both rows are kept.
    const std::vector<row> rows = {
        {"equal keys across shards, the first received kept", ties, 3},
        {"one row", ties, 1},
        {"a tie at the last kept place outlived by a later better row",
         {{0, {1, 2, 3, 4}, {5, 5, 9, 1}}, {1000, {1, 2}, {5, -3}}},
         2},
        {"as many as there are rows", ties, 8},
        {"more than there are rows", ties, 100},
        {"no count takes all", ties, 0},
        {"nulls kept wherever they fall",
         {{1000, {1, 2, 3, 4}, {null_double, 9, null_double, -1}}, {0, {5, 6}, {2, null_double}}},
         2},
        {"only nulls", {{0, {1, 2}, {null_double, null_double}}}, 1},
        {"negative zero equals zero", {{0, {1, 2, 3, 4}, {0.0, -0.0, 0.0, -0.0}}}, 2},
        {"infinities", {{0, {1, 2, 3}, {-HUGE_VAL, HUGE_VAL, 1}}, {1000, {1}, {HUGE_VAL}}}, 2},
    };
    return rows;
}

TEST(PointAppends, FirstRecordsAreTheStableFirstRowsOfTheOrderAndTheNulls) {
    for (const first_records_case& r : first_records_cases())
        for (const bool descending : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (descending ? ", descending" : ", ascending"));
            received_doubles records;
            keep_received_doubles(records, r.shards);
            check_first_records<double_rows>(records, 0, r.count, descending);
        }
}

// Many rows of every numeric kind: the skip past rows after the kept ones, and the heap's turnover.
template <class Rows, class Chunk>
void check_first_records_of_one_kind(std::int32_t type,
                                     const std::vector<typename Chunk::value_type>& values) {
    client::shard_records<Chunk> records;
    for (std::int64_t base : {7'000, -3'000, 0, 11'000}) {
        // The chunk's base_time_ms is left unset because both the picker and the expected rows are
        // built from records keyed by base.
        Chunk& chunk = records.shards[base];
        for (std::size_t i = 0; i < 5'000; ++i) {
            chunk.offsets.push_back(static_cast<std::int64_t>(i) * 1'000 - 7);
            // Rising, falling and repeating runs, a null every 97th.
            const std::size_t k = (i * 31 + static_cast<std::size_t>(base / 1000 + 3) * 7) % 211;
            chunk.values.push_back(values[i % 97 == 0 ? 0 : 1 + k % (values.size() - 1)]);
        }
    }
    // The four shards hold 20,000 rows, so 19'999 is the largest count that still goes through the
    // heap and not the take-all path. With 52 nulls in each shard only 19,792 rows have values, so
    // at that count the heap never fills.
    for (const std::uint64_t count : {1u, 3u, 64u, 19'999u})
        for (const bool descending : {true, false}) {
            SCOPED_TRACE(::testing::Message() << count << (descending ? " descending" : " ascending"));
            check_first_records<Rows>(records, type, count, descending);
        }
}

TEST(PointAppends, FirstRecordsOfEveryNumericKind) {
    // Index 0 is the null, as the check expects. The 40 doubles have 13 distinct values and the
    // integers 11, so equal values keep meeting at the last kept place, where only the received
    // order decides.
    std::vector<double> doubles = {null_double};
    std::vector<std::int64_t> integers = {int64_null};
    std::vector<mvl::timespec> times = {mvl::timespec::null()};
    for (int i = 0; i < 40; ++i) {
        doubles.push_back((i % 13) * 0.5 - 3);
        integers.push_back((i % 11) * 1'000'003 - 5);
        times.push_back({(i % 9) - 4, (i % 4) * 250'000'000});
    }
    {
        SCOPED_TRACE("doubles");
        check_first_records_of_one_kind<double_rows, protocol::double_column_chunk>(0, doubles);
    }
    {
        SCOPED_TRACE("integers");
        check_first_records_of_one_kind<int64_rows, protocol::int64_column_chunk>(2, integers);
    }
    {
        SCOPED_TRACE("time points");
        check_first_records_of_one_kind<timestamp_rows, protocol::timestamp_column_chunk>(3, times);
    }
}

// The same picks read in place from received frames, as several nodes send them: each node's
// frame holds its replies back to back after an odd number of bytes (no element aligned), each
// reply a kind byte and chunks; a shard may come from two nodes, one copy short of rows. What the
// copying reader keeps of the same bytes, fully sorted, is what the frames' pick must give.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    // A 64-bit number at seven bits to a byte takes at most ten bytes, which a negative base
    // converted to unsigned does need.
    std::uint8_t bytes[10];
    const std::size_t n = serialization::encode_varint(bytes, v);
    for (std::size_t i = 0; i < n; ++i) out.push_back(bytes[i]);
}

template <class T>
void put_elements(std::vector<std::uint8_t>& out, const T* elements, std::size_t n) {
    // The element count comes first and the elements follow as their bytes in memory, without
    // padding, so nothing aligns them within the frame.
    put_varint(out, n);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(elements);
    out.insert(out.end(), raw, raw + n * sizeof(T));
}

// The first `rows` rows of each chunk (all of them when it has fewer).
template <class Chunk>
std::vector<std::uint8_t> reply_content(int n,
                                        const std::vector<std::pair<const Chunk*, std::size_t>>& chunks) {
    std::vector<std::uint8_t> out{client::reply_kind_of(n)};
    put_varint(out, chunks.size());
    for (const auto& [chunk, rows] : chunks) {
        // One row count serves both columns, so a shortened copy loses whole rows. It is limited
        // by the offsets alone, so each chunk passed in needs at least as many values as offsets.
        const std::size_t k = std::min(rows, chunk->offsets.size());
        put_varint(out, 0);
        put_varint(out, chunk->base_time_ms);
        put_elements(out, chunk->offsets.data(), k);
        put_elements(out, chunk->values.data(), k);
    }
    return out;
}

// One node's frame: its replies' contents after `skew` bytes, the replies viewing them.
struct node_frame {
    // The replies point into this buffer and do not own their bytes, so the frame has to live as
    // long as anything reads them.
    std::shared_ptr<mvl::buffer> frame;
    std::vector<chord::chord_carrier_reply> replies;
};

node_frame frame_of(const std::vector<std::vector<std::uint8_t>>& contents, std::size_t skew) {
    // The full size is added up first because the buffer must not move once the first reply points
    // into it.
    std::size_t bytes = skew;
    for (const auto& c : contents) bytes += c.size();
    node_frame out{std::make_shared<mvl::buffer>(bytes),
                   std::vector<chord::chord_carrier_reply>(contents.size())};
    std::size_t at = skew;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        std::copy(contents[i].begin(), contents[i].end(), out.frame->data() + at);
        out.replies[i].result.set_content(out.frame->data() + at, contents[i].size());
        at += contents[i].size();
    }
    return out;
}

// Node k sends every shard but those whose index is k modulo the node count, in `splits[k]`
// replies; the copy of a shard the first node sends lacks its last `short_by` rows.
template <int N, class Chunk>
std::vector<node_frame> node_frames(const client::shard_records<Chunk>& records, std::size_t nodes,
                                    std::size_t short_by, std::size_t replies_per_node) {
    std::vector<node_frame> out;
    for (std::size_t k = 0; k < nodes; ++k) {
        std::vector<std::pair<const Chunk*, std::size_t>> sent;
        std::size_t index = 0;
        for (const auto& [base, chunk] : records.shards) {
            // A single node has to be let through first: any index modulo 1 is 0, which equals k,
            // and it would send nothing. With three nodes and six shards, node 0 leaves out
            // indexes 0 and 3, and each shard is sent by two nodes.
            if (nodes == 1 || index++ % nodes != k) {
                const std::size_t rows = chunk.offsets.size();
                // The rows > short_by test keeps the unsigned subtraction from wrapping; a shard
                // too small to be shortened is sent whole.
                sent.push_back({&chunk, k == 0 && rows > short_by ? rows - short_by : rows});
            }
        }
        // Split the node's chunks among its replies at uneven places.
        std::vector<std::vector<std::uint8_t>> contents;
        std::size_t from = 0;
        for (std::size_t r = 0; r < replies_per_node; ++r) {
            // Reply r takes r + 1 chunks and the last takes what is left, so four chunks in three
            // replies split as 1, 2 and 1.
            const std::size_t to =
                r + 1 == replies_per_node ? sent.size() : std::min(sent.size(), from + r + 1);
            contents.push_back(reply_content<Chunk>(N, std::vector<std::pair<const Chunk*, std::size_t>>(
                                                           sent.begin() + from, sent.begin() + to)));
            from = to;
        }
        // The skew is 1, 3 and 5 for successive nodes, so the first reply of each frame starts at
        // an odd offset.
        out.push_back(frame_of(contents, 2 * k + 1));
    }
    return out;
}

template <int N, class Rows, class Chunk>
void check_first_frames(const client::shard_records<Chunk>& records, std::int32_t type, std::uint64_t count,
                        bool descending, std::size_t nodes, std::size_t short_by,
                        std::size_t replies_per_node) {
    using value_type = typename Chunk::value_type;
    // These frames stay alive until the end of the check, so both readers see the same bytes.
    const std::vector<node_frame> frames = node_frames<N>(records, nodes, short_by, replies_per_node);
    client::shard_records<Chunk> copied;
    client::frame_shards<value_type> viewed;
    for (const node_frame& f : frames) {
        for (const chord::chord_carrier_reply& reply : f.replies) {
            serialization::input_stream in(reply.result.content_bytes());
            // The reader takes a container for each value kind, though a reply here carries chunks
            // of the one kind that N names.
            protocol::double_chunks d;
            protocol::int64_chunks i;
            protocol::timestamp_chunks t;
            protocol::blob_chunks b;
            ASSERT_FALSE(client::read_range_reply(N, in, d, i, t, b));
            // Only the branch for N is compiled, so `copied` is handed chunks of its own kind.
            if constexpr (N == 0) client::keep_shards(copied, std::move(d));
            if constexpr (N == 2) client::keep_shards(copied, std::move(i));
            if constexpr (N == 3) client::keep_shards(copied, std::move(t));
        }
        // Views from all the nodes gather in one `viewed`, just as the decoded chunks gather in
        // `copied`. When two nodes sent the same shard, both readers must therefore settle on the
        // same rows.
        ASSERT_FALSE(client::keep_reply_views(N, sizeof(value_type), f.replies, f.frame, viewed));
    }
    // The expectation comes from what the copying reader kept and not from the original records,
    // since a shortened copy may be the only one sent.
    const auto want = first_rows_of_full_sort(copied, count, descending);
    timestamped_column taken(0, type);
    take_first_records(viewed, taken, count, descending);
    EXPECT_TRUE(viewed.shards.empty());
    // The picked rows are copied into the column before the frames are dropped, so the records
    // must hold no frame afterwards.
    EXPECT_TRUE(viewed.frames.empty());
    expect_rows_of_points<Rows, Chunk>(taken, want);
}

TEST(PointAppends, FirstRecordsPickedInOneNodesFrameAreThoseOfTheFullSort) {
    for (const first_records_case& r : first_records_cases())
        for (const bool descending : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (descending ? ", descending" : ", ascending"));
            received_doubles records;
            keep_received_doubles(records, r.shards);
            // One node sending one reply with nothing cut off leaves reading in place as the only
            // difference from the test on decoded chunks.
            check_first_frames<0, double_rows>(records, 0, r.count, descending, 1, 0, 1);
        }
}

template <int N, class Rows, class Chunk>
void check_first_frames_of_one_kind(std::int32_t type,
                                    const std::vector<typename Chunk::value_type>& values) {
    client::shard_records<Chunk> records;
    for (std::int64_t base : {7'000, -3'000, 0, 11'000, 4'000, 9'000}) {
        Chunk& chunk = records.shards[base];
        // Here the field matters: reply_content() writes it into the reply, and the readers get
        // the shard's base from there.
        chunk.base_time_ms = static_cast<std::uint64_t>(base);
        // Shards of uneven sizes, so that the heap's worst changes inside and across them.
        const std::size_t rows = 500 + static_cast<std::size_t>(base + 3'000) / 4;
        // The shards run from 500 rows at base -3000 to 4,000 at base 11'000, 14,500 in all, each
        // far longer than the 40 rows one spread cuts off.
        for (std::size_t i = 0; i < rows; ++i) {
            chunk.offsets.push_back(static_cast<std::int64_t>(i) * 1'000 - 7);
            const std::size_t k = (i * 31 + static_cast<std::size_t>(base / 1000 + 3) * 7) % 211;
            chunk.values.push_back(values[i % 89 == 0 ? 0 : 1 + k % (values.size() - 1)]);
        }
    }
    struct spread {
        std::size_t nodes, short_by, replies_per_node;
    };
    // The spreads cover one node alone, shards sent twice in equal copies, shards sent twice with
    // one copy 40 rows short, and two nodes where each shard has a single sender, so the row cut
    // from it is in no frame. Counts 0 and 99'999 both take all rows, the latter being more than
    // are ever sent.
    for (const spread s : {spread{1, 0, 1}, spread{3, 0, 2}, spread{3, 40, 3}, spread{2, 1, 1}})
        for (const std::uint64_t count : {1u, 3u, 64u, 0u, 99'999u})
            for (const bool descending : {true, false}) {
                SCOPED_TRACE(::testing::Message() << s.nodes << " nodes, short by " << s.short_by << ", "
                                                  << s.replies_per_node << " replies each, first " << count
                                                  << (descending ? " descending" : " ascending"));
                check_first_frames<N, Rows>(records, type, count, descending, s.nodes, s.short_by,
                                            s.replies_per_node);
            }
}

TEST(PointAppends, FirstRecordsPickedInSeveralNodesFramesAreThoseOfTheCopyingReader) {
    std::vector<double> doubles = {null_double};
    std::vector<std::int64_t> integers = {int64_null};
    std::vector<mvl::timespec> times = {mvl::timespec::null()};
    for (int i = 0; i < 40; ++i) {
        doubles.push_back((i % 13) * 0.5 - 3);
        integers.push_back((i % 11) * 1'000'003 - 5);
        times.push_back({(i % 9) - 4, (i % 4) * 250'000'000});
    }
    {
        SCOPED_TRACE("doubles");
        // The first 0 is the reply kind and the last one the column's storage; the two must name
        // the same value kind, as they do in the calls below with 2 and 3.
        check_first_frames_of_one_kind<0, double_rows, protocol::double_column_chunk>(0, doubles);
    }
    {
        SCOPED_TRACE("integers");
        check_first_frames_of_one_kind<2, int64_rows, protocol::int64_column_chunk>(2, integers);
    }
    {
        SCOPED_TRACE("time points");
        check_first_frames_of_one_kind<3, timestamp_rows, protocol::timestamp_column_chunk>(3, times);
    }
}

}  // namespace
}  // namespace mvl::query
