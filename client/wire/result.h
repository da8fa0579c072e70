// mvl::protocol::result: what a node answers for one operation, with its wire layout.
//
// Wire order: the error-code field (varint32 value, u8 category id); the content (varint64 total
// length, then the bytes of every content piece by reference); the value (8 bytes little-endian);
// the uuid; the profile label (u16 length, then that many bytes: the writer sends the low 8 bits
// of the label's length); the profile (varint64 count, then per entry a byte and a varint64).
// A result read back views its content inside the received buffer, which must outlive it.
#pragma once

#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/wire/ring_values.h"

namespace mvl::protocol {

using serialization::error_code;

struct profile_entry {
    std::uint8_t code = 0;
    std::uint64_t number = 0;
    friend bool operator==(const profile_entry&, const profile_entry&) = default;
};

struct result {
    error_code error;
    // Pieces when written; after reading, one piece viewing the received bytes (none if empty).
    boost::container::small_vector<serialization::piece, 1> content;
    std::int64_t value = 0;
    mvl::uuid uuid;
    std::string profile_label;
    std::vector<profile_entry> profile;
    // Informational messages for the message sink; not on the wire, so empty when read.
    std::vector<std::string> messages;

    std::uint64_t content_size() const noexcept;
    // The content as one view; only meaningful when it is a single piece (always after reading).
    std::span<const std::uint8_t> content_bytes() const noexcept;
    void set_content(const void* data, std::size_t size);
};

// Upper bounds of gather pieces and scratch bytes of a written result (content not counted).
struct size_bound {
    std::uint64_t pieces = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const size_bound&, const size_bound&) = default;
};
size_bound result_size_bound(const result& r) noexcept;

template <class Out>
void write_result(Out& out, serialization::write_cursor& cur, const result& r) {
    using namespace serialization;
    write_error_code(out, cur, r.error);
    write_varint64(out, cur, r.content_size());
    for (const piece& p : r.content) out.append(p);
    write_u64(out, cur, static_cast<std::uint64_t>(r.value));
    write_uuid(out, cur, r.uuid);
    const auto label_length = static_cast<std::uint8_t>(r.profile_label.size());
    write_u16(out, cur, label_length);
    write_copied_bytes(out, cur, r.profile_label.data(), label_length);
    write_count(out, cur, r.profile.size());
    for (const profile_entry& e : r.profile) {
        write_u8(out, cur, e.code);
        write_varint64(out, cur, e.number);
    }
}

error_code read_result(serialization::input_stream& in, result& r);

}  // namespace mvl::protocol
