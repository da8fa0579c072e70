// TCP endpoints as text, and the resolution of a host text plus port into exactly one endpoint.
//
// - endpoint_text: "[{address}]:{port}" for IPv6, "{address}:{port}" for IPv4.
// - resolve_tcp_endpoint: an address literal is taken as it is; a name is resolved synchronously
//   on the calling thread (blocking for as long as the name service takes) and the first result
//   is kept. No state is kept between calls; any thread.
// Includes asio's TCP header: keep it out of widely included headers.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mvl::sys {

std::string endpoint_text(const boost::asio::ip::tcp::endpoint& endpoint);

// An empty host gives generic 22 (invalid argument); any failed resolution (including one that
// yields the default endpoint 0.0.0.0:0) gives host not found, whatever the resolver said. On
// failure the endpoint is the default one (IPv4 0.0.0.0, port 0).
std::pair<boost::asio::ip::tcp::endpoint, boost::system::error_code> resolve_tcp_endpoint(
    std::string_view host, std::uint16_t port);

// The name service behind resolve_tcp_endpoint: the addresses of a host name, or an error. The
// default asks the system resolver. Tests and fuzz harnesses install their own so that no query
// leaves the machine; returns the previous one. Install before other threads resolve.
using name_lookup = std::vector<boost::asio::ip::tcp::endpoint> (*)(const std::string& host,
                                                                    boost::system::error_code& ec);
name_lookup set_name_lookup(name_lookup lookup) noexcept;

}  // namespace mvl::sys
