// Small rings for the tests of the ring view and of grouping: ids are small numbers in the least
// significant bytes, each node listening on 10.0.0.1 at 2836 plus its number.
#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <cstdint>

#include "client/wire/ring_values.h"

namespace mvl::chord::testing {

inline entry_id small_id(std::uint64_t v) {
    entry_id id{};
    for (int i = 0; i < 8; ++i) id[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return id;
}

inline endpoint node_endpoint(std::uint64_t v) {
    return {boost::asio::ip::make_address_v4("10.0.0.1"), static_cast<unsigned short>(2836 + v)};
}

inline node_info node(std::uint64_t v) {
    return {small_id(v), node_endpoint(v)};
}

inline arc make_arc(std::uint64_t predecessor, std::uint64_t self, std::uint64_t successor) {
    return {node(predecessor), node(self), node(successor)};
}

}  // namespace mvl::chord::testing
