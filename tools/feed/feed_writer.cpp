#include "tools/feed/feed_writer.h"

#include <fmt/chrono.h>

#include "query/market/snapshot_names.h"
#include "runtime/log/log.h"
#include "tools/common/stop_signals.h"
#include "tools/feed/feed_pushing.h"
#include "tools/feed/feed_tables_creation.h"

namespace mvl::feed {

namespace {

constexpr std::size_t table_capacity = 100000;

feed_push_call cluster_push(mvl_handle_t handle) {
    return [handle](int mode, const mvl_exp_batch_push_table& table) {
        return mvl_exp_batch_push(handle, static_cast<mvl_exp_batch_push_mode_t>(mode), &table, nullptr, 1);
    };
}

}  // namespace

feed_writer::feed_writer(const feed_configuration& configuration, message_ring* ring)
    : service("mvl writing"),
      configuration_(configuration),
      push_mode_(push_mode_value(configuration.push_mode)),
      ring_(ring) {}

feed_writer::~feed_writer() {
    stop();
    if (handle_ != nullptr) mvl_close(handle_);
}

boost::system::error_code feed_writer::do_start() {
    if (running_) return {};
    if (handle_ != nullptr) {
        mvl_close(handle_);
        handle_ = nullptr;
    }
    if (const auto ec = open_feed_handle(configuration_.mvl_url, handle_)) return ec;
    // From the tables on the writer writes: a stop waits for it.
    tools::wait_for_the_run();
    create_feed_tables(handle_, configuration_.product);
    const auto name = [this](const char* kind) {
        return mvl::finance::feed_table_name(configuration_.product, kind);
    };
    tables_.orders_buy.init(feed_table_layout::orders, name("orders_buy"), table_capacity);
    tables_.orders_sell.init(feed_table_layout::orders, name("orders_sell"), table_capacity);
    tables_.trades.init(feed_table_layout::trades, name("trades"), table_capacity);
    tables_.ticker.init(feed_table_layout::ticker, name("ticker"), table_capacity);
    running_.exchange(true);
    thread_ = std::thread([this] { writing_thread_loop(); });
    return {};
}

void feed_writer::do_stop() {
    if (!running_) return;
    running_.exchange(false);
    if (thread_.joinable()) thread_.join();
    // Rows held now were never sent: one push each, so that a stop loses nothing it need not.
    rows_not_pushed_ = push_remaining(tables_, cluster_push(handle_), push_mode_);
    mvl_close(handle_);
    handle_ = nullptr;
}

void feed_writer::writing_thread_loop() {
    mvl::log::log(mvl::log::level::info, "starting writing thread - push mode is {} with a delay of {}",
                  configuration_.push_mode, configuration_.push_delay);
    message_reader reader(configuration_, tables_);
    feed_pushers pushers = make_feed_pushers(tables_, configuration_.push_delay, steady_now_ns());
    const feed_push_call push = cluster_push(handle_);
    while (running_) run_writing_turn(*ring_, reader, pushers, push, push_mode_);
    // The producer has stopped before the stop: what it queued is read now, so that the rows
    // held at the stop include every message the exchange sent.
    while (run_writing_turn(*ring_, reader, pushers, push, push_mode_)) {
    }
    mvl::log::log(mvl::log::level::info, "exiting writing thread");
}

}  // namespace mvl::feed
