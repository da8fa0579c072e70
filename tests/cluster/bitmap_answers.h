// The stand-in node's answers to condition evaluation (message 124): canned row bitmaps per
// node, encoded as a ranged bitmap list (per time range, (shard name, bitmap) pairs; a bitmap is
// its bit count and that many bits' worth of varint words). A node given a canned list answers
// every request with it, unread; the others evaluate the request (condition_answers.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/time/calendar.h"

namespace mvl::testing {

class node;

struct canned_bitmap {
    std::string shard;
    std::uint64_t bits = 0;
    std::vector<std::uint64_t> words;  // as sent, whatever the bit count says
};

struct canned_range {
    mvl::time::interval range;
    std::vector<canned_bitmap> bitmaps;
};

namespace bitmap_encoding {
inline void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_time(std::vector<std::uint8_t>& out, const mvl::timespec& t) {
    put_varint(out, static_cast<std::uint64_t>(t.seconds));
    put_varint(out, static_cast<std::uint64_t>(t.nanoseconds));
}
}  // namespace bitmap_encoding

// Header-only, so that unit tests of the client's readers use it without the stand-in.
inline std::vector<std::uint8_t> encode_ranged_bitmaps(const std::vector<canned_range>& ranges) {
    using namespace bitmap_encoding;
    std::vector<std::uint8_t> out;
    put_varint(out, ranges.size());
    for (const canned_range& r : ranges) {
        put_time(out, r.range.begin);
        put_time(out, r.range.end);
        put_varint(out, r.bitmaps.size());
        for (const canned_bitmap& b : r.bitmaps) {
            put_varint(out, b.shard.size());
            out.insert(out.end(), b.shard.begin(), b.shard.end());
            put_varint(out, b.bits);
            for (std::uint64_t w : b.words) put_varint(out, w);
        }
    }
    return out;
}

// Every 124 request of the node answered with the list; any message id with raw content.
void answer_with_bitmaps(node& n, const std::vector<canned_range>& ranges);
void answer_with_bytes(node& n, std::uint16_t message_id, std::vector<std::uint8_t> content);

}  // namespace mvl::testing
