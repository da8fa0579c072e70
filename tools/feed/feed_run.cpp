/*
 * Carries a feed run from the target check to the last push. The calling thread creates the
 * session, starts a second thread that runs the event loop, loads the snapshot if asked, then
 * polls until the session ends or fails or a signal arrives. The snapshot goes into the session's
 * order book under the book lock, as the streaming thread is already running. The shutdown order
 * is fixed: stop the loop, join the thread, stop the session; the destructor repeats it for runs
 * that leave by an exception.
 */
#include "tools/feed/feed_run.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/system/errc.hpp>
#include <chrono>
#include <stdexcept>

#include "client/api/handle.h"
#include "query/market/book_snapshots.h"
#include "runtime/log/log.h"
#include "runtime/platform/fault_handler.h"
#include "runtime/platform/precise_clock.h"
#include "runtime/platform/system_info.h"
#include "runtime/util/message_print.h"
#include "tools/common/stop_signals.h"
#include "tools/feed/feed_program.h"
#include "tools/feed/https_request.h"

namespace mvl::feed {

namespace ssl = boost::asio::ssl;
using mvl::log::level;

ssl::context make_feed_tls_context() {
    ssl::context tls(ssl::context::tls_client);
    // tls_client negotiates a range of versions; equal bounds leave TLS 1.2 alone, so a server
    // that does not offer it fails the handshake.
    SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(tls.native_handle(), TLS1_2_VERSION);
    // Loads OpenSSL's default CA locations. With verify_peer set and no CA certificates loaded,
    // each handshake would fail.
    tls.set_default_verify_paths();
    tls.set_verify_mode(ssl::verify_peer);
    return tls;
}

feed_program::feed_program() : tls(make_feed_tls_context()), configuration(default_feed_configuration()) {}

// After a normal run_feed the thread is joined and the session gone, so this does nothing more.
// When run_feed throws, the thread may still be running: the loop must stop before the join, or
// run() would not return, and destroying a joinable std::thread would terminate the process.
feed_program::~feed_program() {
    if (!loop.stopped()) loop.stop();
    if (streaming.joinable()) streaming.join();
    if (session) {
        session->stop();
        session.reset();
    }
}

// A handler's exception comes out of run() and is logged, then run() is entered again. That needs
// no restart(), because an exception does not stop the loop; once stop() has been called, run()
// returns at once and the thread ends.
void streaming_thread_body(feed_program& program) {
    static constexpr char name[] = "streaming";
    mvl::sys::set_current_thread_name(name, sizeof name - 1);
    mvl::sys::seh_translation_scope scope;
    if (!program.session) return;
    // Without the guard, run() would return as soon as no work was pending, and the thread would
    // end in the middle of the session.
    const auto guard = boost::asio::make_work_guard(program.loop);
    for (;;) {
        try {
            program.loop.run();
            return;
        } catch (const boost::system::system_error& e) {
            mvl::log::log(level::error, "error in the streaming thread: {}", e.code().message());
        } catch (const std::exception& e) {
            mvl::log::log(level::error, "caught exception in the streaming thread: {}", e.what());
        } catch (...) {
            mvl::log::log(level::error, "unknown exception caught in the streaming thread");
        }
    }
}

// Called with the book lock held. The book is changed before the handle is looked up, so after
// bad_file_descriptor or a failed store the snapshot is in memory but not in the cluster. The
// reply's time goes to the book, while the store is given the present time.
boost::system::error_code apply_and_store_snapshot(mvl_handle_t handle, mvl::finance::order_book& book,
                                                   std::string_view product, const mvl::timespec& time,
                                                   const nlohmann::json& reply) {
    if (!book.apply_snapshot(time, reply)) return make_error_code(boost::system::errc::invalid_argument);
    mvl::api::handle* object = mvl::api::handle::from_c(handle);
    if (object == nullptr) return make_error_code(boost::system::errc::bad_file_descriptor);
    return mvl::finance::store_order_book_snapshot(*object, book, product, mvl::sys::precise_now());
}

void load_market_snapshot(feed_program& program) {
    const auto start = std::chrono::steady_clock::now();
    mvl::log::log(level::info, "loading market snapshot");
    const feed_configuration& configuration = program.configuration;
    // Requested before the lock is taken, so the book is not held during the network wait.
    const book_reply reply = request_book_snapshot(program.loop, program.tls, configuration.rest_host,
                                                   configuration.rest_port, configuration.product, 3);
    auto& session = *program.session;
    // Copied out under the lock so that the log line can be written after it is released.
    double spread = 0;
    double mid = 0;
    {
        std::lock_guard lock(session.book_lock());
        const auto ec = apply_and_store_snapshot(session.writer().handle(), session.book(),
                                                 configuration.product, reply.time, reply.document);
        if (ec) {
            // The reason goes to the log only; the exception has a fixed text and ends run_feed.
            mvl::log::log(level::error, "cannot load or store the market snapshot: {}", ec.message());
            throw std::runtime_error("cannot load or store the market snapshot");
        }
        spread = session.book().spread();
        mid = session.book().mid_market();
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    mvl::log::log(level::info,
                  "loaded order book snapshot and updated database in {:L} ms - spread {} - mid market {}",
                  elapsed.count() / 1000000, spread, mid);
}

// Returns 0 for a run that ended without failure and lost no rows, and 1 when the session could
// not start, failed or left rows unpushed. A refused target, a start that takes too long and a
// failed snapshot throw instead.
int run_feed(feed_program& program, int start_wait_seconds) {
    // SIGINT or SIGTERM ends the wait below; the session's stop then pushes the rows held. Until
    // the writer begins to write (connected, its tables about to be made) the stop ends the run
    // at once, even while the cluster does not answer.
    const tools::stop_signals stop([](int number) {
        util::print_message(stderr,
                            "Stopping on signal {} once the rows held are pushed; a second signal ends the "
                            "program at once.\n",
                            number);
    });
    tools::end_at_once_with("Interrupted: nothing is written to the cluster yet.\n");
    feed_configuration& configuration = program.configuration;
    // Must precede the session, which is built from the configuration this call normalizes.
    check_feed_target(configuration);
    program.session =
        std::make_shared<mvl::finance::coinbase::stream>(configuration, program.loop, program.tls);
    auto& session = *program.session;
    if (const auto ec = session.start()) {
        mvl::log::log(level::error, "cannot initialize streaming: {}", ec.message());
        return 1;
    }
    // Started only once program.session is set, as the thread body returns at once when it is
    // null.
    program.streaming = std::thread([&program] { streaming_thread_body(program); });

    // A stop request leaves this loop without an error; the snapshot and the polling below are
    // then skipped and the normal shutdown follows.
    for (int sleeps = 1; !session.running() && !tools::stop_requested(); ++sleeps) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (sleeps >= start_wait_seconds || session.failed())
            throw std::runtime_error("could not start streaming");
    }
    mvl::log::log(level::info, "streaming from {} ({}:{})", configuration.exchange,
                  configuration.websocket_host, configuration.websocket_port);
    if (configuration.capture_orders)
        mvl::log::log(level::info, "capturing full orders for {} on {}", configuration.product,
                      configuration.exchange);
    if (configuration.capture_trades)
        mvl::log::log(level::info, "capturing trades for {} on {}", configuration.product,
                      configuration.exchange);
    if (configuration.capture_ticker)
        mvl::log::log(level::info, "capturing ticker for {} on {}", configuration.product,
                      configuration.exchange);
    if (!configuration.load_snapshot)
        mvl::log::log(level::warning, "market snapshot disabled, market state may be incomplete");
    else if (!tools::stop_requested())
        load_market_snapshot(program);

    // Checked once a second, so a stop or a failure can go unnoticed for about that long.
    while (session.running() && !session.failed() && !tools::stop_requested())
        std::this_thread::sleep_for(std::chrono::seconds(1));
    if (tools::stop_requested())
        mvl::log::log(level::info, "stopping on signal {}: the rows held are pushed", tools::stop_signal());

    program.loop.stop();
    if (program.streaming.joinable()) program.streaming.join();
    // Read before session.stop(), so it tells how the streaming ended; rows lost in the stop
    // itself are counted after it.
    int result = session.failed() ? 1 : 0;
    session.stop();
    // Rows the last push could not store are lost: the run failed, whatever ended it.
    if (const std::size_t lost = session.writer().rows_not_pushed(); lost != 0) {
        mvl::log::log(level::error, "{:L} rows held at the stop were not pushed", lost);
        result = 1;
    }
    // The local reference named session is dangling from here on. The loop and the TLS context the
    // session was built with still exist in program at this point.
    program.session.reset();
    return result;
}

}  // namespace mvl::feed
