// Selected rows of a column handed back as points arrays, and range reads handed back as result
// columns, against stand-in nodes that answer from the rows they keep.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/column_hand_back.h"
#include "client/requests/selected_points.h"
#include "client/requests/symbol_keys.h"
#include "tests/cluster/column_rows.h"
#include "tests/requests/connected_cluster_testing.h"

namespace selected_points_cluster_test {

using mvl::network::testing::log_capture;
using namespace mvl::client;
using mvl::testing::shard_values;

// The smallest int64 marks a null. A symbol read turns it into a null name, while an int64 read
// hands the number back unchanged.
constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();
const range_table table{"t", 1000};

// One stored write of table "t": one column holding the values at the offsets; the column's
// index follows the values' kind (10 int64 and symbol codes, 11 double, 12 bytes, 13 stamps).
constexpr std::int64_t ints_at = 10, doubles_at = 11, texts_at = 12, stamps_at = 13;

// The tests name buckets by their last part; the nodes keep them under the table's prefix.
std::string bucket_of(const std::string& name) {
    return mvl::testing::bucket_prefix_of("t") + name;
}
void keep(mvl::testing::connected_cluster& c, std::size_t node, const std::string& bucket,
          std::int64_t start_ms, std::vector<std::int64_t> offsets, shard_values values) {
    mvl::testing::shard_write w;
    w.message_id = 144;
    w.table = std::string("t\0", 2);
    w.bucket = bucket_of(bucket);
    w.shard_size_ms = 1000;
    w.shard_start_ms = start_ms;
    w.offsets = std::move(offsets);
    mvl::testing::shard_column column;
    // The position of the stored type in the variant picks the column: int64 is 0 and gives 10,
    // double 11, strings 12, timestamps 13. The order of the variant's types therefore has to
    // agree with the four constants above.
    column.index = 10 + static_cast<std::int64_t>(values.index());
    column.values = std::move(values);
    w.columns.push_back(std::move(column));
    c.nodes->node(node).shards().keep(std::move(w));
}

// A selection of the given rows of each named bucket, in one time range.
std::vector<ranged_selection> select(
    const std::vector<std::pair<std::string, std::vector<std::uint32_t>>>& rows,
    std::uint32_t row_count = 70) {
    // All buckets go into a single range entry, one bitmap each, in the order they are named.
    std::vector<ranged_selection> s(1);
    for (const auto& [bucket, picked] : rows) {
        selected_shard_rows b;
        const std::string stored = bucket_of(bucket);
        b.shard.assign(stored.begin(), stored.end());
        b.rows = row_count;
        // Rounds up to whole 64-bit words: 70 rows give (70 + 63) / 64 = 2. A bucket with no
        // picked rows keeps its words at zero, which is how the tests build an all-zero selection.
        b.words.assign((row_count + 63) / 64, 0);
        // Row r sits in word r / 64 at bit r % 64, so row 65 is bit 1 of word 1. Row numbers must
        // be below row_count, or the index passes the end of the words.
        for (const std::uint32_t r : picked) b.words[r / 64] |= std::uint64_t{1} << (r % 64);
        s[0].bitmaps.push_back(std::move(b));
    }
    return s;
}

// Looks for the label in the handle's report of objects still held, so true means that something
// of that kind has not been released yet.
bool tracks(mvl::api::handle& h, const char* label) {
    for (const auto& line : h.objects().leak_report())
        if (line.find(label) != std::string::npos) return true;
    return false;
}

void seed_symbol(mvl::testing::connected_cluster& c, const std::string& table_name, std::int64_t code,
                 const std::string& name) {
    // A symbol's name is stored as a blob of its own, under the symbol table's prefix followed by
    // the code in decimal.
    c.seed_blob(symbol_code_prefix(table_name) + std::to_string(code), name);
}

// Symbol codes are stored as int64 values, so this column shares its index with the integers and
// differs in type alone.
const range_column symbols{column_type::symbol, ints_at};

TEST(SelectedPoints, CodesNullAndTheSameCodeGiveTwoPointsOnOneStoredName) {
    mvl::testing::connected_cluster c(3);
    seed_symbol(c, "S", 7, "AAPL");
    // Row 3 (code 9, unselected) has no name: it must not be asked for.
    keep(c, 1, "b1", 1000, {0, 5, 6, 1'999'999'999}, std::vector<std::int64_t>{7, null_code, 7, 9});
    const auto selection = select({{"b1", {0, 1, 2}}});
    symbol_point* points = nullptr;
    std::size_t count = 0;
    log_capture logs;
    // The null pointer asks the call to allocate the array and report its length. The template
    // argument selects the kind of point, 5 being symbols.
    ASSERT_EQ(ts_get_selected_points<5>(c.handle(), {}, table, symbols, selection, points, count, "S"),
              MVL_SUCCESS);
    EXPECT_FALSE(logs.contains("Could not resolve"));
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(points[0].timestamp, (mvl::timespec{1, 0}));
    EXPECT_EQ(points[1].timestamp, (mvl::timespec{1, 5}));
    ASSERT_NE(points[0].name, nullptr);
    EXPECT_EQ(std::string(points[0].name, points[0].name_length), "AAPL");
    // Rows 0 and 2 both hold code 7. Comparing the pointers, not the text, shows that the name was
    // stored once and shared.
    EXPECT_EQ(points[2].name, points[0].name);  // one stored name
    EXPECT_EQ(points[1].name, nullptr);
    EXPECT_EQ(points[1].name_length, 0u);
    EXPECT_TRUE(tracks(c.handle(), "points range"));
    EXPECT_TRUE(tracks(c.handle(), "resolved symbol names"));
    // The array and its names are tracked as two objects, but releasing the array's address frees
    // both, which the zero key count confirms.
    c.handle().objects().release(points);
    EXPECT_EQ(c.handle().objects().key_count(), 0u);

    // A caller's array: too small leaves it untouched; large enough, its names are tracked
    // under its address and releasing that frees the names only.
    std::vector<symbol_point> two(2), three(3);
    symbol_point* supplied = two.data();
    // The count goes in as the array's capacity and comes out as the number of points. Two places
    // for three points is refused, and the needed 3 is reported.
    count = two.size();
    EXPECT_EQ(ts_get_selected_points<5>(c.handle(), {}, table, symbols, selection, supplied, count, "S"),
              MVL_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(two[0].name, nullptr);
    // The count is not reset because the refused call left it at 3, exactly the size of this
    // array.
    supplied = three.data();
    ASSERT_EQ(ts_get_selected_points<5>(c.handle(), {}, table, symbols, selection, supplied, count, "S"),
              MVL_SUCCESS);
    EXPECT_EQ(supplied, three.data());
    EXPECT_EQ(std::string(three[2].name, three[2].name_length), "AAPL");
    EXPECT_TRUE(tracks(c.handle(), "resolved symbol names"));
    EXPECT_FALSE(tracks(c.handle(), "points range"));
    // The vector owns the points, so just the names are freed here. The name pointers inside the
    // array dangle from now on.
    c.handle().objects().release(three.data());
    EXPECT_EQ(c.handle().objects().key_count(), 0u);
}

TEST(SelectedPoints, ACodeWithoutANameFailsInsteadOfHandingOutAWrongName) {
    mvl::testing::connected_cluster c(3);
    seed_symbol(c, "S", 7, "AAPL");
    keep(c, 0, "b0", 0, {1, 2}, std::vector<std::int64_t>{7, 9});
    const auto selection = select({{"b0", {0, 1}}});
    symbol_point* points = nullptr;
    std::size_t count = 0;
    log_capture logs;
    // One unnamed code fails the whole call, though code 7 could be resolved. The count and
    // pointer are still set, so a caller has to release the array after this failure as well.
    EXPECT_EQ(ts_get_selected_points<5>(c.handle(), {}, table, symbols, selection, points, count, "S"),
              MVL_E_ALIAS_NOT_FOUND);
    EXPECT_TRUE(logs.contains("Could not resolve some symbol codes from symtable 'S' (first one: '9')"));
    // The array stays tracked without names; releasing it frees it.
    EXPECT_FALSE(tracks(c.handle(), "resolved symbol names"));
    c.handle().objects().release(points);
    EXPECT_EQ(c.handle().objects().key_count(), 0u);
}

TEST(SelectedPoints, EachTypeHandsBackItsRowsOnceWhateverNodeAnswers) {
    mvl::testing::connected_cluster c(3);
    // Bucket "d" is answered by nodes 0 and 2 alike; "e" by node 1.
    for (std::size_t n : {0u, 2u}) keep(c, n, "d", 1000, {0, 10, 20}, std::vector<double>{1.5, 2.5, 3.5});
    keep(c, 1, "e", 3000, {7}, std::vector<double>{9.0});
    double_point* doubles = nullptr;
    std::size_t count = 0;
    const range_column real{column_type::real, doubles_at};
    // Rows 0 and 2 of "d" and row 0 of "e" make three points. Had both copies of "d" been counted
    // there would be five. Row 2 lies at 1000 ms plus 20 ns.
    ASSERT_EQ(ts_get_selected_points<0>(c.handle(), {}, table, real, select({{"d", {0, 2}}, {"e", {0}}}),
                                        doubles, count),
              MVL_SUCCESS);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(doubles[0].value, 1.5);
    EXPECT_EQ(doubles[1].value, 3.5);
    EXPECT_EQ(doubles[1].timestamp, (mvl::timespec{1, 20}));
    EXPECT_EQ(doubles[2].timestamp, (mvl::timespec{3, 7}));
    c.handle().objects().release(doubles);

    keep(c, 1, "i", 5000, {1, 2}, std::vector<std::int64_t>{-4, 8});
    int64_point* ints = nullptr;
    // Row 1 alone is selected, so the -4 in row 0 must not appear.
    ASSERT_EQ(ts_get_selected_points<2>(c.handle(), {}, table, {column_type::int64, ints_at},
                                        select({{"i", {1}}}), ints, count),
              MVL_SUCCESS);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ints[0].value, 8);
    c.handle().objects().release(ints);

    keep(c, 2, "s", 6000, {0, 1}, std::vector<mvl::timespec>{{10, 1}, {20, 2}});
    timestamp_point* stamps = nullptr;
    // The count still holds 1 from the integer read, yet two points come back, so it is not taken
    // as a capacity when the pointer is null. The values are stamps themselves and are separate
    // from the row times near 6 s.
    ASSERT_EQ(ts_get_selected_points<3>(c.handle(), {}, table, {column_type::timestamp, stamps_at},
                                        select({{"s", {0, 1}}}), stamps, count),
              MVL_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(stamps[1].value, (mvl::timespec{20, 2}));
    c.handle().objects().release(stamps);

    keep(c, 0, "x", 7000, {0, 1}, std::vector<std::string>{"ab", ""});
    blob_point* texts = nullptr;
    ASSERT_EQ(ts_get_selected_points<4>(c.handle(), {}, table, {column_type::string, texts_at},
                                        select({{"x", {0, 1}}}), texts, count),
              MVL_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::string(static_cast<const char*>(texts[0].content), texts[0].content_length), "ab");
    // An empty string is handed back as a null pointer, so callers must not treat the content as
    // readable without looking at it first.
    EXPECT_EQ(texts[1].content, nullptr);
    c.handle().objects().release(texts);
    // Each of the four arrays was released after its checks, so a key left over would mean one
    // kind of point does not free all it allocated.
    EXPECT_EQ(c.handle().objects().key_count(), 0u);
}

TEST(SelectedPoints, TypeMismatchesAndEmptySelectionsSendNothing) {
    mvl::testing::connected_cluster c(3);
    keep(c, 0, "x", 0, {0}, std::vector<std::string>{"v"});
    const std::size_t before = c.requests_in();
    std::vector<blob_point> caller(4);
    struct refusal {
        const char* name;
        int n;
        range_column column;
        std::vector<ranged_selection> selection;
        mvl_error_t status;
    };
    // Blobs and strings are kept in the same stored form at the same index, so the first two cases
    // differ from valid calls in the declared type alone. The last two select nothing, once
    // through a bitmap without set bits and once without any range entry.
    const std::vector<refusal> cases = {
        {"string column, blob call",
         1,
         {column_type::string, texts_at},
         select({{"x", {0}}}),
         MVL_E_INCOMPATIBLE_TYPE},
        {"blob column, string call",
         4,
         {column_type::blob, texts_at},
         select({{"x", {0}}}),
         MVL_E_INCOMPATIBLE_TYPE},
        {"all-zero selection", 4, {column_type::string, texts_at}, select({{"x", {}}}), MVL_SUCCESS},
        {"no bitmap at all", 1, {column_type::blob, texts_at}, {}, MVL_SUCCESS},
    };
    for (const refusal& r : cases) {
        SCOPED_TRACE(r.name);
        // Pointer and count are set again for each case because a successful call overwrites both.
        blob_point* points = caller.data();
        std::size_t count = caller.size();
        // The kind is a template argument and must be known at compile time, so the run-time
        // number chooses between two instantiations.
        const mvl_error_t s =
            r.n == 1 ? ts_get_selected_points<1>(c.handle(), {}, table, r.column, r.selection, points, count)
                     : ts_get_selected_points<4>(c.handle(), {}, table, r.column, r.selection, points, count);
        EXPECT_EQ(s, r.status);
        if (s == MVL_SUCCESS) {
            EXPECT_EQ(points, nullptr);  // even though the caller passed an array
            EXPECT_EQ(count, 0u);
        }
    }
    // Holds for all four cases together: neither a refusal nor an empty selection may reach a
    // node, even though node 0 keeps a matching row.
    EXPECT_EQ(c.requests_in(), before);
}

}  // namespace selected_points_cluster_test

namespace selected_points_cluster_test {

const std::vector<mvl::time::interval> first_ten_seconds = {{{0, 0}, {10, 0}}};

// Reads the ten seconds of one column into records on the heap. It uses EXPECT because ASSERT
// returns without a value and cannot be used in a function that returns one, so after a failed
// read the caller still receives a valid pointer.
template <int N>
std::unique_ptr<shard_records<typename range_chunk_of<N>::type>> read_range(
    mvl::testing::connected_cluster& c, const range_column& column) {
    auto records = std::make_unique<shard_records<typename range_chunk_of<N>::type>>();
    EXPECT_EQ(send_ts_get_ranges<N>(c.handle(), {}, table, &column, first_ten_seconds, 0, {}, *records),
              MVL_SUCCESS);
    return records;
}

TEST(ColumnHandBack, EachStorageKindGetsTheRowsOfTheRangeInBaseOrder) {
    mvl::testing::connected_cluster c(3);
    // The second row of "late" lies past the range and is not sent.
    keep(c, 2, "late", 9000, {1'999'999'999, 5}, std::vector<double>{4.0, 5.0});
    keep(c, 0, "early", 1000, {0}, std::vector<double>{1.0});
    mvl::query::timestamped_column column(2, 0);
    column.append({1, 1}, 99.0);  // replaced by the hand-back
    // The records live in a temporary that lasts until the end of the full expression, long enough
    // for the fill. The column must own or share whatever it keeps beyond that.
    ASSERT_EQ(fill_column_from_shards(c.handle(), *read_range<0>(c, {column_type::real, doubles_at}), column),
              MVL_SUCCESS);
    ASSERT_EQ(column.kind(), mvl::query::storage_kind::real);
    const auto& rows = column.rows<mvl::query::double_rows>();
    // Shards are ordered by start time, not by node or by the order they were kept. In "late",
    // 9000 ms plus 1,999,999,999 ns is 10.999999999 s and falls out with its 4.0, while 5.0 at 9 s
    // 5 ns stays.
    EXPECT_EQ(rows.values, (std::vector<double>{1.0, 5.0}));
    EXPECT_EQ(rows.times, (std::vector<mvl::timespec>{{1, 0}, {9, 5}}));

    keep(c, 1, "ints", 2000, {3}, std::vector<std::int64_t>{-3});
    // The same column is filled again with another kind, so its storage has to switch from doubles
    // to integers and drop the earlier rows.
    ASSERT_EQ(fill_column_from_shards(c.handle(), *read_range<2>(c, {column_type::int64, ints_at}), column),
              MVL_SUCCESS);
    ASSERT_EQ(column.kind(), mvl::query::storage_kind::int64);
    EXPECT_EQ(column.rows<mvl::query::int64_rows>().values, std::vector<std::int64_t>{-3});
    EXPECT_EQ(column.type(), 0);  // the type stays the caller's

    keep(c, 1, "stamps", 2000, {4}, std::vector<mvl::timespec>{{8, 8}});
    ASSERT_EQ(
        fill_column_from_shards(c.handle(), *read_range<3>(c, {column_type::timestamp, stamps_at}), column),
        MVL_SUCCESS);
    EXPECT_EQ(column.rows<mvl::query::timestamp_rows>().values, (std::vector<mvl::timespec>{{8, 8}}));
}

TEST(ColumnHandBack, BlobsAndSymbolsBecomeSharedBuffers) {
    mvl::testing::connected_cluster c(3);
    keep(c, 0, "blobs", 1000, {0, 1}, std::vector<std::string>{"", "xyz"});
    mvl::query::timestamped_column column(2, 1);
    ASSERT_EQ(
        fill_blob_column_from_shards(c.handle(), *read_range<1>(c, {column_type::blob, texts_at}), column),
        MVL_SUCCESS);
    const auto& blobs = column.rows<mvl::query::buffer_rows>().values;
    ASSERT_EQ(blobs.size(), 2u);
    // An empty blob becomes a null buffer, not a buffer of length zero, so readers have to test
    // the pointer before using it.
    EXPECT_EQ(blobs[0], nullptr);
    ASSERT_NE(blobs[1], nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blobs[1]->data()), blobs[1]->size()), "xyz");

    // A code the table lacks is written in decimal; a null code is a null buffer.
    seed_symbol(c, "S", 4, "MSFT");
    keep(c, 1, "syms", 2000, {0, 1, 2, 3}, std::vector<std::int64_t>{4, null_code, -5, 4});
    log_capture logs;
    // Succeeds although code -5 has no name. This differs from the points call, which fails with
    // MVL_E_ALIAS_NOT_FOUND in the same situation, but both log the first unresolved code.
    ASSERT_EQ(fill_symbol_column_from_shards(c.handle(), *read_range<5>(c, symbols), "S", column),
              MVL_SUCCESS);
    EXPECT_TRUE(logs.contains("Could not resolve some symbol codes from symtable 'S' (first one: '-5')"));
    const auto& names = column.rows<mvl::query::buffer_rows>().values;
    ASSERT_EQ(names.size(), 4u);
    // Dereferences the buffer, so it may be used on non-null entries alone. The null code in row 1
    // is compared with nullptr instead.
    const auto text = [](const mvl::shared_buffer& b) {
        return std::string(reinterpret_cast<const char*>(b->data()), b->size());
    };
    EXPECT_EQ(text(names[0]), "MSFT");
    EXPECT_EQ(names[1], nullptr);
    EXPECT_EQ(text(names[2]), "-5");
    EXPECT_EQ(names[3].get(), names[0].get());  // one buffer per name
}

TEST(ColumnHandBack, TheEnginesEntriesLeaveTheDestinationAloneOnFailure) {
    mvl::testing::connected_cluster c(3);
    keep(c, 0, "ints", 1000, {0, 1}, std::vector<std::int64_t>{4, null_code});
    seed_symbol(c, "S", 4, "IBM");
    mvl::query::timestamped_column column(2, 5);
    // Combines the read and the fill in one call. Its two rows, one name and one null, are the
    // content that the failing call below must leave in place.
    ASSERT_EQ(
        ts_get_ranges_into_column<5>(c.handle(), {}, table, &symbols, first_ten_seconds, 0, {}, "S", column),
        MVL_SUCCESS);
    ASSERT_EQ(column.size(), 2u);
    // Points at the stored integers but declares them as real, so the int64 call fails on the
    // type, not on a missing column.
    const range_column real{column_type::real, ints_at};
    EXPECT_EQ(
        ts_get_ranges_into_column<2>(c.handle(), {}, table, &real, first_ten_seconds, 0, {}, {}, column),
        MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_EQ(column.kind(), mvl::query::storage_kind::buffers);
    EXPECT_EQ(column.size(), 2u);

    int64_point* points = nullptr;
    std::size_t count = 0;
    const range_column ints{column_type::int64, ints_at};
    ASSERT_EQ(
        ts_get_ranges_into_points<2>(c.handle(), {}, table, &ints, first_ten_seconds, 0, {}, points, count),
        MVL_SUCCESS);
    ASSERT_EQ(count, 2u);
    // The integer read gives no special meaning to the smallest int64. The same stored row that
    // became a null buffer as a symbol comes back here as a plain number.
    EXPECT_EQ(points[1].value, null_code);
    c.handle().objects().release(points);
}

}  // namespace selected_points_cluster_test
