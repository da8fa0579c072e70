// The range calls of the C interface against stand-in nodes: argument checks in order with their
// texts, what truncating inserts leave stored for every column type, erasure counts and the
// hand-back of points through one release.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/c_calls/c_calls_testing.h"

namespace range_calls_cluster_test {

using mvl::c_calls_testing::range_of;
using mvl::c_calls_testing::ring;

// One row of the check table: a call to run on the ring's handle, the status it must return and
// the whole error text it must leave. The name only labels the trace of a failing row.
struct check_case {
    const char* name;
    std::function<mvl_error_t(mvl_handle_t)> call;
    mvl_error_t status;
    std::string text;
};

// Ranges all valid except the one at `bad` (zero-based): [5 s + 1 ns, 5 s).
std::vector<mvl_ts_range> ranges_with_bad(std::size_t count, std::size_t bad) {
    // The valid filler is [1 s, 2 s). `bad` must be below `count`, because the index below is not
    // checked. The filler ranges equal each other, so a reported position can only come from the
    // range at `bad`.
    std::vector<mvl_ts_range> out(count, range_of(1, 0, 2, 0));
    out[bad] = range_of(5, 1, 5, 0);
    return out;
}

// Several rows break more than one argument at once, and the expected text then shows which check
// comes first. Changing the order of the checks in a call changes the reported text even though
// the call still fails.
TEST(RangeCallChecks, FailInOrderWithTheirTexts) {
    ring r;
    r.add_all_types_table("tbl");
    // The index passed here is zero-based while the error text counts from one: index 2 of 4 is
    // reported as the 3rd range and index 11 of 12 as the 12th.
    static const std::vector<mvl_ts_range> third = ranges_with_bad(4, 2);
    static const std::vector<mvl_ts_range> twelfth = ranges_with_bad(12, 11);
    static const std::vector<mvl_ts_range> twenty_second = ranges_with_bad(25, 21);
    // The empty range [3 s, 3 s) has two uses below: an insert must refuse it, while a read
    // accepts it and so gets as far as looking up the column.
    static const mvl_ts_range equal[] = {range_of(3, 0, 3, 0)};
    // One character more than the 1024 that the error text gives as the maximum.
    static const std::string long_alias(1025, 'a');
    mvl_ts_double_point* points = nullptr;
    std::size_t count = 0;
    std::uint64_t erased = 0;
    const mvl_ts_double_point one[] = {{{3, 0}, 1.0}};
    const std::vector<check_case> cases = {
        {"points before the alias",
         [&](mvl_handle_t h) {
             // The points output and the alias are both null, and the output must be the one
             // reported.
             return mvl_ts_double_get_ranges(h, nullptr, "d", nullptr, 0, nullptr, &count);
         },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_double_get_ranges: Got NULL points output parameter"},
        {"points count",
         [&](mvl_handle_t h) {
             // The address of `count` merely serves as a non-null start value. It is never read
             // through as a point.
             points = reinterpret_cast<mvl_ts_double_point*>(&count);
             return mvl_ts_double_get_ranges(h, "tbl", "d", nullptr, 0, &points, nullptr);
         },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_double_get_ranges: Got NULL points count output parameter"},
        {"ranges null with a count",
         [&](mvl_handle_t h) { return mvl_ts_double_get_ranges(h, "tbl", "d", nullptr, 2, &points, &count); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_double_get_ranges: Got NULL ranges with size > 0"},
        {"reserved alias",
         [&](mvl_handle_t h) { return mvl_ts_double_get_ranges(h, "..x", "d", nullptr, 0, &points, &count); },
         MVL_E_RESERVED_ALIAS, "at mvl_ts_double_get_ranges: Got alias with reserved alias name"},
        {"alias too long",
         [&](mvl_handle_t h) {
             // The alias is too long here as well, but the null output is reported first. The next
             // row passes the same alias with valid outputs and so reaches the length check.
             return mvl_ts_int64_get_ranges(h, long_alias.c_str(), "d", nullptr, 0, nullptr, nullptr);
         },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_int64_get_ranges: Got NULL points output parameter"},
        {"alias too long, outputs given",
         [&](mvl_handle_t h) {
             return mvl_ts_double_get_ranges(h, long_alias.c_str(), "d", nullptr, 0, &points, &count);
         },
         MVL_E_ALIAS_TOO_LONG, "at mvl_ts_double_get_ranges: Got too big alias (max 1024 characters)"},
        {"empty column",
         [&](mvl_handle_t h) { return mvl_ts_double_get_ranges(h, "tbl", "", nullptr, 0, &points, &count); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_double_get_ranges: Got empty column"},
        {"third range",
         [&](mvl_handle_t h) {
             // Ranges 1 and 2 are valid, so the check has to walk the array and name the first
             // range that fails, with its begin and end printed to the nanosecond.
             return mvl_ts_double_get_ranges(h, "tbl", "d", third.data(), third.size(), &points, &count);
         },
         MVL_E_INVALID_ARGUMENT,
         "at mvl_ts_double_get_ranges: The 3rd range is invalid (1970-01-01T00:00:05.000000001, "
         "1970-01-01T00:00:05.000000000)"},
        {"twelfth range",
         [&](mvl_handle_t h) {
             // The point passed is valid, which leaves the twelfth range as the only fault in the
             // call.
             return mvl_ts_double_insert_truncate(h, "tbl", "d", twelfth.data(), twelfth.size(), one, 1);
         },
         MVL_E_INVALID_ARGUMENT,
         "at mvl_ts_double_insert_truncate: The 12th range is invalid (1970-01-01T00:00:05.000000001, "
         "1970-01-01T00:00:05.000000000)"},
        {"twenty-second range",
         [&](mvl_handle_t h) {
             return mvl_ts_double_get_ranges(h, "tbl", "d", twenty_second.data(), twenty_second.size(),
                                             &points, &count);
         },
         MVL_E_INVALID_ARGUMENT,
         "at mvl_ts_double_get_ranges: The 22th range is invalid (1970-01-01T00:00:05.000000001, "
         "1970-01-01T00:00:05.000000000)"},
        {"no ranges to truncate",
         [&](mvl_handle_t h) { return mvl_ts_double_insert_truncate(h, "tbl", "d", nullptr, 0, one, 1); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_double_insert_truncate: Got zero ranges"},
        {"points null with a count",
         [&](mvl_handle_t h) { return mvl_ts_double_insert_truncate(h, "tbl", "d", equal, 1, nullptr, 3); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_double_insert_truncate: Got NULL points with size > 0"},
        {"equal ends refused by an insert",
         [&](mvl_handle_t h) { return mvl_ts_double_insert_truncate(h, "tbl", "d", equal, 1, one, 1); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_double_insert_truncate: The argument is invalid."},
        {"erased count",
         [&](mvl_handle_t h) { return mvl_ts_erase_ranges(h, nullptr, "d", nullptr, 0, nullptr); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_erase_ranges: Got NULL erased count output parameter"},
        {"string insert points",
         [&](mvl_handle_t h) { return mvl_ts_string_insert(h, "tbl", "s", nullptr, 1); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_string_insert: Got NULL points with size > 0"},
        {"unknown column",
         [&](mvl_handle_t h) {
             // The table exists and the equal-ended range is valid for a read, so the only thing
             // left to fail is the column lookup.
             return mvl_ts_double_get_ranges(h, "tbl", "nope", equal, 1, &points, &count);
         },
         MVL_E_COLUMN_NOT_FOUND, "at mvl_ts_double_get_ranges: The timeseries does not contain this column."},
    };
    // The rows run in order on one handle. EXPECT is used rather than ASSERT, so one wrong row
    // does not hide the ones after it.
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call must come before the text is read, since the error text belongs to the last
        // failure on this handle and the next row replaces it.
        EXPECT_EQ(c.call(r.h()), c.status);
        EXPECT_EQ(r.last_error(), c.text);
    }
    // The points pointer passed its check and was cleared before the count failed.
    mvl_ts_double_point* set = reinterpret_cast<mvl_ts_double_point*>(&count);
    // The pointer goes in non-null, so the null found afterwards must have been written by the
    // failing call.
    EXPECT_EQ(mvl_ts_double_get_ranges(r.h(), "tbl", "d", nullptr, 0, &set, nullptr), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(set, nullptr);
    // The erased count is cleared before the alias fails.
    erased = 7;
    // The count goes in as 7, so the zero below proves that the call wrote it although it failed
    // on the null alias.
    EXPECT_EQ(mvl_ts_erase_ranges(r.h(), nullptr, "d", nullptr, 0, &erased), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(erased, 0u);
    // A failed call must not leave an allocation behind that the caller has no pointer to release.
    EXPECT_EQ(r.tracked(), 0u);
}

// A null handle has nowhere to keep an error text, so the calls return only the status. The text
// already held by another, living handle must stay as it was.
TEST(RangeCallChecks, ANullHandleRecordsNothing) {
    ring r;
    mvl_ts_double_point* points = nullptr;
    std::size_t count = 0;
    // The empty column makes this call fail on the valid handle, which puts a known text there to
    // compare with at the end.
    EXPECT_EQ(mvl_ts_double_get_ranges(r.h(), "x", "", nullptr, 0, &points, &count), MVL_E_INVALID_ARGUMENT);
    const std::string before = r.last_error();
    EXPECT_EQ(mvl_ts_double_get_ranges(nullptr, "x", "d", nullptr, 0, &points, &count), MVL_E_INVALID_HANDLE);
    // These calls carry further faults, such as a null output or a reserved alias.
    // MVL_E_INVALID_HANDLE must still win, so the handle is checked before the other arguments.
    EXPECT_EQ(mvl_ts_erase_ranges(nullptr, "x", "d", nullptr, 0, nullptr), MVL_E_INVALID_HANDLE);
    EXPECT_EQ(mvl_ts_shard_size(nullptr, "x", nullptr), MVL_E_INVALID_HANDLE);
    EXPECT_EQ(mvl_get_tags(nullptr, "..x", nullptr, nullptr), MVL_E_INVALID_HANDLE);
    EXPECT_EQ(r.last_error(), before);
}

// The range [0 s, 100 s) covers the points written in the tests below, the latest being at 9.3 s.
// An insert that truncates it therefore replaces the whole content of its column, and a read over
// it returns everything stored there.
const mvl_ts_range all_time[] = {range_of(0, 0, 100, 0)};

// Builds points in the order of the list and hands `fill` the zero-based index to derive a value
// from. Times must not be negative: 7250 becomes 7 s and 250'000'000 ns, but -1 would give a
// negative nanosecond part. Callers name Point explicitly, as it cannot be deduced from a lambda.
template <class Point>
std::vector<Point> points_at(std::initializer_list<std::int64_t> milliseconds,
                             std::function<void(Point&, int)> fill) {
    std::vector<Point> out;
    int k = 0;
    for (std::int64_t ms : milliseconds) {
        // Zeroed first, so fields that `fill` leaves alone have a defined value.
        Point p{};
        p.timestamp = {ms / 1000, (ms % 1000) * 1'000'000};
        fill(p, k++);
        out.push_back(p);
    }
    return out;
}

// Turns timestamps back into milliseconds, dropping anything finer. The order of the array is
// kept, so comparing the result with a list checks the order of the points as well as their times.
// With n of 0 the pointer is not touched.
std::vector<std::int64_t> times_ms(const auto* points, std::size_t n) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(points[i].timestamp.tv_sec * 1000 + points[i].timestamp.tv_nsec / 1'000'000);
    return out;
}

// The parameter is the size passed to the ring, so each test runs against both a single node and
// several.
class RangeCallsOnRings : public ::testing::TestWithParam<std::size_t> {};

// The columns belong to one table and are all written before the first is read. An insert that
// truncated a column other than its own would therefore show up in the reads.
TEST_P(RangeCallsOnRings, EveryColumnTypeReadsBackWhatATruncatingInsertWrote) {
    ring r(GetParam());
    r.add_all_types_table("tbl");
    // The values are the index plus a quarter, which a double holds exactly, so the fourth point
    // can be compared with 3.25 without a tolerance.
    const auto doubles =
        points_at<mvl_ts_double_point>({500, 1500, 2500, 7250}, [](auto& p, int k) { p.value = k + 0.25; });
    ASSERT_EQ(mvl_ts_double_insert_truncate(r.h(), "tbl", "d", all_time, 1, doubles.data(), doubles.size()),
              MVL_SUCCESS)
        << r.last_error();
    const auto ints = points_at<mvl_ts_int64_point>({100, 3100}, [](auto& p, int k) { p.value = -5 + k; });
    ASSERT_EQ(mvl_ts_int64_insert_truncate(r.h(), "tbl", "i", all_time, 1, ints.data(), ints.size()),
              MVL_SUCCESS);
    const auto stamps = points_at<mvl_ts_timestamp_point>({200, 4200}, [](auto& p, int k) {
        p.value = {1000 + k, 7};
    });
    ASSERT_EQ(mvl_ts_timestamp_insert_truncate(r.h(), "tbl", "t", all_time, 1, stamps.data(), stamps.size()),
              MVL_SUCCESS);
    // The array is static so that the lambdas below can use it without capturing it. The points
    // store only pointers into it. The empty text in the middle tests content of length zero
    // between two filled ones.
    static const char* const texts[] = {"alpha", "", "gamma"};
    const auto blobs = points_at<mvl_ts_blob_point>({300, 1300, 9300}, [](auto& p, int k) {
        p.content = texts[k];
        p.content_length = std::strlen(texts[k]);
    });
    ASSERT_EQ(mvl_ts_blob_insert_truncate(r.h(), "tbl", "b", all_time, 1, blobs.data(), blobs.size()),
              MVL_SUCCESS);
    // The same points go to column "s" and to the symbol column "y", so one set of expectations
    // serves both reads.
    const auto strings = points_at<mvl_ts_string_point>({400, 5400, 5401}, [](auto& p, int k) {
        p.content = texts[k];
        p.content_length = std::strlen(texts[k]);
    });
    ASSERT_EQ(mvl_ts_string_insert_truncate(r.h(), "tbl", "s", all_time, 1, strings.data(), strings.size()),
              MVL_SUCCESS);
    ASSERT_EQ(mvl_ts_string_insert_truncate(r.h(), "tbl", "y", all_time, 1, strings.data(), strings.size()),
              MVL_SUCCESS)
        << r.last_error();

    mvl_ts_double_point* d = nullptr;
    std::size_t n = 0;
    ASSERT_EQ(mvl_ts_double_get_ranges(r.h(), "tbl", "d", all_time, 1, &d, &n), MVL_SUCCESS)
        << r.last_error();
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(times_ms(d, n), (std::vector<std::int64_t>{500, 1500, 2500, 7250}));
    EXPECT_EQ(d[3].value, 3.25);
    mvl_ts_int64_point* i = nullptr;
    ASSERT_EQ(mvl_ts_int64_get_ranges(r.h(), "tbl", "i", all_time, 1, &i, &n), MVL_SUCCESS);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(i[0].value, -5);
    EXPECT_EQ(i[1].value, -4);
    mvl_ts_timestamp_point* t = nullptr;
    ASSERT_EQ(mvl_ts_timestamp_get_ranges(r.h(), "tbl", "t", all_time, 1, &t, &n), MVL_SUCCESS);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(t[1].value.tv_sec, 1001);
    EXPECT_EQ(t[1].value.tv_nsec, 7);
    mvl_ts_blob_point* b = nullptr;
    ASSERT_EQ(mvl_ts_blob_get_ranges(r.h(), "tbl", "b", all_time, 1, &b, &n), MVL_SUCCESS);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(std::string(static_cast<const char*>(b[2].content), b[2].content_length), "gamma");
    // The empty blob was written with a non-null pointer to an empty text but reads back as null
    // with length zero. Code that reads blobs must look at the length before using the pointer.
    EXPECT_EQ(b[1].content, nullptr);
    EXPECT_EQ(b[1].content_length, 0u);
    // The symbol column must hand back the texts themselves, just like the string column.
    for (const char* column : {"s", "y"}) {
        SCOPED_TRACE(column);
        mvl_ts_string_point* s = nullptr;
        ASSERT_EQ(mvl_ts_string_get_ranges(r.h(), "tbl", column, all_time, 1, &s, &n), MVL_SUCCESS)
            << r.last_error();
        ASSERT_EQ(n, 3u);
        EXPECT_EQ(std::string(s[0].content, s[0].content_length), "alpha");
        // Only the length is checked for the empty string. Its pointer is left open, unlike that
        // of the empty blob above.
        EXPECT_EQ(s[1].content_length, 0u);
        EXPECT_EQ(std::string(s[2].content, s[2].content_length), "gamma");
        EXPECT_EQ(times_ms(s, n), (std::vector<std::int64_t>{400, 5400, 5401}));
        // Each pass receives an array of its own, so it is released before `s` goes out of scope.
        mvl_release(r.h(), s);
    }
    // One release per array frees its points and their contents.
    for (const void* p : {static_cast<const void*>(d), static_cast<const void*>(i),
                          static_cast<const void*>(t), static_cast<const void*>(b)})
        mvl_release(r.h(), p);
    // With the string arrays released in the loop and the other four just now, the handle must
    // have nothing left to free.
    EXPECT_EQ(r.tracked(), 0u);
}

TEST_P(RangeCallsOnRings, TruncationReplacesOnlyInsideItsRangesAndEvenWithoutPoints) {
    ring r(GetParam());
    r.add_all_types_table("tbl");
    const auto first =
        points_at<mvl_ts_double_point>({500, 2500, 3500, 6500}, [](auto& p, int) { p.value = 1; });
    // Leaves points at 0.5, 2.5, 3.5 and 6.5 s for the narrower insert that follows.
    ASSERT_EQ(mvl_ts_double_insert_truncate(r.h(), "tbl", "d", all_time, 1, first.data(), first.size()),
              MVL_SUCCESS);
    const auto second = points_at<mvl_ts_double_point>({2750}, [](auto& p, int) { p.value = 2; });
    const mvl_ts_range middle[] = {range_of(2, 0, 4, 0)};
    // The range [2 s, 4 s) removes the points at 2.5 and 3.5 s and puts the one at 2.75 s in their
    // place. Those at 0.5 and 6.5 s lie outside it and must survive.
    ASSERT_EQ(mvl_ts_double_insert_truncate(r.h(), "tbl", "d", middle, 1, second.data(), second.size()),
              MVL_SUCCESS);
    mvl_ts_double_point* d = nullptr;
    std::size_t n = 0;
    ASSERT_EQ(mvl_ts_double_get_ranges(r.h(), "tbl", "d", all_time, 1, &d, &n), MVL_SUCCESS);
    EXPECT_EQ(times_ms(d, n), (std::vector<std::int64_t>{500, 2750, 6500}));
    mvl_release(r.h(), d);

    // No points: the ranges are still emptied, symbol columns included.
    static const char* const names[] = {"x", "y"};
    const auto symbols = points_at<mvl_ts_string_point>({1500, 8500}, [](auto& p, int k) {
        p.content = names[k];
        p.content_length = 1;
    });
    ASSERT_EQ(mvl_ts_string_insert_truncate(r.h(), "tbl", "y", all_time, 1, symbols.data(), symbols.size()),
              MVL_SUCCESS);
    const mvl_ts_range early[] = {range_of(0, 0, 5, 0)};
    // Null points are accepted when the count is zero; the check table above shows them refused
    // with a count of 3. The range [0 s, 5 s) takes the symbol at 1.5 s and leaves the one at 8.5
    // s.
    ASSERT_EQ(mvl_ts_string_insert_truncate(r.h(), "tbl", "y", early, 1, nullptr, 0), MVL_SUCCESS);
    // Removes the doubles at 0.5 and 2.75 s, so only the one at 6.5 s remains.
    ASSERT_EQ(mvl_ts_double_insert_truncate(r.h(), "tbl", "d", early, 1, nullptr, 0), MVL_SUCCESS);
    mvl_ts_string_point* s = nullptr;
    ASSERT_EQ(mvl_ts_string_get_ranges(r.h(), "tbl", "y", all_time, 1, &s, &n), MVL_SUCCESS);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(std::string(s[0].content, s[0].content_length), "y");
    mvl_release(r.h(), s);
    ASSERT_EQ(mvl_ts_double_get_ranges(r.h(), "tbl", "d", all_time, 1, &d, &n), MVL_SUCCESS);
    EXPECT_EQ(times_ms(d, n), (std::vector<std::int64_t>{6500}));
    mvl_release(r.h(), d);
    EXPECT_EQ(r.tracked(), 0u);
}

// The caller gets one total however many nodes hold the points, so the expected counts are the
// same for both ring sizes.
TEST_P(RangeCallsOnRings, ErasureSumsTheNodesCounts) {
    ring r(GetParam());
    r.add_all_types_table("tbl");
    const auto rows = points_at<mvl_ts_int64_point>({100, 1100, 2100, 3100, 4100, 9100},
                                                    [](auto& p, int k) { p.value = k; });
    ASSERT_EQ(mvl_ts_int64_insert_truncate(r.h(), "tbl", "i", all_time, 1, rows.data(), rows.size()),
              MVL_SUCCESS);
    // A start value other than zero shows that the call writes the count even when it has nothing
    // to erase. Having no ranges is a success here, whereas a truncating insert refuses it.
    std::uint64_t erased = 99;
    EXPECT_EQ(mvl_ts_erase_ranges(r.h(), "tbl", "i", nullptr, 0, &erased), MVL_SUCCESS);
    EXPECT_EQ(erased, 0u);
    // The range [1 s, 3 s) holds the points at 1.1 and 2.1 s, and [9 s, 10 s) holds the one at 9.1
    // s, which makes three.
    const mvl_ts_range two[] = {range_of(1, 0, 3, 0), range_of(9, 0, 10, 0)};
    EXPECT_EQ(mvl_ts_erase_ranges(r.h(), "tbl", "i", two, 2, &erased), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(erased, 3u);
    // Repeating the erasure gives zero, so the count is of points actually removed and not of
    // ranges handled.
    EXPECT_EQ(mvl_ts_erase_ranges(r.h(), "tbl", "i", two, 2, &erased), MVL_SUCCESS);
    EXPECT_EQ(erased, 0u);
    mvl_ts_int64_point* p = nullptr;
    std::size_t n = 0;
    ASSERT_EQ(mvl_ts_int64_get_ranges(r.h(), "tbl", "i", all_time, 1, &p, &n), MVL_SUCCESS);
    EXPECT_EQ(times_ms(p, n), (std::vector<std::int64_t>{100, 3100, 4100}));
    mvl_release(r.h(), p);
}

INSTANTIATE_TEST_SUITE_P(OneAndThreeNodes, RangeCallsOnRings, ::testing::Values(1, 3));

TEST(RangeCallTypes, BlobAndStringStandForEachOtherOtherMismatchesAreRefused) {
    ring r;
    r.add_all_types_table("tbl");
    r.add_table("nosym", mvl::c_calls_testing::table_of(1000, {{"y", 5, ""}}));
    // These three points lie at 1 s, inside the range the inserts truncate, so a refusal can only
    // come from the type of the column.
    const mvl_ts_blob_point blob[] = {{{1, 0}, "ab", 2}};
    const mvl_ts_int64_point integer[] = {{{1, 0}, 5}};
    const mvl_ts_string_point text[] = {{{1, 0}, "cd", 2}};
    // Unlike the rows of the check table, these compare the status alone. The error text is
    // printed only to help when a row fails.
    struct type_case {
        const char* name;
        std::function<mvl_error_t()> call;
        mvl_error_t status;
    };
    // The rows share one table and run in order. The single append to column "z" is what the read
    // after the loop expects to find, so a further row writing there would change its count.
    const std::vector<type_case> cases = {
        {"blob into string",
         [&] { return mvl_ts_blob_insert_truncate(r.h(), "tbl", "s", all_time, 1, blob, 1); }, MVL_SUCCESS},
        {"string into blob",
         [&] { return mvl_ts_string_insert_truncate(r.h(), "tbl", "b", all_time, 1, text, 1); }, MVL_SUCCESS},
        {"int64 into double",
         [&] { return mvl_ts_int64_insert_truncate(r.h(), "tbl", "d", all_time, 1, integer, 1); },
         MVL_E_INCOMPATIBLE_TYPE},
        {"blob into symbol",
         [&] { return mvl_ts_blob_insert_truncate(r.h(), "tbl", "y", all_time, 1, blob, 1); },
         MVL_E_INCOMPATIBLE_TYPE},
        {"string append on int64", [&] { return mvl_ts_string_insert(r.h(), "tbl", "i", text, 1); },
         MVL_E_INCOMPATIBLE_TYPE},
        {"no points appended to a string column",
         [&] { return mvl_ts_string_insert(r.h(), "tbl", "s", nullptr, 0); }, MVL_SUCCESS},
        {"no points appended to a symbol column",
         [&] { return mvl_ts_string_insert(r.h(), "tbl", "y", nullptr, 0); }, MVL_SUCCESS},
        {"append to a symbol column", [&] { return mvl_ts_string_insert(r.h(), "tbl", "z", text, 1); },
         MVL_SUCCESS},
        {"unknown table", [&] { return mvl_ts_string_insert(r.h(), "none", "s", text, 1); },
         MVL_E_ALIAS_NOT_FOUND},
    };
    for (const type_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.status) << r.last_error();
    }
    // Exactly one "cd" must be stored: the append to the symbol column took effect once, and the
    // other rows did not touch that column.
    mvl_ts_string_point* s = nullptr;
    std::size_t n = 0;
    ASSERT_EQ(mvl_ts_string_get_ranges(r.h(), "tbl", "z", all_time, 1, &s, &n), MVL_SUCCESS);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(std::string(s[0].content, s[0].content_length), "cd");
    mvl_release(r.h(), s);
    // Equal ends are a valid, empty range for a read.
    const mvl_ts_range equal[] = {range_of(1, 0, 1, 0)};
    // Column "s" holds the blob written at 1 s, so the empty result comes from the range [1 s, 1
    // s) and not from missing data. `s` still holds the released pointer and `n` is still 1, so
    // the call itself must reset both. A null result needs no release.
    ASSERT_EQ(mvl_ts_string_get_ranges(r.h(), "tbl", "s", equal, 1, &s, &n), MVL_SUCCESS);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(s, nullptr);
}

}  // namespace range_calls_cluster_test
