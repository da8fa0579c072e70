/*
 * Checks the score for each possible first differing octet, and for IPv6 on either side.
 */
#include "runtime/network/ipv4_affinity.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

namespace {

using boost::asio::ip::make_address;

TEST(Ipv4Affinity, Scores) {
    const mvl::network::ipv4_affinity affinity{make_address("10.0.0.1")};
    EXPECT_TRUE(affinity.is_v4());
    EXPECT_EQ(affinity.address(), 0x0A000001u);
    struct row {
        const char* other;
        int score;
    };
    const row rows[] = {
        {"10.0.0.1", 625},  {"10.0.0.2", 64}, {"10.0.1.1", 27},       {"10.1.0.1", 8},
        {"192.168.0.1", 1}, {"::1", 0},       {"::ffff:10.0.0.1", 0}, {"1.0.0.10", 1},
    };
    for (const auto& r : rows) EXPECT_EQ(affinity.score(make_address(r.other)), r.score) << r.other;

    const mvl::network::ipv4_affinity v6{make_address("fe80::1")};
    EXPECT_FALSE(v6.is_v4());
    for (const char* other : {"10.0.0.1", "fe80::1", "0.0.0.0"})
        EXPECT_EQ(v6.score(make_address(other)), 0) << other;
}

}  // namespace
