// The names of one product's feed tables and order-book snapshot entries.
//
// - Product tag: the product text lower-cased through the global locale, "-" replaced by "_"
//   ("BTC-USD" -> "btc_usd").
// - Feed table: "coinbase/{tag}/{kind}", kind one of orders_buy, orders_sell, trades, ticker.
// - Snapshot entry: "coinbase/{tag}_orders/snap_{time}", the time cut to its quarter hour
//   (t - t % 900, the remainder with the sign of t) and written YYYY-MM-DDTHH:MM:SSZ, so that the
//   names of one product sort by time.
// - Day prefix: "coinbase/{tag}_orders/snap_{YYYY}-{MM}-{DD}T", the start of every snapshot name
//   of that UTC day (day 0 = 1970-01-01, proleptic Gregorian).
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mvl::finance {

inline constexpr std::int64_t snapshot_period_seconds = 900;

std::string product_tag(std::string_view product);
std::string feed_table_name(std::string_view product, std::string_view kind);
std::string snapshot_entry_name(std::string_view product, std::int64_t seconds);
std::string snapshot_day_prefix(std::string_view product, std::int32_t day);

}  // namespace mvl::finance
