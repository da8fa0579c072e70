/*
 * Turns queued messages into rows and decides when each table's rows go to the cluster. In a turn,
 * the reader fills the tables and push_when_due sends those that are due; a bad status becomes an
 * exception in check_feed_status, which the turn catches so that its caller can go on. The pushers
 * hold the timers and point into feed_tables, which must outlive them. push_remaining uses neither
 * timers nor exceptions: it reads each status itself, so a refused table does not keep the next
 * from its push.
 */
#include "tools/feed/feed_pushing.h"

#include <fmt/chrono.h>

#include <cmath>
#include <stdexcept>

#include "runtime/log/log.h"

namespace mvl::feed {

// The match is exact: "FAST" and "fast " both give 3, and no text is refused here.
int push_mode_value(const std::string& push_mode) noexcept {
    if (push_mode == "fast") return 2;
    if (push_mode == "transactional") return 0;
    return 3;
}

// The status is logged here because the exception carries only the context. The cast prints it as
// a signed number: 0xB200002C shows as -1308622804.
void check_feed_status(mvl_error_t status, const char* context) {
    if (!is_error_status(status)) return;
    mvl::log::log(mvl::log::level::error, "error mvl: {} ({})\n", mvl_error(status),
                  static_cast<std::int32_t>(status));
    throw std::runtime_error(context);
}

bool push_when_due(table_pusher& pusher, std::int64_t now_ns, const feed_push_call& call, int mode) {
    // Counted before the push, which empties the table when it succeeds.
    const std::size_t rows = pusher.table->rows();
    const std::int64_t elapsed = (now_ns - pusher.last_push_ns) / 1'000'000;
    // With a delay of zero or more, passing this test means elapsed is at least 1, so the rate
    // below never divides by zero.
    if (elapsed <= pusher.delay.count()) return false;
    const mvl_error_t status = pusher.table->push(call, mode);
    check_feed_status(status, "cannot push to morvalen");
    // Rounded to whole rows a second: 1500 rows in 3001 ms is 499.8, logged as 500, while 1 row in
    // the same time is logged as 0.
    const auto rate = static_cast<std::uint64_t>(
        std::round(static_cast<double>(rows) * 1000.0 / static_cast<double>(elapsed)));
    mvl::log::log(mvl::log::level::info,
                  "{} - pushed {:L} rows - {:L} ms elapsed since last push ({:L} msg/s)", pusher.kind,
                  static_cast<std::uint32_t>(rows), elapsed, rate);
    pusher.last_push_ns = now_ns;
    return true;
}

// The initializers follow the member order of feed_pushers. All four timers start at now_ns, so no
// table is due until its delay has passed from there.
feed_pushers make_feed_pushers(feed_tables& tables, std::chrono::milliseconds delay, std::int64_t now_ns) {
    return {{&tables.orders_buy, "orders", delay, now_ns},
            {&tables.orders_sell, "orders", delay, now_ns},
            {&tables.trades, "trades", delay, now_ns},
            {&tables.ticker, "ticker", delay, now_ns}};
}

std::int64_t steady_now_ns() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool run_writing_turn(message_ring& ring, message_reader& reader, feed_pushers& pushers,
                      const feed_push_call& call, int mode) {
    // Declared outside the try so that the return still knows, after a catch, whether a message
    // was taken.
    bool empty = false;
    try {
        nlohmann::json message;
        empty = !ring.take(message);
        if (!empty) reader.process_message(message);
        // A quiet feed still pushes what it holds once the delay has passed; a table without rows
        // waits for a message, so silence logs no line of 0 rows every delay.
        for (table_pusher* p : {&pushers.orders_buy, &pushers.orders_sell, &pushers.trades, &pushers.ticker})
            if (!empty || p->table->rows() != 0) push_when_due(*p, steady_now_ns(), call, mode);
    } catch (const std::exception& e) {
        // Whatever threw after the take, the message was taken.
        mvl::log::log(mvl::log::level::error, "error in writing thread: {}", e.what());
    }
    return !empty;
}

std::size_t push_remaining(feed_tables& tables, const feed_push_call& call, int mode) {
    std::size_t lost = 0;
    const feed_batch_table* unreached = nullptr;
    for (feed_batch_table* t : {&tables.orders_buy, &tables.orders_sell, &tables.trades, &tables.ticker}) {
        // Counted before the push, since a failed push may itself drop the rows it leaves in
        // doubt. With 2, 1, 0 and 1 rows held and a time-out on the first table, lost is 2 + 1 + 0
        // + 1 = 4 after a single call.
        const std::size_t rows = t->rows();
        if (unreached != nullptr) {
            // Each push would wait its time-out again: the stop does not wait on a lost cluster.
            if (rows != 0)
                mvl::log::log(
                    mvl::log::level::error,
                    "the last {:L} rows of {} are not pushed: the cluster did not answer the push of {}",
                    rows, t->name(), unreached->name());
            lost += rows;
            t->clear();
            continue;
        }
        const mvl_error_t status = t->push(call, mode);
        if (!is_error_status(status)) continue;
        lost += rows;
        mvl::log::log(mvl::log::level::error, "cannot push the last {:L} rows of {}: {} ({})", rows,
                      t->name(), mvl_error(status), static_cast<std::int32_t>(status));
        t->clear();
        // Not reached, or no answer to tell whether the push was taken: the cluster is lost.
        if (MVL_ORIGIN(status) == MVL_ORIGIN_CONNECTION || status == MVL_E_TRANSACTION_PARTIAL_FAILURE)
            unreached = t;
    }
    return lost;
}

}  // namespace mvl::feed
