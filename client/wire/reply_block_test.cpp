/*
 * Checks where the vectors of a decoded table reply live and how long their memory lasts. The
 * helpers describe columns as plain vectors, encode them to wire bytes, decode those with
 * read_node_results or read_column_result, and compare the result with the description. blocks_of
 * then reports the shared block behind each vector. The tests follow a block through its life:
 * carved from during the decode, sealed afterwards, kept by the chunks when they move, and
 * returned to the cache with the last of them. Checks on block identity do not run under
 * AddressSanitizer, while those on values still do.
 */
#include "client/wire/reply_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "client/wire/grouped_table_results.h"
#include "runtime/memory/huge_block_cache.h"
#include "runtime/platform/sanitizer_build.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::serialization {
namespace {

using testing::bytes;
using testing::hex;
using testing::ok;
using testing::put_varint;

// Column key: kind 9, table "t", column "c", no arguments; the column number makes keys differ.
bytes column_key(std::uint8_t column) {
    // Both names are a length of 1 and one character, and the last byte is the argument count, so
    // each key is six bytes long; the cut test counts on the size.
    return {0x09, 0x01, 0x74, 0x01, column, 0x00};
}

template <class T>
void put_plain(bytes& out, const std::vector<T>& values) {
    // The layout is the element count as a varint, then the elements exactly as they lie in
    // memory, so T must be trivially copyable.
    put_varint(out, values.size());
    const std::size_t at = out.size();
    out.resize(at + values.size() * sizeof(T));
    // The data pointer of an empty vector may be null, which memcpy does not accept even for zero
    // bytes.
    if (!values.empty()) std::memcpy(out.data() + at, values.data(), values.size() * sizeof(T));
}

// What the test writes and then expects back, per column: its chunks' offsets and values.
struct written_chunk {
    std::vector<std::int64_t> offsets;
    std::vector<double> doubles;       // double columns
    std::vector<mvl::timespec> times;  // timestamp columns
};
struct written_column {
    std::uint8_t tag;  // 2 double chunks, 4 timestamp chunks
    std::vector<written_chunk> chunks;
};

// Writes the columns under the one-letter names a, b, c and so on, with base time 1000 plus the
// column's position. expect_table looks them up by the same letters and expects the same base
// times, so the two functions must change together.
bytes table_reply(const std::vector<written_column>& columns) {
    bytes out = {0x01, 0x07};  // table results, header 7
    put_varint(out, columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const bytes key = column_key(static_cast<std::uint8_t>('a' + c));
        out.insert(out.end(), key.begin(), key.end());
        out.push_back(columns[c].tag);
        put_varint(out, columns[c].chunks.size());
        for (const written_chunk& chunk : columns[c].chunks) {
            put_varint(out, 3);         // leading
            put_varint(out, 1000 + c);  // base time
            put_plain(out, chunk.offsets);
            if (columns[c].tag == 2)
                put_plain(out, chunk.doubles);
            else
                put_plain(out, chunk.times);
        }
    }
    return out;
}

written_column doubles_column(std::size_t chunks, std::size_t values, double seed) {
    written_column column{2, {}};
    for (std::size_t k = 0; k < chunks; ++k) {
        written_chunk chunk;
        for (std::size_t i = 0; i < values; ++i) {
            // Offsets start 1'000'000 apart per chunk and grow by 37, so chunks stay disjoint
            // below about 27'000 values (the largest here has 20'000). The doubles do overlap:
            // value i of chunk 1 equals value i + 2 of chunk 0, so it is the offsets that tell
            // chunks apart.
            chunk.offsets.push_back(static_cast<std::int64_t>(k * 1'000'000 + i * 37));
            chunk.doubles.push_back(seed + static_cast<double>(k) * 0.5 + static_cast<double>(i) * 0.25);
        }
        column.chunks.push_back(std::move(chunk));
    }
    return column;
}

written_column times_column(std::size_t values) {
    written_column column{4, {written_chunk{}}};
    for (std::size_t i = 0; i < values; ++i) {
        column.chunks[0].offsets.push_back(static_cast<std::int64_t>(i));
        // Seconds and nanoseconds advance at different rates (entry 3 is 1'700'000'003 s and 9
        // ns), so swapped or shifted fields cannot compare equal.
        column.chunks[0].times.push_back(
            {static_cast<std::int64_t>(1'700'000'000 + i), static_cast<std::int64_t>(i * 3)});
    }
    return column;
}

// Gets its lookup key by decoding the same key bytes that table_reply wrote, so the test needs no
// knowledge of the key's fields. A column that is absent makes at() throw, which fails the test.
// The reference points into the table.
const query::column_result& column(const query::table_results& table, std::uint8_t number) {
    query::column_request_key key;
    const bytes wire = column_key(number);
    input_stream in(wire.data(), wire.size());
    EXPECT_EQ(read_column_request_key(in, key), ok);
    return table.columns.at(key);
}

// One body serves both chunk types; the branch on the element type picks which written vector to
// compare. The four-iterator std::equal also compares lengths, so a vector cut short fails. A
// failed ASSERT leaves only this helper, and the calling test goes on.
template <class Chunks>
void expect_chunks(const Chunks& read, const written_column& written, std::size_t c) {
    ASSERT_EQ(read.size(), written.chunks.size());
    for (std::size_t k = 0; k < read.size(); ++k) {
        EXPECT_EQ(read[k].leading, 3u);
        EXPECT_EQ(read[k].base_time_ms, 1000 + c);
        EXPECT_TRUE(std::equal(read[k].offsets.begin(), read[k].offsets.end(),
                               written.chunks[k].offsets.begin(), written.chunks[k].offsets.end()));
        if constexpr (std::is_same_v<typename Chunks::value_type, protocol::double_column_chunk>) {
            EXPECT_TRUE(std::equal(read[k].values.begin(), read[k].values.end(),
                                   written.chunks[k].doubles.begin(), written.chunks[k].doubles.end()));
        } else {
            EXPECT_TRUE(std::equal(read[k].values.begin(), read[k].values.end(),
                                   written.chunks[k].times.begin(), written.chunks[k].times.end()));
        }
    }
}

void expect_table(const query::table_results& table, const std::vector<written_column>& written) {
    EXPECT_EQ(table.header, 7u);
    ASSERT_EQ(table.columns.size(), written.size());
    for (std::size_t c = 0; c < written.size(); ++c) {
        const query::column_result& result = column(table, static_cast<std::uint8_t>('a' + c));
        if (written[c].tag == 2)
            expect_chunks(std::get<protocol::double_chunks>(result), written[c], c);
        else
            expect_chunks(std::get<protocol::timestamp_chunks>(result), written[c], c);
    }
}

// The blocks every non-empty vector of the table is carved from.
std::vector<const mvl::shared_block*> blocks_of(const query::table_results& table) {
    std::vector<const mvl::shared_block*> blocks;
    const auto add = [&](const auto& v) {
        if (v.empty()) return;
        const mvl::shared_block* b = v.get_allocator().block().get();
        // A vector whose data lies outside its allocator's block is recorded as null rather than
        // left out, so a vector that fell back to the heap is visible to the caller.
        blocks.push_back(b != nullptr && b->holds(v.data()) ? b : nullptr);
    };
    for (const auto& [key, result] : table.columns) {
        std::visit(
            [&](const auto& r) {
                // Only results that are lists of chunks with a values member are looked into;
                // other alternatives of the variant add nothing.
                if constexpr (requires { r.front().values; }) {
                    for (const auto& chunk : r) {
                        add(chunk.offsets);
                        add(chunk.values);
                    }
                }
            },
            result);
    }
    return blocks;
}

struct reply_case {
    const char* name;
    std::vector<written_column> columns;
    bool large;  // the reply's block is a large one
};

TEST(ReplyBlock, ATableReplysChunksAreCarvedFromOneBlockAndOutliveTheFrame) {
    // The first case yields ten non-empty vectors: offsets and values of three, one and one
    // chunks. In the second, the doubles alone fill 12 x 6000 x 16 = 1'152'000 bytes. In the
    // third, the five-value column supplies the non-empty vectors that the check on blocks needs.
    const reply_case cases[] = {
        {"two double columns and a timestamp column",
         {doubles_column(3, 40, 1.5), times_column(25), doubles_column(1, 7, -4)},
         false},
        {"a reply past the large-block size", {doubles_column(12, 6000, 300), times_column(3000)}, true},
        {"chunks without values", {doubles_column(2, 0, 0), doubles_column(1, 5, 2)}, false},
    };
    for (const reply_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes frame = table_reply(c.columns);
        query::node_results results;
        input_stream in(frame.data(), frame.size());
        ASSERT_EQ(read_node_results(in, results), ok);
        EXPECT_EQ(in.left, 0u);
        // The frame's bytes are received over by the next reply: the values are the chunks' own.
        std::memset(frame.data(), 0xA5, frame.size());
        frame = bytes();
        const auto& table = std::get<query::table_results>(results);
        expect_table(table, c.columns);

        const auto blocks = blocks_of(table);
        ASSERT_FALSE(blocks.empty());
        if (MVL_ADDRESS_SANITIZER) continue;
        // Equality alone would also hold if every vector were on the heap, since all entries would
        // then be null; the check for a non-null first entry rules that out.
        for (const mvl::shared_block* b : blocks) EXPECT_EQ(b, blocks.front());
        ASSERT_NE(blocks.front(), nullptr);
        EXPECT_EQ(blocks.front()->on_large_block(), c.large);
    }
}

TEST(ReplyBlock, AGrownChunkLeavesTheSealedBlock) {
    const std::vector<written_column> columns = {doubles_column(2, 30, 8)};
    const bytes frame = table_reply(columns);
    query::node_results results;
    input_stream in(frame.data(), frame.size());
    ASSERT_EQ(read_node_results(in, results), ok);
    auto& table = std::get<query::table_results>(results);
    auto& chunks = std::get<protocol::double_chunks>(table.columns.begin()->second);
    ASSERT_EQ(chunks.size(), 2u);
    // The decode has ended, so the block is sealed and the growth has to find new memory
    // elsewhere. The vector's allocator still refers to the old block, which is how the block is
    // reached below to show that chunk 0 has left it and chunk 1 has not.
    for (std::size_t i = 0; i < 100; ++i) chunks[0].values.push_back(static_cast<double>(i));
    const mvl::shared_block* block = chunks[0].values.get_allocator().block().get();
    if (!MVL_ADDRESS_SANITIZER) {
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(block->holds(chunks[0].values.data()));
        EXPECT_TRUE(block->holds(chunks[1].values.data()));
    }
    ASSERT_EQ(chunks[0].values.size(), 130u);
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(chunks[0].values[i], columns[0].chunks[0].doubles[i]);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(chunks[0].values[30 + i], static_cast<double>(i));
}

TEST(ReplyBlock, ALargeReplysBlockGoesBackToTheCacheWithItsResult) {
    if (MVL_ADDRESS_SANITIZER) GTEST_SKIP() << "no shared blocks under AddressSanitizer";
    // Emptying the cache first makes the counts below independent of the tests that ran before.
    huge_block_cache::release();
    const std::vector<written_column> columns = {doubles_column(4, 20000, 1)};
    const bytes frame = table_reply(columns);
    {
        query::node_results results;
        input_stream in(frame.data(), frame.size());
        ASSERT_EQ(read_node_results(in, results), ok);
        // Moved into the merged table as a merge does: the block goes with the chunks.
        query::table_results merged = std::move(std::get<query::table_results>(results));
        // Destroys what the move left behind. A count of 0 after this shows that the block now
        // belongs to the merged table's vectors and was not given back with the old results.
        results = query::node_results();
        EXPECT_EQ(huge_block_cache::cached_blocks(), 0u);
        expect_table(merged, columns);
    }
    // The merged table went out of scope with the last vectors carved from the block, so exactly
    // that one block is now cached.
    EXPECT_EQ(huge_block_cache::cached_blocks(), 1u);
    huge_block_cache::release();
}

// Read over chunks already held (the keep tag), a cut reply leaves them as the plain reader
// does: each vector read whole is replaced, the one cut keeps what it held.
TEST(ReplyBlock, ACutReplyLeavesTheChunksAsThePlainReaderDoes) {
    const written_column held = doubles_column(2, 4, 9);
    const bytes held_wire = table_reply({held});
    const bytes next = table_reply({doubles_column(2, 3, -1)});
    // The chunks of the next reply, from its chunk count on: past the header, count, key and tag.
    const std::size_t chunks_at = 2 + 1 + column_key('a').size() + 1;
    // The cuts fall, in turn, inside the first chunk's base time (after E8 of E8 07), five bytes
    // into its offsets, ten bytes into its values, and one byte before the end of the second
    // chunk's values.
    for (const std::size_t cut : {chunks_at + 3, chunks_at + 10, chunks_at + 40, next.size() - 1}) {
        SCOPED_TRACE(cut);
        query::node_results results;
        input_stream held_in(held_wire.data(), held_wire.size());
        ASSERT_EQ(read_node_results(held_in, results), ok);
        query::column_result& carved = std::get<query::table_results>(results).columns.begin()->second;
        // The copy has to be taken before the read below changes the carved chunks, so that both
        // readers start from the same held values.
        protocol::double_chunks plain = std::get<protocol::double_chunks>(carved);

        bytes kept = {0x06};
        kept.insert(kept.end(), next.begin() + static_cast<std::ptrdiff_t>(chunks_at),
                    next.begin() + static_cast<std::ptrdiff_t>(cut));
        input_stream carved_in(kept.data(), kept.size());
        const error_code carved_error = read_column_result(carved_in, carved);
        // read_double_chunks starts at the chunk count, so its stream skips the tag byte that
        // read_column_result consumes.
        input_stream plain_in(kept.data() + 1, kept.size() - 1);
        EXPECT_EQ(carved_error, read_double_chunks(plain_in, plain));
        EXPECT_NE(carved_error, ok);

        const auto& read = std::get<protocol::double_chunks>(carved);
        ASSERT_EQ(read.size(), plain.size());
        for (std::size_t k = 0; k < read.size(); ++k) {
            EXPECT_EQ(read[k].base_time_ms, plain[k].base_time_ms);
            EXPECT_TRUE(std::equal(read[k].offsets.begin(), read[k].offsets.end(), plain[k].offsets.begin(),
                                   plain[k].offsets.end()));
            EXPECT_TRUE(std::equal(read[k].values.begin(), read[k].values.end(), plain[k].values.begin(),
                                   plain[k].values.end()));
        }
    }
}

TEST(ReplyBlock, NoBlockForAReplyWithoutChunks) {
    // One column holding a tagged state (count 9): nothing to carve.
    const bytes frame = hex("01 05 01 09 01 74 01 63 00 05 01 09");
    query::node_results results;
    input_stream in(frame.data(), frame.size());
    ASSERT_EQ(read_node_results(in, results), ok);
    const auto& table = std::get<query::table_results>(results);
    ASSERT_EQ(table.columns.size(), 1u);
    // A heap vector would appear here as a null entry, so an empty list means that the column
    // holds no non-empty chunk vectors at all.
    EXPECT_TRUE(blocks_of(table).empty());
    EXPECT_EQ(table.columns.begin()->second.index(), 5u);
}

}  // namespace
}  // namespace mvl::serialization
