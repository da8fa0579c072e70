// The node order of a grouped request: a Fisher-Yates shuffle over the handle's linear
// congruential generator (state x 214013 + 2531011 modulo 2^64), with rejection so that every
// draw is uniform.
#pragma once

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "client/api/handle.h"
#include "client/wire/ring_values.h"

namespace mvl::client {

inline std::uint64_t next_shuffle_state(std::uint64_t state) noexcept {
    return state * 214013u + 2531011u;
}

// Shuffles [first, last) in place and advances the state; fewer than two records leave both.
template <class Iterator>
void shuffle_records(Iterator first, Iterator last, std::uint64_t& state) {
    const auto n = static_cast<std::uint64_t>(std::distance(first, last));
    constexpr std::uint64_t most = ~std::uint64_t{0};
    for (std::uint64_t i = 1; i < n; ++i) {
        const std::uint64_t m = i + 1;
        std::uint64_t x = 0;
        do {
            state = next_shuffle_state(state);
            x = state;
        } while (!(x / m < most / m || most % m == i));
        const std::uint64_t j = x % m;
        if (j != i)
            std::swap(*std::next(first, static_cast<std::ptrdiff_t>(i)),
                      *std::next(first, static_cast<std::ptrdiff_t>(j)));
    }
}

// Shuffles the nodes with the handle's state in one atomic step of that state.
void shuffle_targets(api::handle& h, std::vector<chord::node_info>& nodes);

// One node record per arc of the snapshot, in ring order.
std::vector<chord::node_info> target_nodes(const std::vector<chord::arc>& arcs);

}  // namespace mvl::client
