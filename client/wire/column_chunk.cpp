/*
 * Decodes vectors of column chunks, and single byte buffers, from an input_stream. The three
 * numeric kinds share one template that reads a header and then a plain vector of values;
 * byte-string chunks read the same header, then pick one of two value forms by the count that
 * follows. A null block pointer means the vectors keep their own storage, while a given block
 * supplies fresh ones. The first error ends the read and is handed up, and chunks read until then
 * stay in the destination, except in read_blob_chunk_vector, which decodes into a local vector
 * first.
 */
#include "client/wire/column_chunk.h"

#include <utility>

#include "client/wire/reply_block.h"

namespace mvl::serialization {

namespace {

// Two varints, two counts: the least a chunk of either kind takes on the wire.
constexpr std::uint32_t min_chunk_bytes = 4;

// An all-ones value count announces the span form of byte-string values.
constexpr std::uint64_t span_form = ~std::uint64_t{0};

// With a block, the elements are read into a vector on the block's allocator, so they are carved
// from it; it replaces the destination once read, which a failed read leaves untouched.
template <class T>
error_code read_plain_vector(input_stream& in, protocol::scalable_vector<T>& destination,
                             protocol::reply_block* block) {
    // This calls the two-argument template of the header, which assigns into the destination and
    // can reuse its capacity.
    if (block == nullptr) return read_plain_vector(in, destination);
    protocol::scalable_vector<T> fresh(block->allocator<T>(in.left));
    if (error_code ec = read_plain_vector(in, fresh)) return ec;
    destination = std::move(fresh);
    return {};
}

// Each step runs only while ec is clear, so a failure leaves the earlier fields already
// overwritten: with a bad offset count, leading and base_time_ms are new and the offsets are still
// the old ones.
error_code read_chunk_header(input_stream& in, protocol::chunk_header& chunk, protocol::reply_block* block) {
    error_code ec;
    read_next(ec, in, chunk.leading);
    read_next(ec, in, chunk.base_time_ms);
    read_next(ec, [&] { return read_plain_vector(in, chunk.offsets, block); });
    return ec;
}

template <class Chunk>
error_code read_numeric_chunk(input_stream& in, Chunk& chunk, protocol::reply_block* block) {
    // The header's error seeds the chain, so values are not read after a bad header. If the values
    // fail, the chunk pairs new offsets with its old values.
    error_code ec = read_chunk_header(in, chunk, block);
    read_next(ec, [&] { return read_plain_vector(in, chunk.values, block); });
    return ec;
}

template <class Chunks>
error_code read_numeric_chunks(input_stream& in, Chunks& destination, protocol::reply_block* block) {
    using chunk = typename Chunks::value_type;
    return read_vector(
        in, destination, [block](input_stream& from, chunk& c) { return read_numeric_chunk(from, c, block); },
        min_chunk_bytes);
}

// Every value takes at least one byte (an empty span's length, an absent marker).
void reserve_values(protocol::blob_column_chunk& chunk, std::uint64_t count, std::uint32_t left) {
    // This is only a head start: push_back grows the vector past it when more values really
    // arrive, so a low bound costs time, not correctness.
    const std::uint64_t wanted = reservable_count(count, left, 1, sizeof(protocol::byte_span));
    if (chunk.values.capacity() < wanted) chunk.values.reserve(static_cast<std::size_t>(wanted));
}

protocol::byte_span copy_to_arena(mvl::buffer_arena& arena, std::span<const std::uint8_t> bytes) {
    // An empty value takes no arena space and becomes the null span, so after decoding an empty
    // string and an absent one look the same.
    if (bytes.empty()) return {};
    const std::uint8_t* const copy = arena.copy(bytes.data(), bytes.size());
    return {copy, copy + bytes.size()};
}

error_code read_span_values(input_stream& in, protocol::blob_column_chunk& chunk) {
    std::uint64_t count = 0;
    if (error_code ec = read_varint64(in, count)) return ec;
    reserve_values(chunk, count, in.left);
    // The count may be far larger than the input, and the loop then ends through read_span's
    // error. With 2^32 - 1 announced and a single 00 byte left, one null span is stored and the
    // second read fails.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::span<const std::uint8_t> view;
        if (error_code ec = read_span(in, view)) return ec;
        chunk.values.push_back(copy_to_arena(chunk.arena, view));
    }
    return {};
}

// The optional form read straight into the arena: the same bytes and errors as reading each
// value into a temporary shared buffer, without an allocation per value.
error_code read_optional_values(input_stream& in, protocol::blob_column_chunk& chunk, std::uint64_t count) {
    reserve_values(chunk, count, in.left);
    for (std::uint64_t i = 0; i < count; ++i) {
        bool absent = false;
        if (error_code ec = read_bool(in, absent)) return ec;
        std::span<const std::uint8_t> view;
        // An absent value skips the read and leaves view empty, yet still adds a null span below,
        // so value i keeps its place beside offsets[i].
        if (!absent) {
            if (error_code ec = read_span(in, view)) return ec;
        }
        chunk.values.push_back(copy_to_arena(chunk.arena, view));
    }
    return {};
}

error_code read_blob_chunk(input_stream& in, protocol::blob_column_chunk& chunk,
                           protocol::reply_block* block) {
    if (error_code ec = read_chunk_header(in, chunk, block)) return ec;
    std::uint64_t count = 0;
    if (error_code ec = read_varint64(in, count)) return ec;
    // Bytes copied for an earlier use of the chunk stay in its arena until the chunk goes.
    chunk.values.clear();
    // Both readers append, which is why the values are cleared first. The marker must be tested
    // before the count is used as a number of values: on the wire it is nine FF bytes and 01, and
    // the real count follows it.
    if (count == span_form) return read_span_values(in, chunk);
    return read_optional_values(in, chunk, count);
}

}  // namespace

error_code read_buffer(input_stream& in, mvl::buffer& destination) {
    std::uint64_t length = 0;
    if (error_code ec = read_varint64(in, length)) return ec;
    // Checked before the resize, so a false length allocates nothing, and the casts to 32 bits
    // below lose nothing.
    if ((length >> 32) != 0 || length > in.left) return unexpected_end();
    destination.resize(static_cast<std::size_t>(length));
    // An empty buffer may have a null data pointer, which memcpy does not accept even for zero
    // bytes.
    if (length != 0) std::memcpy(destination.data(), in.next, static_cast<std::size_t>(length));
    in.skip(static_cast<std::uint32_t>(length));
    return {};
}

error_code read_optional_buffer(input_stream& in, std::shared_ptr<mvl::buffer>& destination) {
    bool absent = false;
    if (error_code ec = read_bool(in, absent)) return ec;
    if (absent) {
        destination.reset();
        return {};
    }
    // Other holders of the old buffer keep it with its bytes, unlike in read_buffer, where they
    // see the new contents.
    destination = mvl::make_shared_buffer();
    return read_blob(in, *destination);
}

error_code read_double_chunks(input_stream& in, protocol::double_chunks& destination) {
    return read_numeric_chunks(in, destination, nullptr);
}

error_code read_int64_chunks(input_stream& in, protocol::int64_chunks& destination) {
    return read_numeric_chunks(in, destination, nullptr);
}

error_code read_timestamp_chunks(input_stream& in, protocol::timestamp_chunks& destination) {
    return read_numeric_chunks(in, destination, nullptr);
}

error_code read_double_chunks(input_stream& in, protocol::double_chunks& destination,
                              protocol::reply_block& block) {
    return read_numeric_chunks(in, destination, &block);
}

error_code read_int64_chunks(input_stream& in, protocol::int64_chunks& destination,
                             protocol::reply_block& block) {
    return read_numeric_chunks(in, destination, &block);
}

error_code read_timestamp_chunks(input_stream& in, protocol::timestamp_chunks& destination,
                                 protocol::reply_block& block) {
    return read_numeric_chunks(in, destination, &block);
}

error_code read_blob_chunks(input_stream& in, protocol::blob_chunks& destination) {
    return read_vector(
        in, destination,
        [](input_stream& from, protocol::blob_column_chunk& c) { return read_blob_chunk(from, c, nullptr); },
        min_chunk_bytes);
}

error_code read_blob_chunks(input_stream& in, protocol::blob_chunks& destination,
                            protocol::reply_block& block) {
    // The block serves the offsets alone; the span vector and the copied bytes stay in the chunk's
    // own storage.
    return read_vector(
        in, destination,
        [&block](input_stream& from, protocol::blob_column_chunk& c) {
            return read_blob_chunk(from, c, &block);
        },
        min_chunk_bytes);
}

error_code read_blob_chunk_vector(input_stream& in, protocol::blob_chunks& destination) {
    // Its chunks start with empty arenas, so bytes of earlier reads do not pile up as they do when
    // read_blob_chunks refills existing chunks.
    protocol::blob_chunks fresh;
    if (error_code ec = read_blob_chunks(in, fresh)) return ec;
    destination = std::move(fresh);
    return {};
}

}  // namespace mvl::serialization
