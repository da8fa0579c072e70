// Feed table and snapshot entry names, and the day prefixes of the snapshot search.
#include "query/market/snapshot_names.h"

#include <gtest/gtest.h>

#include "runtime/time/civil_days.h"

namespace mvl::finance {
namespace {

TEST(SnapshotNames, TablesAndEntries) {
    for (const char* kind : {"orders_buy", "orders_sell", "trades", "ticker"})
        EXPECT_EQ(feed_table_name("BTC-USD", kind), std::string("coinbase/btc_usd/") + kind);
    EXPECT_EQ(product_tag("Eth-EUR-2"), "eth_eur_2");

    // 2020-01-02 03:59:59 UTC
    const std::int64_t t = std::int64_t{time::days_from_civil(2020, 1, 2)} * 86400 + 3 * 3600 + 59 * 60 + 59;
    const struct {
        std::int64_t seconds;
        const char* name;
    } cases[] = {
        {t, "coinbase/btc_usd_orders/snap_2020-01-02T03:45:00Z"},
        {t + 1, "coinbase/btc_usd_orders/snap_2020-01-02T04:00:00Z"},
        {0, "coinbase/btc_usd_orders/snap_1970-01-01T00:00:00Z"},
        {899, "coinbase/btc_usd_orders/snap_1970-01-01T00:00:00Z"},
        // The remainder keeps the sign of the time: before the epoch the cut goes up.
        {-1, "coinbase/btc_usd_orders/snap_1970-01-01T00:00:00Z"},
        {-901, "coinbase/btc_usd_orders/snap_1969-12-31T23:45:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(snapshot_entry_name("BTC-USD", c.seconds), c.name) << c.seconds;
}

TEST(SnapshotNames, DayPrefixesFollowTheProlepticCalendar) {
    const struct {
        int year, month, day;
        const char* prefix;
    } cases[] = {
        {1970, 1, 1, "coinbase/btc_usd_orders/snap_1970-01-01T"},
        {1969, 12, 31, "coinbase/btc_usd_orders/snap_1969-12-31T"},
        {2020, 2, 29, "coinbase/btc_usd_orders/snap_2020-02-29T"},
        {2000, 3, 1, "coinbase/btc_usd_orders/snap_2000-03-01T"},
        {1900, 3, 1, "coinbase/btc_usd_orders/snap_1900-03-01T"},
        {1582, 10, 4, "coinbase/btc_usd_orders/snap_1582-10-04T"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapshot_day_prefix("BTC-USD", time::days_from_civil(c.year, c.month, c.day)), c.prefix);
    }
    // The day before 1900-03-01 is 28 February: 1900 is no leap year.
    EXPECT_EQ(snapshot_day_prefix("BTC-USD", time::days_from_civil(1900, 3, 1) - 1),
              "coinbase/btc_usd_orders/snap_1900-02-28T");
    // Every name of a day begins with its prefix.
    const std::int32_t day = time::days_from_civil(2020, 1, 2);
    EXPECT_EQ(snapshot_entry_name("BTC-USD", std::int64_t{day} * 86400 + 86399)
                  .rfind(snapshot_day_prefix("BTC-USD", day), 0),
              0u);
}

}  // namespace
}  // namespace mvl::finance
