// mvl::kernel::entry_metadata: one entry's metadata as a node's reply content carries it.
//
// Wire order: blob name, varint64 size, u8 flags, two descriptors in the uuid form of the carrier
// request's transaction uuid (two varint64, 32 raw bytes, a varint32: the same form the entry
// content record of message 2 uses), u8 entry type, varint32. The first descriptor dates the
// last modification, the second the expiry, each as its two 64-bit numbers (seconds, then
// nanoseconds); the client uses the name, the size, the type and those two time points.
// - read_entry_metadata() never reads past the content and reports the first failing field; the
//   form over a whole reply content also refuses bytes left after the record (serialization
//   error, 0xA3000031), since a record that does not fill its content is not understood.
// - The reply to a removal (message 12) carries only the removed entry's type byte.
#pragma once

#include <cstdint>
#include <span>

#include "client/wire/ring_values.h"
#include "runtime/serialization/primitives.h"
#include "runtime/time/time_point.h"

namespace mvl::kernel {

struct entry_metadata {
    buffer name;
    std::uint64_t size = 0;
    std::uint8_t flags = 0;
    mvl::uuid modified;
    mvl::uuid expiry;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
};

// The time point a descriptor carries: its two 64-bit numbers as seconds and nanoseconds.
inline mvl::timespec descriptor_time(const mvl::uuid& d) noexcept {
    return {static_cast<std::int64_t>(d.first), static_cast<std::int64_t>(d.second)};
}
inline mvl::uuid time_descriptor(const mvl::timespec& t) noexcept {
    mvl::uuid d;
    d.first = static_cast<std::uint64_t>(t.seconds);
    d.second = static_cast<std::uint64_t>(t.nanoseconds);
    return d;
}

serialization::error_code read_entry_metadata(serialization::input_stream& in, entry_metadata& out);
serialization::error_code read_entry_metadata(std::span<const std::uint8_t> content, entry_metadata& out);

template <class Out>
void write_entry_metadata(Out& out, serialization::write_cursor& cur, const entry_metadata& m) {
    using namespace serialization;
    write_blob(out, cur, std::span<const std::uint8_t>(m.name.data(), m.name.size()));
    write_varint64(out, cur, m.size);
    write_u8(out, cur, m.flags);
    write_uuid(out, cur, m.modified);
    write_uuid(out, cur, m.expiry);
    write_u8(out, cur, m.type);
    write_varint32(out, cur, m.extra);
}
// Scratch bytes the writer needs besides the name.
inline constexpr std::size_t entry_metadata_bound = 10 + 10 + 1 + 2 * serialization::uuid_bytes_bound + 1 + 5;

// The removal reply's content: exactly the removed entry's type byte.
serialization::error_code read_removal_reply(std::span<const std::uint8_t> content, std::uint8_t& type);

}  // namespace mvl::kernel
