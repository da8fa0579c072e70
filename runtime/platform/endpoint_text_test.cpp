/*
 * Checks the text forms of endpoints and the outcomes of resolution: literals, an empty host,
 * failed lookups and the choice among several results. Failures and multiple results come from a
 * lookup function installed for part of one test, while the localhost test goes through whichever
 * lookup is current, by default the system's. Because that function is shared by the process, the
 * test that replaces it also puts the previous one back.
 */
#include "runtime/platform/endpoint_text.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

TEST(EndpointText, Forms) {
    struct row {
        const char* address;
        std::uint16_t port;
        const char* text;
    };
    const row rows[] = {
        {"::1", 2836, "[::1]:2836"},
        {"127.0.0.1", 2836, "127.0.0.1:2836"},
        {"0.0.0.0", 0, "0.0.0.0:0"},
        {"fe80::1:2", 65535, "[fe80::1:2]:65535"},
    };
    for (const auto& r : rows) EXPECT_EQ(mvl::sys::endpoint_text({make_address(r.address), r.port}), r.text);
}

TEST(ResolveTcpEndpoint, LiteralsAndFailures) {
    struct row {
        const char* host;
        std::uint16_t port;
        const char* text;
    };
    const row literals[] = {
        {"::1", 2836, "[::1]:2836"}, {"127.0.0.1", 2836, "127.0.0.1:2836"}, {"10.1.2.3", 1, "10.1.2.3:1"}};
    for (const auto& r : literals) {
        const auto [endpoint, ec] = mvl::sys::resolve_tcp_endpoint(r.host, r.port);
        EXPECT_FALSE(ec) << r.host;
        EXPECT_EQ(mvl::sys::endpoint_text(endpoint), r.text);
    }

    const auto [empty_endpoint, empty_ec] = mvl::sys::resolve_tcp_endpoint("", 2836);
    EXPECT_EQ(empty_ec, boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    EXPECT_EQ(empty_endpoint, tcp::endpoint{});

    // Failed lookups, through a stand-in name service so that no query leaves the machine: a
    // resolver error, no address at all, and the unspecified address asked with port 0 (which is
    // the default endpoint) all read as not found.
    const auto previous = mvl::sys::set_name_lookup(
        [](const std::string& host, boost::system::error_code& ec) -> std::vector<tcp::endpoint> {
            // This code differs from host_not_found, so the check below proves that the lookup's
            // own error is replaced. Control then falls through to the empty result, as it does
            // for empty.test with no error set.
            if (host == "fails.test")
                ec = boost::asio::error::make_error_code(boost::asio::error::host_not_found_try_again);
            if (host == "unspecified.test") return {tcp::endpoint{}};
            if (host == "two.test") return {{make_address("10.0.0.7"), 1}, {make_address("10.0.0.8"), 2}};
            return {};
        });
    const auto host_not_found = boost::asio::error::make_error_code(boost::asio::error::host_not_found);
    // Port 0 matters for unspecified.test: with another port its endpoint would no longer equal
    // the default one and would count as resolved.
    for (const char* host : {"fails.test", "empty.test", "unspecified.test"}) {
        const auto [endpoint, ec] = mvl::sys::resolve_tcp_endpoint(host, 0);
        EXPECT_EQ(ec, host_not_found) << host;
        EXPECT_EQ(endpoint, tcp::endpoint{}) << host;
    }
    const auto [first, first_ec] = mvl::sys::resolve_tcp_endpoint("two.test", 2836);
    EXPECT_FALSE(first_ec);
    EXPECT_EQ(mvl::sys::endpoint_text(first), "10.0.0.7:2836");
    mvl::sys::set_name_lookup(previous);
    // A literal is taken as it is, even the unspecified address: no name service is asked.
    const auto [zero, zero_ec] = mvl::sys::resolve_tcp_endpoint("0.0.0.0", 0);
    // The literal returns before the comparison with the default endpoint, so the same value that
    // means failure after a lookup is a success here.
    EXPECT_FALSE(zero_ec);
    EXPECT_EQ(zero, tcp::endpoint{});
}

TEST(ResolveTcpEndpoint, NameTakesTheGivenPort) {
    const auto [endpoint, ec] = mvl::sys::resolve_tcp_endpoint("localhost", 4242);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(endpoint.address().is_loopback()) << endpoint.address().to_string();
    EXPECT_EQ(endpoint.port(), 4242);
}

}  // namespace
