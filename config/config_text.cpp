/*
 * Turns endpoint and node id text into values and ids back into text. Both readers build their
 * result in locals and assign the output as the last step, which is what keeps it untouched on
 * failure. An endpoint is tried as an address literal first and goes to the blocking resolver only
 * if that fails.
 */
#include "config/config_text.h"

#include <fmt/format.h>

#include <charconv>

#include "runtime/platform/endpoint_text.h"

namespace mvl::config {
namespace {

boost::system::error_code invalid() noexcept {
    return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
}

}  // namespace

boost::system::error_code endpoint_from_text(std::string_view text, endpoint& e) {
    // The last colon, because an IPv6 address contains colons itself.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return invalid();
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first character it cannot use, so `80x` is caught by the end check.
    // 65536 fits `unsigned` and needs its own limit.
    if (port_text.empty() || error != std::errc{} || end != port_text.data() + port_text.size() ||
        port > 65535)
        return invalid();
    boost::system::error_code parse_error;
    const auto address = boost::asio::ip::make_address(std::string(host), parse_error);
    if (!parse_error) {
        // Brackets must go with IPv6 and be absent for IPv4.
        if (address.is_v6() != bracketed) return invalid();
        e = endpoint(address, static_cast<unsigned short>(port));
        return {};
    }
    // Not an address literal: a host name, which a bracket or a colon cannot be part of.
    if (bracketed || host.empty() || host.find_first_of("[]:") != std::string_view::npos) return invalid();
    const auto [resolved, resolve_error] =
        mvl::sys::resolve_tcp_endpoint(host, static_cast<std::uint16_t>(port));
    if (resolve_error) return resolve_error;
    e = resolved;
    return {};
}

std::string id_to_text(const id& value) {
    return fmt::format("{:x}-{:x}-{:x}-{:x}", value[3], value[2], value[1], value[0]);
}

boost::system::error_code id_from_text(std::string_view text, id& out_id) {
    id parsed{};
    for (int word = 3; word >= 0; --word) {
        // The last word takes all that is left, so a fifth word or a trailing space fails the
        // digit check.
        const auto dash = word > 0 ? text.find('-') : text.size();
        if (dash == std::string_view::npos || dash == 0 || dash > 16) return invalid();
        const std::string_view digits = text.substr(0, dash);
        for (const char c : digits)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return invalid();
        // Needs no error check: 1 to 16 hexadecimal digits always fit 64 bits.
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed[static_cast<std::size_t>(word)],
                        16);
        text.remove_prefix(word > 0 ? dash + 1 : dash);
    }
    out_id = parsed;
    return {};
}

}  // namespace mvl::config
