/*
 * Checks what each storage receives from append_value, the columns made from a single value, runs
 * of values under one time, and the moving back of range begins. Most tests read the stored rows
 * directly through rows<>(), so they see the exact marker or buffer and not only the cell a reader
 * would get.
 */
#include "query/execution/column_appends.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/api/api_exception.h"
#include "runtime/time/calendar_testing.h"

namespace mvl::query {
namespace {

constexpr mvl::timespec row_time{5, 0};

// A null buffer and an empty one both give an empty string, so a test that must tell them apart
// has to check the pointer itself.
std::string text_of(const mvl::shared_buffer& b) {
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : std::string();
}

TEST(ColumnAppends, NullValuesAppendEachStoragesNullMarker) {
    // The second argument is the result type, and it alone gives these four columns their
    // different storages.
    timestamped_column reals(2, 0), ints(2, 2), blobs(2, 1), times(2, 3);
    for (auto* c : {&reals, &ints, &blobs, &times}) append_value(*c, row_time, typed_value::null());
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(reals.rows<double_rows>().values.at(0)));
    EXPECT_EQ(ints.rows<int64_rows>().values.at(0), int64_null);
    // The buffer has to exist and be empty. ASSERT stops the test before the next line would
    // dereference a null pointer.
    ASSERT_TRUE(blobs.rows<buffer_rows>().values.at(0));
    EXPECT_EQ(blobs.rows<buffer_rows>().values.at(0)->size(), 0u);
    EXPECT_TRUE(times.rows<timestamp_rows>().values.at(0).is_null());
    // Four different markers in storage have to read back as the same null cell.
    for (const auto* c : {&reals, &ints, &blobs, &times}) EXPECT_EQ(c->cell_at(0).type, MVL_QUERY_CELL_NULL);
}

TEST(ColumnAppends, ConstantColumnsTakeTheStorageOfTheirValue) {
    const std::string text = "abc";
    struct constant {
        typed_value value;
        std::int32_t type;
        storage_kind kind;
    };
    const constant constants[] = {
        {typed_value::of_int64(9), 2, storage_kind::int64},
        {typed_value::of_double(1.5), 0, storage_kind::real},
        {typed_value::of_time({7, 8}), 3, storage_kind::timestamps},
        {typed_value::of_bytes(1, text), 1, storage_kind::buffers},
        // Schema string and symbol values are received as strings, in byte storage.
        {typed_value::of_bytes(4, text), 5, storage_kind::buffers},
        {typed_value::of_bytes(5, text), 5, storage_kind::buffers},
    };
    for (const auto& k : constants) {
        SCOPED_TRACE(k.value.type);
        const timestamped_column c = make_constant_column(1, row_time, k.value);
        EXPECT_EQ(c.type(), k.type);
        EXPECT_EQ(c.kind(), k.kind);
        EXPECT_EQ(c.kind_word(), 1);
        EXPECT_EQ(c.aggregation(), aggregation_type::none);
        ASSERT_EQ(c.size(), 1u);
        if (k.kind == storage_kind::buffers) {
            const auto& b = c.rows<buffer_rows>().values.at(0);
            EXPECT_EQ(text_of(b), text);
            // The value holds only a view of the text, so the column needs bytes of its own; equal
            // addresses would mean it depends on the lifetime of the caller's string.
            EXPECT_NE(static_cast<const void*>(b->data()), static_cast<const void*>(text.data()));
        }
    }
}

TEST(ColumnAppends, BytesNeverBecomeNumbersOrTimes) {
    const std::string text = "abc";
    timestamped_column ints(2, 2), times(2, 3);
    // One row is present beforehand, so a refusal that cleared or changed the column would show as
    // well as one that added a row.
    ints.append(row_time, std::int64_t{1});
    for (std::int32_t type : {1, 4, 5}) {
        SCOPED_TRACE(type);
        for (auto* c : {&ints, &times}) {
            try {
                append_value(*c, row_time, typed_value::of_bytes(type, text));
                ADD_FAILURE() << "bytes appended to storage kind " << static_cast<int>(c->kind());
            } catch (const mvl::api_exception& e) {
                EXPECT_EQ(e.status(), column_type_mismatch);
            }
        }
    }
    // After three refusals on each column the int64 rows are still just the first one, and the
    // time column is still empty.
    EXPECT_EQ(ints.rows<int64_rows>().values, std::vector<std::int64_t>{1});
    EXPECT_EQ(times.size(), 0u);
}

TEST(ColumnAppends, ARunOfValuesSharesOneTime) {
    timestamped_column c;
    const std::vector<std::string> names = {"x", "yz"};
    append_values_at(c, row_time, names);
    ASSERT_EQ(c.kind(), storage_kind::buffers);
    EXPECT_EQ(c.rows<buffer_rows>().times, (std::vector<mvl::timespec>{row_time, row_time}));
    EXPECT_EQ(text_of(c.rows<buffer_rows>().values.at(1)), "yz");
    const std::vector<std::int64_t> codes = {3, 4, 5};
    // The column holds two strings at this point. Int64 values switch its storage, and the rows
    // must then equal the codes exactly, which proves that the strings are gone.
    append_values_at(c, {6, 0}, codes);
    EXPECT_EQ(c.rows<int64_rows>().values, codes);
    EXPECT_EQ(c.rows<int64_rows>().times.back(), (mvl::timespec{6, 0}));
}

TEST(ColumnAppends, IntervalBeginsMoveBackByTheCalendar) {
    using mvl::time::testing::at;
    struct widening {
        const char* name;
        mvl::timespec begin;
        mvl::time::duration by;
        mvl::timespec expected;
    };
    // The day of the month is kept and may overflow: February 2021 has 28 days, so its day 31 is
    // March 3, and 2023 has no February 29, so that becomes March 1. A day and a second from March
    // 1 go to February 28 first, then one second before its midnight.
    const widening cases[] = {
        {"February 31 overflows into March", at(2021, 3, 31), {0, 1, 0, 0, 0}, at(2021, 3, 3)},
        {"a day and a second",
         at(2021, 3, 1),
         {0, 0, 1, 1, 0},
         mvl::timespec{at(2021, 2, 27, 23, 59).seconds + 59, 0}},
        {"months borrow a year", at(2021, 2, 15), {0, 14, 0, 0, 0}, at(2019, 12, 15)},
        {"years", at(2024, 2, 29), {1, 0, 0, 0, 0}, at(2023, 3, 1)},
        {"nanoseconds borrow a second", mvl::timespec{10, 0}, {0, 0, 0, 0, 1}, mvl::timespec{9, 999'999'999}},
        {"nothing", at(2021, 3, 31), {}, at(2021, 3, 31)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Two ranges share a begin but not an end, which shows that every element is moved and
        // that each end stays its own.
        std::vector<mvl::time::interval> ranges = {{k.begin, at(2030, 1, 1)}, {k.begin, at(2031, 1, 1)}};
        extend_intervals_back(ranges, k.by);
        EXPECT_EQ(ranges[0].begin, k.expected);
        EXPECT_EQ(ranges[1].begin, k.expected);
        EXPECT_EQ(ranges[0].end, at(2030, 1, 1));
        EXPECT_EQ(ranges[1].end, at(2031, 1, 1));
    }
}

}  // namespace
}  // namespace mvl::query
