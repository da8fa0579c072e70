/*
 * Scores an address by comparing it with the stored reference octet by octet, starting from the
 * most significant.
 */
#include "runtime/network/ipv4_affinity.h"

namespace mvl::network {

ipv4_affinity::ipv4_affinity(const boost::asio::ip::address& reference) noexcept : is_v4_(reference.is_v4()) {
    if (is_v4_) address_ = reference.to_v4().to_uint();
}

int ipv4_affinity::score(const boost::asio::ip::address& other) const noexcept {
    if (!is_v4_ || !other.is_v4()) return 0;
    const std::uint32_t value = other.to_v4().to_uint();
    for (int k = 1; k <= 4; ++k) {
        const int shift = 8 * (4 - k);
        if (((value >> shift) & 0xFF) != ((address_ >> shift) & 0xFF)) return k * k * k;
    }
    return 625;
}

}  // namespace mvl::network
