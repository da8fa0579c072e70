/*
 * Turns a cluster URI into endpoints in two stages. The first reads the whole text into host and
 * port pairs without touching the network, so a syntax error anywhere in a started element refuses
 * the URI before a single name is looked up. The second resolves the pairs one by one and collects
 * what succeeds. The readers share one string_view, which each successful step shortens from the
 * front.
 */
#include "client/api/cluster_uri.h"

#include <boost/system/errc.hpp>
#include <optional>
#include <string>
#include <vector>

#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::api {

namespace {

struct element {
    std::string host;
    std::uint16_t port = 0;
};

bool is_plain_host_char(char c) noexcept {
    const auto u = static_cast<unsigned char>(c);
    // The cast makes bytes from 0x80 up compare as large values even where char is signed.
    return u < 0x80 && u != 0 && c != ':' && c != '[' && c != ']';
}

bool can_start_host(std::string_view rest) noexcept {
    if (rest.empty()) return false;
    return rest.front() == '[' || is_plain_host_char(rest.front());
}

// One element at the front of rest; nullopt on a parse failure. Consumes what it read.
std::optional<element> read_element(std::string_view& rest) {
    // The caller has checked with can_start_host() that rest is not empty, so front() is valid.
    element e;
    if (rest.front() == '[') {
        const std::size_t close = rest.find(']', 1);
        if (close == std::string_view::npos) return std::nullopt;
        for (std::size_t i = 1; i < close; ++i)
            if (static_cast<unsigned char>(rest[i]) >= 0x80) return std::nullopt;
        e.host.assign(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
    } else {
        std::size_t n = 0;
        while (n < rest.size() && is_plain_host_char(rest[n])) ++n;
        e.host.assign(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    // The port is mandatory, for bracketed and plain hosts alike.
    if (rest.empty() || rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
    std::size_t digits = 0;
    std::uint32_t port = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        port = port * 10 + static_cast<std::uint32_t>(rest[digits] - '0');
        // Tested after each digit, so the sum never exceeds 655359 and cannot overflow, however
        // long the digits run. Leading zeros are harmless: "00080" gives 80.
        if (port > 65535) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    rest.remove_prefix(digits);
    e.port = static_cast<std::uint16_t>(port);
    return e;
}

std::optional<std::vector<element>> parse_elements(std::string_view text) {
    constexpr std::string_view scheme = "mvl://";
    if (!text.starts_with(scheme)) return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    if (!can_start_host(rest)) return std::nullopt;
    std::vector<element> out;
    for (;;) {
        auto e = read_element(rest);
        if (!e) return std::nullopt;
        out.push_back(std::move(*e));
        // After "a:1", the rest ",b:2" starts another element, while "," or "/x" ends the list
        // with success. Once an element has started it must be complete, so "a:1,b" is refused as
        // a whole.
        if (rest.size() < 2 || rest.front() != ',' || !can_start_host(rest.substr(1))) return out;
        rest.remove_prefix(1);
    }
}

}  // namespace

bool cluster_uri_parses(const char* uri) {
    return uri != nullptr && parse_elements(uri).has_value();
}

cluster_uri_result parse_cluster_uri(const char* uri) {
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    if (uri == nullptr) return {invalid, {}};
    const auto elements = parse_elements(uri);
    if (!elements) {
        log::log(log::level::error, "could not parse uri string {}", uri);
        return {invalid, {}};
    }
    cluster_uri_result out;
    for (const element& e : *elements) {
        auto [resolved, ec] = sys::resolve_tcp_endpoint(e.host, e.port);
        if (ec) {
            log::log(log::level::error, "could not resolve {}:{}: {}", e.host, e.port, ec.message());
            // One unknown host must not cost the caller the others.
            continue;
        }
        out.endpoints.insert(resolved);
    }
    return out;
}

}  // namespace mvl::api
