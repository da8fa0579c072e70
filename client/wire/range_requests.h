// The requests of the range reads of a time-series column, sent to every node: the values in
// time ranges (message 115) and the values of rows that per-shard bitmaps select (message 125).
//
// 115 after its envelope (flag 0): the table name (varint length, then the name and one
// terminating zero byte, counted in the length); shard size in ms; column index; the time ranges
// (count, then begin seconds, begin nanoseconds, end seconds, end nanoseconds); the requested
// type (one byte); the caller's 64-bit value; the caller's pairs (count, then a varint and a
// byte each). All integers are varints.
// 125: table name as above; shard size; column index; column type (one byte); bitmap count; per
// bitmap its byte string (varint length, bytes), its row count and every word as a varint (the
// word count follows from the row count and is not sent).
// Everything is copied into the payload.
//
// timespec_from_ms_ns(): a point's time from its shard's base (ms) and its offset (ns):
// t = base + offset / 10^6 ms; seconds t / 1000; nanoseconds (t mod 1000) x 10^6 +
// offset mod 10^6. Divisions floor, so the nanoseconds are always 0 to 999,999,999 and a time
// before a base keeps its place in time order (truncation gave 1000 ms - 1 ns as (1, -1)).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/wire/carrier_payload.h"
#include "runtime/time/calendar.h"

namespace mvl::client {

inline constexpr std::uint16_t range_request_id = 115;
inline constexpr std::uint16_t selected_rows_request_id = 125;

struct range_pair {
    std::int64_t value = 0;
    std::uint8_t flag = 0;
};

struct range_request {
    std::string_view table;  // without its terminating zero
    std::int64_t shard_size_ms = 0;
    std::int64_t column_index = 0;
    std::span<const mvl::time::interval> ranges;
    std::uint8_t type = 0;
    std::uint64_t value = 0;
    std::span<const range_pair> pairs;
};

// One shard's selected rows: bit i of the words is row i; ceil(rows / 64) words.
struct selected_shard_rows {
    std::vector<std::uint8_t> shard;
    std::vector<std::uint64_t> words;
    std::uint32_t rows = 0;
};

// The rows a condition selected, per time range, as condition evaluation hands them over.
struct ranged_selection {
    mvl::time::interval range;
    std::vector<selected_shard_rows> bitmaps;
};

struct selected_rows_request {
    std::string_view table;
    std::int64_t shard_size_ms = 0;
    std::int64_t column_index = 0;
    std::uint8_t type = 0;
    std::span<const selected_shard_rows> bitmaps;
};

built_payload build_range_request(const range_request& r);
built_payload build_selected_rows_request(const selected_rows_request& r);

// Inline: the hand-back of a range read runs it once per point. A base and an offset from the wire
// may lie anywhere in their range: the remainder is taken before the floor (the floored quotient
// times 10^6 may pass the least int64) and the sum of milliseconds is 128 bits wide.
inline mvl::timespec timespec_from_ms_ns(std::int64_t base_ms, std::int64_t offset_ns) noexcept {
    std::int64_t ms = offset_ns / 1'000'000;
    std::int64_t rest = offset_ns % 1'000'000;
    if (rest < 0) {
        rest += 1'000'000;
        --ms;
    }
    const __int128 t = static_cast<__int128>(base_ms) + ms;
    __int128 seconds = t / 1000;
    __int128 into = t % 1000;
    if (into < 0) {
        into += 1000;
        --seconds;
    }
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(into) * 1'000'000 + rest};
}

// timespec_from_ms_ns for the many offsets of one base: the base's second and nanoseconds into it
// once, then one floor division per offset, with the single form's results. Offsets beyond +-2^62 ns
// (146 years) take the single form.
class shard_time_base {
public:
    explicit shard_time_base(std::int64_t base_ms) noexcept
        : base_ms_(base_ms),
          seconds_(base_ms / 1000 - (base_ms % 1000 < 0 ? 1 : 0)),
          nanoseconds_((base_ms % 1000 + (base_ms % 1000 < 0 ? 1000 : 0)) * 1'000'000) {}

    mvl::timespec at(std::int64_t offset_ns) const noexcept {
        constexpr std::int64_t near = std::int64_t{1} << 62;
        if (offset_ns <= -near || offset_ns >= near) [[unlikely]]
            return timespec_from_ms_ns(base_ms_, offset_ns);
        const std::int64_t x = nanoseconds_ + offset_ns;
        std::int64_t s = x / 1'000'000'000;
        std::int64_t r = x - s * 1'000'000'000;
        if (r < 0) {
            --s;
            r += 1'000'000'000;
        }
        return {seconds_ + s, r};
    }

private:
    std::int64_t base_ms_;
    std::int64_t seconds_;
    std::int64_t nanoseconds_;  // 0 to 999,000,000
};

}  // namespace mvl::client
