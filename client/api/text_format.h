// Shared constants and texts of the client library for messages and log lines.
//
// - Endpoints: "{}:{}" for IPv4, "[{}]:{}" for IPv6 (address text, port in host order).
// - Ids: the four little-endian 64-bit words, most significant first, lower-case hex without
//   leading zeros, joined by "-" (at most 67 characters). In a format string an id goes through
//   formatted_id, which takes string specifications ("", "s", width, fill, precision) and refuses
//   any other type with "invalid type specifier".
// - Time points: ISO 8601 in UTC with nine fractional digits and no zone suffix.
// - Ordinals: 1st, 2nd, 3rd, then "th" for everything else (11th, 12th, 21th).
// - An endpoint given to a format string prints as format_endpoint does.
// Pure functions; any thread.
#pragma once

#include <fmt/format.h>

#include <boost/asio/ip/basic_endpoint.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/names/entry_id.h"
#include "runtime/names/entry_key.h"
#include "runtime/time/time_point.h"

// Only the protocol tag is named, so that users of these texts do not pull in the socket headers.
namespace boost::asio::ip {
class tcp;
}

namespace mvl::api {

using tcp_endpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::tcp>;

// Defaults of the node-configuration model's network endpoints; the library itself uses neither.
extern const tcp_endpoint default_endpoint;            // 127.0.0.1:2836
extern const tcp_endpoint default_secondary_endpoint;  // 127.0.0.1:3836

}  // namespace mvl::api

namespace mvl::util {

std::string format_endpoint(const mvl::api::tcp_endpoint& endpoint);
std::string format_id(const chord::entry_id& id);
std::string format_iso_timestamp(const mvl::timespec& t);
std::string format_ordinal(std::uint64_t zero_based_index);

// The key of a table's bucket entry, "..ts.{}.bkt.{:018}": the stored table name loses one final
// NUL byte when it has one (names travel with it on the wire).
api::entry_key table_bucket_entry_name(std::string_view stored_table_name, std::int64_t bucket);

// An id as a format argument: fmt::format("{}", formatted_id{id}).
struct formatted_id {
    const chord::entry_id& id;
};

}  // namespace mvl::util

namespace mvl::network {

// The key of the client pools' endpoint map: a ^ (port + 0x9E3779B9 + (a << 6) + (a >> 2)) in
// 32-bit arithmetic, a being the IPv4 address in host order or a hash of the IPv6 bytes.
std::uint32_t endpoint_hash(const mvl::api::tcp_endpoint& endpoint) noexcept;

}  // namespace mvl::network

template <>
struct fmt::formatter<mvl::util::formatted_id> : fmt::formatter<std::string_view> {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) {
        auto it = ctx.begin();
        const auto end = ctx.end();
        // Find the presentation type: the last character before '}' when it is a letter or the
        // debug type '?' (a fill character is always followed by an alignment).
        auto last = it;
        while (last != end && *last != '}') ++last;
        if (last != it) {
            const char type = *(last - 1);
            const bool letter = (type >= 'a' && type <= 'z') || (type >= 'A' && type <= 'Z');
            if ((letter || type == '?') && type != 's') {
                throw fmt::format_error("invalid type specifier");
            }
        }
        return fmt::formatter<std::string_view>::parse(ctx);
    }
    template <typename FormatContext>
    auto format(const mvl::util::formatted_id& v, FormatContext& ctx) const -> decltype(ctx.out()) {
        const std::string text = mvl::util::format_id(v.id);
        return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
    }
};

template <>
struct fmt::formatter<mvl::api::tcp_endpoint> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const mvl::api::tcp_endpoint& e, FormatContext& ctx) const -> decltype(ctx.out()) {
        const std::string text = mvl::util::format_endpoint(e);
        return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
    }
};
