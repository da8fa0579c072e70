// The request for the timestamps of chosen columns of a time-series table over time ranges,
// carrier message 133, sent to every node.
//
// Fields after the envelope (133, flag 0): the table name (varint length, then the name's bytes
// and one terminating zero byte, counted in the length); the shard size in ms (varint); the
// column indexes (varint count, then 8 raw little-endian bytes each); the time ranges (varint
// count, then begin seconds, begin nanoseconds, end seconds, end nanoseconds as varints); the
// caller's 64-bit value (varint); the caller's 16-byte items (varint count, then per item its
// first 8 bytes as a little-endian varint and its ninth byte).
// Everything is copied into the payload; the request record may go once it is built.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/wire/carrier_payload.h"
#include "runtime/time/calendar.h"

namespace mvl::client {

inline constexpr std::uint16_t timestamps_request_id = 133;

struct timestamps_request {
    std::string_view table;  // without its terminating zero; the payload adds it
    std::int64_t shard_size_ms = 0;
    std::vector<std::uint64_t> columns;
    std::span<const mvl::time::interval> ranges;
    std::uint64_t value = 0;
    std::span<const std::array<std::uint8_t, 16>> items;
};

built_payload build_timestamps_request(const timestamps_request& r);

}  // namespace mvl::client
