/*
 * Builds the table and snapshot names of a product's feed, all from the one spelling that
 * product_tag gives, so that names written and names looked up agree.
 */
#include "query/market/snapshot_names.h"

#include <fmt/format.h>

#include <locale>

#include "runtime/time/civil_days.h"
#include "runtime/time/timestamp_text.h"

namespace mvl::finance {

// "BTC-USD" becomes "btc_usd"; characters other than the dash are only lowered.
std::string product_tag(std::string_view product) {
    const std::locale global;
    std::string tag;
    tag.reserve(product.size());
    // Lowering follows the global locale in force at the call.
    for (const char c : product) tag.push_back(c == '-' ? '_' : std::tolower(c, global));
    return tag;
}

std::string feed_table_name(std::string_view product, std::string_view kind) {
    return fmt::format("coinbase/{}/{}", product_tag(product), kind);
}

std::string snapshot_entry_name(std::string_view product, std::int64_t seconds) {
    // Rounds down to a whole period for times from the epoch on, so all times within one period
    // share a name.
    const std::int64_t quarter = seconds - seconds % snapshot_period_seconds;
    return fmt::format("coinbase/{}_orders/snap_{}", product_tag(product), time::format_timestamp(quarter));
}

// Month and day are padded to two digits, and the closing T ends the date part.
std::string snapshot_day_prefix(std::string_view product, std::int32_t day) {
    const civil_date date = time::civil_from_days(day);
    return fmt::format("coinbase/{}_orders/snap_{:04}-{:02}-{:02}T", product_tag(product), date.year,
                       static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
}

}  // namespace mvl::finance
