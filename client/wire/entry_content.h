// mvl::client::entry_content: the stored content of an entry and what the node keeps beside it,
// as the reply to message 2 carries them, in this order: content (blob), first number (varint64),
// first flag (u8), first and second descriptors (uuids), second flag (u8), second number
// (varint32). The content is copied out of the reply, so the record outlives the received buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "client/wire/ring_values.h"

namespace mvl::client {

struct entry_content {
    std::vector<std::uint8_t> content;
    std::uint64_t first_number = 0;
    std::uint8_t first_flag = 0;
    mvl::uuid first_descriptor;
    mvl::uuid second_descriptor;
    std::uint8_t second_flag = 0;
    std::uint32_t second_number = 0;
    friend bool operator==(const entry_content&, const entry_content&) = default;
};

// The destination is changed only when the whole record was read.
serialization::error_code read_entry_content_record(serialization::input_stream& in,
                                                    entry_content& destination);

template <class Out>
void write_entry_content_record(Out& out, serialization::write_cursor& cur, const entry_content& r) {
    using namespace serialization;
    write_blob(out, cur, std::span<const std::uint8_t>(r.content));
    write_varint64(out, cur, r.first_number);
    write_u8(out, cur, r.first_flag);
    write_uuid(out, cur, r.first_descriptor);
    write_uuid(out, cur, r.second_descriptor);
    write_u8(out, cur, r.second_flag);
    write_varint32(out, cur, r.second_number);
}
// Scratch bytes the writer needs besides the content.
inline constexpr std::size_t entry_content_record_bound =
    10 + 10 + 1 + 2 * serialization::uuid_bytes_bound + 1 + 5;

}  // namespace mvl::client
