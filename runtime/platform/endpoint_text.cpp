/*
 * Formats TCP endpoints as text and turns a host text plus a port into one endpoint. Resolution
 * parses the host as an address literal first and calls the lookup function only when that fails.
 * The lookup is a process-wide atomic function pointer, so a replacement applies to later
 * resolutions on every thread.
 */
#include "runtime/platform/endpoint_text.h"

#include <fmt/format.h>

#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

namespace mvl::sys {
namespace {

std::vector<boost::asio::ip::tcp::endpoint> system_lookup(const std::string& host,
                                                          boost::system::error_code& ec) {
    using boost::asio::ip::tcp;
    boost::asio::io_context context;
    tcp::resolver resolver{context};
    // The service is empty, so the entries carry no useful port; resolve_tcp_endpoint fills it in.
    const auto results = resolver.resolve(host, std::string(), tcp::resolver::address_configured, ec);
    std::vector<tcp::endpoint> endpoints;
    if (!ec)
        for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    return endpoints;
}

std::atomic<name_lookup> current_lookup{&system_lookup};

}  // namespace

name_lookup set_name_lookup(name_lookup lookup) noexcept {
    // Null puts the system lookup back, so the stored pointer is never null and can be called
    // unchecked.
    return current_lookup.exchange(lookup ? lookup : &system_lookup);
}

std::string endpoint_text(const boost::asio::ip::tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
    return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

std::pair<boost::asio::ip::tcp::endpoint, boost::system::error_code> resolve_tcp_endpoint(
    std::string_view host, std::uint16_t port) {
    using boost::asio::ip::tcp;
    if (host.empty())
        return {tcp::endpoint{}, boost::system::errc::make_error_code(boost::system::errc::invalid_argument)};

    const std::string host_text(host);
    boost::system::error_code ec;
    const auto literal = boost::asio::ip::make_address(host_text, ec);
    if (!ec) return {tcp::endpoint{literal, port}, {}};

    tcp::endpoint endpoint;
    // ec still holds the failed literal parse; without clearing it, a lookup that sets ec only on
    // failure would seem to fail.
    ec.clear();
    const auto results = current_lookup.load()(host_text, ec);
    if (!ec && !results.empty()) {
        endpoint = results.front();
        endpoint.port(port);
    }
    if (endpoint == tcp::endpoint{}) {
        // The resolver's own error is not passed on: callers report the host as not found.
        return {tcp::endpoint{}, boost::asio::error::make_error_code(boost::asio::error::host_not_found)};
    }
    return {endpoint, {}};
}

}  // namespace mvl::sys
