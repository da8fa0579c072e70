/*
 * Performs one blocking HTTPS GET per call and returns the reply as JSON. https_get_json goes
 * through name lookup, TCP connect, TLS handshake, write and read in turn, leaving at the first
 * failure; the stream is local, so no connection is kept between calls. request_book_snapshot
 * builds the order book path on top of it and turns a returned error code into an exception.
 */
#include "tools/feed/https_request.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/dynamic_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/errc.hpp>
#include <stdexcept>

#include "runtime/log/log.h"
#include "runtime/platform/precise_clock.h"
#include "runtime/util/version.h"

namespace mvl::feed {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

std::string default_user_agent() {
    return fmt::format("{} {} {}", mvl::util::version_text(), mvl::util::build_text(), "Boost.Beast/322");
}

json_reply https_get_json(boost::asio::io_context& loop, ssl::context& tls, const std::string& host,
                          const std::string& port, const std::string& target, const extra_headers& headers,
                          const std::string& user_agent) {
    using mvl::log::level;
    tcp::resolver resolver(loop);
    ssl::stream<beast::tcp_stream> stream(loop, tls);

    // Has to precede the handshake, because the name travels in the client's first TLS message and
    // lets a server with several names choose its certificate.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str())) {
        const auto code = static_cast<int>(::ERR_get_error());
        mvl::log::log(level::error, "SSL error when connecting to {}: {}", host, code);
        return {boost::system::error_code(code, boost::asio::error::get_ssl_category()), nullptr};
    }
    // Matches the certificate against `host`. The verify mode itself is inherited from `tls`, so
    // the caller's context decides whether a mismatch ends the handshake.
    stream.set_verify_callback(ssl::host_name_verification(host));

    boost::system::error_code ec;
    const auto endpoints = resolver.resolve(host, port, ec);
    if (ec) {
        mvl::log::log(level::error, "cannot resolve {}:{}: {}", host, port, ec.message());
        return {ec, nullptr};
    }
    // Tries the resolved endpoints in turn until one accepts; `ec` is set only if none does.
    beast::get_lowest_layer(stream).connect(endpoints, ec);
    if (ec) throw std::runtime_error("connect: " + ec.message());

    stream.handshake(ssl::stream_base::client, ec);
    if (ec) {
        mvl::log::log(level::error, "cannot connect to {}:{}: {}", host, port, ec.message());
        return {ec, nullptr};
    }

    // 11 means HTTP/1.1, a version that requires the Host field set below.
    http::request<http::string_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host);
    request.set(http::field::content_type, "application/json");
    request.set(http::field::user_agent, user_agent.empty() ? default_user_agent() : user_agent);
    // Applied after the defaults, and set() replaces a field of the same name: a User-Agent passed
    // here wins over both the argument and the default.
    for (const auto& [name, value] : headers) {
        const http::field known = http::string_to_field(name);
        if (known != http::field::unknown)
            request.set(known, value);
        else
            request.set(name, value);
    }
    http::write(stream, request, ec);
    if (ec) {
        mvl::log::log(level::error, "cannot write to {}{}:{}: {}", host, target, port, ec.message());
        return {ec, nullptr};
    }

    beast::flat_buffer buffer;
    http::response_parser<http::dynamic_body> parser;
    // Both limits must be set before the read. A reply that exceeds one ends the read with an
    // error and takes the path below, so no partial document is returned.
    parser.header_limit(static_cast<std::uint32_t>(reply_header_limit));
    parser.body_limit(reply_body_limit);
    http::read(stream, buffer, parser, ec);
    if (ec) {
        mvl::log::log(level::error, "cannot read from {}{}:{}: {}", host, target, port, ec.message());
        return {ec, nullptr};
    }
    const auto& response = parser.get();
    // Anything but 200 fails, redirects included: a 301 is reported, not followed.
    if (response.result_int() != 200) {
        mvl::log::log(level::error, "could not connect to {}: http error {}", host, response.result_int());
        return {make_error_code(boost::system::errc::network_unreachable), nullptr};
    }
    // The dynamic body may lie in several separate buffers; they are joined into one string for
    // the parser.
    const std::string body = beast::buffers_to_string(response.body().data());
    return {{}, nlohmann::json::parse(body)};
}

book_reply request_book_snapshot(boost::asio::io_context& loop, ssl::context& tls, const std::string& host,
                                 const std::string& port, std::string_view product, std::int32_t level) {
    // The time is taken before the request goes out, so it is the moment of asking and precedes
    // the reply by the whole round trip.
    book_reply reply{mvl::sys::precise_now(), nullptr};
    // Product BTC-USD at level 3 gives /products/BTC-USD/book?level=3.
    const std::string target = fmt::format("/products/{}/book?level={}", product, level);
    json_reply got = https_get_json(loop, tls, host, port, target, {}, {});
    // Throws a boost::system::error_code, which does not derive from std::exception: callers need
    // a handler for that type besides the one for the exceptions https_get_json throws.
    if (got.error) throw got.error;
    reply.document = std::move(got.document);
    return reply;
}

}  // namespace mvl::feed
