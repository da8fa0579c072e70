/*
 * Decodes stored shard column records into memory and implements the arena and the tracker that
 * hold part of the result. The numeric, timestamp and blob readers take the shared header first
 * and then the values, in wire order. A blob column picks one of four value layouts; each copies
 * its bytes into the column's arena and records pointer pairs into it, so the pairs live no longer
 * than the arena's blocks. Tracker entries go one by one through add, which updates its three
 * containers together. A failed read returns at once and does not roll back what was already
 * decoded.
 */
#include "persistence/shard_columns.h"

#include <algorithm>
#include <cstring>

#include "persistence/value_encodings.h"

namespace mvl::kernel {

// Frees the blocks, so pointers handed out by copy die here. Zeroing capacity_ together with used_
// makes the next non-empty copy allocate before it touches blocks_.back(), which has no meaning on
// an empty vector.
void value_arena::clear() noexcept {
    blocks_.clear();
    block_size_ = first_block;
    used_ = 0;
    capacity_ = 0;
}

// Returned pointers survive later copies, because a full block is left in place and only the
// vector of owners grows. Empty input gives nullptr and takes no space.
const char* value_arena::copy(std::string_view bytes) {
    if (bytes.empty()) return nullptr;
    // Only the newest block is filled. After 1,000 bytes the first block has 24 left, so a
    // 100-byte value opens a block of 2,048 and those 24 stay unused.
    if (capacity_ - used_ < bytes.size()) {
        const std::size_t size = std::max(block_size_, bytes.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        capacity_ = size;
        used_ = 0;
        block_size_ = std::min(block_size_ * 2, largest_block);
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, bytes.data(), bytes.size());
    used_ += bytes.size();
    return at;
}

// Sets or replaces the key used by one column index. If column 5 was the only user of "a" and is
// added again with "b", the count of "a" drops to 0, its entry and its fingerprint pair go, and
// "b" enters with count 1.
void time_vector_tracker::add(std::uint64_t index, std::string key_name, std::uint64_t fingerprint) {
    auto [at, inserted] = columns.try_emplace(index);
    if (!inserted) {
        if (at->second.key_name == key_name && at->second.fingerprint == fingerprint) return;
        // The old use is released before the entry is overwritten, since its name and fingerprint
        // are read from that entry.
        const auto uses = key_uses.find(at->second.key_name);
        if (uses != key_uses.end() && --uses->second == 0) {
            key_uses.erase(uses);
            const auto pair = std::find(fingerprints.begin(), fingerprints.end(),
                                        std::make_pair(at->second.fingerprint, at->second.key_name));
            if (pair != fingerprints.end()) fingerprints.erase(pair);
        }
    }
    at->second = {key_name, fingerprint};
    auto [use, fresh] = key_uses.try_emplace(key_name, 0);
    ++use->second;
    if (fresh) {
        // Inserting at the upper bound keeps the vector sorted; equal fingerprints stay in order
        // of arrival. key_name may be moved only here, after its last other use.
        const auto place = std::upper_bound(fingerprints.begin(), fingerprints.end(), fingerprint,
                                            [](std::uint64_t f, const auto& p) { return f < p.first; });
        fingerprints.emplace(place, fingerprint, std::move(key_name));
    }
}

}  // namespace mvl::kernel

namespace mvl::persistence {

namespace {

error_code read_header(record_stream& in, kernel::shard_column& column) {
    if (auto ec = read_varint64(in, column.shard_size)) return ec;
    if (auto ec = read_varint64(in, column.base_time)) return ec;
    return kernel::decode_value_array(kernel::time_offsets_table(), in, column.offsets);
}

// A value pair costs 16 bytes while a value on the wire may take one: reserve no more than ten
// times the bytes left; a column of that many short values grows.
void reserve_values(kernel::blob_column& column, std::uint64_t count, std::size_t left) {
    constexpr std::size_t pair_size = sizeof(std::pair<const char*, const char*>);
    // With 16-byte pairs and 160 bytes left, at most 100 pairs are reserved, even if count says
    // 150.
    column.values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, left * 10 / pair_size)));
}

error_code read_plain_blobs(record_stream& in, std::uint64_t count, kernel::blob_column& column) {
    if (count > in.left) return unexpected_end();  // every value takes at least its null flag
    reserve_values(column, count, in.left);
    for (std::uint64_t i = 0; i < count; ++i) {
        bool null = false;
        if (auto ec = read_bool(in, null)) return ec;
        std::string_view bytes;
        if (!null)
            if (auto ec = read_span(in, bytes)) return ec;
        // A null value reaches copy as an empty view and becomes a pair of null pointers. A stored
        // value of zero length ends up the same, so the two cannot be told apart later.
        const char* at = column.arena.copy(bytes);
        column.values.emplace_back(at, at + bytes.size());
    }
    return {};
}

// Reads a table of lengths, then cuts the values out of one or more spans. Lengths 3, 0, 5 with
// one span of 8 bytes give bytes 0 to 2, an empty pair, and bytes 3 to 7.
error_code read_length_table_blobs(record_stream& in, kernel::blob_column& column) {
    std::uint64_t count = 0;
    if (auto ec = read_u64(in, count)) return ec;
    // The fixed bound is tested first so that count * 8 cannot wrap: 2^61 * 8 would come out as 0
    // and pass.
    if (count >= (1ull << 29) || count * 8 > in.left) return unexpected_end();
    std::vector<std::uint64_t> lengths(static_cast<std::size_t>(count));
    // The results can be dropped because the check above proved that the whole table is there.
    for (std::uint64_t& length : lengths) (void)read_u64(in, length);
    column.values.reserve(lengths.size());
    std::string_view span;
    for (std::uint64_t length : lengths) {
        if (length == 0) {
            column.values.emplace_back(nullptr, nullptr);
            continue;
        }
        // The next span is read only when a non-empty value needs it. A value must fit in what
        // remains of the current span; it never continues into the next.
        if (span.empty())
            if (auto ec = read_span(in, span)) return ec;
        if (length > span.size()) return unexpected_end();
        const char* at = column.arena.copy(span.substr(0, static_cast<std::size_t>(length)));
        column.values.emplace_back(at, at + length);
        span.remove_prefix(static_cast<std::size_t>(length));
    }
    return {};
}

error_code read_span_blobs(record_stream& in, kernel::blob_column& column) {
    std::uint64_t count = 0;
    if (auto ec = read_varint64(in, count)) return ec;
    if (count > in.left) return unexpected_end();
    reserve_values(column, count, in.left);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string_view bytes;
        if (auto ec = read_span(in, bytes)) return ec;
        const char* at = column.arena.copy(bytes);
        column.values.emplace_back(at, at + bytes.size());
    }
    return {};
}

error_code read_sized_blobs(record_stream& in, kernel::blob_column& column) {
    std::uint64_t count = 0;
    if (auto ec = read_u64(in, count)) return ec;
    // Dividing the bytes left, rather than multiplying count, avoids overflow; 8 is the size of
    // each value's length field.
    if (count > in.left / 8) return unexpected_end();
    column.values.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t length = 0;
        if (auto ec = read_u64(in, length)) return ec;
        if ((length >> 32) != 0 || length > in.left) return unexpected_end();
        // The view must be taken before skip moves in.next past the value.
        const std::string_view bytes(reinterpret_cast<const char*>(in.next),
                                     static_cast<std::size_t>(length));
        in.skip(static_cast<std::size_t>(length));
        const char* at = column.arena.copy(bytes);
        column.values.emplace_back(at, at + length);
    }
    return {};
}

}  // namespace

error_code read_double_column(record_stream& in, kernel::double_column& column) {
    if (auto ec = read_header(in, column)) return ec;
    return kernel::decode_value_array(kernel::double_values_table(), in, column.values);
}

error_code read_int64_column(record_stream& in, kernel::int64_column& column) {
    if (auto ec = read_header(in, column)) return ec;
    return kernel::decode_value_array(kernel::int64_values_table(), in, column.values);
}

error_code read_timestamp_column(record_stream& in, kernel::timestamp_column& column) {
    if (auto ec = read_header(in, column)) return ec;
    return kernel::decode_timestamp_array(in, column.values);
}

error_code read_blob_column(record_stream& in, kernel::blob_column& column) {
    // Pairs from an earlier read point into the arena, so both are emptied together, before
    // anything can fail.
    column.arena.clear();
    column.values.clear();
    if (auto ec = read_header(in, column)) return ec;
    std::uint32_t format = 0;
    if (auto ec = read_varint32(in, format)) return ec;
    if (format != 0) return unsupported_type();
    std::uint64_t count = 0;
    if (auto ec = read_varint64(in, count)) return ec;
    // The marker cannot clash with a real count, because read_plain_blobs refuses counts above the
    // bytes left.
    if (count != blob_layout_marker) return read_plain_blobs(in, count, column);
    std::uint16_t layout = 0;
    if (auto ec = read_u16(in, layout)) return ec;
    switch (layout) {
        case 1:
            return read_length_table_blobs(in, column);
        case 2:
            return read_span_blobs(in, column);
        case 3:
            return read_sized_blobs(in, column);
        default:
            return unsupported_type();
    }
}

error_code read_time_offsets_column(record_stream& in, std::vector<std::int64_t>& offsets) {
    return kernel::decode_value_array(kernel::time_offsets_table(), in, offsets);
}

error_code read_time_vector_tracker(record_stream& in, kernel::time_vector_tracker& tracker) {
    // The tracker holds what this record says, whatever an earlier read left in it.
    tracker = kernel::time_vector_tracker{};
    if (auto ec = read_varint32(in, tracker.global_version)) return ec;
    std::uint64_t count = 0;
    if (auto ec = read_varint64(in, count)) return ec;
    // Each of the three fields takes at least one byte, so 10 bytes left allow at most 3 entries.
    if (count > in.left / 3) return unexpected_end();  // index, name length, fingerprint
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t index = 0, fingerprint = 0;
        std::string name;
        if (auto ec = read_varint64(in, index)) return ec;
        if (auto ec = read_bytes(in, name)) return ec;
        if (auto ec = read_varint64(in, fingerprint)) return ec;
        // An index that occurs twice in the record keeps its last entry, as add replaces the
        // earlier one.
        tracker.add(index, std::move(name), fingerprint);
    }
    return {};
}

}  // namespace mvl::persistence
