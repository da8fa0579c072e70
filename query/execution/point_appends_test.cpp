// Received points appended to result columns: order, ties, the rows already there, the bytes
// copied out of the received array, and a storage of the wrong kind.
#include "query/execution/point_appends.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace mvl::query {
namespace {

std::string point_text(const mvl::shared_buffer& b) {
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "<null>";
}

TEST(PointAppends, DoublesComeOutSortedWithTiesInReceivedOrder) {
    struct row {
        const char* name;
        std::vector<client::double_point> before;  // rows the column holds already
        std::vector<client::double_point> received;
        std::vector<std::int64_t> seconds;
        std::vector<double> values;
    };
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
        timestamped_column column(0, 0);
        append_points(r.before, column);
        append_points(r.received, column);
        const double_rows& got = column.rows<double_rows>();
        std::vector<std::int64_t> seconds;
        for (const mvl::timespec& t : got.times) seconds.push_back(t.seconds);
        EXPECT_EQ(seconds, r.seconds);
        EXPECT_EQ(got.values, r.values);
    }
}

TEST(PointAppends, EveryValueKindKeepsTimeAndValueTogether) {
    timestamped_column ints(0, 2);
    append_points(std::vector<client::int64_point>{{{2, 5}, -7}, {{2, 1}, 9}}, ints);
    EXPECT_EQ(ints.rows<int64_rows>().values, (std::vector<std::int64_t>{9, -7}));
    EXPECT_EQ(ints.rows<int64_rows>().times, (std::vector<mvl::timespec>{{2, 1}, {2, 5}}));

    timestamped_column stamps(0, 3);
    append_points(std::vector<client::timestamp_point>{{{9, 0}, {1, 1}}, {{3, 0}, {2, 2}}}, stamps);
    EXPECT_EQ(stamps.rows<timestamp_rows>().values, (std::vector<mvl::timespec>{{2, 2}, {1, 1}}));
}

TEST(PointAppends, BytesAreCopiedOutOfTheReceivedArray) {
    std::string first = "alpha", second = "be";
    std::vector<client::blob_point> blobs = {
        {{2, 0}, first.data(), first.size()}, {{1, 0}, second.data(), second.size()}, {{3, 0}, nullptr, 0}};
    timestamped_column column(0, 1);
    append_points(blobs, column);
    first.assign("XXXXX");  // the received array is given back after the append
    const buffer_rows& got = column.rows<buffer_rows>();
    ASSERT_EQ(got.values.size(), 3u);
    EXPECT_EQ(point_text(got.values[0]), "be");
    EXPECT_EQ(point_text(got.values[1]), "alpha");
    EXPECT_EQ(got.values[2], nullptr);

    const std::string name = "AAPL";
    timestamped_column symbols(0, 5);
    append_points(std::vector<client::symbol_point>{{{1, 0}, name.data(), name.size()}, {{2, 0}, nullptr, 0}},
                  symbols);
    EXPECT_EQ(point_text(symbols.rows<buffer_rows>().values[0]), "AAPL");
    EXPECT_NE(symbols.rows<buffer_rows>().values[0]->data(), static_cast<const void*>(name.data()));
    EXPECT_EQ(symbols.rows<buffer_rows>().values[1], nullptr);
}

TEST(PointAppends, AStorageOfAnotherKindTakesNothing) {
    timestamped_column column(0, 2);  // int64 storage
    append_points(std::vector<client::int64_point>{{{1, 0}, 1}}, column);
    EXPECT_THROW(append_points(std::vector<client::double_point>{{{2, 0}, 2.5}}, column),
                 std::bad_variant_access);
    EXPECT_EQ(column.size(), 1u);
}

}  // namespace
}  // namespace mvl::query
