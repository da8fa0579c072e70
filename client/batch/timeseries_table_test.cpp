/*
 * Checks how a table_writer files rows into shard blocks, pads, sorts and recycles them, and how a
 * block becomes the bytes of a push. Rows go in through start_row and then set_value; a row is
 * completed by the next start_row or by finish, so columns that were not set are short until then.
 * The encoding cases build the expected bytes by hand and hold both the flat and the gathered
 * payload against them. Spare blocks live in a pool shared by the whole process, so the cases
 * about it compare its count before and after instead of assuming it starts empty.
 */
#include "client/batch/timeseries_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/batch/shard_messages.h"
#include "client/batch/table_shard_sender.h"

namespace {

using mvl::client::batch_column_info;
using mvl::client::byte_range;
using mvl::client::table_writer;
using mvl::client::timeseries_table;

// The null that padding writes into int64 columns; the expectations compare against it directly.
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

// Slots 0, 1 and 2 take a double, an int64 and a byte range (column types 0, 2 and 4). The column
// index equals the slot here, which set_value does not need: it goes by position.
std::vector<batch_column_info> columns_of(std::int64_t shard_ms) {
    return {{"t", "d", shard_ms, 0, 0, std::nullopt},
            {"t", "i", shard_ms, 2, 1, std::nullopt},
            {"t", "s", shard_ms, 4, 2, std::nullopt}};
}

// A shard without an entry counts as 0 blocks, so this also shows that prune has erased a shard it
// emptied.
std::size_t blocks_of(const table_writer& w, std::int64_t start) {
    const auto it = w.store().shards.find(start);
    return it == w.store().shards.end() ? 0 : it->second.size();
}

// Needs a current block: after reset, or after a prune that took the current block, there is none
// to read. The reference goes into the block itself, so it follows later rows.
const std::vector<std::int64_t>& offsets(const table_writer& w, std::size_t column) {
    return w.current_block()->columns.at(column).values.offsets;
}

// Covers the choice start_row makes between keeping the current block, going back to an earlier
// one of the shard and making a new one.
TEST(TableWriter, RowStartsPickShardsAndBlocks) {
    // Each step: a row start, then which block of which shard is current.
    struct step {
        mvl::timespec t;
        // In milliseconds, while the offset below counts nanoseconds from it: the time {2, 5}
        // gives start 2000 and offset 5.
        std::int64_t start;
        std::int64_t offset;
        // Blocks filed under this start once the row has started; a count that does not grow means
        // a block was reused.
        std::size_t blocks_in_shard;
    };
    struct scenario {
        const char* what;
        std::uint64_t limit;
        bool set_a_value = false;  // after each row start
        std::vector<step> steps;
    };
    // At -1 ms, -1 / 1000 truncates to 0, so the row lies 1'000'000 ns before the start of shard
    // 0, while -1000 ms opens shard -1000. With the limit at 304, an empty block is not above it,
    // so {1, 3} stays in the current block; coming back from shard 2000 asks for an estimate below
    // the limit, 304 < 304 fails, and shard 1000 gets its second block.
    const scenario scenarios[] = {
        {"two shards, then back to the first block",
         1'000'000,
         false,
         {{{1, 0}, 1000, 0, 1}, {{2, 5}, 2000, 5, 1}, {{1, 7}, 1000, 7, 1}}},
        {"before the epoch: -1 ms lies in the shard at 0",
         1'000'000,
         false,
         {{{-1, 999'000'000}, 0, -1'000'000, 1}, {{-1, 0}, -1000, 0, 1}}},
        // An empty block of 3 columns named with one letter in table "t" estimates 132 + 1 + 3 x 57.
        {"a running estimate above the limit starts a new block in the same shard",
         304,
         true,
         {{{1, 0}, 1000, 0, 1}, {{1, 1}, 1000, 1, 2}, {{1, 2}, 1000, 2, 3}}},
        {"an estimate at the limit exactly is neither full nor reused",
         304,
         false,
         {{{1, 0}, 1000, 0, 1}, {{1, 3}, 1000, 3, 1}, {{2, 0}, 2000, 0, 1}, {{1, 0}, 1000, 0, 2}}},
    };
    for (const scenario& s : scenarios) {
        table_writer w(columns_of(1000), s.limit);
        for (const step& st : s.steps) {
            ASSERT_EQ(w.start_row(st.t), MVL_SUCCESS) << s.what;
            EXPECT_EQ(w.current_shard_start(), st.start) << s.what;
            EXPECT_EQ(w.current_row_offset(), st.offset) << s.what;
            EXPECT_EQ(blocks_of(w, st.start), st.blocks_in_shard) << s.what;
            EXPECT_EQ(w.current_block()->shard_start_ms, st.start) << s.what;
            // One int64 adds 16 to the running estimate, 304 + 16 = 320, which is above the limit
            // of 304 and makes the next row start a new block.
            if (s.set_a_value) {
                ASSERT_EQ(w.set_value(1, std::int64_t{5}), MVL_SUCCESS);
            }
        }
    }
}

// Going to shard 2000 and back makes start_row search the blocks filed under 1000, since the
// current block is no longer of that shard.
TEST(TableWriter, RowStartReusesTheFirstBlockOfTheShardBelowTheLimit) {
    table_writer w(columns_of(1000), 1'000'000);
    ASSERT_EQ(w.start_row({1, 0}), MVL_SUCCESS);
    // A shared pointer of its own keeps the block alive, so equal pointers below really mean the
    // same block and not a reused address.
    const auto first = w.current_block();
    ASSERT_EQ(w.start_row({2, 0}), MVL_SUCCESS);
    ASSERT_EQ(w.start_row({1, 1}), MVL_SUCCESS);
    EXPECT_EQ(w.current_block(), first);
}

// The row start at 200 pads "i" and "s" with offset 100. At finish "s" is the longest with {100,
// 200, 200}, so "d", which holds {100}, receives the tail {200, 200} and two nulls.
TEST(TableWriter, ColumnsNotSetInARowGetNullsAtThatRowsOffset) {
    table_writer w(columns_of(1000), 1'000'000);
    const char text[] = "ab";
    ASSERT_EQ(w.start_row({1, 100}), MVL_SUCCESS);
    ASSERT_EQ(w.set_value(0, 1.5), MVL_SUCCESS);
    ASSERT_EQ(w.start_row({1, 200}), MVL_SUCCESS);
    ASSERT_EQ(w.set_value(2, byte_range{text, 2}), MVL_SUCCESS);
    ASSERT_EQ(w.set_value(2, byte_range{text, 1}), MVL_SUCCESS);  // twice: the longest column
    w.finish();
    const std::vector<std::int64_t> expected = {100, 200, 200};
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(offsets(w, c), expected) << c;
    const auto& block = *w.current_block();
    const auto& doubles = std::get<std::vector<double>>(block.columns[0].values.values);
    ASSERT_EQ(doubles.size(), 3u);
    EXPECT_EQ(doubles[0], 1.5);
    // Compared bit by bit, because a NaN is equal to nothing, itself included.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(doubles[1]), 0x7FF8000000000000ull);
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(block.columns[1].values.values),
              (std::vector<std::int64_t>{int64_null, int64_null, int64_null}));
    const auto& ranges = std::get<std::vector<byte_range>>(block.columns[2].values.values);
    ASSERT_EQ(ranges.size(), 3u);
    // The string column was not set in the row at 100, so its first entry is padding: the null
    // range.
    EXPECT_EQ(ranges[0].data, nullptr);
    EXPECT_EQ(ranges[0].length, 0u);
    EXPECT_EQ(ranges[2].length, 1u);
}

// A refused value must leave both the offsets and the values alone, or the column would no longer
// agree with the others up to its own count, which complete_row relies on.
TEST(TableWriter, SettersRefuseWrongSlotsKindsAndRowsNotStarted) {
    table_writer w(columns_of(1000), 1'000'000);
    // The slot exists but points at no column before a row start, hence the answer for a wrong
    // kind and not the one for a missing slot.
    EXPECT_EQ(w.set_value(0, 1.0), MVL_E_INCOMPATIBLE_TYPE);  // no row yet
    ASSERT_EQ(w.start_row({1, 0}), MVL_SUCCESS);
    // The slot number is checked first: slot 3 is past the three columns, whatever the value's
    // kind.
    EXPECT_EQ(w.set_value(3, 1.0), MVL_E_OUT_OF_BOUNDS);
    EXPECT_EQ(w.set_value(0, std::int64_t{1}), MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_EQ(w.set_value(1, std::int64_t{1}), MVL_SUCCESS);
    EXPECT_TRUE(offsets(w, 0).empty());
}

// The values number the rows as pushed: offsets 300, 100, 200, 100 carry 0, 1, 2, 3 and sort to 1,
// 3, 2, 0. The two rows at 100 keep their order, 1 before 3. Column 0 is never set, yet its
// padding holds the same offsets and is sorted along.
TEST(TableWriter, FinishSortsRowsOfEveryColumnStably) {
    table_writer w(columns_of(1000), 1'000'000);
    const std::int64_t order[] = {300, 100, 200, 100};
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(w.start_row({1, order[i]}), MVL_SUCCESS);
        ASSERT_EQ(w.set_value(1, static_cast<std::int64_t>(i)), MVL_SUCCESS);
    }
    w.finish();
    EXPECT_EQ(offsets(w, 0), (std::vector<std::int64_t>{100, 100, 200, 300}));
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(w.current_block()->columns[1].values.values),
              (std::vector<std::int64_t>{1, 3, 2, 0}));
}

// Follows two blocks to the free list by both roads, prune for the empty one and reset for the one
// with a row.
TEST(TableWriter, PruneAndResetRecycleBlocks) {
    table_writer w(columns_of(1000), 1'000'000);
    ASSERT_EQ(w.start_row({1, 0}), MVL_SUCCESS);
    ASSERT_EQ(w.set_value(0, 1.0), MVL_SUCCESS);
    ASSERT_EQ(w.start_row({5, 0}), MVL_SUCCESS);  // a shard whose block stays empty
    // The block at 5000 has no offsets in any column, so it moves to the free list and its shard
    // entry goes. It was also the current block, which leaves the writer without one.
    w.prune();
    EXPECT_EQ(blocks_of(w, 1000), 1u);
    EXPECT_EQ(blocks_of(w, 5000), 0u);
    EXPECT_EQ(w.store().free_list.size(), 1u);

    // A plain pointer, used for identity; the free list keeps the block alive after reset.
    const timeseries_table* kept = w.store().shards.at(1000).front().get();
    w.reset();
    EXPECT_TRUE(w.store().shards.empty());
    EXPECT_EQ(w.store().free_list.size(), 2u);
    EXPECT_EQ(w.current_block(), nullptr);
    EXPECT_EQ(w.current_row_offset(), table_writer::no_row_offset);
    // After reset the slots are cleared, so a value without a new row start is refused instead of
    // landing in a recycled block.
    EXPECT_EQ(w.set_value(0, 1.0), MVL_E_INCOMPATIBLE_TYPE);
    // The next row, whatever its shard, takes a recycled block, emptied.
    ASSERT_EQ(w.start_row({1, 0}), MVL_SUCCESS);
    // reset put this block on the free list after the pruned one, and new_block takes from the
    // back, so this one returns first.
    EXPECT_EQ(w.current_block().get(), kept);
    // fit_block clears the columns before the block is filed again; its old row at offset 0 would
    // otherwise be sent a second time.
    EXPECT_TRUE(offsets(w, 0).empty());
    EXPECT_EQ(w.current_block()->columns[0].values.value_count(), 0u);
}

// After a partly failed push the accepted blocks are emptied while one of them may still be the
// writer's current block: pruning must not leave the writer filling a block on the free list.
TEST(TableWriter, PruningTheCurrentBlockLeavesNoRowOutsideTheShards) {
    table_writer w(columns_of(1000), 1'000'000);
    ASSERT_EQ(w.start_row({5, 0}), MVL_SUCCESS);  // current, and stays empty
    w.prune();
    ASSERT_EQ(w.store().free_list.size(), 1u);
    EXPECT_EQ(w.current_block(), nullptr);
    // The slots were cleared together with the current block. Had they still pointed into it, this
    // value would sit in a block filed under no shard.
    EXPECT_EQ(w.set_value(0, 2.0), MVL_E_INCOMPATIBLE_TYPE);  // no row started

    ASSERT_EQ(w.start_row({5, 0}), MVL_SUCCESS);
    ASSERT_EQ(w.set_value(0, 2.0), MVL_SUCCESS);
    ASSERT_EQ(blocks_of(w, 5000), 1u);
    // The block being filled must be the one filed in the store, since a push finds its blocks
    // there.
    EXPECT_EQ(w.current_block(), w.store().shards.at(5000).front());
    EXPECT_TRUE(w.store().free_list.empty());
    w.finish();
    EXPECT_EQ(offsets(w, 0), (std::vector<std::int64_t>{0}));
}

// A shard of 1 ms puts -1 ms at start -1, the very value a fresh writer holds as its shard start.
// Comparing the starts alone would see no change of shard and leave the writer without a block, so
// start_row asks first whether there is a current one.
TEST(TableWriter, ShardsStartingAtMinusOneAreServedFromTheFirstRow) {
    std::vector<batch_column_info> one = {{"t", "i", 1, 2, 1, std::nullopt}};
    table_writer w(one, 1'000'000);
    ASSERT_EQ(w.start_row({-1, 999'000'000}), MVL_SUCCESS);  // -1 ms, shard -1 of 1 ms
    ASSERT_NE(w.current_block(), nullptr);
    EXPECT_EQ(w.set_value(0, std::int64_t{3}), MVL_SUCCESS);
}

// A column is known by its index, not by its name. Both the current block and the one left behind
// in shard 1000 must get it, so that columns and slots match by position in each block.
TEST(TableWriter, AddColumnReachesEveryBlockOnce) {
    table_writer w(columns_of(1000), 1'000'000);
    ASSERT_EQ(w.start_row({1, 0}), MVL_SUCCESS);
    ASSERT_EQ(w.start_row({2, 0}), MVL_SUCCESS);
    w.add_column({"t", "m", 1000, 3, 7, std::nullopt});
    w.add_column({"t", "m again", 1000, 3, 7, std::nullopt});  // same index: nothing added
    EXPECT_EQ(w.columns().size(), 4u);
    for (const auto* shard : {&w.store().shards.at(1000), &w.store().shards.at(2000)})
        EXPECT_EQ(shard->front()->columns.size(), 4u);
    // Slot 3 works in the row already started. Adding a column can move the block's column array,
    // so add_column points the slots at it anew; the old pointers could dangle.
    EXPECT_EQ(w.set_value(3, mvl::timespec{1, 2}), MVL_SUCCESS);
}

TEST(BlockSizeEstimate, CountsNamesOffsetsAndByteRangeLengths) {
    table_writer w(columns_of(1000), 1'000'000);
    const char text[] = "hello";
    ASSERT_EQ(w.start_row({1, 0}), MVL_SUCCESS);
    ASSERT_EQ(w.set_value(2, byte_range{text, 5}), MVL_SUCCESS);
    w.finish();
    // The double and the int64 columns were not set, but their padding counts like values at 16
    // each, and the string takes 8 + 5: 304 + 16 + 16 + 13 = 349.
    EXPECT_EQ(mvl::client::block_size_estimate(1, *w.current_block()), 132u + 1 + 3 * 57 + 16 + 16 + 8 + 5);
}

// The row at -1 s falls in the shard starting at -1000 ms, so the encoding is also tested with a
// negative shard start.
TEST(TableShardPushEncoding, NamesWithNulPresenceAndColumnsAreByteExact) {
    table_writer w({{"t", "v", 1000, 2, 1, std::nullopt}, {"t", "s", 1000, 4, 2, std::nullopt}}, 1'000'000);
    ASSERT_EQ(w.start_row({-1, 0}), MVL_SUCCESS);
    ASSERT_EQ(w.set_value(0, std::int64_t{7}), MVL_SUCCESS);
    ASSERT_EQ(w.set_value(1, byte_range{"ab", 2}), MVL_SUCCESS);
    w.finish();
    const auto p = mvl::client::encode_table_shard_push("t", "..ts.t.bkt.-00000000000001000",
                                                        w.current_block().get(), 0);
    ASSERT_FALSE(p.error);
    std::vector<std::uint8_t> expected = {0x80, 0x00, 0x00, 0x02, 't', 0x00, 0x1E};
    const std::string bucket = "..ts.t.bkt.-00000000000001000";
    expected.insert(expected.end(), bucket.begin(), bucket.end());
    // A negative start is written as its unsigned 64-bit pattern in groups of seven bits, which
    // takes ten bytes, against two for the shard size of 1000.
    const std::vector<std::uint8_t> minus_1000 = {0x98, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    const auto add = [&](std::initializer_list<std::uint8_t> b) { expected.insert(expected.end(), b); };
    add({0x00, 0x04, 0xE8, 0x07});
    expected.insert(expected.end(), minus_1000.begin(), minus_1000.end());
    add({0x02});
    // Column "v": index 1, kind 1 (int64), its shard, one offset 0, one value 7.
    add({0x01, 0x01, 'v', 0x01, 0xE8, 0x07});
    expected.insert(expected.end(), minus_1000.begin(), minus_1000.end());
    add({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 7, 0, 0, 0, 0, 0, 0, 0});
    // Column "s": index 2, kind 3 (byte ranges).
    add({0x02, 0x01, 's', 0x03, 0xE8, 0x07});
    expected.insert(expected.end(), minus_1000.begin(), minus_1000.end());
    add({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 'a', 'b'});
    add({0x00});
    EXPECT_EQ(std::vector<std::uint8_t>(p.bytes.begin(), p.bytes.end()), expected);

    // A null block still gives a payload that carries the table and bucket names.
    const auto absent = mvl::client::encode_table_shard_push("t", "b", nullptr, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(absent.bytes.begin(), absent.bytes.end()),
              (std::vector<std::uint8_t>{0x80, 0x00, 0x00, 0x02, 't', 0x00, 0x02, 'b', 0x00, 0x80, 0x00}));
}

}  // namespace

namespace {

// Seven bits at a time, lowest first, with the high bit set while more bytes follow: 512 gives
// 0x80 0x04. The loop runs once even for 0, which therefore takes one byte.
std::vector<std::uint8_t> shard_push_varint(std::uint64_t v) {
    std::vector<std::uint8_t> out;
    do {
        out.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
        v >>= 7;
    } while (v != 0);
    return out;
}

// A block of `rows` rows at 1 ns apart in shard 0: int64 column "v" (index 1, the row number)
// and string column "s" (index 2, "x" in every row).
table_writer writer_of_counted_rows(std::size_t rows) {
    // The huge limit keeps all rows in one block, whatever their number, so that the payload of a
    // single block holds them all.
    table_writer w({{"t", "v", 1000, 2, 1, std::nullopt}, {"t", "s", 1000, 4, 2, std::nullopt}}, 1ull << 40);
    for (std::size_t r = 0; r < rows; ++r) {
        // EXPECT and not ASSERT, as ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_EQ(w.start_row({0, static_cast<std::int64_t>(r)}), MVL_SUCCESS);
        EXPECT_EQ(w.set_value(0, static_cast<std::int64_t>(r)), MVL_SUCCESS);
        EXPECT_EQ(w.set_value(1, byte_range{"x", 1}), MVL_SUCCESS);
    }
    w.finish();
    // The slots point into the shared block and not into the writer, so they stay good when the
    // writer is handed to the caller, who may go on adding rows.
    return w;
}

// Builds the expected payload without the encoder, from the row count alone, so that both forms of
// encoding are held against the same independent bytes.
std::vector<std::uint8_t> counted_rows_payload(std::size_t rows) {
    std::vector<std::uint8_t> e = {0x80, 0x00, 0x00, 0x02, 't',  0x00, 0x02,
                                   'b',  0x00, 0x04, 0xE8, 0x07, 0x00, 0x02};
    const auto add = [&](const std::vector<std::uint8_t>& b) { e.insert(e.end(), b.begin(), b.end()); };
    // The count as a varint, then eight bytes per number, lowest first: row 258 gives 2, 1 and six
    // zeros.
    const auto add_i64s = [&](auto value_of) {
        add(shard_push_varint(rows));
        for (std::size_t r = 0; r < rows; ++r)
            for (int b = 0; b < 8; ++b) e.push_back(static_cast<std::uint8_t>(value_of(r) >> (8 * b)));
    };
    const auto row = [](std::size_t r) { return static_cast<std::uint64_t>(r); };
    add({0x01, 0x01, 'v', 0x01, 0xE8, 0x07, 0x00});
    // Offsets first, then values. Rows lie 1 ns apart and "v" holds the row number, so both arrays
    // have the same content.
    add_i64s(row);
    add_i64s(row);
    add({0x02, 0x01, 's', 0x03, 0xE8, 0x07, 0x00});
    add_i64s(row);
    add(shard_push_varint(rows));
    for (std::size_t r = 0; r < rows; ++r) add({0x01, 'x'});
    e.push_back(0x00);
    return e;
}

TEST(TableShardPushEncoding, GatheredPayloadLeavesLongArraysInTheBlockAndSendsTheSameBytes) {
    // 511 rows make 4088-byte arrays, copied among the fields; 512 rows make 4096-byte arrays,
    // sent from the block itself. Either way the bytes are the flat encoding's.
    struct row_case {
        std::size_t rows;
        bool arrays_referenced;
    };
    for (const row_case c :
         {row_case{1, false}, row_case{511, false}, row_case{512, true}, row_case{3000, true}}) {
        SCOPED_TRACE(c.rows);
        table_writer w = writer_of_counted_rows(c.rows);
        const auto& block = w.current_block();
        const mvl::client::built_payload gathered = mvl::client::gather_table_shard_push("t", "b", block, 0);
        ASSERT_FALSE(gathered.error);
        ASSERT_TRUE(gathered.gathered);
        // In the gathered form the content is reached through the pieces; the flat byte buffer
        // stays unused.
        EXPECT_TRUE(gathered.bytes.empty());
        const std::vector<std::uint8_t> expected = counted_rows_payload(c.rows);
        EXPECT_EQ(mvl::client::payload_bytes(gathered), expected);
        const auto flat = mvl::client::encode_table_shard_push("t", "b", block.get(), 0);
        ASSERT_FALSE(flat.error);
        EXPECT_FALSE(flat.gathered);
        EXPECT_EQ(std::vector<std::uint8_t>(flat.bytes.begin(), flat.bytes.end()), expected);

        const void* offsets = block->columns[0].values.offsets.data();
        const void* values = std::get<std::vector<std::int64_t>>(block->columns[0].values.values).data();
        // Address and length must both match: a piece counts when it is the block's whole array, 8
        // bytes per row, and not a copy of it.
        const auto points_at = [&](const void* at) {
            return std::any_of(gathered.pieces.begin(), gathered.pieces.end(),
                               [&](const auto& p) { return p.data() == at && p.size() == 8 * c.rows; });
        };
        EXPECT_EQ(points_at(offsets), c.arrays_referenced);
        EXPECT_EQ(points_at(values), c.arrays_referenced);
        // Fields, "v" offsets, its count, its values, the fields of "s", its offsets, its copied
        // strings and the flag.
        EXPECT_EQ(gathered.pieces.size(), c.arrays_referenced ? 7u : 1u);
        // The payload keeps the block alive.
        EXPECT_EQ(gathered.gathered->owner.get(), block.get());
    }
}

// Runs once with nothing but the sender and the request state holding the payload, and once with a
// send still holding it too; the block's arrays are copied in the second case alone.
TEST(ShardSender, ABlockASendStillReadsGoesOnWithCopiesAndTheSendKeepsItsBytes) {
    for (const bool still_sending : {false, true}) {
        SCOPED_TRACE(still_sending);
        // 600 rows make arrays of 4800 bytes, above the 4096 from which the payload refers to the
        // block's own memory. With short arrays there would be nothing for a send to share with
        // the writer.
        table_writer w = writer_of_counted_rows(600);
        const mvl::client::block_ptr block = w.current_block();
        const mvl::client::timeseries_column* column = &block->columns[0];
        const void* offsets_before = column->values.offsets.data();
        mvl::client::built_payload payload = mvl::client::gather_table_shard_push("t", "b", block, 0);
        ASSERT_FALSE(payload.error);
        std::vector<std::shared_ptr<mvl::client::gathered_payload>> payloads{payload.gathered};
        const mvl::shared_buffer kept = payload.buffer;  // the request state's kept buffer
        // Drops the test's own hold on the payload. A leftover reference would look like a send
        // still running, even in the case without one.
        payload = {};
        std::shared_ptr<void> send;
        if (still_sending) send = kept;  // a node query's keep-alive list
        // Taken before the call, as a running send would have it; the payload in the vector keeps
        // the list of pieces alive.
        const std::span<const mvl::serialization::piece> pieces(payloads[0]->pieces.pieces());

        mvl::client::keep_blocks_of_unfinished_sends({block}, payloads);
        EXPECT_EQ(&block->columns[0], column);  // the writer's and the push's pointers stay good
        // The array stays where it was when no send is left, and is a copy at another address when
        // one still reads the old one.
        EXPECT_EQ(column->values.offsets.data() == offsets_before, !still_sending);
        EXPECT_EQ(column->values.offsets.size(), 600u);
        EXPECT_EQ(column->values.offsets[599], 599);

        // The writer goes on with the block; a send still running reads what it was given.
        for (std::int64_t r = 600; r < 20'000; ++r) {
            ASSERT_EQ(w.start_row({0, r}), MVL_SUCCESS);
            ASSERT_EQ(w.set_value(0, r), MVL_SUCCESS);
        }
        if (still_sending) {
            std::vector<std::uint8_t> sent;
            for (const auto& p : pieces) {
                const auto* at = static_cast<const std::uint8_t*>(p.data());
                sent.insert(sent.end(), at, at + p.size());
            }
            // The rows added since must not show: the send still reads the 600 rows it was given,
            // from arrays that now belong to its payload.
            EXPECT_EQ(sent, counted_rows_payload(600));
        }
    }
}

TEST(TableWriter, BlocksGivenBackServeTheNextWriterWithTheirRoomAndItsColumns) {
    table_writer first = writer_of_counted_rows(2000);
    // A plain pointer on purpose: a shared one would count as another holder and keep the block
    // out of the pool.
    const mvl::client::timeseries_table* given = first.current_block().get();
    const std::size_t held = mvl::client::spare_blocks_held();
    first.give_back_blocks();
    EXPECT_EQ(mvl::client::spare_blocks_held(), held + 1);
    EXPECT_EQ(first.current_block(), nullptr);
    EXPECT_TRUE(first.store().shards.empty());

    // Other kinds, names and count of columns: the spare block takes this writer's.
    table_writer next({{"u", "x", 5000, 0, 7, std::nullopt},
                       {"u", "y", 5000, 5, 8, std::string("sym")},
                       {"u", "z", 5000, 3, 9, std::nullopt}},
                      1ull << 40);
    // 12 s in shards of 5 s starts at 10'000 ms. The free list of a new writer is empty, so
    // new_block turns to the pool, which hands out the block given last.
    ASSERT_EQ(next.start_row({12, 0}), MVL_SUCCESS);
    ASSERT_EQ(next.current_block().get(), given);
    EXPECT_EQ(mvl::client::spare_blocks_held(), held);
    const auto& columns = next.current_block()->columns;
    ASSERT_EQ(columns.size(), 3u);
    // Column types 0, 5 and 3 map to these block kinds. The spare block had two columns, int64 and
    // byte range: the first changes its kind, the second keeps it and the third is made new.
    const std::uint8_t kinds[] = {0, 3, 2};
    const char* names[] = {"x", "y", "z"};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(columns[k].values.kind(), kinds[k]);
        EXPECT_EQ(columns[k].column_name, names[k]);
        EXPECT_EQ(columns[k].column_index, static_cast<std::int64_t>(7 + k));
        EXPECT_EQ(columns[k].values.shard_start_ms, 10'000);
        EXPECT_EQ(columns[k].values.shard_size_ms, 5000);
        EXPECT_EQ(columns[k].values.value_count(), 0u);
    }
    EXPECT_TRUE(columns[0].values.offsets.empty());
    // The first column's values were replaced for the new kind, but its offsets vector was only
    // cleared and keeps the room of the 2000 rows.
    EXPECT_GE(columns[0].values.offsets.capacity(), 2000u);
    EXPECT_EQ(next.set_value(0, 1.5), MVL_SUCCESS);
    EXPECT_EQ(next.set_value(1, byte_range{"a", 1}), MVL_SUCCESS);
    EXPECT_EQ(next.set_value(2, mvl::timespec{1, 2}), MVL_SUCCESS);

    // A block something else still holds stays with it, rows and all.
    table_writer held_elsewhere = writer_of_counted_rows(10);
    // Once the writer forgets its current block, the store and this pointer still hold it. With a
    // use count of 2 it is passed over, neither cleared nor pooled.
    const mvl::client::block_ptr holder = held_elsewhere.current_block();
    const std::size_t before = mvl::client::spare_blocks_held();
    held_elsewhere.give_back_blocks();
    EXPECT_EQ(mvl::client::spare_blocks_held(), before);
    EXPECT_EQ(holder->columns[0].values.offsets.size(), 10u);
}

// The move from shard 0 to the later shard 1000 records the 3000 rows left behind, and new_block
// reserves as many in the next block.
TEST(TableWriter, ANewBlockHasRoomForTheRowsOfTheBlockLeftBehind) {
    table_writer w({{"t", "v", 1000, 2, 1, std::nullopt}}, 1ull << 40);
    for (std::int64_t r = 0; r < 3000; ++r) {
        ASSERT_EQ(w.start_row({0, r}), MVL_SUCCESS);
        ASSERT_EQ(w.set_value(0, r), MVL_SUCCESS);
    }
    ASSERT_EQ(w.start_row({1, 0}), MVL_SUCCESS);
    const auto& column = w.current_block()->columns[0].values;
    // At least and not exactly: reserve may give more, and a recycled block can bring a larger
    // capacity of its own.
    EXPECT_GE(column.offsets.capacity(), 3000u);
    const void* offsets = column.offsets.data();
    for (std::int64_t r = 0; r < 3000; ++r) {
        // The first row of this shard was started above, before the capacity was read.
        if (r != 0) {
            ASSERT_EQ(w.start_row({1, r}), MVL_SUCCESS);
        }
        ASSERT_EQ(w.set_value(0, r), MVL_SUCCESS);
    }
    EXPECT_EQ(column.offsets.data(), offsets);  // filled without moving
}

}  // namespace
