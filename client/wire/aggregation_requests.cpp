/*
 * Writes the aggregation requests field by field into a single output buffer. Each builder first
 * works out an upper bound for the payload size, then hands build_payload a callback that writes
 * the fields. Counts are written ahead of their lists, so bound and writer must change together
 * whenever a field is added. The grouped table request gets its bound from two walks over the map,
 * one for the fields and one for the bitmaps' byte strings.
 */
#include "client/wire/aggregation_requests.h"

#include "client/wire/range_key_hash.h"
#include "runtime/serialization/output_buffers.h"

namespace mvl::client {

namespace {

using namespace serialization;

template <class Out>
void write_table_name(Out& out, write_cursor& cur, std::string_view table) {
    // The length includes the zero byte written last: a two-character name is written as 3, the
    // two characters, then 0.
    write_varint64(out, cur, table.size() + 1);
    write_copied_bytes(out, cur, table.data(), table.size());
    write_u8(out, cur, 0);
}

template <class Out>
void write_range(Out& out, write_cursor& cur, const mvl::time::interval& range) {
    write_timespec(out, cur, range.begin);
    write_timespec(out, cur, range.end);
}

// The node reads as many words as the row count needs: exactly those are written, words the
// bitmap lacks as 0, so a short or long word list cannot shift the fields after it.
std::size_t word_count(const selected_shard_rows& rows) noexcept {
    // Rounds up to whole 64-bit words: 0 rows need none, 64 need one, 65 need two and 130 need
    // three.
    return (std::size_t{rows.rows} + 63) / 64;
}

template <class Out>
void write_rows(Out& out, write_cursor& cur, const selected_shard_rows& rows) {
    write_varint64(out, cur, rows.shard.size());
    write_copied_bytes(out, cur, rows.shard.data(), rows.shard.size());
    write_varint64(out, cur, rows.rows);
    const std::size_t n = word_count(rows);
    // With 130 rows and a single word at hand, this writes that word and two zeros.
    for (std::size_t i = 0; i < n; ++i) write_varint64(out, cur, i < rows.words.size() ? rows.words[i] : 0);
}

std::uint8_t code_of(aggregation_type t) noexcept {
    return static_cast<std::uint8_t>(t);
}

// Sums the lengths of the byte strings that table_aggregation_bound leaves out. Columns without a
// selection add nothing.
std::size_t bitmap_bytes(const table_aggregation_request& map) noexcept {
    std::size_t n = 0;
    for (const auto& [key, columns] : map)
        for (const column_aggregation& c : columns)
            if (c.selection)
                for (const bucket_selection& s : *c.selection)
                    for (const bucket_rows& b : s.buckets) n += b.rows.shard.size();
    return n;
}

}  // namespace

std::optional<std::uint16_t> aggregate_request_id(std::uint8_t column_type) noexcept {
    switch (column_type) {
        case 0:
            return 114;
        case 1:
        case 4:
            return 113;
        case 2:
        case 5:
            return 121;
        case 3:
            return 123;
        default:
            return std::nullopt;
    }
}

built_payload build_aggregate_request(const aggregate_request& r) {
    // Each aggregation takes at most 41 bytes: four varints of up to 10 bytes for its range and
    // one byte for the code.
    const std::size_t bound = 41 * r.aggregations.size() + 43 + r.table.size();
    return build_payload<static_output_buffers<1>>(
        {r.message_id, 0}, payload_reads, bound, 1, [&](auto& out, auto& cur) {
            write_table_name(out, cur, r.table);
            // The cast keeps the bit pattern, so a negative value would be written as a huge
            // unsigned one and take the full 10 bytes.
            write_varint64(out, cur, static_cast<std::uint64_t>(r.shard_size_ms));
            write_varint64(out, cur, static_cast<std::uint64_t>(r.column_index));
            write_varint64(out, cur, r.aggregations.size());
            for (const range_aggregation& a : r.aggregations) {
                write_range(out, cur, a.range);
                write_u8(out, cur, code_of(a.type));
            }
        });
}

built_payload build_bitmap_aggregate_request(const bitmap_aggregate_request& r) {
    // The bitmap is dereferenced straight away, so the caller must have set the pointer, which is
    // null by default.
    const selected_shard_rows& rows = *r.bitmap;
    const std::size_t bound = 10 * word_count(rows) + 55 + r.table.size() + rows.shard.size();
    return build_payload<static_output_buffers<1>>(
        {bitmap_aggregate_request_id, 0}, payload_reads, bound, 1, [&](auto& out, auto& cur) {
            write_table_name(out, cur, r.table);
            write_varint64(out, cur, static_cast<std::uint64_t>(r.shard_size_ms));
            write_varint64(out, cur, static_cast<std::uint64_t>(r.column_index));
            // The column type is a field here because one message id serves every column type; in
            // build_aggregate_request the id itself carries that distinction.
            write_u8(out, cur, r.column_type);
            write_u8(out, cur, code_of(r.type));
            write_rows(out, cur, rows);
        });
}

std::size_t table_aggregation_key_hash::operator()(const table_aggregation_key& key) const noexcept {
    // Hashes the same two members that the key's equality compares, so equal keys get equal
    // hashes, as the unordered map requires.
    return hash_range_and_values(key.range, key.group_by);
}

// Adds to both counters without resetting them, so they must start at 0 or at a running sum. A map
// with one entry, no group-by columns and one column without a selection adds 12 pieces and 92
// bytes (10 + 50 + 20 + 12).
void table_aggregation_bound(std::uint64_t& pieces, std::uint64_t& bytes,
                             const table_aggregation_request& map) {
    pieces += 1;
    bytes += 10;
    for (const auto& [key, columns] : map) {
        pieces += 6;
        // Four varints for the range and one for the group-by count make 50 bytes; the indexes are
        // raw words of 8 bytes each.
        bytes += 50 + 8 * key.group_by.size();
        pieces += 2;
        bytes += 20;
        for (const column_aggregation& c : columns) {
            if (!c.selection) {
                pieces += 3;
                // A column index of up to 10 bytes, the code and the marker.
                bytes += 12;
                continue;
            }
            if (c.selection->empty()) {
                pieces += 5;
                bytes += 32;
                continue;
            }
            std::uint64_t p = 3;
            std::uint64_t b = 21;
            for (const bucket_selection& s : *c.selection) {
                p += 6;
                b += 60;
                for (const bucket_rows& rows : s.buckets) {
                    const std::uint64_t k = word_count(rows.rows);
                    p += k + 4;
                    // The 30 bytes cover the byte string's length, the row count and the bucket
                    // number; each word may take 10 more, so 130 rows come to 60.
                    b += 10 * k + 30;
                }
            }
            pieces += p + 2;
            // The 11 bytes are the column index and the code, which are written before the
            // selection.
            bytes += b + 11;
        }
    }
}

built_payload build_table_aggregate_request(std::uint16_t message_id, std::string_view table,
                                            std::int64_t shard_size_ms,
                                            const table_aggregation_request& map) {
    std::uint64_t pieces = 0;
    std::uint64_t bytes = 0;
    table_aggregation_bound(pieces, bytes, map);
    const std::size_t bound = static_cast<std::size_t>(bytes) + 23 + table.size() + bitmap_bytes(map);
    return build_payload<static_output_buffers<1>>(
        {message_id, 0}, payload_reads, bound, 1, [&](auto& out, auto& cur) {
            write_table_name(out, cur, table);
            write_varint64(out, cur, static_cast<std::uint64_t>(shard_size_ms));
            write_varint64(out, cur, map.size());
            for (const auto& [key, columns] : map) {
                write_range(out, cur, key.range);
                write_varint64(out, cur, key.group_by.size());
                // The set iterates in ascending order, which gives the order the indexes must have
                // on the wire.
                for (std::uint64_t index : key.group_by) write_u64(out, cur, index);
                write_varint64(out, cur, columns.size());
                for (const column_aggregation& c : columns) {
                    write_varint64(out, cur, c.column);
                    write_u8(out, cur, code_of(c.type));
                    // An absent selection and an empty one are written differently: the first is
                    // the false marker alone, the second the true marker followed by a count of 0.
                    // Merging the two branches would lose the difference between no condition and
                    // a condition that selected nothing.
                    if (!c.selection) {
                        write_u8(out, cur, wire_false);
                        continue;
                    }
                    write_u8(out, cur, wire_true);
                    write_varint64(out, cur, c.selection->size());
                    for (const bucket_selection& s : *c.selection) {
                        write_range(out, cur, s.range);
                        write_varint64(out, cur, s.buckets.size());
                        for (const bucket_rows& b : s.buckets) {
                            write_rows(out, cur, b.rows);
                            write_varint64(out, cur, static_cast<std::uint64_t>(b.bucket));
                        }
                    }
                }
            }
        });
}

}  // namespace mvl::client
