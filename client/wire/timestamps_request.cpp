/*
 * Serializes a timestamps request into one payload, writing the fields in wire order into a buffer
 * whose size is bounded beforehand.
 */
#include "client/wire/timestamps_request.h"

#include <cstring>

#include "runtime/serialization/output_buffers.h"

namespace mvl::client {

built_payload build_timestamps_request(const timestamps_request& r) {
    using namespace serialization;
    // The terms follow the write order, with 10 bytes as the longest varint: 3 for the envelope,
    // 40 per range for its four varints, 11 per item for a varint and one byte. A new field must
    // add its longest form here.
    const std::size_t bound = 3 + 10 + r.table.size() + 1 + 10 + 10 + 8 * r.columns.size() + 10 +
                              40 * r.ranges.size() + 10 + 10 + 11 * r.items.size();
    return build_payload<static_output_buffers<1>>(
        {timestamps_request_id, 0}, payload_reads, bound, 1, [&](auto& out, auto& cur) {
            write_varint64(out, cur, r.table.size() + 1);
            write_copied_bytes(out, cur, r.table.data(), r.table.size());
            write_u8(out, cur, 0);
            write_varint64(out, cur, static_cast<std::uint64_t>(r.shard_size_ms));
            write_varint64(out, cur, r.columns.size());
            for (std::uint64_t c : r.columns) write_u64(out, cur, c);
            write_varint64(out, cur, r.ranges.size());
            for (const auto& range : r.ranges) {
                write_timespec(out, cur, range.begin);
                write_timespec(out, cur, range.end);
            }
            write_varint64(out, cur, r.value);
            write_varint64(out, cur, r.items.size());
            for (const auto& item : r.items) {
                std::uint64_t head = 0;
                // memcpy takes the 8 bytes in host order and needs no alignment of the item. Bytes
                // 10 to 16 of an item are not sent.
                std::memcpy(&head, item.data(), 8);
                write_varint64(out, cur, head);
                write_u8(out, cur, item[8]);
            }
        });
}

}  // namespace mvl::client
