/*
 * Decodes the container bodies of batched replies from one input stream, building larger forms out
 * of smaller ones: ranged bitmap lists and grouped results both read time ranges, and group keys
 * also read a word array. Each reader returns the first error at once, so the stream stays
 * wherever the failing field left it.
 */
#include "client/wire/batch_reply_bodies.h"

#include <cstring>

#include "client/wire/range_key_hash.h"
#include "runtime/serialization/counted_vectors.h"

namespace mvl::client {

using serialization::read_count;
using serialization::read_varint64;
using serialization::unexpected_end;

// Hashes the same two fields that equality compares, which equal keys need to hash alike.
std::size_t result_group_key_hash::operator()(const result_group_key& key) const noexcept {
    return hash_range_and_values(key.range, key.words);
}

error_code read_value_list(input_stream& in, std::vector<query::aggregation_state>& values) {
    // A state is at least its tag byte.
    return serialization::read_vector(
        in, values,
        [](input_stream& s, query::aggregation_state& v) { return serialization::read_tagged_value(s, v); },
        1);
}

error_code read_u64_array(input_stream& in, std::vector<std::uint64_t>& words) {
    // Reading goes through a copy of the stream, so a refused array leaves the stream, count
    // included, and the words untouched.
    input_stream probe = in;
    std::uint64_t n = 0;
    if (error_code ec = read_varint64(probe, n)) return ec;
    // The first test keeps 8 * n from overflowing: the largest n let through, 2^29 - 1, gives
    // 4294967288 bytes, which still fits 32 bits. With n = 2 and 15 bytes left, 16 > 15 refuses.
    if (n >= (1ull << 29) || 8 * n > probe.left) return unexpected_end();
    const auto bytes = static_cast<std::uint32_t>(8 * n);
    words.resize(static_cast<std::size_t>(n));
    if (bytes != 0) std::memcpy(words.data(), probe.next, bytes);
    probe.skip(bytes);
    in = probe;
    return {};
}

// When the end point fails, begin has already been replaced.
error_code read_time_range(input_stream& in, time_range& range) noexcept {
    if (error_code ec = serialization::read_timespec(in, range.begin)) return ec;
    return serialization::read_timespec(in, range.end);
}

namespace {

error_code read_shard_bitmap(input_stream& in, shard_bitmap& bitmap) {
    if (error_code ec = read_varint64(in, bitmap.bits)) return ec;
    // Dividing first avoids the wrap that bits + 63 would have near 2^64; 65 bits give 1 + 1 = 2
    // words, 64 give 1.
    const std::uint64_t word_count = bitmap.bits / 64 + (bitmap.bits % 64 != 0 ? 1 : 0);
    // Every word takes at least one byte.
    if (word_count > in.left) return unexpected_end();
    bitmap.words.clear();
    for (std::uint64_t i = 0; i < word_count; ++i) {
        std::uint64_t word = 0;
        if (error_code ec = read_varint64(in, word)) return ec;
        bitmap.words.push_back(word);
    }
    return {};
}

error_code read_named_bitmap(input_stream& in, named_bitmap& item) {
    if (error_code ec = serialization::read_blob(in, item.name)) return ec;
    return read_shard_bitmap(in, item.bitmap);
}

error_code read_ranged_item(input_stream& in, ranged_bitmaps& item) {
    if (error_code ec = read_time_range(in, item.range)) return ec;
    // A pair is at least a length byte and a bit-count byte.
    return serialization::read_vector(in, item.bitmaps, read_named_bitmap, 2);
}

}  // namespace

error_code read_ranged_bitmaps(input_stream& in, std::vector<ranged_bitmaps>& items) {
    // A failure can leave a half-read bitmap behind, so the items are read into a local list
    // first.
    std::vector<ranged_bitmaps> fresh;
    // An item is at least four time-point bytes and a pair count.
    if (error_code ec = serialization::read_vector(in, fresh, read_ranged_item, 5)) return ec;
    items = std::move(fresh);
    return {};
}

error_code read_symbol_counts(input_stream& in, symbol_counts& counts) {
    std::uint64_t n = 0;
    if (error_code ec = read_count(in, n)) return ec;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string name;
        std::uint64_t value = 0;
        if (error_code ec = serialization::read_string(in, name)) return ec;
        if (error_code ec = read_varint64(in, value)) return ec;
        // The map is not cleared beforehand, so a name it already holds keeps its value too. A
        // wire value of 2^64 - 1 is stored as -1.
        counts.try_emplace(std::move(name), static_cast<std::int64_t>(value));
    }
    return {};
}

error_code read_grouped_results(input_stream& in, grouped_results& results) {
    std::uint64_t n = 0;
    if (error_code ec = read_count(in, n)) return ec;
    // Reset only once the count is accepted, so a refused count leaves the target as it was.
    results.chunk_size = 1024;
    results.reserved = 0;
    results.groups.clear();
    for (std::uint64_t i = 0; i < n; ++i) {
        result_group_key key;
        if (error_code ec = read_time_range(in, key.range)) return ec;
        if (error_code ec = read_u64_array(in, key.words)) return ec;
        std::unordered_map<std::uint64_t, protocol::result> group;
        std::uint64_t entries = 0;
        if (error_code ec = read_count(in, entries)) return ec;
        for (std::uint64_t j = 0; j < entries; ++j) {
            std::uint64_t entry_key = 0;
            protocol::result r;
            if (error_code ec = read_varint64(in, entry_key)) return ec;
            if (error_code ec = protocol::read_result(in, r)) return ec;
            group.try_emplace(entry_key, std::move(r));
        }
        // Inserted only after its last entry, so a failure inside a group leaves whole groups
        // only; a second group under the same key is dropped, not merged.
        results.groups.try_emplace(std::move(key), std::move(group));
    }
    return {};
}

}  // namespace mvl::client
