// tolvask's work between start-up and shutdown: the program object, the run, the streaming thread
// and the market snapshot step.
//
// - feed_program holds, in this order, the event loop (run by the streaming thread only), the
//   one TLS 1.2 client context (default trust store, peer verification on), the session, the
//   streaming thread and the configuration. Its destruction stops the loop, joins the thread and
//   stops the session, so a run left by an exception is torn down in order.
// - run_feed: checks, session service run ("cannot initialize streaming: {}", 1), streaming
//   thread, the wait for the first message (throws "could not start streaming" after
//   `start_wait_seconds` one-second sleeps or on a failed session), the capture lines, the
//   snapshot (or its warning), then the wait until the session fails or SIGINT or SIGTERM asks
//   for a stop (a second signal ends the process at once). The session's stop pushes the rows
//   still held; 1 when the session failed or some of those rows could not be pushed (logged as
//   "{:L} rows held at the stop were not pushed"), 0 when not.
// - The snapshot step holds the session's book lock while the reply is applied and stored through
//   the writer's handle; an error code of the REST request is thrown on (the exit status).
// Main thread, except streaming_thread_body.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "client/api.h"
#include "query/market/order_book.h"
#include "tools/feed/exchange_stream.h"
#include "tools/feed/feed_configuration.h"

namespace mvl::feed {

inline constexpr int default_start_wait_seconds = 61;

boost::asio::ssl::context make_feed_tls_context();

struct feed_program {
    feed_program();
    feed_program(const feed_program&) = delete;
    feed_program& operator=(const feed_program&) = delete;
    ~feed_program();

    boost::asio::io_context loop{1};
    boost::asio::ssl::context tls;
    std::shared_ptr<mvl::finance::coinbase::stream> session;
    std::thread streaming;
    feed_configuration configuration;
};

int run_feed(feed_program& program, int start_wait_seconds = default_start_wait_seconds);

void streaming_thread_body(feed_program& program);

void load_market_snapshot(feed_program& program);

boost::system::error_code apply_and_store_snapshot(mvl_handle_t handle, mvl::finance::order_book& book,
                                                   std::string_view product, const mvl::timespec& time,
                                                   const nlohmann::json& reply);

}  // namespace mvl::feed
