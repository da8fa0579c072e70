/*
 * Serializes two kinds of table request into payloads. Both builders first compute an upper bound
 * on the encoded size, then hand build_payload() a lambda that writes the fields in wire order.
 * The bound and the lambda must change together: a new field needs its worst case added to the
 * sum.
 */
#include "client/wire/range_requests.h"

#include "runtime/serialization/output_buffers.h"

namespace mvl::client {

namespace {

// The length includes the terminating NUL: "abc" is written as 4, the three letters, then 0.
template <class Out>
void write_table_name(Out& out, serialization::write_cursor& cur, std::string_view table) {
    serialization::write_varint64(out, cur, table.size() + 1);
    serialization::write_copied_bytes(out, cur, table.data(), table.size());
    serialization::write_u8(out, cur, 0);
}

}  // namespace

built_payload build_range_request(const range_request& r) {
    using namespace serialization;
    // A varint takes at most 10 bytes, so the fixed fields need up to 62 of the 64. A pair takes
    // 10 + 1. A 3-letter table with one range and two pairs gives 64 + 3 + 40 + 22 = 129.
    const std::size_t bound = 64 + r.table.size() + 40 * r.ranges.size() + 11 * r.pairs.size();
    return build_payload<static_output_buffers<1>>(
        {range_request_id, 0}, payload_reads, bound, 1, [&](auto& out, auto& cur) {
            write_table_name(out, cur, r.table);
            write_varint64(out, cur, static_cast<std::uint64_t>(r.shard_size_ms));
            write_varint64(out, cur, static_cast<std::uint64_t>(r.column_index));
            write_varint64(out, cur, r.ranges.size());
            for (const auto& range : r.ranges) {
                write_timespec(out, cur, range.begin);
                write_timespec(out, cur, range.end);
            }
            write_u8(out, cur, r.type);
            write_varint64(out, cur, r.value);
            write_varint64(out, cur, r.pairs.size());
            for (const range_pair& p : r.pairs) {
                write_varint64(out, cur, static_cast<std::uint64_t>(p.value));
                write_u8(out, cur, p.flag);
            }
        });
}

built_payload build_selected_rows_request(const selected_rows_request& r) {
    using namespace serialization;
    std::size_t bound = 54 + r.table.size();
    // The 20 covers the shard length and rows. A 2-byte shard with 3 words adds 20 + 2 + 30 = 52.
    for (const auto& b : r.bitmaps) bound += 20 + b.shard.size() + 10 * b.words.size();
    return build_payload<static_output_buffers<1>>(
        {selected_rows_request_id, 0}, payload_reads, bound, 1, [&](auto& out, auto& cur) {
            write_table_name(out, cur, r.table);
            write_varint64(out, cur, static_cast<std::uint64_t>(r.shard_size_ms));
            write_varint64(out, cur, static_cast<std::uint64_t>(r.column_index));
            write_u8(out, cur, r.type);
            write_varint64(out, cur, r.bitmaps.size());
            for (const auto& b : r.bitmaps) {
                write_varint64(out, cur, b.shard.size());
                write_copied_bytes(out, cur, b.shard.data(), b.shard.size());
                // No word count is written; rows is the only number between the shard and the
                // words.
                write_varint64(out, cur, b.rows);
                for (std::uint64_t w : b.words) write_varint64(out, cur, w);
            }
        });
}

}  // namespace mvl::client
