/*
 * Subscribes to the exchange's feed and runs the session from its start, through the reads, to the
 * closing of the websocket. do_start brings up the writer and queues the name resolution. Once the
 * connection steps reach on_handshake the subscription is written, and from then on each
 * completion hands its buffer to the ring and reads into the buffer it gets back. failed_step
 * heads every completion and decides whether the chain goes on. do_stop runs the event loop
 * itself, so no other thread may still be running it.
 */
#include "tools/feed/exchange_stream.h"

#include <fmt/chrono.h>

#include <boost/asio/buffer.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <memory>
#include <utility>

#include "runtime/log/log.h"

namespace mvl::finance::coinbase {

namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

nlohmann::json make_subscribe_message(const mvl::feed::feed_configuration& configuration) {
    nlohmann::json channels = nlohmann::json::array();
    const auto channel = [&](const char* name) {
        channels.push_back({{"name", name}, {"product_ids", nlohmann::json::array({configuration.product})}});
    };
    // Orders and trades share one channel: capturing both still adds a single "full" entry, and
    // the ticker makes it two.
    if (configuration.capture_orders || configuration.capture_trades) channel("full");
    if (configuration.capture_ticker) channel("ticker");
    return {{"type", "subscribe"}, {"channels", std::move(channels)}};
}

websocket::stream_base::timeout stream_timeouts(const mvl::feed::feed_configuration& configuration) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = configuration.handshake_timeout;
    // Zero means no idle limit. The pings are turned off with it, since Beast sends them from the
    // idle timer.
    if (configuration.idle_timeout.count() == 0) {
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
    } else {
        timeouts.idle_timeout = configuration.idle_timeout;
        timeouts.keep_alive_pings = true;
    }
    return timeouts;
}

// The writer is given the session's own configuration copy and the ring, so both must stay
// declared before writer_.
stream::stream(const mvl::feed::feed_configuration& configuration, boost::asio::io_context& loop,
               ssl::context& tls)
    : service("websocket streamer"),
      configuration_(configuration),
      loop_(loop),
      resolver_(loop),
      websocket_(loop, tls),
      writer_(configuration_, &ring_) {
    websocket_.set_option(stream_timeouts(configuration_));
}

// The writer goes first: its thread reads the ring, which dies after it.
stream::~stream() = default;

// Clears the flags of an earlier run first: with stopping_ still set, failed_step would end the
// new chain at its first completion. If the writer does not start, its error is returned and no
// resolution is queued.
boost::system::error_code stream::do_start() {
    stopping_.exchange(false);
    running_.exchange(false);
    failed_.exchange(false);
    if (const auto ec = writer_.start()) return ec;
    mvl::log::log(mvl::log::level::info,
                  "starting websocket streaming with a handshake timeout of {} and an idle timeout of {}",
                  configuration_.handshake_timeout, configuration_.idle_timeout);
    // Set afresh on each start because on_connect appends the port to host_; a second start would
    // otherwise resolve a name with a port in it.
    host_ = configuration_.websocket_host;
    resolver_.async_resolve(host_, configuration_.websocket_port,
                            [self = shared_from_this()](const boost::system::error_code& ec,
                                                        const tcp::resolver::results_type& results) {
                                self->on_resolve(ec, results);
                            });
    return {};
}

void stream::do_stop() {
    // Set before the loop runs again below, so that a pending read cut short by the close is not
    // reported as a failure.
    stopping_.exchange(true);
    running_.exchange(false);
    failed_.exchange(false);
    std::exception_ptr close_failure;
    if (websocket_.is_open()) {
        // The loop's thread has been joined: the close runs here, bounded by the handshake timeout
        // (a synchronous close would wait for ever on a peer that stopped reading).
        try {
            boost::system::error_code close_error;
            bool closed = false;
            websocket_.async_close(websocket::close_code::normal, [&](const boost::system::error_code& ec) {
                close_error = ec;
                closed = true;
            });
            // A stopped io_context returns 0 from run_one at once, and the close would never
            // progress without this.
            loop_.restart();
            // Handlers run one at a time until the close completes. Other pending completions may
            // run here too; 0 means that the loop has no work left.
            while (!closed && loop_.run_one() != 0) {
            }
            if (close_error) throw boost::system::system_error(close_error);
        } catch (...) {
            // Kept rather than let through, so that the writer is stopped first.
            close_failure = std::current_exception();
        }
    }
    // Whatever the close did, the writer pushes the rows it holds now, while the run can still
    // report what was lost.
    writer_.stop();
    if (close_failure) std::rethrow_exception(close_failure);
}

bool stream::failed_step(const boost::system::error_code& ec, const char* step) {
    // After the stop hook began, a completion is only the close finishing what was pending.
    if (stopping_) return true;
    if (!ec) return false;
    running_.exchange(false);
    failed_.exchange(true);
    mvl::log::report_stream_failure(ec, step);
    return true;
}

void stream::on_handshake(const boost::system::error_code& ec) {
    if (failed_step(ec, "handshake")) return;
    // A member, because async_write does not copy the text: it must stay alive until on_write. The
    // dump is compact and leaves non-ASCII characters unescaped.
    subscribe_text_ = make_subscribe_message(configuration_).dump(-1, ' ', false);
    websocket_.text(true);
    auto buffer = std::make_unique<mvl::feed::message_buffer>();
    websocket_.async_write(boost::asio::buffer(subscribe_text_),
                           [self = shared_from_this(), buffer = std::move(buffer)](
                               const boost::system::error_code& error, std::size_t) mutable {
                               self->on_write(std::move(buffer), error);
                           });
}

void stream::on_write(std::unique_ptr<mvl::feed::message_buffer> buffer,
                      const boost::system::error_code& ec) {
    if (failed_step(ec, "write")) return;
    // The buffer holds nothing: the writer's first message reads as null.
    read_into(ring_.dispatch(std::move(buffer)));
}

void stream::on_read(std::unique_ptr<mvl::feed::message_buffer> buffer, const boost::system::error_code& ec) {
    if (failed_step(ec, "read")) return;
    running_.exchange(true);
    read_into(ring_.dispatch(std::move(buffer)));
}

void stream::read_into(std::unique_ptr<mvl::feed::message_buffer> buffer) {
    // Taken before the call: the order of evaluating arguments is unspecified, and the move into
    // the handler may empty the pointer first. The buffer itself stays where it is.
    mvl::feed::message_buffer& target = *buffer;
    websocket_.async_read(target, [self = shared_from_this(), buffer = std::move(buffer)](
                                      const boost::system::error_code& error, std::size_t) mutable {
        self->on_read(std::move(buffer), error);
    });
}

}  // namespace mvl::finance::coinbase
