// The ORDER BY pairs of a stand-in range read (115): with a limit L (0: none) the node answers
// only L of the rows it picked over all buckets, the earliest ones, or the latest when the first
// pair orders descending (flag 1); equal times keep their bucket and position order
// (keep_first_rows() in column_rows.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/serialization/primitives.h"
#include "tests/cluster/column_rows.h"

namespace mvl::testing {

struct range_order_pair {
    std::uint64_t position = 0;
    std::uint8_t flag = 0;
};

// Reads the pairs that follow their count in a 115 request; false when they do not decode.
bool read_range_pairs(serialization::input_stream& in, std::uint64_t count,
                      std::vector<range_order_pair>& pairs);

}  // namespace mvl::testing
