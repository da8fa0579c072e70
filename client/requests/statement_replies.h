// The payloads the nodes answer ANALYZE (143), TRIM TABLE (147) and an entry's disk usage (19)
// with, one carrier reply per request:
//
//   analyze      varint n; n times: varint shard offset (milliseconds), varint m, then m raw
//                64-bit error words (host order)
//   trim         varint count, varint bytes
//   disk usage   u8 entry type, varint size in bytes
// n is bounded as every counted vector is (high word clear, at most ten per byte left) and m × 8
// must fit in 32 bits and in the bytes left; either refusal is serialization error 2 before
// anything is reserved. Bytes after the fields are not read. Any thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <vector>

#include "runtime/serialization/input_stream.h"
#include "runtime/time/time_point.h"

namespace mvl::client {

struct broken_shard {
    std::uint64_t offset_ms = 0;
    std::vector<std::uint64_t> errors;
    friend bool operator==(const broken_shard&, const broken_shard&) = default;
};

struct trim_counts {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const trim_counts&, const trim_counts&) = default;
};

struct entry_disk_usage {
    std::uint8_t type = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const entry_disk_usage&, const entry_disk_usage&) = default;
};

// On failure the list holds the shards read before the failing one.
boost::system::error_code read_broken_shards(serialization::input_stream& in,
                                             std::vector<broken_shard>& shards);
boost::system::error_code read_trim_counts(serialization::input_stream& in, trim_counts& counts);
boost::system::error_code read_entry_disk_usage(serialization::input_stream& in, entry_disk_usage& usage);

// A shard offset as a time point, rounding towards minus infinity so that the nanoseconds stay in
// [0, 10^9): -1500 ms is (-2 s, 500,000,000 ns).
mvl::timespec shard_offset_time(std::int64_t offset_ms) noexcept;

}  // namespace mvl::client
