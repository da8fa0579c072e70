/*
 * Checks the column fills on hand-built states, group keys and rows, with no server involved. The
 * fill tests start from an empty column and compare the returned count sum, the row times and the
 * cells. The group tests encode their keys byte by byte and hand the map pointers to them, so the
 * key buffers are built first and outlive the map. The append_range() tests start from rows in
 * arbitrary order and check both the sort and the buckets added. times_of() and counts_of() read a
 * column back in row order, so a comparison against a list also checks the ordering.
 */
#include "query/execution/column_fills.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/memory/buffer_arena.h"
#include "runtime/time/calendar_testing.h"

namespace mvl::query {
namespace {

using time::testing::at;

// Visits the storage variant, so it works whichever value type the column settled on, including a
// column that holds no rows.
std::vector<mvl::timespec> times_of(const timestamped_column& c) {
    return std::visit([](const auto& r) { return r.times; }, c.storage());
}

// A cell of another kind is reported with its row number and its count member is still read, so
// the list keeps one entry per row and the caller's comparison shows where the rows diverge.
std::vector<std::uint32_t> counts_of(const timestamped_column& c) {
    std::vector<std::uint32_t> out;
    for (std::size_t row = 0; row < c.size(); ++row) {
        const mvl_query_cell_t cell = c.cell_at(row);
        EXPECT_EQ(cell.type, MVL_QUERY_CELL_COUNT) << row;
        out.push_back(cell.value.count);
    }
    return out;
}

// The later day is passed first, with 4, and the earlier one second, with 6. The rows must read
// back by time as 6, 4, which shows that state i stays tied to range i. The return value is the
// sum 4 + 6 = 10, not the number of rows.
TEST(ColumnFills, FillAppendsOneStatePerRangeAtItsBegin) {
    const std::vector<time::interval> ranges = {{at(2024, 1, 2), at(2024, 1, 3)},
                                                {at(2024, 1, 1), at(2024, 1, 2)}};
    const std::vector<aggregation_state> states = {count_state{4}, count_state{6}};
    // The third part of a duration is days, so this is one day. The GROUP BY has no key columns,
    // only the duration.
    const group_by_shape by_day = shape_of({0, 0, 1, 0, 0}, 0);

    // With 0 expected rows the two states are ignored, yet the column must still learn its
    // aggregation and kind word, because readers of an empty result column depend on both.
    timestamped_column none(0);
    EXPECT_EQ(fill(none, aggregation_type::count, ranges, states, 0, by_day), 0u);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.aggregation(), aggregation_type::count);
    EXPECT_EQ(none.kind_word(), aggregated_rows);

    timestamped_column c(0);
    EXPECT_EQ(fill(c, aggregation_type::count, ranges, states, 2, by_day), 10u);
    EXPECT_EQ(times_of(c), (std::vector<mvl::timespec>{at(2024, 1, 1), at(2024, 1, 2)}));
    EXPECT_EQ(counts_of(c), (std::vector<std::uint32_t>{6, 4}));
}

// Covers an empty map, then a map in which one group lacks the requested aggregation. Both count
// and sum are filled from the same map, since an absent state reads back differently for each.
TEST(ColumnFills, FillFromGroupsTakesEachGroupsStateOfTheCode) {
    const group_by_shape by_key = shape_of({}, 1);
    group_map empty;
    timestamped_column untouched(0);
    EXPECT_EQ(fill_from_groups(untouched, aggregation_type::count, empty, at(2024, 1, 1), by_key), 0u);
    EXPECT_EQ(untouched.size(), 0u);
    EXPECT_EQ(untouched.aggregation(), aggregation_type::count);
    EXPECT_EQ(untouched.kind_word(), aggregated_rows);

    // Three one-int64 keys; the second group answered another request only.
    std::vector<std::vector<std::uint8_t>> keys;
    for (std::int64_t k = 1; k <= 3; ++k) {
        // The first four bytes are the key's whole size, lowest byte first: 4 for the size, 1 for
        // the item count, 1 for the tag and 8 for the integer make 14. The next byte says one
        // item, and the last is that item's tag.
        std::vector<std::uint8_t> key = {14, 0, 0, 0, 1, 2};
        // Appends the integer lowest byte first, so k = 3 becomes 3 followed by seven zero bytes.
        for (int b = 0; b < 8; ++b) key.push_back(static_cast<std::uint8_t>(k >> (8 * b)));
        keys.push_back(key);
    }
    const auto count = static_cast<std::uint8_t>(aggregation_type::count);
    const auto sum = static_cast<std::uint8_t>(aggregation_type::sum);
    // A group's states are keyed by aggregation code. The second group gets only a sum, so a count
    // fill has to supply the empty state for it, and a sum fill has to do so for the first and
    // third.
    group_map groups;
    groups.try_emplace(keys[0].data()).first->second.emplace(count, count_state{2});
    groups.try_emplace(keys[1].data()).first->second.emplace(sum, double_sum{1, 3.0});
    groups.try_emplace(keys[2].data()).first->second.emplace(count, count_state{5});

    timestamped_column counts(0);
    // 2 + 0 + 5 = 7: the group without a count adds a row but nothing to the sum.
    EXPECT_EQ(fill_from_groups(counts, aggregation_type::count, groups, at(2024, 1, 1), by_key), 7u);
    // A group without a count counts nothing, which is a row of 0; keys without duration sort at
    // the null time in map order.
    EXPECT_EQ(counts_of(counts), (std::vector<std::uint32_t>{2, 0, 5}));
    for (const auto& t : times_of(counts)) EXPECT_TRUE(t.is_null());

    timestamped_column sums(0);
    // The result is 1 because the only sum state was built from one value. The two groups without
    // a sum contribute 0 to the total, although they do get rows.
    EXPECT_EQ(fill_from_groups(sums, aggregation_type::sum, groups, at(2024, 1, 1), by_key), 1u);
    // An empty sum is a null row of its own group, so that the groups' rows keep pairing by rank;
    // the null rows before the first value take its type.
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(sums.type(), MVL_QUERY_CELL_DOUBLE);
    EXPECT_EQ(sums.cell_at(0).type, MVL_QUERY_CELL_NULL);
    EXPECT_EQ(sums.cell_at(1).value.double_value, 3.0);
    EXPECT_EQ(sums.cell_at(2).type, MVL_QUERY_CELL_NULL);
}

// A key of one byte-string item, as the nodes group a STRING, SYMBOL or BLOB column.
std::vector<std::uint8_t> text_key(const std::string& text) {
    // The size field covers the entire key, itself included. After the header an item takes 1 tag
    // byte, 4 length bytes and the text, hence the 5. For "b" the pushes below come to 4 + 1 + 1 +
    // 4 + 1 = 11 bytes.
    const auto size = static_cast<std::uint32_t>(group_key_header_size + 5 + text.size());
    std::vector<std::uint8_t> key;
    for (int b = 0; b < 4; ++b) key.push_back(static_cast<std::uint8_t>(size >> (8 * b)));
    key.push_back(1);
    key.push_back(static_cast<std::uint8_t>(key_tag::bytes));
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int b = 0; b < 4; ++b) key.push_back(static_cast<std::uint8_t>(length >> (8 * b)));
    key.insert(key.end(), text.begin(), text.end());
    return key;
}

// The same byte-string keys are read once per column type, so only the type can decide between
// text and bytes. Types 4 and 5 must give string cells; 1 and -1 must leave blobs.
TEST(ColumnFills, GroupKeysOfTextColumnsAreTextsAndOfBlobColumnsBytes) {
    struct type_case {
        std::int8_t column_type;
        std::int32_t cell_type;
    };
    const type_case cases[] = {{4, MVL_QUERY_CELL_STRING},
                               {5, MVL_QUERY_CELL_STRING},
                               {1, MVL_QUERY_CELL_BLOB},
                               {-1, MVL_QUERY_CELL_BLOB}};
    const std::vector<std::string> texts = {"alpha", "b", "gamma"};
    std::vector<std::vector<std::uint8_t>> keys;
    for (const std::string& t : texts) keys.push_back(text_key(t));
    group_map groups;
    for (const auto& key : keys)
        groups.try_emplace(key.data()).first->second.emplace(std::uint8_t{8}, count_state{1});
    for (const type_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.column_type));
        timestamped_column column(0);
        // Rank 0 is the keys' only item. The count states in the groups must not show up: the
        // column carries keys, so its aggregation is none.
        fill_from_group_keys(column, groups, 0, at(2024, 1, 1), shape_of({}, 1), c.column_type);
        ASSERT_EQ(column.size(), groups.size());
        EXPECT_EQ(column.aggregation(), aggregation_type::none);
        std::vector<std::string> got, want;
        for (const auto& [key, states] : groups) {
            // Recovers the text length by undoing text_key(): the whole size less the header, the
            // tag and the length field. Walking the map itself gives the wanted texts in map
            // order, so the test does not assume how keys sort.
            const std::uint32_t length = group_key_size(key) - group_key_header_size - 5;
            want.emplace_back(reinterpret_cast<const char*>(key) + group_key_header_size + 5, length);
        }
        for (std::size_t row = 0; row < column.size(); ++row) {
            const mvl_query_cell_t cell = column.cell_at(row);
            EXPECT_EQ(cell.type, c.cell_type) << row;
            got.emplace_back(static_cast<const char*>(cell.value.bytes.data), cell.value.bytes.length);
        }
        EXPECT_EQ(got, want);
    }
    // Values of other kinds keep their kind whatever the column says.
    EXPECT_EQ(key_value_of_type(int64_point{{}, 7, 1}, 4).index(), aggregation_state(int64_point{}).index());
    EXPECT_EQ(key_value_of_type(no_partial_result{}, 5).index(),
              aggregation_state(no_partial_result{}).index());
}

// Each case lists the rows before the fill and every row after it. Values are checked too, so a
// fill that replaced a received row instead of leaving it would fail.
TEST(ColumnFills, AppendRangeAddsTheBucketsNoRowHolds) {
    struct range_case {
        const char* name;
        std::vector<mvl::timespec> rows;
        time::duration step;
        std::vector<time::interval> ranges;
        std::vector<mvl::timespec> expected;  // every row after the fill, in order
    };
    // The fourth part of a duration is seconds and the fifth nanoseconds, while months and days
    // are calendar parts of their own.
    const time::duration hour{0, 0, 0, 3600, 0};
    const time::duration month{0, 1, 0, 0, 0};
    // Month steps start from the previous bucket, not from the range's begin. January 31 plus a
    // month is February 31, which runs over to March 2 in 2024 (31 - 29) and March 3 in 2023 (31 -
    // 28). The next bucket is then April 2 or 3, not a return to the 31st. In the case below a
    // second, the third step would reach 0.2 s, past the end at 0.1 s.
    const std::vector<range_case> cases = {
        {"end exclusive",
         {at(2024, 1, 1, 2), at(2024, 1, 1)},
         hour,
         {{at(2024, 1, 1), at(2024, 1, 1, 4)}},
         {at(2024, 1, 1), at(2024, 1, 1, 1), at(2024, 1, 1, 2), at(2024, 1, 1, 3)}},
        {"exact times only",
         {{at(2024, 1, 1, 1).seconds, 500'000'000}},
         hour,
         {{at(2024, 1, 1), at(2024, 1, 1, 2)}},
         {at(2024, 1, 1), at(2024, 1, 1, 1), {at(2024, 1, 1, 1).seconds, 500'000'000}}},
        {"overlapping ranges",
         {},
         hour,
         {{at(2024, 1, 1), at(2024, 1, 1, 2)}, {at(2024, 1, 1, 1), at(2024, 1, 1, 3)}},
         {at(2024, 1, 1), at(2024, 1, 1, 1), at(2024, 1, 1, 2)}},
        {"months from the 31st, leap year",
         {},
         month,
         {{at(2024, 1, 31), at(2024, 4, 10)}},
         {at(2024, 1, 31), at(2024, 3, 2), at(2024, 4, 2)}},
        {"months from the 31st",
         {},
         month,
         {{at(2023, 1, 31), at(2023, 4, 10)}},
         {at(2023, 1, 31), at(2023, 3, 3), at(2023, 4, 3)}},
        {"days across 1970",
         {at(1969, 12, 31)},
         {0, 0, 1, 0, 0},
         {{at(1969, 12, 29, 12), at(1970, 1, 1, 13)}},
         {at(1969, 12, 29, 12), at(1969, 12, 30, 12), at(1969, 12, 31), at(1969, 12, 31, 12),
          at(1970, 1, 1, 12)}},
        {"seconds before 1970",
         {},
         {0, 0, 0, 0, 400'000'000},
         {{{-1, 0}, {0, 100'000'000}}},
         {{-1, 0}, {-1, 400'000'000}, {-1, 800'000'000}}},
        {"zero step", {at(2024, 1, 1)}, {}, {{at(2023, 1, 1), at(2024, 1, 1)}}, {at(2024, 1, 1)}},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.name);
        timestamped_column column(aggregated_rows);
        column.set_aggregation(aggregation_type::count);
        column.set_type(count_column_type);
        // Received rows all carry 9, a value no filled bucket can have, so the two kinds of row
        // can be told apart afterwards.
        for (const auto& t : c.rows) column.append(t, std::int64_t{9});
        append_range(column, c.ranges, c.step);
        EXPECT_EQ(times_of(column), c.expected);
        // Rows keep their values through the sort; filled buckets count 0.
        for (std::size_t row = 0; row < column.size(); ++row) {
            // The time alone identifies a received row, because a bucket is added only where no
            // row holds exactly that time.
            const bool received = std::find(c.rows.begin(), c.rows.end(), c.expected[row]) != c.rows.end();
            EXPECT_EQ(column.cell_at(row).value.count, received ? 9u : 0u) << row;
        }
    }
}

// A sum of nothing has no value here, so no bucket may be added, unlike the group fill above,
// which expects null rows for empty sums. The two rows at 01:00 must keep their order, 1.0 before
// 1.5, which only a stable sort guarantees.
TEST(ColumnFills, AppendRangeOfAnAggregationWithoutEmptyValueOnlySorts) {
    timestamped_column column(aggregated_rows, 0);
    column.set_aggregation(aggregation_type::sum);
    column.append(at(2024, 1, 1, 2), 2.0);
    column.append(at(2024, 1, 1, 1), 1.0);
    column.append(at(2024, 1, 1, 1), 1.5);
    // Hourly buckets start at 00:00 to 04:00 and the rows hold 01:00 and 02:00. The other three
    // starts must stay without a row.
    append_range(column, std::vector<time::interval>{{at(2024, 1, 1), at(2024, 1, 1, 5)}},
                 {0, 0, 0, 3600, 0});
    EXPECT_EQ(times_of(column),
              (std::vector<mvl::timespec>{at(2024, 1, 1, 1), at(2024, 1, 1, 1), at(2024, 1, 1, 2)}));
    EXPECT_EQ(column.rows<double_rows>().values, (std::vector<double>{1.0, 1.5, 2.0}));
}

}  // namespace
}  // namespace mvl::query
