/*
 * Decodes counted position and flag pairs, appending each to the caller's vector; a failure midway
 * returns false and leaves the earlier pairs there.
 */
#include "tests/cluster/range_row_limits.h"

namespace mvl::testing {

bool read_range_pairs(serialization::input_stream& in, std::uint64_t count,
                      std::vector<range_order_pair>& pairs) {
    if (count > in.left) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        range_order_pair p;
        if (serialization::read_varint64(in, p.position) || serialization::read_u8(in, p.flag)) return false;
        pairs.push_back(p);
    }
    return true;
}

}  // namespace mvl::testing
