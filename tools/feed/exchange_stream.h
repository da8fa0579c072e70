// The exchange session "websocket streamer": a TLS websocket to the exchange's feed, one subscribe
// message, then every message read handed unparsed to the writer through the hand-off ring.
//
// - Start (main thread, under the service lock): the writer's service first (the cluster, the
//   tables, the writing thread), then the name resolution is queued; nothing else runs here.
// - The chain resolve, connect, ssl_handshake, handshake, write, read runs on the thread that runs
//   the event loop. The first failing step clears running, sets failed and logs "error: {}: {}";
//   nothing reconnects. running is set by every read that completes.
// - While the ring is full no read is outstanding: the connection is slowed, nothing is dropped.
// - Stop (after the loop was stopped and its thread joined): a websocket still open is closed
//   with code 1000 (within the handshake timeout), then the writer's service is stopped, also
//   when the close failed (its failure is thrown after).
// Held by shared pointer: every pending operation keeps the session alive.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "query/market/order_book.h"
#include "runtime/util/service.h"
#include "tools/feed/feed_configuration.h"
#include "tools/feed/feed_writer.h"
#include "tools/feed/message_ring.h"

namespace mvl::finance::coinbase {

// {"channels":[{"name":"full","product_ids":[P]},{"name":"ticker",...}],"type":"subscribe"}; the
// "full" channel when orders or trades are captured, "ticker" when the ticker is.
nlohmann::json make_subscribe_message(const mvl::feed::feed_configuration& configuration);

// The websocket stream's timeouts: the handshake timeout, and an idle timeout with keep-alive
// pings only when idle_timeout is not 0.
boost::beast::websocket::stream_base::timeout stream_timeouts(
    const mvl::feed::feed_configuration& configuration);

class stream : public std::enable_shared_from_this<stream>, public mvl::util::service<stream> {
public:
    using websocket_stream =
        boost::beast::websocket::stream<boost::asio::ssl::stream<boost::beast::tcp_stream>>;

    stream(const mvl::feed::feed_configuration& configuration, boost::asio::io_context& loop,
           boost::asio::ssl::context& tls);
    ~stream();

    bool running() const noexcept { return running_.load(); }
    bool failed() const noexcept { return failed_.load(); }

    std::mutex& book_lock() noexcept { return book_lock_; }
    mvl::finance::order_book& book() noexcept { return book_; }
    mvl::feed::feed_writer& writer() noexcept { return writer_; }

    // The service's hooks.
    boost::system::error_code do_start();
    void do_stop();

private:
    void on_resolve(const boost::system::error_code& ec,
                    const boost::asio::ip::tcp::resolver::results_type& results);
    void on_connect(const boost::system::error_code& ec, const boost::asio::ip::tcp::endpoint& endpoint);
    void on_ssl_handshake(const boost::system::error_code& ec);
    void on_handshake(const boost::system::error_code& ec);
    void on_write(std::unique_ptr<mvl::feed::message_buffer> buffer, const boost::system::error_code& ec);
    void on_read(std::unique_ptr<mvl::feed::message_buffer> buffer, const boost::system::error_code& ec);
    void read_into(std::unique_ptr<mvl::feed::message_buffer> buffer);
    // True (and the failure reported) when `ec` is an error.
    bool failed_step(const boost::system::error_code& ec, const char* step);

    mvl::feed::feed_configuration configuration_;
    boost::asio::io_context& loop_;
    std::string host_;
    boost::asio::ip::tcp::resolver resolver_;
    websocket_stream websocket_;
    std::atomic<bool> running_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stopping_{false};
    mvl::feed::message_ring ring_;
    std::mutex book_lock_;
    mvl::finance::order_book book_;
    mvl::feed::feed_writer writer_;
    std::string subscribe_text_;
};

}  // namespace mvl::finance::coinbase
