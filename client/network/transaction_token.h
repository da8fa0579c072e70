// mvl::client::transaction_token: the picture of the ring one operation works on, and the
// timestamp a node handed out for it.
//
// - ring: a snapshot of the handle's ring view taken when the operation started; every owner
//   lookup of the operation uses it, so one operation never sees two versions of the ring.
// - first node: the node of the snapshot's first arc.
// - timestamp: a 16-byte part, a 32-byte part and a 64-bit counter whose low 32 bits come from the
//   node's value. The token is set when the first node's id and both parts are non-zero.
// A plain value: copies (the arcs included) are independent.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "client/network/ring_state.h"

namespace mvl::client {

struct transaction_token {
    chord::ring_snapshot ring;
    chord::node_info first_node;
    std::array<std::uint8_t, 16> timestamp_16{};
    chord::entry_id timestamp_32{};
    std::uint64_t counter = 0;

    bool is_set() const noexcept {
        const auto zero = [](const auto& bytes) {
            return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
        };
        return !zero(first_node.id) && !zero(timestamp_16) && !zero(timestamp_32);
    }
    transaction_token copy() const { return *this; }
};

}  // namespace mvl::client
