// mvl::kernel::entry_metadata: one entry's metadata as a node's reply content carries it.
//
// Wire order: blob name, varint64 size, u8, two time points (modified, expiry; each two varint64,
// seconds then nanoseconds), u8 entry type, varint32. Only the name and the type are used by the
// client; the other fields are kept as read.
// read_entry_metadata() never reads past the content and reports the first failing field.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/serialization/primitives.h"
#include "runtime/time/time_point.h"

namespace mvl::kernel {

struct entry_metadata {
    buffer name;
    std::uint64_t size = 0;
    std::uint8_t flags = 0;
    mvl::timespec modified;
    mvl::timespec expiry;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
};

serialization::error_code read_entry_metadata(serialization::input_stream& in, entry_metadata& out);
serialization::error_code read_entry_metadata(std::span<const std::uint8_t> content, entry_metadata& out);

}  // namespace mvl::kernel
