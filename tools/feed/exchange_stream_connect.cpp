// The session's connection steps: the TCP connection, the TLS handshake and the websocket upgrade.
// Each group of steps instantiates its own share of Beast and Asio's TLS stream, and compiles in a
// unit of its own, so that no single unit holds the build up.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/system/system_error.hpp>
#include <string>

#include "tools/feed/exchange_stream.h"

namespace mvl::finance::coinbase {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// Needs host_ as the bare name, since both the TLS server name and the certificate check use it.
// Everything that concerns the name is set before the connection is made.
void stream::on_resolve(const boost::system::error_code& ec, const tcp::resolver::results_type& results) {
    if (failed_step(ec, "resolve")) return;
    auto& tcp_stream = beast::get_lowest_layer(websocket_);
    // One deadline for the whole connect, however many resolved addresses are tried.
    tcp_stream.expires_after(std::chrono::seconds(30));
    // The server name travels in the first TLS message, so it has to be set before the handshake
    // starts. OpenSSL returns 0 on failure.
    if (!SSL_set_tlsext_host_name(websocket_.next_layer().native_handle(), host_.c_str()))
        throw boost::system::system_error(boost::system::error_code(static_cast<int>(::ERR_get_error()),
                                                                    boost::asio::error::get_ssl_category()));
    // The callback holds its own copy of the name, so the port added in on_connect does not reach
    // the certificate check.
    websocket_.next_layer().set_verify_callback(ssl::host_name_verification(host_));
    tcp_stream.async_connect(results, [self = shared_from_this()](const boost::system::error_code& error,
                                                                  const tcp::endpoint& endpoint) {
        self->on_connect(error, endpoint);
    });
}

void stream::on_connect(const boost::system::error_code& ec, const tcp::endpoint& endpoint) {
    if (failed_step(ec, "connect")) return;
    // From here on host_ is the Host header of the upgrade request: "example.com" connected on
    // port 443 becomes "example.com:443".
    host_ += ':' + std::to_string(endpoint.port());
    // Replaces the connect deadline, giving the TLS handshake its own 30 seconds.
    beast::get_lowest_layer(websocket_).expires_after(std::chrono::seconds(30));
    websocket_.next_layer().async_handshake(
        ssl::stream_base::client, [self = shared_from_this()](const boost::system::error_code& error) {
            self->on_ssl_handshake(error);
        });
}

void stream::on_ssl_handshake(const boost::system::error_code& ec) {
    if (failed_step(ec, "ssl_handshake")) return;
    // The websocket layer has its own timers; a deadline left on the TCP layer would cut the
    // session 30 seconds after the TLS handshake began.
    beast::get_lowest_layer(websocket_).expires_never();
    websocket_.set_option(stream_timeouts(configuration_));
    // Applied when the upgrade request is built, so it must be set before async_handshake.
    websocket_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(beast::http::field::user_agent,
                    std::string("Boost.Beast/322") + " websocket-client-async-ssl");
    }));
    websocket_.async_handshake(
        host_, "/",
        [self = shared_from_this()](const boost::system::error_code& error) { self->on_handshake(error); });
}

}  // namespace mvl::finance::coinbase
