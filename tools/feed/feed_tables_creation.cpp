/*
 * Opens the feed's cluster handle and creates its product tables through the C client API. Both
 * entry points funnel client statuses into one outcome: open_feed_handle turns the first failing
 * step into an error code, while create_feed_tables lets create_table throw. The handle from the
 * first is what the second needs, already connected.
 */
#include "tools/feed/feed_tables_creation.h"

#include <fmt/format.h>

#include <boost/system/errc.hpp>

#include "query/market/snapshot_names.h"
#include "runtime/log/log.h"
#include "tools/feed/feed_pushing.h"

namespace mvl::feed {

namespace {

// The name goes between double quotes because it holds slashes, as in coinbase/btc_usd/orders_buy.
// The braces are an fmt placeholder, so any further brace added to a statement would be read as
// one too.
constexpr const char* orders_statement =
    "CREATE TABLE IF NOT EXISTS \"{}\" (type SYMBOL(coinbase_orders),order_id STRING,sequence "
    "INT64,reason SYMBOL(coinbase_reasons),stop SYMBOL(coinbase_stop),price DOUBLE,funds DOUBLE,size "
    "DOUBLE,old_size DOUBLE) SHARD_SIZE = 5min";
constexpr const char* trades_statement =
    "CREATE TABLE IF NOT EXISTS \"{}\" (trade_id INT64,maker_order_id STRING,taker_order_id "
    "STRING,sequence INT64,side SYMBOL(coinbase_sides),price DOUBLE,size DOUBLE) SHARD_SIZE = 4h";
constexpr const char* ticker_statement =
    "CREATE TABLE IF NOT EXISTS \"{}\" (trade_id INT64,sequence INT64,side "
    "SYMBOL(coinbase_sides),price DOUBLE,last_size DOUBLE,best_bid DOUBLE,best_ask DOUBLE) "
    "SHARD_SIZE = 4h";

void create_table(mvl_handle_t handle, const char* statement, const std::string& name, const char* family,
                  const std::string& tag, const char* refusal) {
    // Stays null when the statement yields no result, which is why the release below is
    // conditional.
    mvl_query_result_t* result = nullptr;
    const mvl_error_t status = mvl_query(handle, fmt::format(fmt::runtime(statement), name).c_str(), &result);
    // Released on every path: the handle keeps what is not, for as long as it lives.
    if (result != nullptr) mvl_release(handle, result);
    // Throws on a refusal, so tags are attached only to a table whose statement succeeded.
    check_feed_status(status, refusal);
    for (const char* t : {"coinbase", family, tag.c_str()}) mvl_attach_tag(handle, name.c_str(), t);
}

}  // namespace

boost::system::error_code open_feed_handle(const std::string& url, mvl_handle_t& handle) {
    mvl_handle_t opened = nullptr;
    mvl_error_t status = mvl_open(&opened, MVL_P_TCP);
    // Each step runs only if the one before it succeeded, so `status` still holds the first
    // failure when it is logged.
    if (!is_error_status(status)) status = mvl_option_set_timeout(opened, 60000);
    if (!is_error_status(status)) status = mvl_option_set_encryption(opened, MVL_CRYPT_NONE);
    if (!is_error_status(status)) status = mvl_connect(opened, url.c_str());
    if (is_error_status(status)) {
        if (opened != nullptr) mvl_close(opened);
        mvl::log::log(mvl::log::level::panic, "cannot connect to {}: {} ({})", url, mvl_error(status),
                      static_cast<std::int32_t>(status));
        return make_error_code(boost::system::errc::connection_aborted);
    }
    // Assigned only on success: after a failure the caller's variable keeps its old value. From
    // here the caller owns the handle and must close it.
    handle = opened;
    return {};
}

void create_feed_tables(mvl_handle_t handle, std::string_view product) {
    const std::string tag = mvl::finance::product_tag(product);
    const auto name = [product](const char* kind) { return mvl::finance::feed_table_name(product, kind); };
    // Tables made before a throw remain; a repeated call passes over them and goes on.
    create_table(handle, trades_statement, name("trades"), "trades", tag, "trades table creation error");
    create_table(handle, orders_statement, name("orders_buy"), "orders", tag, "orders table creation error");
    create_table(handle, orders_statement, name("orders_sell"), "orders", tag, "orders table creation error");
    create_table(handle, ticker_statement, name("ticker"), "ticker", tag, "top of book table creation error");
}

}  // namespace mvl::feed
