/*
 * Serves TLS on a loopback port with blocking calls: an acceptor thread hands each socket to a
 * thread of its own, which handshakes, reads one HTTP request and then either plays the websocket
 * script or sends the REST reply. The threads meet in one state object, whose mutex guards the
 * stop flag, the open descriptors, the connection threads and the record. Stopping sets the flag,
 * shuts the sockets down to wake blocked calls, and joins the acceptor before the connections.
 */
#include "tests/exchange/exchange.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <set>

namespace mvl::testing {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// io is declared before acceptor because the acceptor is built from it and must be destroyed
// first. Nothing runs io: the calls made on its sockets are synchronous.
struct standin_exchange::state {
    exchange_options options;
    boost::asio::io_context io;
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread acceptor_thread;

    mutable std::mutex lock;
    std::condition_variable stopped_changed;
    bool stopped = false;
    std::set<int> open_sockets;
    std::vector<std::thread> connections;
    exchange_record record;

    void accept_loop();
    void serve(tcp::socket socket);
    void play(websocket::stream<ssl::stream<tcp::socket>>& ws);
    // The predicate makes this return at once if the stop came before the wait, and sleep on after
    // a spurious wakeup.
    void wait_for_stop() {
        std::unique_lock guard(lock);
        stopped_changed.wait(guard, [this] { return stopped; });
    }
    // The change runs with the mutex held, so it must not call anything that takes the lock again.
    template <class Change>
    void note(Change&& change) {
        std::lock_guard guard(lock);
        change(record);
    }
};

standin_exchange::standin_exchange(exchange_options options) : state_(std::make_unique<state>()) {
    state& s = *state_;
    // The options are complete before the acceptor thread starts and are not changed afterwards,
    // which is why the connection threads read them without the lock.
    s.options = std::move(options);
    SSL_CTX* native = s.tls.native_handle();
    // Equal minimum and maximum pin one protocol version. A client that cannot speak it fails in
    // the handshake, before anything is recorded.
    SSL_CTX_set_min_proto_version(native, s.options.tls13_only ? TLS1_3_VERSION : TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(native, s.options.tls13_only ? TLS1_3_VERSION : TLS1_2_VERSION);
    s.tls.use_certificate_chain_file(s.options.certificate.chain.string());
    s.tls.use_private_key_file(s.options.certificate.key.string(), ssl::context::pem);
    // Port 0 lets the system pick a free port, which port() reads back from the acceptor.
    // Listening starts before the constructor returns, so a client may connect right away.
    const tcp::endpoint where(boost::asio::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(where.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    s.acceptor.bind(where);
    s.acceptor.listen();
    s.acceptor_thread = std::thread([&s] { s.accept_loop(); });
}

standin_exchange::~standin_exchange() {
    state& s = *state_;
    std::vector<std::thread> connections;
    {
        // Flag and shutdowns share one critical section with the acceptor's bookkeeping: a new
        // socket is either already listed and shut down here, or its acceptor sees the flag and
        // drops it.
        std::lock_guard guard(s.lock);
        s.stopped = true;
        // A blocked read or accept returns once its socket is shut down.
        for (const int fd : s.open_sockets) ::shutdown(fd, SHUT_RDWR);
        ::shutdown(s.acceptor.native_handle(), SHUT_RDWR);
    }
    s.stopped_changed.notify_all();
    // Once the acceptor has ended, no further thread can be added to the list taken below.
    s.acceptor_thread.join();
    {
        // The threads are moved out and joined without the lock, because serve takes it on its way
        // out and would otherwise deadlock with the join.
        std::lock_guard guard(s.lock);
        connections.swap(s.connections);
    }
    for (std::thread& t : connections) t.join();
}

std::uint16_t standin_exchange::port() const noexcept {
    return state_->acceptor.local_endpoint().port();
}

exchange_record standin_exchange::seen() const {
    std::lock_guard guard(state_->lock);
    return state_->record;
}

void standin_exchange::state::accept_loop() {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket(io);
        acceptor.accept(socket, ec);
        std::lock_guard guard(lock);
        // The flag is tested before the error: the shutdown makes accept fail, and continuing on
        // that error would spin forever.
        if (stopped) return;
        if (ec) continue;
        // The descriptor is noted before the move on the next line, which leaves this socket
        // object without one.
        open_sockets.insert(socket.native_handle());
        connections.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
    }
}

void standin_exchange::state::serve(tcp::socket socket) {
    const int fd = socket.native_handle();
    websocket::stream<ssl::stream<tcp::socket>> ws(std::move(socket), tls);
    try {
        auto& tls_stream = ws.next_layer();
        tls_stream.handshake(ssl::stream_base::server);
        // The name is null when the client sent none; it is recorded as an empty string, so
        // server_names still gains one entry per completed handshake.
        const char* name = SSL_get_servername(tls_stream.native_handle(), TLSEXT_NAMETYPE_host_name);
        note([&](exchange_record& r) { r.server_names.emplace_back(name != nullptr ? name : ""); });

        if (options.script.upgrade == exchange_script::handshake::stall) {
            wait_for_stop();
        } else {
            beast::flat_buffer buffer;
            http::request<http::string_body> request;
            // The request is read by hand so that one port can serve both protocols; an upgrade is
            // then passed to ws.accept already parsed.
            http::read(tls_stream, buffer, request);
            const std::string host(request[http::field::host]), agent(request[http::field::user_agent]);
            if (websocket::is_upgrade(request)) {
                note([&](exchange_record& r) {
                    r.websocket_hosts.push_back(host);
                    r.websocket_agents.push_back(agent);
                });
                if (options.script.upgrade == exchange_script::handshake::refuse) {
                    http::response<http::string_body> refusal{http::status::forbidden, request.version()};
                    refusal.body() = "forbidden";
                    refusal.prepare_payload();
                    http::write(tls_stream, refusal);
                } else {
                    ws.accept(request);
                    play(ws);
                }
            } else {
                note([&](exchange_record& r) {
                    r.rest_targets.emplace_back(request.target());
                    r.rest_hosts.push_back(host);
                    r.rest_agents.push_back(agent);
                });
                http::response<http::string_body> reply{static_cast<http::status>(options.rest.status),
                                                        request.version()};
                reply.set(http::field::content_type, "application/json");
                reply.body() = options.rest.body;
                reply.prepare_payload();
                // One reply ends the connection: serve returns, and the socket closes with ws.
                http::write(tls_stream, reply);
            }
        }
    } catch (const std::exception&) {
        // The peer went or the exchange stops: either way this connection is over.
    }
    std::lock_guard guard(lock);
    open_sockets.erase(fd);
}

void standin_exchange::state::play(websocket::stream<ssl::stream<tcp::socket>>& ws) {
    beast::flat_buffer frame;
    ws.read(frame);
    note([&](exchange_record& r) { r.subscribe_frames.push_back(beast::buffers_to_string(frame.data())); });
    ws.text(true);
    for (const exchange_step& step : options.script.steps) {
        switch (step.what) {
            case exchange_step::kind::send:
                // A frame counts only after its write returned, so a write that throws is left out
                // of frames_sent.
                for (std::size_t i = 0; i < step.count; ++i) {
                    ws.write(boost::asio::buffer(step.text));
                    note([](exchange_record& r) { ++r.frames_sent; });
                }
                break;
            case exchange_step::kind::pause: {
                std::unique_lock guard(lock);
                // Waiting on the condition instead of sleeping lets the destructor cut a long
                // pause short.
                stopped_changed.wait_for(guard, step.delay, [this] { return stopped; });
                break;
            }
            case exchange_step::kind::close:
                // This also waits for the peer's close frame, so a silent peer holds the thread
                // here until its socket goes.
                ws.close(websocket::close_code::normal);
                return;
            case exchange_step::kind::drop:
                beast::get_lowest_layer(ws).close();
                return;
            case exchange_step::kind::stop_reading:
                wait_for_stop();
                return;
        }
    }
    // The loop ends only by exception, when the peer closes or the socket is shut down, and serve
    // catches it. Clearing the buffer keeps frames from piling up in it.
    for (;;) {
        frame.clear();
        ws.read(frame);
    }
}

}  // namespace mvl::testing
