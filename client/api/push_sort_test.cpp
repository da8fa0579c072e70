/*
 * Checks that sorting moves every kind of column together with its timestamps, keeps equal
 * timestamps in their order and leaves the caller's arrays alone. Tables come from a fixture whose
 * values reveal the original row number, so the expected contents follow directly from the row
 * order. Pointer comparisons tell whether a table was copied or still refers to the caller's
 * memory.
 */
#include "client/api/push_sort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/c_string_testing.h"

namespace {

using mvl::api::sort_push_tables;

using mvl::api::testing::text;

// One table with a column of every kind, its rows at the given seconds.
struct table_fixture {
    // The column records point into these vectors, and the blobs and strings point into the bytes
    // below, so a fixture has to stay in place for as long as its records are used.
    std::vector<mvl_timespec_t> times;
    std::vector<double> doubles;
    std::vector<mvl_blob_t> blobs;
    std::vector<std::int64_t> integers;
    std::vector<mvl_timespec_t> stamps;
    std::vector<mvl_string_t> strings;
    std::vector<mvl_exp_batch_push_column> columns;
    std::string bytes = "abc";

    explicit table_fixture(std::vector<std::int64_t> seconds) {
        // Row i gets the double i + 0.5, the integer 10 * (i + 1), a stamp of 100 + i seconds and
        // one letter of "abc", so row 1 is 1.5, 20, 101 and "b".
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            times.push_back({seconds[i], 0});
            doubles.push_back(0.5 + static_cast<double>(i));
            blobs.push_back({bytes.data() + i % bytes.size(), 1});
            integers.push_back(static_cast<std::int64_t>(10 * (i + 1)));
            stamps.push_back({100 + static_cast<std::int64_t>(i), 7});
            strings.push_back({bytes.data() + i % bytes.size(), 1});
        }
        // Filled in only after the loop, because growing the vectors moves their elements.
        columns = {{text("d"), MVL_TS_COLUMN_DOUBLE, doubles.data()},
                   {text("b"), MVL_TS_COLUMN_BLOB, blobs.data()},
                   {text("i"), MVL_TS_COLUMN_INT64, integers.data()},
                   {text("t"), MVL_TS_COLUMN_TIMESTAMP, stamps.data()},
                   {text("s"), MVL_TS_COLUMN_STRING, strings.data()}};
    }
    mvl_exp_batch_push_table record(const char* name) const {
        return {
            text(name), times.size(), columns.size(), times.data(), columns.data(), nullptr, 0, 0, nullptr,
            0};
    }
};

std::vector<std::int64_t> seconds_of(const mvl_exp_batch_push_table& t) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < t.row_count; ++i) out.push_back(t.timestamps[i].tv_sec);
    return out;
}

// Each string is a single letter, so the joined text spells out the row order of the table.
std::string strings_of(const mvl_exp_batch_push_table& t, std::size_t column) {
    std::string out;
    const auto* values = static_cast<const mvl_string_t*>(t.columns[column].data);
    for (std::size_t i = 0; i < t.row_count; ++i) out.append(values[i].data, values[i].length);
    return out;
}

TEST(SortPushTables, SortsEveryColumnAndLeavesTheCallersArrays) {
    // Seconds 3, 1, 2 sort to the rows 1, 2, 0, which turns "abc" into "bca" and 0.5, 1.5, 2.5
    // into 1.5, 2.5, 0.5.
    const table_fixture f({3, 1, 2});
    const auto caller = f.record("t");
    const auto sorted = sort_push_tables(&caller, 1);
    ASSERT_TRUE(sorted.copied());
    const auto& t = sorted.tables()[0];
    EXPECT_EQ(seconds_of(t), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(strings_of(t, 4), "bca");
    const auto* d = static_cast<const double*>(t.columns[0].data);
    EXPECT_EQ(std::vector<double>(d, d + 3), (std::vector<double>{1.5, 2.5, 0.5}));
    const auto* b = static_cast<const mvl_blob_t*>(t.columns[1].data);
    // The first sorted row was row 1, so its record must still point at the second byte of the
    // fixture's own text.
    EXPECT_EQ(b[0].content, f.bytes.data() + 1) << "blob bytes stay the caller's";
    const auto* i = static_cast<const std::int64_t*>(t.columns[2].data);
    EXPECT_EQ(std::vector<std::int64_t>(i, i + 3), (std::vector<std::int64_t>{20, 30, 10}));
    const auto* s = static_cast<const mvl_timespec_t*>(t.columns[3].data);
    EXPECT_EQ(s[0].tv_sec, 101);
    EXPECT_EQ(s[2].tv_sec, 100);
    EXPECT_EQ(t.name.data, caller.name.data);

    // The caller's record is read again after the sort to show that its values and column pointer
    // haven't changed.
    EXPECT_EQ(seconds_of(caller), (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_EQ(strings_of(caller, 4), "abc");
    EXPECT_EQ(caller.columns, f.columns.data());
}

TEST(SortPushTables, EqualTimestampsKeepTheirOrder) {
    const table_fixture ordered({1, 1, 1});
    const auto in_order = ordered.record("t");
    EXPECT_FALSE(sort_push_tables(&in_order, 1).copied());

    // The two equal rows 1 and 2 must come out in that order before row 0, giving "bca"; swapped,
    // they would give "cba".
    const table_fixture f({2, 1, 1});
    const auto caller = f.record("t");
    const auto sorted = sort_push_tables(&caller, 1);
    ASSERT_TRUE(sorted.copied());
    EXPECT_EQ(seconds_of(sorted.tables()[0]), (std::vector<std::int64_t>{1, 1, 2}));
    EXPECT_EQ(strings_of(sorted.tables()[0], 4), "bca");
}

TEST(SortPushTables, LongRunsOfEqualTimestampsStayStable) {
    // Enough rows that a sort which is not stable would reorder equal keys.
    std::vector<std::int64_t> seconds;
    // The seconds repeat 3, 2, 1, 0, so each value occurs 50 times, spread over the whole table.
    for (int i = 0; i < 200; ++i) seconds.push_back(3 - i % 4);
    const table_fixture f(seconds);
    const auto caller = f.record("t");
    const auto sorted = sort_push_tables(&caller, 1);
    ASSERT_TRUE(sorted.copied());
    const auto& t = sorted.tables()[0];
    const auto* rows = static_cast<const std::int64_t*>(t.columns[2].data);
    for (std::size_t i = 1; i < t.row_count; ++i) {
        ASSERT_LE(t.timestamps[i - 1].tv_sec, t.timestamps[i].tv_sec) << i;
        // The integers grow with the original row number, so within one second they must keep
        // rising if the order was kept.
        if (t.timestamps[i - 1].tv_sec == t.timestamps[i].tv_sec) {
            ASSERT_LT(rows[i - 1], rows[i]) << i;
        }
    }
}

TEST(SortPushTables, NanosecondsBreakTiesAndOnlyTheUnorderedTableIsCopied) {
    const table_fixture first({1, 2, 2});
    table_fixture second({5, 5});
    // The second table now runs from 5 s 9 ns to 5 s 0 ns, out of order by its nanoseconds alone.
    second.times[0].tv_nsec = 9;
    const mvl_exp_batch_push_table caller[] = {first.record("a"), second.record("b")};
    const auto sorted = sort_push_tables(caller, 2);
    ASSERT_TRUE(sorted.copied());
    // The first table is in order, so its copied record still holds the caller's pointers, while
    // the second has columns of its own.
    EXPECT_EQ(sorted.tables()[0].timestamps, first.times.data());
    EXPECT_EQ(sorted.tables()[0].columns, first.columns.data());
    EXPECT_NE(sorted.tables()[1].columns, second.columns.data());
    EXPECT_EQ(sorted.tables()[1].timestamps[0].tv_nsec, 0);
    EXPECT_EQ(strings_of(sorted.tables()[1], 4), "ba");
    EXPECT_EQ(caller[1].timestamps[0].tv_nsec, 9);

    // No row and a single row both count as ordered, so no copy is made.
    const table_fixture none({});
    const table_fixture one({4});
    const mvl_exp_batch_push_table small[] = {none.record("n"), one.record("o")};
    const auto kept = sort_push_tables(small, 2);
    EXPECT_FALSE(kept.copied());
    // Without a copy, the result hands back the very array it was given.
    EXPECT_EQ(kept.tables(), small);
}

}  // namespace
