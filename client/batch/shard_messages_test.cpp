/*
 * Checks the shard message encoders against bytes written out by hand and against each other. A
 * fixture holds a table in the caller's C structs, plans its shards and builds one message per
 * planned shard, and the tests then encode, measure or inspect those messages. Some tests pin
 * exact bytes; others push the same rows in two forms and demand equal output. The messages view
 * arrays of the fixture and of the test, so both have to stay alive and unchanged until the
 * encoding is done.
 */
#include "client/batch/shard_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using mvl::client::batch_push_mode;

// Reads the contiguous view of a payload, so it fits the encoders that answer one buffer. The
// error check does not stop the test: a failed encode also shows up as a mismatch of the bytes
// that follow.
bytes of(const mvl::client::built_payload& p) {
    EXPECT_FALSE(p.error);
    return bytes(p.bytes.begin(), p.bytes.end());
}

// The bare characters, without a length; the tests write the length byte themselves so that it is
// checked too.
bytes text(std::string_view s) {
    return bytes(s.begin(), s.end());
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Mostly the high bytes of a small little-endian value: an i64 of 7 is written as {0x07} and
// zeros(7).
bytes zeros(std::size_t n) {
    return bytes(n, 0);
}

// A pushed table with its schema and plan, built into shard messages as the push builds them.
struct pushed_table {
    std::string name;
    // One entry per row for dense columns; left empty when record_timestamps is set.
    std::vector<mvl_timespec_t> timestamps;
    std::vector<mvl_exp_batch_push_column> columns;
    std::vector<mvl_exp_batch_push_column_schema> column_schemas;
    std::vector<std::int64_t> where_duplicate;
    std::vector<mvl_ts_range_t> ranges;
    std::uint32_t options = 0;
    std::int64_t shard_ms = 1000;

    mvl_exp_batch_push_table table{};
    mvl_exp_batch_push_table_schema schema{};
    mvl::client::push_plan plan;
    // A later build() replaces these arrays, so the messages of an earlier build on the same
    // fixture must not be encoded after it.
    std::vector<std::vector<std::int64_t>> offsets;  // per record, viewed by its message
    // Set: the rows are the caller's records, `row_stride` bytes apart from this first timestamp
    // (the columns' data then point into the same records).
    const mvl_timespec_t* record_timestamps = nullptr;
    std::size_t record_count = 0;
    // Stays 0 for dense columns. For records it is the size of the record, and it applies to the
    // timestamps and the column data alike.
    std::size_t row_stride = 0;

    // Keeps the pointers to the name and the data without copying, so both must outlive the
    // messages; the tests pass literals and arrays of their own scope. `index` is the column's
    // number in the schema, which goes into the message's index list.
    void add_column(const char* column, mvl_ts_column_type_t type, const void* data, std::uint64_t index) {
        columns.push_back({{column, std::char_traits<char>::length(column)}, type, data});
        column_schemas.push_back({type, index, {nullptr, 0}});
    }

    // May be called again after the fields changed. The C structs hold raw pointers into the
    // vectors, which may have moved since the last call, so they are filled anew each time. A
    // message's status is not checked here, because some tests expect it to be a failure.
    std::vector<mvl::client::built_shard_message> build(batch_push_mode mode,
                                                        mvl::client::symbol_code_cursors cursors = {}) {
        // Passed with its size, so a name with a NUL inside arrives whole.
        table.name = {name.data(), name.size()};
        table.row_count = record_timestamps != nullptr ? record_count : timestamps.size();
        table.column_count = columns.size();
        table.timestamps = record_timestamps != nullptr ? record_timestamps : timestamps.data();
        table.columns = columns.data();
        table.truncate_ranges = ranges.data();
        table.truncate_range_count = ranges.size();
        table.options = options;
        schema.shard_size = shard_ms;
        schema.columns = column_schemas.data();
        // The plan belongs to the fixture and would otherwise still hold the shards of the
        // previous build.
        plan = {};
        EXPECT_EQ(mvl::client::plan_shards(&table, 1, &schema, mode == batch_push_mode::truncate, plan,
                                           &row_stride),
                  MVL_SUCCESS);
        std::vector<mvl::client::built_shard_message> out;
        // The slots cover the rows in their given order, each a run of row_count consecutive rows,
        // so a running sum finds where the next one starts.
        std::size_t first_row = 0;
        std::size_t range_position = 0;
        // Sized before the loop, because messages view the inner arrays while later ones are still
        // being filled.
        offsets.assign(plan.shards.size(), {});
        for (std::size_t k = 0; k < plan.shards.size(); ++k) {
            const mvl::client::shard_slot& slot = plan.shards[k];
            mvl::client::shard_row_offsets(
                mvl::client::timestamps_of(table, row_stride).subspan(first_row, slot.row_count),
                slot.start_ms, offsets[k]);
            mvl::client::shard_message_source source{&table,    &schema,         &plan.tables[0], offsets[k],
                                                     first_row, where_duplicate, row_stride};
            // The cursors and the range position live outside the loop, so each message is made
            // with the state the earlier ones left: symbol codes go on where the last shard
            // stopped.
            out.push_back(mvl::client::make_shard_push_message(source, slot, mode, cursors, plan.ranges,
                                                               range_position));
            first_row += slot.row_count;
        }
        return out;
    }
};

TEST(ShardPushEncoding, OneRowOfOneInt64ColumnIsByteExact) {
    // Traced through the bytes below: 0x90 0x00 is id 144, then come flag, fast and options, all
    // 0. 0x1D is 29, the length of the bucket name. 0xE8 0x07 is the varint of 1000, once for the
    // shard size and once for the shard start. The row at 1.5 s lies 500,000,000 ns into its
    // shard, which is 0x1DCD6500, lowest byte first.
    const std::int64_t values[] = {7};
    pushed_table t;
    t.name = "t";
    t.timestamps = {{1, 500'000'000}};
    t.add_column("v", MVL_TS_COLUMN_INT64, values, 1);
    const auto messages = t.build(batch_push_mode::transactional);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].status, MVL_SUCCESS);
    const bytes expected = cat({{0x90, 0x00, 0x00, 0x00, 0x00, 0x01, 0x74, 0x1D},
                                text("..ts.t.bkt.000000000000001000"),
                                {0xE8, 0x07, 0xE8, 0x07, 0x01, 0x00, 0x65, 0xCD, 0x1D, 0x00, 0x00, 0x00, 0x00,
                                 0x01, 0x01, 0x76, 0x01, 0x01},
                                zeros(7),
                                {0x01, 0x00, 0x01, 0x07},
                                zeros(7),
                                {0x00}});
    // After the offset come the name "v", the index 1, and one block of kind 0 with one value, 7.
    // The last zero is the count of the empty where_duplicate list.
    EXPECT_EQ(of(mvl::client::encode_shard_push(messages[0].message)), expected);
}

TEST(ShardPushEncoding, ModesChooseTheMessageAndItsLeadingFields) {
    const std::int64_t values[] = {7};
    pushed_table t;
    t.name = "t";
    // A value other than 0, so that the options byte can be told from the flag and from an unset
    // fast byte.
    t.options = 1;
    t.timestamps = {{1, 500'000'000}};
    t.where_duplicate = {1};
    t.add_column("v", MVL_TS_COLUMN_INT64, values, 1);
    struct row {
        batch_push_mode mode;
        bytes head;  // id, flag and the fields before the table name
    };
    const row rows[] = {
        {batch_push_mode::transactional, {0x90, 0x00, 0x00, 0x00, 0x01}},
        {batch_push_mode::truncate, {0x90, 0x00, 0x00, 0x00, 0x01}},  // no pieces: a 144
        {batch_push_mode::fast, {0x90, 0x00, 0x00, 0x01, 0x01}},
        {batch_push_mode::async, {0x92, 0x00, 0x00, 0x01}},
    };
    // One fixture serves all modes, and each message is encoded before the next build replaces the
    // arrays it views.
    for (const row& r : rows) {
        const bytes b = of(mvl::client::encode_shard_push(t.build(r.mode).at(0).message));
        // The head and the closing list of nine bytes must not overlap, or the two comparisons
        // could look at the same bytes.
        ASSERT_GT(b.size(), r.head.size() + 9);
        EXPECT_EQ(bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(r.head.size())), r.head);
        // Finding the name length right after the head shows that the mode wrote no byte more: the
        // async head is four bytes long, the others five.
        EXPECT_EQ(b[r.head.size()], 0x01);  // the table name's length
        // The where_duplicate list closes the message: count 1, index 1.
        EXPECT_EQ(bytes(b.end() - 9, b.end()), cat({{0x01, 0x01}, zeros(7)}));
    }
}

TEST(ShardPushEncoding, TruncateShardsCarryTheirPiecesInsteadOfOptions) {
    pushed_table t;
    t.name = "t";
    // Both are set although a truncate message with pieces has no place for them; the exact bytes
    // below would show it if either slipped in.
    t.options = 1;
    t.where_duplicate = {1};
    // One piece, in the shard starting at -1000 (it holds [-1.999 s, -0.999 s)), no rows.
    t.ranges = {{{-1, 0}, {-1, 500'000}}};
    const auto messages = t.build(batch_push_mode::truncate);
    // A shard that holds a piece but no rows still gets its message.
    ASSERT_EQ(messages.size(), 1u);
    // 0x91 is id 145, and the table name follows the flag at once. The sign takes one of the 18
    // places of the bucket's number, so the name is 29 bytes long as for a positive start. The
    // shard start -1000 takes ten bytes. The piece is -1, 0, -1 and 500,000, the last written as
    // 0xA0 0xC2 0x1E: 32 + 66 * 128 + 30 * 16384.
    const bytes expected =
        cat({{0x91, 0x00, 0x00, 0x01, 0x74, 0x1D},
             text("..ts.t.bkt.-00000000000001000"),
             {0xE8, 0x07, 0x98, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
             {0x00, 0x00, 0x00, 0x00},  // offsets, names, indexes, blocks
             {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00},
             {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xA0, 0xC2, 0x1E}});
    EXPECT_EQ(of(mvl::client::encode_shard_push(messages[0].message)), expected);
}

TEST(ShardPushEncoding, ByteRangesDoublesAndTimestampsAsTheirBlocksSay) {
    // The middle string has a null pointer and no length; it has to go out as the single length
    // byte 0.
    const mvl_string_t strings[] = {{"a", 1}, {nullptr, 0}, {"bc", 2}};
    const double doubles[] = {1.0, 2.0, 3.0};
    const mvl_timespec_t stamps[] = {{1, 2}, {3, 4}, {5, 6}};
    pushed_table t;
    t.name = "t";
    t.timestamps = {{1, 0}, {1, 1}, {1, 2}};
    t.add_column("s", MVL_TS_COLUMN_STRING, strings, 0);
    t.add_column("d", MVL_TS_COLUMN_DOUBLE, doubles, 1);
    t.add_column("m", MVL_TS_COLUMN_TIMESTAMP, stamps, 2);
    const bytes b = of(mvl::client::encode_shard_push(t.build(batch_push_mode::fast).at(0).message));
    // Kind 2 and three ranges, each with its length before its bytes. The blocks are searched for
    // in the message, so this test does not depend on the fields before them.
    const bytes ranges = {0x02, 0x03, 0x01, 'a', 0x00, 0x02, 'b', 'c'};
    EXPECT_NE(std::search(b.begin(), b.end(), ranges.begin(), ranges.end()), b.end());
    bytes double_block = {0x01, 0x03};
    for (double d : doubles) {
        // The expected bytes are taken from the double's own memory, as the encoder copies it too.
        const auto* p = reinterpret_cast<const std::uint8_t*>(&d);
        double_block.insert(double_block.end(), p, p + 8);
    }
    const auto at = std::search(b.begin(), b.end(), double_block.begin(), double_block.end());
    ASSERT_NE(at, b.end());
    // Kind 3 and three timestamps, seconds then nanoseconds in eight bytes each.
    const bytes stamp_block = cat({{0x03, 0x03, 0x01},
                                   zeros(7),
                                   {0x02},
                                   zeros(7),
                                   {0x03},
                                   zeros(7),
                                   {0x04},
                                   zeros(7),
                                   {0x05},
                                   zeros(7),
                                   {0x06},
                                   zeros(7)});
    // Compared right behind the double block and not searched for, which also checks that the
    // blocks follow each other in column order with nothing between them.
    EXPECT_TRUE(std::equal(stamp_block.begin(), stamp_block.end(),
                           at + static_cast<std::ptrdiff_t>(double_block.size())));
}

// A message that failed to build is reported here, before its bytes are compared.
std::vector<bytes> encoded(const std::vector<mvl::client::built_shard_message>& messages) {
    std::vector<bytes> out;
    for (const auto& m : messages) {
        EXPECT_EQ(m.status, MVL_SUCCESS);
        out.push_back(of(mvl::client::encode_shard_push(m.message)));
    }
    return out;
}

// Points of one value type, pushed from their records and from dense columns copied from them.
template <class Point, class Value>
void check_records_encode_as_columns(mvl_ts_column_type_t type, Value (*value_of)(int)) {
    // Out of order across shards of 1 s, with equal times, and before 1970.
    const mvl_timespec_t times[] = {{2, 5}, {0, 1}, {0, 1}, {2, 999'999'999}, {-1, 500}, {7, 0}, {0, 2}};
    // Neighbouring rows of one shard share a message, so these seven rows fall into six runs: 2 s,
    // 0 s twice, 2 s, -1 s, 7 s and 0 s. Shards 2 s and 0 s come up twice, as rows are not sorted.
    std::vector<Point> points;
    std::vector<Value> values;
    // Both layouts get the same values. The addresses into `points` are taken only after this
    // loop, since push_back may move the records.
    for (int k = 0; k < static_cast<int>(std::size(times)); ++k) {
        points.push_back({times[k], value_of(k)});
        values.push_back(value_of(k));
    }
    for (const batch_push_mode mode : {batch_push_mode::fast, batch_push_mode::truncate}) {
        SCOPED_TRACE(static_cast<int>(mode));
        pushed_table dense;
        dense.name = "t";
        dense.timestamps.assign(std::begin(times), std::end(times));
        dense.ranges = {{{-2, 0}, {3, 0}}};
        dense.add_column("v", type, values.data(), 3);
        pushed_table records;
        records.name = "t";
        records.record_timestamps = &points[0].timestamp;
        records.record_count = points.size();
        // With this stride the next timestamp and the next value are each found one whole record
        // further on.
        records.row_stride = sizeof(Point);
        records.ranges = dense.ranges;
        // Points at the value inside the first record, not at the record itself.
        records.add_column("v", type, &points[0].value, 3);
        const std::vector<bytes> expected = encoded(dense.build(mode));
        EXPECT_EQ(encoded(records.build(mode)), expected);
        // A lower bound, since in truncate mode the range may also bring messages for shards
        // without rows.
        EXPECT_GE(expected.size(), 6u);  // a message per run of rows of one shard
    }
}

TEST(ShardPushEncoding, RowRecordsEncodeAsTheirValuesCopiedIntoColumns) {
    // The template arguments are written out because a lambda is not converted to a function
    // pointer while they are being deduced. The first value is -2, so negative doubles are
    // covered.
    check_records_encode_as_columns<mvl_ts_double_point, double>(MVL_TS_COLUMN_DOUBLE,
                                                                 [](int k) { return k * 1.5 - 2; });
    // Runs from 11 down to -7, so values on both sides of zero are copied as raw eight bytes.
    check_records_encode_as_columns<mvl_ts_int64_point, std::int64_t>(
        MVL_TS_COLUMN_INT64, [](int k) { return std::int64_t{-3} * k + 11; });
    check_records_encode_as_columns<mvl_ts_timestamp_point, mvl_timespec_t>(
        MVL_TS_COLUMN_TIMESTAMP, [](int k) {
            return mvl_timespec_t{100 + k, 3 * k};
        });
}

TEST(ShardPushMessage, ByteRangesAreNeverReadFromRowRecords) {
    // The record holds its pointer and length as separate members after the timestamp.
    const mvl_ts_blob_point blobs[] = {{{1, 0}, "ab", 2}};
    pushed_table t;
    t.name = "t";
    t.record_timestamps = &blobs[0].timestamp;
    t.record_count = 1;
    t.row_stride = sizeof(mvl_ts_blob_point);
    t.add_column("b", MVL_TS_COLUMN_BLOB, &blobs[0].content, 0);
    // The build goes through, and the refusal is found in the message's status.
    EXPECT_EQ(t.build(batch_push_mode::fast).at(0).status, MVL_E_INTERNAL_LOCAL);
}

TEST(ShardPushMessage, BucketNamesAndTheTableNameField) {
    pushed_table t;
    // 3600 s is 3,600,000 ms, exactly the start of the second shard of one hour; the bucket name
    // pads that number to 18 digits.
    t.timestamps = {{3600, 0}};
    t.shard_ms = 3'600'000;
    t.name = "t";
    EXPECT_EQ(t.build(batch_push_mode::fast).at(0).message.bucket.alias, "..ts.t.bkt.000000000003600000");
    // Built with an explicit length, as a plain literal would end at the NUL.
    t.name = std::string("t\0", 2);
    const auto with_nul = t.build(batch_push_mode::fast);
    // The NUL is left out of the bucket name, while the table name field below keeps it: two
    // bytes, not one.
    EXPECT_EQ(with_nul.at(0).message.bucket.alias, "..ts.t.bkt.000000000003600000");
    EXPECT_EQ(with_nul.at(0).message.table_name, std::string_view("t\0", 2));
    // The id must be the one the key API gives the same name, or the message would name a bucket
    // other than its alias does.
    EXPECT_EQ(with_nul.at(0).message.bucket.id, mvl::api::entry_key("..ts.t.bkt.000000000003600000").id);
}

TEST(ShardPushMessage, SymbolColumnsTakeConsecutiveCodesAndFailWithoutThem) {
    const mvl_string_t names[] = {{"x", 1}, {"y", 1}, {"z", 1}};
    pushed_table t;
    t.name = "t";
    // The shards alternate 1 s, 2 s, 1 s, so equal shards are not neighbours and each row gets its
    // own message.
    t.timestamps = {{1, 0}, {2, 0}, {1, 5}};  // three records of one row each
    t.add_column("sym", MVL_TS_COLUMN_STRING, names, 4);
    // Only the schema says symbol; the table's column stays one of strings, and the message has to
    // carry codes in their place.
    t.column_schemas[0].column_type = MVL_TS_COLUMN_SYMBOL;
    // The list belongs to column index 4, the one given to add_column, and holds one code per row
    // of the whole table.
    const mvl::client::symbol_code_lists lists = {{4, {10, 20, 30}}};
    const auto messages = t.build(batch_push_mode::fast, mvl::client::make_symbol_code_cursors(lists));
    ASSERT_EQ(messages.size(), 3u);
    std::vector<std::int64_t> codes;
    for (const auto& m : messages) {
        ASSERT_EQ(m.status, MVL_SUCCESS);
        // The codes travel as an ordinary int64 block. Each message has one, and together they
        // must give the list in row order, which shows that the cursor moves on from message to
        // message.
        const auto& v = std::get<mvl::client::strided_span<std::int64_t>>(m.message.blocks.at(0).values);
        for (std::size_t i = 0; i < v.size(); ++i) codes.push_back(v[i]);
    }
    EXPECT_EQ(codes, (std::vector<std::int64_t>{10, 20, 30}));

    // Without a list for the column there is nothing to put in place of the strings.
    EXPECT_EQ(t.build(batch_push_mode::fast).at(0).status, MVL_E_INTERNAL_LOCAL);
    const mvl::client::symbol_code_lists short_list = {{4, {10, 20}}};
    const auto too_few = t.build(batch_push_mode::fast, mvl::client::make_symbol_code_cursors(short_list));
    // Two codes serve the first two messages, so the shortage shows only at the third.
    EXPECT_EQ(too_few.at(2).status, MVL_E_INTERNAL_LOCAL);
}

TEST(ShardSizeEstimate, CountsRowsColumnsAndByteRangeLengths) {
    const std::int64_t ints[] = {1, 2};
    const mvl_timespec_t stamps[] = {{0, 0}, {0, 0}};
    const mvl_string_t blobs[] = {{"abc", 3}, {"0123456789", 10}};
    pushed_table t;
    t.name = "t";
    t.timestamps = {{1, 0}, {1, 1}};
    t.add_column("i", MVL_TS_COLUMN_INT64, ints, 0);
    t.add_column("m", MVL_TS_COLUMN_TIMESTAMP, stamps, 1);
    t.add_column("b", MVL_TS_COLUMN_BLOB, blobs, 2);
    const auto built = t.build(batch_push_mode::fast);
    // Two rows of 8 for the offset, 8 for the int64, 16 for the timestamp and 8 for the blob, plus
    // the blobs' 3 and 10 bytes: 64 + 96 + 80 + 13 = 253.
    EXPECT_EQ(mvl::client::estimate_shard_size(built.at(0).message),
              64u + 3 * 32 + 2 * (8 + 8 + 16 + 8) + 13);

    pushed_table bare;  // no columns: its rows count
    bare.name = "t";
    bare.timestamps = {{1, 0}, {1, 1}, {1, 2}};
    const auto bare_built = bare.build(batch_push_mode::fast);
    // With no block to take the row count from, the message's own count is used: 64 + 24 = 88.
    EXPECT_EQ(mvl::client::estimate_shard_size(bare_built.at(0).message), 64u + 3 * 8);

    pushed_table pieces;  // two pieces in one record
    pieces.name = "t";
    pieces.ranges = {{{1, 0}, {1, 10}}, {{1, 20}, {1, 30}}};
    const auto pieces_built = pieces.build(batch_push_mode::truncate);
    // No rows and no columns, so only the base and the pieces count: 64 + 32 + 2 = 98.
    EXPECT_EQ(mvl::client::estimate_shard_size(pieces_built.at(0).message), 64u + 2 * 16 + 2);
}

}  // namespace

// The sizes a push measures each message by, against its bytes as written: the estimate as its
// rows and byte-range lengths give it, a bound the bytes fit in, loose only by the varints written
// shorter than their room.
TEST(ShardSizeEstimate, OneMeasureGivesTheEstimateAndABoundTheBytesFitIn) {
    struct case_ {
        const char* what;
        std::vector<std::size_t> lengths;  // of the string column's rows, repeated; the blob's are twice
        batch_push_mode mode;
    };
    // The lengths sit on both sides of the points where a varint grows: 127 takes one byte and 128
    // two, 16383 two and 16384 three. The blob column doubles them, so one case mixes prefix
    // sizes: 127 becomes 254, with a two-byte prefix.
    const case_ cases[] = {
        {"empty ranges", {0, 0, 0}, batch_push_mode::fast},
        {"one-byte prefixes", {1, 127, 5}, batch_push_mode::transactional},
        {"two-byte prefixes", {128, 300, 16383}, batch_push_mode::async},
        {"three-byte prefixes", {16384, 0, 20000}, batch_push_mode::fast},
        {"with truncate pieces", {3, 200, 1}, batch_push_mode::truncate},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        // Enough rows that a prefix missed or counted twice is more than the bound's varint room.
        constexpr std::size_t repeats = 40;
        const std::size_t rows = repeats * c.lengths.size();
        // As long as the longest blob, twice 20000; the ranges all view the start of this one
        // string.
        std::string contents(2 * 20000, 'x');
        std::vector<mvl_string_t> strings, blobs;
        std::vector<std::int64_t> ints;
        std::vector<mvl_timespec_t> stamps;
        std::uint64_t range_bytes = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t length = c.lengths[r % c.lengths.size()];
            strings.push_back({contents.data(), length});
            blobs.push_back({contents.data(), 2 * length});
            // The string's length once and the blob's twice.
            range_bytes += 3 * length;
            ints.push_back(static_cast<std::int64_t>(r));
            stamps.push_back({static_cast<std::int64_t>(r), 0});
        }
        pushed_table t;
        t.name = "measured";
        // All 120 rows lie within the first 120 ns of one second, so they make a single message.
        for (std::size_t r = 0; r < rows; ++r) t.timestamps.push_back({1, static_cast<std::int64_t>(r)});
        t.add_column("s", MVL_TS_COLUMN_STRING, strings.data(), 0);
        t.add_column("i", MVL_TS_COLUMN_INT64, ints.data(), 1);
        t.add_column("b", MVL_TS_COLUMN_BLOB, blobs.data(), 2);
        t.add_column("m", MVL_TS_COLUMN_TIMESTAMP, stamps.data(), 3);
        std::uint64_t pieces = 0;
        if (c.mode == batch_push_mode::truncate) {
            // Both pieces lie in the rows' shard and so travel in the same message.
            t.ranges = {{{1, 0}, {1, 100}}, {{1, 200}, {1, 300}}};
            pieces = t.ranges.size();
        }
        const auto built = t.build(c.mode);
        ASSERT_EQ(built.size(), 1u);
        const mvl::client::shard_push_message& m = built[0].message;
        const mvl::client::shard_size measured = mvl::client::measure_shard(m);
        EXPECT_EQ(measured.estimate, 64 + 4 * 32 + rows * (8 + 8 + 8 + 8 + 16) + range_bytes +
                                         (pieces != 0 ? 16 * pieces + 2 : 0));

        // The bytes past the bound are filled with a mark, so that a write beyond it can be seen
        // without touching foreign memory.
        std::vector<std::uint8_t> out(measured.bound + 64, 0xEE);
        const std::size_t written = mvl::client::write_shard_push(m, out.data());
        EXPECT_LE(written, measured.bound);
        // The first byte after the bound must still hold the mark.
        EXPECT_EQ(out[measured.bound], 0xEE);
        EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written)),
                  of(mvl::client::encode_shard_push(m)));
        // Every varint field but the byte ranges' own prefixes is given ten bytes of room.
        const std::size_t varint_fields = 10 + m.column_names.size() + m.blocks.size() + 4 * pieces;
        EXPECT_LE(measured.bound - written, 10 * varint_fields);
    }
}

namespace {

// A record type of the test's own: the push has to find its way by stride and addresses alone.
struct stamped_point {
    mvl_timespec_t timestamp;
    std::int64_t value;
};

}  // namespace

// A message whose offsets are written from its rows' times is byte for byte the message that
// carries them computed first, for dense times and row records, in and out of order, before 1970
// and across shards of several sizes.
TEST(ShardPushEncoding, OffsetsWrittenFromTheTimesAreThoseComputedFirst) {
    struct case_ {
        const char* what;
        std::vector<mvl_timespec_t> times;
        std::int64_t shard_ms;
    };
    // The 7 ms shards put 6,999,999 ns at the end of the first one and 7,000,000 ns at the start
    // of the next. The single row lies 36 s and 789 ns into its minute, an offset of
    // 36,000,000,789 ns, which needs more than 32 bits.
    const case_ cases[] = {
        {"in order", {{0, 0}, {0, 1}, {0, 999'999'999}, {1, 5}, {3, 0}}, 1000},
        {"out of order", {{2, 5}, {0, 1}, {0, 1}, {2, 999'999'999}, {7, 0}, {0, 2}}, 1000},
        {"before 1970", {{-1, 500}, {-3, 999'999'999}, {-2, 0}, {0, 0}, {-1, 0}}, 1000},
        {"odd shards", {{0, 6'999'999}, {0, 7'000'000}, {-1, 993'000'001}, {5, 123}}, 7},
        {"one row", {{123'456, 789}}, 60'000},
    };
    for (const case_& c : cases) {
        // Each case runs in both layouts, since the offsets are read from the times by stride.
        for (const bool records : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (records ? ", row records" : ", dense"));
            std::vector<stamped_point> points;
            std::vector<std::int64_t> values;
            for (std::size_t r = 0; r < c.times.size(); ++r) {
                points.push_back({c.times[r], static_cast<std::int64_t>(r) * 3});
                values.push_back(static_cast<std::int64_t>(r) * 3);
            }
            pushed_table t;
            t.name = "t";
            t.shard_ms = c.shard_ms;
            if (records) {
                t.record_timestamps = &points[0].timestamp;
                t.record_count = points.size();
                t.row_stride = sizeof(stamped_point);
                t.add_column("v", MVL_TS_COLUMN_INT64, &points[0].value, 0);
            } else {
                t.timestamps = c.times;
                t.add_column("v", MVL_TS_COLUMN_INT64, values.data(), 0);
            }
            const auto built = t.build(batch_push_mode::fast);
            ASSERT_FALSE(built.empty());
            std::size_t first_row = 0;
            for (const auto& b : built) {
                ASSERT_EQ(b.status, MVL_SUCCESS);
                // A copy that differs only in where its offsets come from. The ready ones have to
                // be cleared, as the writer prefers them to the times.
                mvl::client::shard_push_message from_times = b.message;
                from_times.row_offsets = {};
                // The times of exactly this message's rows, with the start the offsets count from.
                // The row count is taken from the untouched message.
                from_times.offsets_from = {mvl::client::timestamps_of(t.table, t.row_stride)
                                               .subspan(first_row, b.message.row_count()),
                                           b.message.shard_start_ms};
                // The bound must not depend on the source of the offsets, or a message written
                // from its times could outgrow its room.
                EXPECT_EQ(mvl::client::measure_shard(from_times).bound,
                          mvl::client::shard_push_bound(b.message));
                EXPECT_EQ(of(mvl::client::encode_shard_push(from_times)),
                          of(mvl::client::encode_shard_push(b.message)));
                first_row += b.message.row_count();
            }
            // The messages together have to cover each row once; a run left out would otherwise go
            // unnoticed.
            EXPECT_EQ(first_row, c.times.size());
        }
    }
}
