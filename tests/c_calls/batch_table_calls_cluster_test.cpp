// The batch-table calls and the plain column list: argument refusals, pins in place, and pushes
// read back from stand-in nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/api/handle_testing.h"
#include "tests/c_calls/c_calls_testing.h"

namespace mvl::c_calls_testing::batch_table_calls_cluster_test {
namespace {

// Shards of the test table last one second, so an offset inside a shard stays below this number.
constexpr std::int64_t second_ns = 1'000'000'000;

// Every column type once, shards of one second: d, b, i, t, s, y (symbol), z (symbol).
struct batch_ring : ring {
    batch_ring() : ring(3) { add_all_types_table("all"); }

    // Binds the named columns of the table in the order given; a column's position in this list is
    // the index the pin calls take.
    mvl_ts_batch_handle_t init(std::vector<const char*> columns) {
        std::vector<mvl_ts_batch_column_t> specs;
        for (const char* c : columns) specs.push_back({"all", c, 1});
        mvl_ts_batch_handle_t t = nullptr;
        // An ASSERT cannot be used in a function that returns a value, so a failure is only noted
        // here and the callers check the handle for null before using it.
        EXPECT_EQ(mvl_ts_batch_table_init(h(), specs.data(), specs.size(), &t), MVL_SUCCESS) << last_error();
        return t;
    }
};

// Reads the stored points back through the ordinary range call, so a push is judged by what the
// nodes hold and not by the batch table's own arrays.
std::vector<mvl_ts_double_point> doubles_of(ring& r, const char* column, std::int64_t begin_s,
                                            std::int64_t end_s) {
    const mvl_ts_range range = range_of(begin_s, 0, end_s, 0);
    mvl_ts_double_point* points = nullptr;
    std::size_t n = 0;
    EXPECT_EQ(mvl_ts_double_get_ranges(r.h(), "all", column, &range, 1, &points, &n), MVL_SUCCESS)
        << r.last_error();
    // Copies the points before the library's array is released, so the result stays valid and the
    // helper leaves nothing tracked on the handle.
    std::vector<mvl_ts_double_point> out(points, points + n);
    mvl_release(r.h(), points);
    return out;
}

TEST(BatchTableCalls, RefusesArgumentsBeforeAndInsideTheWrapper) {
    // Opened but not connected, so the refusals below cannot depend on an answer from a node.
    api::testing::opened_handle unconnected;
    const mvl_ts_batch_column_t one = {"all", "d", 1};
    int stale = 0;  // what an output holds before a call clears it
    mvl_ts_batch_handle_t table = reinterpret_cast<mvl_ts_batch_handle_t>(&stale);

    EXPECT_EQ(mvl_ts_batch_table_init(nullptr, &one, 1, &table), MVL_E_INVALID_HANDLE);
    // Memory that is no handle, used first in place of a handle and later in place of a batch
    // table.
    const std::uint32_t foreign[4] = {0xDEADBEEFu, 0, 0, 0};
    EXPECT_EQ(mvl_ts_batch_table_init(reinterpret_cast<mvl_handle_t>(const_cast<std::uint32_t*>(foreign)),
                                      &one, 1, &table),
              MVL_E_INVALID_HANDLE);
    // A call refused for its handle has nowhere to put a message, and the open handle that took no
    // part in it stays without one.
    EXPECT_EQ(unconnected.object().last_message(), "");

    struct init_case {
        const char* what;
        const mvl_ts_batch_column_t* columns;
        std::size_t count;
        bool null_output;
        std::string message;
    };
    // A count of zero and a null array share one message, whichever of the two is wrong.
    const std::vector<init_case> cases = {
        {"null output", &one, 1, true, "at mvl_ts_batch_table_init: Got NULL table output parameter"},
        {"count 0", &one, 0, false, "at mvl_ts_batch_table_init: Got zero columns info"},
        {"null columns", nullptr, 1, false, "at mvl_ts_batch_table_init: Got zero columns info"},
    };
    for (const init_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set to a non-null value again for each case, so that finding null afterwards shows the
        // refused call itself cleared the output.
        table = reinterpret_cast<mvl_ts_batch_handle_t>(&stale);
        EXPECT_EQ(
            mvl_ts_batch_table_init(unconnected.h, c.columns, c.count, c.null_output ? nullptr : &table),
            MVL_E_INVALID_ARGUMENT);
        EXPECT_EQ(unconnected.object().last_message(), c.message);
        // With a null output the call was not given the address of table, so there is nothing to
        // look at.
        if (!c.null_output) {
            EXPECT_EQ(table, nullptr);
        }
    }

    // A table that is no batch table, then none at all.
    const mvl_timespec_t at = {1, 0};
    std::int64_t* offsets = nullptr;
    double* values = nullptr;
    EXPECT_EQ(mvl_ts_batch_pin_double_column(nullptr, 0, 1, &at, &offsets, &values), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl_ts_batch_pin_double_column(
                  reinterpret_cast<mvl_ts_batch_handle_t>(const_cast<std::uint32_t*>(foreign)), 0, 1, &at,
                  &offsets, &values),
              MVL_E_INVALID_ARGUMENT);
    // A push has only the table to find its handle by, so a null table is reported as a bad
    // argument and not as a bad handle.
    EXPECT_EQ(mvl_ts_batch_push(nullptr), MVL_E_INVALID_ARGUMENT);

    // Something shaped as a batch table (the magic, then a handle) that the library never handed
    // out is no batch table, whatever its words hold.
    struct fake_table {
        std::uint32_t magic = 0x0B141337u;
        const void* owner = nullptr;
    } fake;
    EXPECT_EQ(mvl_ts_batch_push(reinterpret_cast<mvl_ts_batch_handle_t>(&fake)), MVL_E_INVALID_ARGUMENT);
    // The second word now names a live handle, and the answer stays the same as with a null one.
    fake.owner = unconnected.h;
    EXPECT_EQ(mvl_ts_batch_pin_double_column(reinterpret_cast<mvl_ts_batch_handle_t>(&fake), 0, 1, &at,
                                             &offsets, &values),
              MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl_ts_batch_push(reinterpret_cast<mvl_ts_batch_handle_t>(&fake)), MVL_E_INVALID_ARGUMENT);

    mvl_ts_column_t* columns = nullptr;
    std::size_t count = 0;
    const std::string too_long(1025, 'a');
    // The alias is checked before the handle's connection matters: too long, reserved and empty
    // each get their own answer on a handle that was never connected.
    EXPECT_EQ(mvl_ts_list_columns(unconnected.h, too_long.c_str(), &columns, &count), MVL_E_ALIAS_TOO_LONG);
    EXPECT_EQ(mvl_ts_list_columns(unconnected.h, "..x", &columns, &count), MVL_E_RESERVED_ALIAS);
    EXPECT_EQ(mvl_ts_list_columns(unconnected.h, "", &columns, &count), MVL_E_INVALID_ARGUMENT);
    // The two missing outputs return the same status, so only the message tells the caller which
    // one it was.
    EXPECT_EQ(mvl_ts_list_columns(unconnected.h, "t", nullptr, &count), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(unconnected.object().last_message(),
              "at mvl_ts_list_columns: Got NULL columns info output parameter");
    EXPECT_EQ(mvl_ts_list_columns(unconnected.h, "t", &columns, nullptr), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(unconnected.object().last_message(),
              "at mvl_ts_list_columns: Got NULL column count output parameter");
}

// Every call on a batch table once its handle was closed (which frees the table), or once the
// table was released, answers as the header says without reading the table's memory; the
// tables of another handle go on working.
TEST(BatchTableCalls, TablesOfAClosedHandleOrReleasedAreRefusedUnread) {
    batch_ring r;
    const mvl_timespec_t at = {3, 0};
    using call = std::function<mvl_error_t(mvl_ts_batch_handle_t)>;
    // The indexes 0 to 4 follow the order of specs below (d, i, t, b, s), so each pin meets a
    // column of its own type. Changing one list means changing the other.
    const std::vector<std::pair<const char*, call>> calls = {
        {"double pin",
         [&](mvl_ts_batch_handle_t t) {
             std::int64_t* o = nullptr;
             double* v = nullptr;
             return mvl_ts_batch_pin_double_column(t, 0, 1, &at, &o, &v);
         }},
        {"int64 pin",
         [&](mvl_ts_batch_handle_t t) {
             std::int64_t* o = nullptr;
             std::int64_t* v = nullptr;
             return mvl_ts_batch_pin_int64_column(t, 1, 1, &at, &o, &v);
         }},
        {"timestamp pin",
         [&](mvl_ts_batch_handle_t t) {
             std::int64_t* o = nullptr;
             mvl_timespec_t* v = nullptr;
             return mvl_ts_batch_pin_timestamp_column(t, 2, 1, &at, &o, &v);
         }},
        {"blob pin",
         [&](mvl_ts_batch_handle_t t) {
             std::int64_t* o = nullptr;
             mvl_blob_t* v = nullptr;
             return mvl_ts_batch_pin_blob_column(t, 3, 1, &at, &o, &v);
         }},
        {"string pin",
         [&](mvl_ts_batch_handle_t t) {
             std::int64_t* o = nullptr;
             mvl_string_t* v = nullptr;
             return mvl_ts_batch_pin_string_column(t, 4, 1, &at, &o, &v);
         }},
        {"push", [](mvl_ts_batch_handle_t t) { return mvl_ts_batch_push(t); }},
    };
    struct ending {
        const char* what;
        bool close_handle;  // else release the table
        mvl_error_t status;
    };
    // The status tells the two endings apart: a table that went with its handle reports the
    // handle, while a table released on its own is just a bad argument.
    const ending endings[] = {{"handle closed", true, MVL_E_INVALID_HANDLE},
                              {"table released", false, MVL_E_INVALID_ARGUMENT}};
    const std::vector<mvl_ts_batch_column_t> specs = {
        {"all", "d", 1}, {"all", "i", 1}, {"all", "t", 1}, {"all", "b", 1}, {"all", "s", 1}};
    for (const ending& e : endings) {
        SCOPED_TRACE(e.what);
        // Each round opens a handle of its own, because one ending closes it and the ring's handle
        // is still needed afterwards.
        mvl_handle_t h = nullptr;
        ASSERT_EQ(mvl_open(&h, MVL_P_TCP), MVL_SUCCESS);
        ASSERT_EQ(mvl_connect(h, r.nodes->uri().c_str()), MVL_SUCCESS);
        mvl_ts_batch_handle_t t = nullptr;
        ASSERT_EQ(mvl_ts_batch_table_init(h, specs.data(), specs.size(), &t), MVL_SUCCESS);
        // Pinned rows left in it: the handle frees a table that still holds blocks.
        for (const auto& [name, c] : calls) {
            // The push is left out because it would empty the table, and rows have to be still
            // pinned when the handle is closed or the table released.
            if (std::string_view(name) != "push") {
                EXPECT_EQ(c(t), MVL_SUCCESS) << name;
            }
        }
        if (e.close_handle) {
            ASSERT_EQ(mvl_close(h), MVL_SUCCESS);
        } else {
            mvl_release(h, t);
        }
        // The same calls that worked a moment ago, with the push added, now run on the dead table
        // pointer, and each must give the status of this ending.
        for (const auto& [name, c] : calls) EXPECT_EQ(c(t), e.status) << name;
        if (!e.close_handle) {
            EXPECT_EQ(api::handle::from_c(h)->last_message(), "");  // recorded nowhere
            // Only the released table's handle is still open here; the other ending has already
            // closed its own.
            mvl_close(h);
        }
    }

    // Two handles with a table each: closing one leaves the other's table whole.
    mvl_handle_t closed = nullptr;
    ASSERT_EQ(mvl_open(&closed, MVL_P_TCP), MVL_SUCCESS);
    ASSERT_EQ(mvl_connect(closed, r.nodes->uri().c_str()), MVL_SUCCESS);
    mvl_ts_batch_handle_t gone = nullptr;
    // The count of 1 takes just the first entry of specs, the column d.
    ASSERT_EQ(mvl_ts_batch_table_init(closed, specs.data(), 1, &gone), MVL_SUCCESS);
    // This table belongs to the ring's own handle, so closing the other handle must not reach it.
    mvl_ts_batch_handle_t kept = r.init({"d"});
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(mvl_close(closed), MVL_SUCCESS);
    EXPECT_EQ(mvl_ts_batch_push(gone), MVL_E_INVALID_HANDLE);
    std::int64_t* offsets = nullptr;
    double* values = nullptr;
    ASSERT_EQ(mvl_ts_batch_pin_double_column(kept, 0, 2, &at, &offsets, &values), MVL_SUCCESS)
        << r.last_error();
    // Offsets are nanoseconds from the start of the shard that holds the pin's time. With the pin
    // at 3 s, offset 10 becomes 3 s 10 ns when read back.
    offsets[0] = 10;
    values[0] = 0.5;
    offsets[1] = 20;
    values[1] = -2.0;
    ASSERT_EQ(mvl_ts_batch_push(kept), MVL_SUCCESS) << r.last_error();
    const std::vector<mvl_ts_double_point> stored = doubles_of(r, "d", 0, 10);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].timestamp.tv_sec, 3);
    EXPECT_EQ(stored[0].timestamp.tv_nsec, 10);
    EXPECT_EQ(stored[0].value, 0.5);
    EXPECT_EQ(stored[1].timestamp.tv_nsec, 20);
    EXPECT_EQ(stored[1].value, -2.0);
}

TEST(BatchTableCalls, PinsResizeInPlaceAndRefuseOtherKinds) {
    batch_ring r;
    // The columns get the indexes 0 to 5 in this order: d, b, i, t, s, y. Index 6 is therefore the
    // first one out of bounds.
    mvl_ts_batch_handle_t t = r.init({"d", "b", "i", "t", "s", "y"});
    ASSERT_NE(t, nullptr);
    // The one tracked object is the batch table itself.
    EXPECT_EQ(r.tracked(), 1u);
    EXPECT_EQ(mvl_ts_batch_push(t), MVL_E_INVALID_ARGUMENT);  // nothing pinned yet

    // The point 10.25 s lies inside the shard from 10 s to 11 s. It only picks the shard, and no
    // stored point takes this time.
    const mvl_timespec_t at = {10, 250'000'000};
    std::int64_t* offsets = nullptr;
    double* doubles = nullptr;
    ASSERT_EQ(mvl_ts_batch_pin_double_column(t, 0, 5, &at, &offsets, &doubles), MVL_SUCCESS)
        << r.last_error();
    // Fills the offsets 0 to 4000 and the values 1.5 to 7.5, so each row can be recognised after
    // the array has been resized.
    for (int k = 0; k < 5; ++k) {
        offsets[k] = k * 1000;
        doubles[k] = 1.5 * (k + 1);
    }
    // Another kind through the int64 call: refused, the double arrays keep their five values.
    std::int64_t* ints = nullptr;
    // Kept apart from offsets, so that the refused pin cannot disturb the pointer to the double
    // rows.
    std::int64_t* int_offsets = nullptr;
    EXPECT_EQ(mvl_ts_batch_pin_int64_column(t, 0, 2, &at, &int_offsets, &ints), MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_EQ(r.last_error(),
              "at mvl_ts_batch_pin_int64_column: The entry has a type incompatible with this operation.");
    // Each of these refused pins has to leave the rows as they were, which the successful pin that
    // follows them checks.
    EXPECT_EQ(mvl_ts_batch_pin_double_column(t, 6, 1, &at, &offsets, &doubles), MVL_E_OUT_OF_BOUNDS);
    EXPECT_EQ(mvl_ts_batch_pin_double_column(t, 0, 1, nullptr, &offsets, &doubles), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_ts_batch_pin_double_column: Got NULL timestamp");
    EXPECT_EQ(mvl_ts_batch_pin_double_column(t, 0, 1, &at, nullptr, &doubles), MVL_E_INVALID_ARGUMENT);
    // Pinning again with the same count and shard gives the existing rows back: the fifth still
    // holds 1.5 * 5 = 7.5 at offset 4000.
    ASSERT_EQ(mvl_ts_batch_pin_double_column(t, 0, 5, &at, &offsets, &doubles), MVL_SUCCESS);
    EXPECT_EQ(doubles[4], 7.5);
    EXPECT_EQ(offsets[4], 4000);

    // Count 3 in the same shard (another time point of it): the first three, nothing appended.
    const mvl_timespec_t same_shard = {10, 900'000'000};
    ASSERT_EQ(mvl_ts_batch_pin_double_column(t, 0, 3, &same_shard, &offsets, &doubles), MVL_SUCCESS);
    // Shrinking cuts from the end, so rows 0 and 2 still hold 1.5 and 4.5.
    EXPECT_EQ(doubles[0], 1.5);
    EXPECT_EQ(doubles[2], 4.5);
    // Growing again: the new elements are zero, not the two dropped values.
    ASSERT_EQ(mvl_ts_batch_pin_double_column(t, 0, 5, &same_shard, &offsets, &doubles), MVL_SUCCESS);
    EXPECT_EQ(doubles[2], 4.5);
    EXPECT_EQ(doubles[3], 0.0);
    EXPECT_EQ(offsets[4], 0);
    // Back to three rows, so that the push below stores three points and not five.
    ASSERT_EQ(mvl_ts_batch_pin_double_column(t, 0, 3, &same_shard, &offsets, &doubles), MVL_SUCCESS);

    // Blob and string columns (and the symbol column) take both the blob and the string pin.
    for (std::size_t column : {std::size_t{1}, std::size_t{4}, std::size_t{5}}) {
        SCOPED_TRACE(column);
        mvl_blob_t* blobs = nullptr;
        mvl_string_t* strings = nullptr;
        EXPECT_EQ(mvl_ts_batch_pin_blob_column(t, column, 1, &at, &offsets, &blobs), MVL_SUCCESS);
        EXPECT_EQ(mvl_ts_batch_pin_string_column(t, column, 1, &at, &offsets, &strings), MVL_SUCCESS);
        ASSERT_NE(strings, nullptr);
        // The blob pin before it wrote nothing, so the new row still has null data.
        EXPECT_EQ(strings[0].data, nullptr);
        // Both pins give out the same array, so a row written through one is the row the other
        // sees.
        EXPECT_EQ(static_cast<const void*>(strings), static_cast<const void*>(blobs));
        // The row holds only a pointer and a length until the push, so the text must live until
        // then; a string literal does.
        strings[0] = {"xyz", 3};
        offsets[0] = 0;
        mvl_timespec_t* times = nullptr;
        EXPECT_EQ(mvl_ts_batch_pin_timestamp_column(t, column, 1, &at, &offsets, &times),
                  MVL_E_INCOMPATIBLE_TYPE);
    }
    ASSERT_EQ(mvl_ts_batch_pin_int64_column(t, 2, 1, &at, &offsets, &ints), MVL_SUCCESS);
    offsets[0] = 0;
    ints[0] = -4;
    mvl_timespec_t* times = nullptr;
    ASSERT_EQ(mvl_ts_batch_pin_timestamp_column(t, 3, 1, &at, &offsets, &times), MVL_SUCCESS);
    offsets[0] = 0;
    times[0] = {77, 7};
    // By now each of the six columns has rows in the shard that starts at 10 s: three for d and
    // one for each of the others.
    ASSERT_EQ(mvl_ts_batch_push(t), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(mvl_ts_batch_push(t), MVL_E_INVALID_ARGUMENT);  // emptied

    const std::vector<mvl_ts_double_point> kept = doubles_of(r, "d", 0, 20);
    ASSERT_EQ(kept.size(), 3u);
    // The first point is at exactly 10 s, not at 10.25 or 10.9, because its time is the shard's
    // start plus offset 0. The third is at offset 2000 in the same way.
    EXPECT_EQ(kept[0].timestamp.tv_sec, 10);
    EXPECT_EQ(kept[0].timestamp.tv_nsec, 0);
    EXPECT_EQ(kept[2].timestamp.tv_nsec, 2000);
    EXPECT_EQ(kept[2].value, 4.5);

    // The recycled block hands out zeros, never the pushed values.
    ASSERT_EQ(mvl_ts_batch_pin_double_column(t, 0, 3, &at, &offsets, &doubles), MVL_SUCCESS);
    // Row 0 held 1.5 and row 2 the offset 2000 before the push, so zeros here show that neither is
    // carried over into the next batch.
    EXPECT_EQ(doubles[0], 0.0);
    EXPECT_EQ(offsets[2], 0);

    mvl_release(r.h(), t);
    EXPECT_EQ(r.tracked(), 0u);
}

TEST(BatchTableCalls, TwoShardsPushedAreReadBackAtTheirTimes) {
    batch_ring r;
    // Column i has index 0 and d index 1; d is bound but left without a pin.
    mvl_ts_batch_handle_t t = r.init({"i", "d"});
    ASSERT_NE(t, nullptr);
    // Shard [5 s, 6 s) with two points, then shard [6 s, 7 s) with one: offsets count from
    // each shard's start.
    const mvl_timespec_t late = {5, 100};
    std::int64_t* offsets = nullptr;
    std::int64_t* values = nullptr;
    // The pin's time of 5 s 100 ns chooses the shard and does not shift the offsets; the first
    // point lands at 5 s 100 ns because its offset is 100 too.
    ASSERT_EQ(mvl_ts_batch_pin_int64_column(t, 0, 2, &late, &offsets, &values), MVL_SUCCESS);
    offsets[0] = 100;
    values[0] = 50;
    offsets[1] = second_ns / 2;
    values[1] = 51;
    const mvl_timespec_t early = {6, 0};
    // A time in another shard gives a separate set of rows. The pointers now refer to the second
    // shard, while the rows of the first stay in the table until the push.
    ASSERT_EQ(mvl_ts_batch_pin_int64_column(t, 0, 1, &early, &offsets, &values), MVL_SUCCESS);
    offsets[0] = 3;
    values[0] = 60;
    ASSERT_EQ(mvl_ts_batch_push(t), MVL_SUCCESS) << r.last_error();

    const mvl_ts_range range = range_of(0, 0, 10, 0);
    mvl_ts_int64_point* points = nullptr;
    std::size_t n = 0;
    ASSERT_EQ(mvl_ts_int64_get_ranges(r.h(), "all", "i", &range, 1, &points, &n), MVL_SUCCESS)
        << r.last_error();
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(points[0].timestamp.tv_sec, 5);
    EXPECT_EQ(points[0].timestamp.tv_nsec, 100);
    // Offset 500,000,000 in the shard of 5 s, so the second point lies at 5.5 s.
    EXPECT_EQ(points[1].timestamp.tv_nsec, second_ns / 2);
    EXPECT_EQ(points[1].value, 51);
    // The offset 3 counts from 6 s; counted from the first shard it would have landed at 5 s 3 ns,
    // ahead of the others.
    EXPECT_EQ(points[2].timestamp.tv_sec, 6);
    EXPECT_EQ(points[2].timestamp.tv_nsec, 3);
    EXPECT_EQ(points[2].value, 60);
    mvl_release(r.h(), points);
    // A bound column without pinned rows gets no points, and it does not stop the push of the
    // other.
    EXPECT_TRUE(doubles_of(r, "d", 0, 10).empty());
}

TEST(BatchTableCalls, ListsColumnsWithTheirTypes) {
    batch_ring r;
    mvl_ts_column_t* columns = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(mvl_ts_list_columns(r.h(), "all", &columns, &count), MVL_SUCCESS) << r.last_error();
    ASSERT_EQ(count, 7u);
    // The names come in the order the table lists its columns. The seventh is left out of this
    // comparison and checked only by its type.
    const std::vector<std::string> names({columns[0].name, columns[1].name, columns[2].name, columns[3].name,
                                          columns[4].name, columns[5].name});
    EXPECT_EQ(names, (std::vector<std::string>{"d", "b", "i", "t", "s", "y"}));
    EXPECT_EQ(columns[3].type, MVL_TS_COLUMN_TIMESTAMP);
    EXPECT_EQ(columns[6].type, MVL_TS_COLUMN_SYMBOL);
    // The array and the names in it count as one tracked object, and a single release gives back
    // both.
    EXPECT_EQ(r.tracked(), 1u);
    mvl_release(r.h(), columns);
    EXPECT_EQ(r.tracked(), 0u);

    r.add_table("bare", table_of(1000, {}));
    // Both outputs start with leftovers, 4 and a pointer that is merely not null. Finding null and
    // 0 afterwards shows the call wrote them even though there was nothing to list.
    count = 4;
    columns = reinterpret_cast<mvl_ts_column_t*>(&count);
    EXPECT_EQ(mvl_ts_list_columns(r.h(), "bare", &columns, &count), MVL_SUCCESS);
    EXPECT_EQ(columns, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(r.tracked(), 0u);
    EXPECT_EQ(mvl_ts_list_columns(r.h(), "missing", &columns, &count), MVL_E_ALIAS_NOT_FOUND);

    // A batch table over a table without columns binds nothing and leaves no table behind.
    const mvl_ts_batch_column_t spec = {"bare", "x", 1};
    mvl_ts_batch_handle_t t = nullptr;
    // Any failure will do here; what matters is that the output is null and nothing is left
    // tracked on the handle.
    EXPECT_TRUE(MVL_FAILED(mvl_ts_batch_table_init(r.h(), &spec, 1, &t)));
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(r.tracked(), 0u);
}

}  // namespace
}  // namespace mvl::c_calls_testing::batch_table_calls_cluster_test
