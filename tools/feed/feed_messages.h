// The exchange's feed messages turned into rows of the writer's four tables.
//
// process_message sorts one parsed message by its "type": confirmations and exchange errors are
// logged, ticker messages become ticker rows, order life-cycle messages (received, open, done,
// change, activate) rows of orders_buy (side buy) or orders_sell (any other side), match messages
// trades rows, each family only when its capture switch is on. Every failure inside a message
// (missing member, wrong JSON type, invalid order id, unknown order kind) throws with no row
// appended. An order message whose time does not parse is logged and counted, not stored.
// Writing thread only.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "query/market/order_book.h"
#include "tools/feed/feed_batch_table.h"
#include "tools/feed/feed_configuration.h"

namespace mvl::feed {

// The kinds are the order book's (mvl::finance::book_message_kind); 0 to 8 by their texts.
const char* message_kind_name(std::uint8_t kind) noexcept;
// SELL 1, BUY 2, 0 for anything else; case-insensitive through the global locale.
std::uint8_t parse_side(std::string_view text);
const char* side_name(std::uint8_t side) noexcept;

struct feed_tables {
    feed_batch_table orders_buy, orders_sell, trades, ticker;
};

class message_reader {
public:
    message_reader(const feed_configuration& configuration, feed_tables& tables)
        : configuration_(configuration), tables_(tables) {}

    void process_message(const nlohmann::json& message);

    // Order messages dropped for a time that does not parse.
    std::uint64_t unreadable_times() const noexcept { return unreadable_times_; }

private:
    void read_order_message(mvl::finance::book_message_kind kind, const nlohmann::json& message);
    void read_ticker_message(const nlohmann::json& message);

    const feed_configuration& configuration_;
    feed_tables& tables_;
    std::uint64_t unreadable_times_ = 0;
};

}  // namespace mvl::feed
