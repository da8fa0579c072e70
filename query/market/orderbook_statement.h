// The ORDERBOOK statement's order-book runner and its exchange-message engine.
//
// - make_order_book_runner(): a runner for TOP, FULL or COLLAPSED with the exchange-message
//   engine (COINBASE, an empty book) or the order-events engine (CURRENEX); anything else, NASDAQ
//   included, gives no runner and 0xF3000011. The rebuild start and range stay zero.
// - load_order_book_for_statement(): the runner with its rebuild start: the exchange-message
//   engine's is the time of the snapshot loaded into its book (load_order_book_snapshot), or
//   (0, 0) when none was; the events engine's is the start's UTC day less one and a half hours
//   (whole milliseconds, floor division, so a start before the epoch keeps its own day). The
//   rebuild range runs from the rebuild start to the statement's end: the embedded SELECT reads it.
// - run_orderbook_statement(): the runner's engine over the SELECT's rows.
// - replay_exchange_messages(): the rows (the feed's orders tables) sorted stably by
//   "$timestamp" first, since rows of several tables arrive side by side; rows from the rebuild
//   start to the statement's start are applied without output, then the book is sampled
//   (for_each_sample, market_rows.h) and each sample emitted (emit_book_view). No row in the
//   range: one sample at the start. No rows at all: a table without columns, 0. A missing
//   column: 0xC2000018, the handle's last error naming it. A malformed order id throws.
// Calling thread only; a runner belongs to one statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "client/api.h"
#include "query/market/order_book.h"
#include "query/tree/order_book_kinds.h"
#include "runtime/time/calendar.h"

namespace mvl::api {
class handle;
}

namespace mvl::finance {

// The order-events engine keeps nothing between statements' steps (order_events.h).
struct order_events_book {};

struct order_book_runner {
    api::handle* handle = nullptr;
    std::variant<std::monostate, order_book, order_events_book> engine;
    execution_mode mode = execution_mode::top;
    std::string product;
    time::interval range{};
    time::duration step{};
    mvl::timespec rebuild_start{};
    time::interval rebuild_range{};
    std::uint32_t max_level = 0;
};

struct runner_outcome {
    std::optional<order_book_runner> runner;
    mvl_error_t status = MVL_SUCCESS;
};

struct market_outcome {
    query::query_result result;
    mvl_error_t status = MVL_SUCCESS;
};

runner_outcome make_order_book_runner(api::handle& h, execution_engine_type engine, execution_mode mode,
                                      std::string product, const time::interval& range,
                                      const time::duration& step, std::uint32_t max_level);
runner_outcome load_order_book_for_statement(api::handle& h, execution_engine_type engine,
                                             execution_mode mode, std::string product,
                                             const time::interval& range, const time::duration& step,
                                             std::uint32_t max_level);
// The events engine's rebuild start for a statement starting at `start`.
mvl::timespec order_events_rebuild_start(const mvl::timespec& start) noexcept;
time::interval market_statement_time_range(const order_book_runner& runner) noexcept;

// The SELECT's rows may be reordered (by time) in place.
market_outcome run_orderbook_statement(order_book_runner& runner, query::query_result& select_result);
market_outcome replay_exchange_messages(order_book_runner& runner, query::query_result& select_result);

}  // namespace mvl::finance
