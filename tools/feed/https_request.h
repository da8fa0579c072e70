// The blocking HTTPS GET that fetches the exchange's REST order book.
//
// - https_get_json: one TLS connection (SNI and host name checked through the program's TLS
//   context), one GET, a reply of at most 8192 header bytes and 8 MiB of body, parsed as JSON.
//   Failures come back as codes with a null document and are logged with the Parts' texts; a
//   status other than 200 is network_unreachable. Two failures throw instead: a TCP connect
//   ("connect: {message}", std::runtime_error) and a body that is not JSON (the parser's error).
// - request_book_snapshot: the level-N book of a product; throws the error code itself.
// Runs on the caller's thread; the event loop need not be running (nothing is posted to it).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/time/time_point.h"

namespace mvl::feed {

inline constexpr std::size_t reply_header_limit = 8192;
inline constexpr std::uint64_t reply_body_limit = std::uint64_t{8} << 20;

struct json_reply {
    boost::system::error_code error;
    nlohmann::json document;
};

using extra_headers = std::unordered_map<std::string, std::string>;

// "{version} {build} Boost.Beast/322": the User-Agent sent when the caller gives none.
std::string default_user_agent();

json_reply https_get_json(boost::asio::io_context& loop, boost::asio::ssl::context& tls,
                          const std::string& host, const std::string& port, const std::string& target,
                          const extra_headers& headers, const std::string& user_agent);

struct book_reply {
    mvl::timespec time;
    nlohmann::json document;
};

book_reply request_book_snapshot(boost::asio::io_context& loop, boost::asio::ssl::context& tls,
                                 const std::string& host, const std::string& port, std::string_view product,
                                 std::int32_t level);

}  // namespace mvl::feed
