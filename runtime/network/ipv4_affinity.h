// mvl::network::ipv4_affinity: how close a node's address is to a reference IPv4 address, as a
// score that grows with the run of equal leading octets: k^3 when octet k (1 to 4) is the first
// that differs, 625 when all four are equal, 0 when either side is not IPv4.
// A plain value; score() is const and safe from any thread.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstdint>

namespace mvl::network {

class ipv4_affinity {
public:
    explicit ipv4_affinity(const boost::asio::ip::address& reference) noexcept;

    int score(const boost::asio::ip::address& other) const noexcept;

    bool is_v4() const noexcept { return is_v4_; }
    std::uint32_t address() const noexcept { return address_; }

private:
    bool is_v4_{false};
    std::uint32_t address_{0};  // host byte order: the first octet in the most significant byte
};

}  // namespace mvl::network
