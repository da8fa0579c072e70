#include "tools/feed/feed_messages.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>

#include "query/market/market_text.h"
#include "runtime/log/log.h"

namespace mvl::feed {

namespace {

constexpr const char* kind_names[] = {"received", "open", "done",  "match", "change",
                                      "activate", "stop", "limit", "market"};

const double nan = std::numeric_limits<double>::quiet_NaN();

std::string text_at(const nlohmann::json& message, const char* key) {
    return message.at(key).get<std::string>();
}

// Whole numbers; a floating-point number is truncated toward zero, and one no 64-bit integer holds
// is refused (converting it would be undefined).
std::int64_t integer_at(const nlohmann::json& message, const char* key) {
    const nlohmann::json& value = message.at(key);
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        constexpr double bound = 9223372036854775808.0;  // 2^63
        if (!(whole >= -bound && whole < bound))
            throw std::out_of_range(
                fmt::format("member {} is {}, beyond a 64-bit integer", key, value.dump()));
        return static_cast<std::int64_t>(whole);
    }
    return value.get<std::int64_t>();  // anything but a number: the JSON library's type error
}

bool is_zero(const mvl::timespec& t) noexcept {
    return t.seconds == 0 && t.nanoseconds == 0;
}

}  // namespace

const char* message_kind_name(std::uint8_t kind) noexcept {
    return kind < std::size(kind_names) ? kind_names[kind] : "undefined";
}

std::uint8_t parse_side(std::string_view text) {
    const std::locale locale;
    const auto same = [&locale, text](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (std::toupper(text[i], locale) != std::toupper(word[i], locale)) return false;
        }
        return true;
    };
    if (same("buy")) return 2;
    if (same("sell")) return 1;
    return 0;
}

const char* side_name(std::uint8_t side) noexcept {
    switch (side) {
        case 0:
            return "undefined";
        case 1:
            return "sell";
        case 2:
            return "buy";
        default:
            return "unknown";
    }
}

void message_reader::process_message(const nlohmann::json& message) {
    if (message.is_null() || ((message.is_object() || message.is_array()) && message.empty())) {
        mvl::log::log(mvl::log::level::warning, "received empty message");
        return;
    }
    if (!message.is_object() || !message.contains("type")) {
        mvl::log::log(mvl::log::level::warning, "ignored unknown message");
        return;
    }
    const std::string type = text_at(message, "type");
    if (type == "error") {
        mvl::log::log(mvl::log::level::error, "error: {}", text_at(message, "message"));
    } else if (type == "subscriptions") {
        mvl::log::log(mvl::log::level::info, "received subscription confirmation");
    } else if (type == "ticker") {
        read_ticker_message(message);
    } else {
        read_order_message(mvl::finance::message_kind_of(type), message);
    }
}

void message_reader::read_order_message(mvl::finance::book_message_kind kind, const nlohmann::json& message) {
    using mvl::finance::book_message_kind;
    const std::string time_text = text_at(message, "time");
    const mvl::timespec time = mvl::finance::parse_time_text(time_text);
    if (is_zero(time)) {
        // Kept visible: a feed whose times stop parsing would otherwise lose its orders unseen.
        ++unreadable_times_;
        mvl::log::log(mvl::log::level::warning, "dropped {} message with unreadable time '{}' ({} so far)",
                      message_kind_name(static_cast<std::uint8_t>(kind)), time_text, unreadable_times_);
        return;
    }
    const std::int64_t sequence = integer_at(message, "sequence");
    const std::uint8_t side = parse_side(text_at(message, "side"));
    double price = mvl::finance::json_number_or_nan(message, "price");
    const double funds = mvl::finance::json_number_or_nan(message, "funds");

    std::string order_id;
    const auto read_order_id = [&] {
        order_id = text_at(message, "order_id");
        mvl::finance::parse_order_id(order_id);  // validation only: the row keeps the text
    };
    feed_batch_table& orders = side == 2 ? tables_.orders_buy : tables_.orders_sell;
    const bool orders_on = configuration_.capture_orders;
    const auto kind_text = [kind] {
        return std::string_view(message_kind_name(static_cast<std::uint8_t>(kind)));
    };
    switch (kind) {
        case book_message_kind::received: {
            read_order_id();
            const double size = mvl::finance::json_number_or_nan(message, "size");
            if (!orders_on) return;
            const std::string order_type = text_at(message, "order_type");
            orders.append(time, {std::string_view(order_type), std::string_view(order_id), sequence,
                                 std::string_view(), std::string_view(), price, funds, size, nan});
            return;
        }
        case book_message_kind::open: {
            read_order_id();
            const double size = mvl::finance::json_number_or_nan(message, "remaining_size");
            if (!orders_on) return;
            orders.append(time, {kind_text(), std::string_view(order_id), sequence, std::string_view(),
                                 std::string_view(), price, nan, size, nan});
            return;
        }
        case book_message_kind::done: {
            read_order_id();
            const double size = mvl::finance::json_number_or_nan(message, "remaining_size");
            if (!orders_on) return;
            const std::string reason = text_at(message, "reason");
            orders.append(time, {kind_text(), std::string_view(order_id), sequence, std::string_view(reason),
                                 std::string_view(), price, nan, size, nan});
            return;
        }
        case book_message_kind::match: {
            const double size = mvl::finance::json_number_or_nan(message, "size");
            if (!configuration_.capture_trades) return;
            const std::string taker = text_at(message, "taker_order_id");
            const std::string maker = text_at(message, "maker_order_id");
            const std::int64_t trade_id = integer_at(message, "trade_id");
            tables_.trades.append(time, {trade_id, std::string_view(maker), std::string_view(taker), sequence,
                                         static_text{side_name(side)}, price, size});
            return;
        }
        case book_message_kind::change: {
            read_order_id();
            const double size = mvl::finance::json_number_or_nan(message, "new_size");
            if (!orders_on) return;
            const double old_size = mvl::finance::json_number_or_nan(message, "old_size");
            orders.append(time, {kind_text(), std::string_view(order_id), sequence, std::string_view(),
                                 std::string_view(), price, nan, size, old_size});
            return;
        }
        case book_message_kind::activate: {
            read_order_id();
            const double size = mvl::finance::json_number_or_nan(message, "size");
            price = mvl::finance::json_number_or_nan(message, "stop_price");
            if (!orders_on) return;
            const std::string stop_type = text_at(message, "stop_type");
            orders.append(time, {kind_text(), std::string_view(order_id), sequence, std::string_view(),
                                 std::string_view(stop_type), price, funds, size, nan});
            return;
        }
        default:
            throw std::runtime_error("unknown order received");
    }
}

void message_reader::read_ticker_message(const nlohmann::json& message) {
    if (!configuration_.capture_ticker) return;
    const char* side = side_name(parse_side(text_at(message, "side")));
    const double best_ask = mvl::finance::json_number_or_nan(message, "best_ask");
    const double best_bid = mvl::finance::json_number_or_nan(message, "best_bid");
    const double last_size = mvl::finance::json_number_or_nan(message, "last_size");
    const double price = mvl::finance::json_number_or_nan(message, "price");
    const std::int64_t sequence = integer_at(message, "sequence");
    const std::int64_t trade_id = integer_at(message, "trade_id");
    const mvl::timespec time = mvl::finance::parse_time_text(text_at(message, "time"));
    tables_.ticker.append(time,
                          {trade_id, sequence, static_text{side}, price, last_size, best_bid, best_ask});
}

}  // namespace mvl::feed
