// The writing thread's side of the feed writer: one turn of its loop, the timed pushes of the four
// batch tables, and the last push of what is still held when the writer stops.
//
// - A table is pushed by the first processed message that comes more than its delay (whole
//   milliseconds) after its previous push; a table with no rows logs 0 rows and restarts its timer
//   without calling the cluster.
// - A failed push throws (after "error mvl: {} ({})\n"): the table keeps its last push time (and
//   the rows the cluster did not store: see feed_batch_table), and the pushers after it
//   wait for the next turn.
// Writing thread only (push_remaining: the stopping thread, once the writing thread is joined).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/feed/feed_batch_table.h"
#include "tools/feed/feed_messages.h"
#include "tools/feed/message_ring.h"

namespace mvl::feed {

// The batch-push mode of a push_mode text: "fast" 2, "transactional" 0, anything else 3.
int push_mode_value(const std::string& push_mode) noexcept;

// Returns when the status has no severity bits; otherwise logs it and throws std::runtime_error
// with `context`.
void check_feed_status(mvl_error_t status, const char* context);

struct table_pusher {
    feed_batch_table* table;
    const char* kind;  // "orders", "trades" or "ticker", for the push line
    std::chrono::milliseconds delay;
    std::int64_t last_push_ns;  // steady clock
};

// Pushes the table when more than its delay has passed since its last push at `now_ns`.
bool push_when_due(table_pusher& pusher, std::int64_t now_ns, const feed_push_call& call, int mode);

struct feed_pushers {
    table_pusher orders_buy, orders_sell, trades, ticker;
};
feed_pushers make_feed_pushers(feed_tables& tables, std::chrono::milliseconds delay, std::int64_t now_ns);

std::int64_t steady_now_ns() noexcept;

// One loop turn: take a message (an empty queue sleeps first), turn it into rows, then the pushers
// in the order orders_buy, orders_sell, trades, ticker; on an empty turn only the tables holding
// rows. An exception is logged as "error in writing thread: {}" and ends the turn. False when the
// queue was empty.
bool run_writing_turn(message_ring& ring, message_reader& reader, feed_pushers& pushers,
                      const feed_push_call& call, int mode);

// The writer stops: every table with rows is pushed once; a failure is logged and its rows are
// then given up (the writer is going away). Once a push gets no answer from the cluster (a
// connection status, or one that leaves its rows in doubt), the tables after it are not pushed and
// their rows are given up too, each named: each push would wait its time-out again. Returns the
// number of rows that were not pushed.
std::size_t push_remaining(feed_tables& tables, const feed_push_call& call, int mode);

}  // namespace mvl::feed
