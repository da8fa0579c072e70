// Decoding of the value arrays stored in column records.
//
// A value array is a varint32 dispatch identifier, then that encoding's payload, which starts
// with a varint64 element count n (n = 0 ends the array). Encodings, little-endian:
//   0 raw: n elements of S bytes (n below 2^29 for S = 8, 2^28 for S = 16);
//   1 compressed: u64 length, one LZ4 block of exactly n x S bytes;
//   7 compressed lanes: as 1, the block holding all upper 32-bit halves, then all lower halves;
//   8 compressed lanes with running sum: as 7, every word first replaced by the running sum;
//   9 integer codec: u64 length, one block of the int64 codec (codec/int64_codec.h);
//   5 delta of delta, 6 XOR bit stream (doubles): a length-prefixed bit stream, MSB first.
// 16-byte elements (timestamps) are taken as 2n 64-bit values: seconds, nanoseconds, ...
//
// Each kind of array has its own table of ten slots, built once on first use (thread-safe) and
// read-only afterwards. Every count is checked against the bytes that can hold it before the
// target is resized; short input is serialization error 2, a bad compressed block or bit
// stream error 1, an unknown or out-of-range identifier error 4 (with an error log line).
#pragma once

#include <array>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <vector>

#include "persistence/entry_records.h"
#include "persistence/record_stream.h"

namespace mvl::kernel {

using persistence::error_code;
using persistence::record_stream;

inline constexpr std::uint32_t dispatch_slots = 10;

template <class T>
class dispatch_table {
public:
    using function = error_code (*)(record_stream& in, std::vector<T>& target);

    // identifier >= 10: generic "value too large"; null function: generic "invalid argument";
    // an occupied slot: an error line and "invalid argument".
    error_code register_function(std::uint32_t identifier, function f);
    // identifier >= 10 or an empty slot: an error line and serialization error 4.
    error_code dispatch(std::uint32_t identifier, record_stream& in, std::vector<T>& target) const;
    bool holds(std::uint32_t identifier) const noexcept {
        return identifier < dispatch_slots && slots_[identifier];
    }

private:
    std::array<function, dispatch_slots> slots_{};
};

const dispatch_table<std::int64_t>& time_offsets_table();              // 0, 5, 8, 9
const dispatch_table<double>& double_values_table();                   // 0, 1, 6, 7
const dispatch_table<std::int64_t>& int64_values_table();              // 0, 1, 5, 7, 8
const dispatch_table<time_point>& timestamp_values_table();            // 0, 8, 9 (plain form)
const dispatch_table<time_point>& versioned_timestamp_values_table();  // 0, 8, 9

// Reads the identifier and dispatches.
template <class T>
error_code decode_value_array(const dispatch_table<T>& table, record_stream& in, std::vector<T>& target);

// The timestamp array of a shard column, plain or versioned (varint32 0, varint64
// 0xFFFFFFFFFFFFFFFF, u16 version 1, then a value array).
error_code decode_timestamp_array(record_stream& in, std::vector<time_point>& target);

}  // namespace mvl::kernel
