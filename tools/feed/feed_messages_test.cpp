#include "tools/feed/feed_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tools/feed/feed_tables_testing.h"

namespace mvl::feed {
namespace {

using testing::fake_cluster;

constexpr const char* id = "68e6a28f-ae28-4788-8d4f-5ab4e5e5ae08";
constexpr const char* t = R"("time":"2021-01-05T10:30:15.25Z")";

struct message_case {
    const char* name;
    std::string message;
    const char* table;             // where the row goes; null: no row
    std::vector<std::string> row;  // timestamp then columns, as fake_cluster writes them
    const char* logged;            // a fragment of a line logged or of the exception text
    bool throws = false;
    unsigned captures = 7;  // bit 0 orders, 1 trades, 2 ticker
};

std::string obj(const std::string& members) {
    return "{" + members + "}";
}

// 14.110's cases: per message, the one row it appends (or none) and what it logs or throws.
TEST(FeedMessages, MessagesToRows) {
    const std::string ts = "1609842615.250000000";
    const std::string q = std::string("'") + id + "'";
    const std::string order = std::string(R"("order_id":")") + id + "\"," + t;
    const message_case cases[] = {
        {"null", "null", nullptr, {}, "received empty message"},
        {"empty object", "{}", nullptr, {}, "received empty message"},
        {"empty array", "[]", nullptr, {}, "received empty message"},
        {"array", "[1]", nullptr, {}, "ignored unknown message"},
        {"string", "\"x\"", nullptr, {}, "ignored unknown message"},
        {"no type", R"({"side":"buy"})", nullptr, {}, "ignored unknown message"},
        {"subscriptions",
         R"({"type":"subscriptions","channels":[]})",
         nullptr,
         {},
         "received subscription confirmation"},
        {"exchange error", R"({"type":"error","message":"bad product"})", nullptr, {}, "error: bad product"},
        {"received buy, side in any case",
         obj(R"("type":"received","side":"BuY","sequence":10,"price":"1.5","funds":"3","size":"2","order_type":"limit",)" +
             order),
         "orders_buy",
         {ts, "'limit'", q, "10", "''", "''", "1.5", "3", "2", "nan"},
         nullptr},
        {"received with empty side goes to sell",
         obj(R"("type":"received","side":"","sequence":11,"size":"2","order_type":"market",)" + order),
         "orders_sell",
         {ts, "'market'", q, "11", "''", "''", "nan", "nan", "2", "nan"},
         nullptr},
        {"received with other side goes to sell",
         obj(R"("type":"received","side":"bid","sequence":12,"order_type":"limit",)" + order),
         "orders_sell",
         {ts, "'limit'", q, "12", "''", "''", "nan", "nan", "nan", "nan"},
         nullptr},
        {"open without remaining_size",
         obj(R"("type":"open","side":"sell","sequence":13,"price":"7",)" + order),
         "orders_sell",
         {ts, "'open'", q, "13", "''", "''", "7", "nan", "nan", "nan"},
         nullptr},
        {"open without sequence",
         obj(R"("type":"open","side":"sell",)" + order),
         nullptr,
         {},
         "key 'sequence' not found",
         true},
        {"done",
         obj(R"("type":"done","side":"buy","sequence":14.9,"remaining_size":"0.5","reason":"filled",)" +
             order),
         "orders_buy",
         {ts, "'done'", q, "14", "'filled'", "''", "nan", "nan", "0.5", "nan"},
         nullptr},
        {"done without reason",
         obj(R"("type":"done","side":"buy","sequence":14,)" + order),
         nullptr,
         {},
         "key 'reason' not found",
         true},
        {"change",
         obj(R"("type":"change","side":"buy","sequence":15,"new_size":"1","old_size":"4",)" + order),
         "orders_buy",
         {ts, "'change'", q, "15", "''", "''", "nan", "nan", "1", "4"},
         nullptr},
        {"activate: the stop price replaces the price",
         obj(R"("type":"activate","side":"sell","sequence":16,"price":"9","stop_price":"8","funds":"2","size":"3","stop_type":"entry",)" +
             order),
         "orders_sell",
         {ts, "'activate'", q, "16", "''", "'entry'", "8", "2", "3", "nan"},
         nullptr},
        {"match sell in any case",
         obj(std::string(
                 R"("type":"match","side":"SELL","sequence":17,"price":"5","size":"1","trade_id":99,"maker_order_id":"m","taker_order_id":"k",)") +
             t),
         "trades",
         {ts, "99", "'m'", "'k'", "17", "'sell'", "5", "1"},
         nullptr},
        {"match with another side",
         obj(std::string(
                 R"("type":"match","side":"both","sequence":18,"trade_id":1,"maker_order_id":"m","taker_order_id":"k",)") +
             t),
         "trades",
         {ts, "1", "'m'", "'k'", "18", "'undefined'", "nan", "nan"},
         nullptr},
        {"match with orders off still trades",
         obj(std::string(
                 R"("type":"match","side":"buy","sequence":19,"trade_id":2,"maker_order_id":"m","taker_order_id":"k",)") +
             t),
         "trades",
         {ts, "2", "'m'", "'k'", "19", "'buy'", "nan", "nan"},
         nullptr,
         false,
         2},
        {"invalid uuid even with orders off",
         obj(std::string(
                 R"("type":"received","side":"buy","sequence":1,"order_type":"limit","order_id":"not-a-uuid",)") +
             t),
         nullptr,
         {},
         "invalid uuid string",
         true,
         0},
        {"sequence beyond a 64-bit integer",
         obj(R"("type":"received","side":"buy","sequence":3e127,"order_type":"limit",)" + order),
         nullptr,
         {},
         "member sequence is 3e+127, beyond a 64-bit integer",
         true,
         1},
        {"negative trade id beyond a 64-bit integer",
         obj(std::string(
                 R"("type":"match","side":"buy","sequence":19,"trade_id":-9.3e18,"maker_order_id":"m","taker_order_id":"k",)") +
             t),
         nullptr,
         {},
         "beyond a 64-bit integer",
         true,
         2},
        {"received with orders off",
         obj(R"("type":"received","side":"buy","sequence":1,"order_type":"limit",)" + order),
         nullptr,
         {},
         nullptr,
         false,
         6},
        {"limit",
         obj(R"("type":"limit","side":"buy","sequence":1,)" + order),
         nullptr,
         {},
         "unknown order received",
         true},
        {"unknown type",
         obj(R"("type":"heartbeat","side":"buy","sequence":1,)" + order),
         nullptr,
         {},
         "unknown order received",
         true},
        {"price not a string",
         obj(R"("type":"open","side":"buy","sequence":1,"price":5,)" + order),
         nullptr,
         {},
         "type must be string",
         true},
        {"sequence a string",
         obj(R"("type":"open","side":"buy","sequence":"1",)" + order),
         nullptr,
         {},
         "type must be number",
         true},
        {"order time unreadable: logged and counted",
         obj(R"("type":"open","side":"buy","sequence":1,"time":"soon","order_id":"x")"),
         nullptr,
         {},
         "dropped open message with unreadable time 'soon' (1 so far)"},
        {"ticker",
         obj(std::string(
                 R"("type":"ticker","side":"Buy","best_ask":"2","best_bid":"1","last_size":"0.1","price":"1.5","sequence":20,"trade_id":3,)") +
             t),
         "ticker",
         {ts, "3", "20", "'buy'", "1.5", "0.1", "1", "2"},
         nullptr},
        {"ticker time unreadable: the zero time",
         R"({"type":"ticker","side":"x","sequence":21,"trade_id":4,"time":"noon"})",
         "ticker",
         {"0.0", "4", "21", "'undefined'", "nan", "nan", "nan", "nan"},
         nullptr},
        {"ticker off",
         R"({"type":"ticker","side":"x","sequence":21,"trade_id":4,"time":"noon"})",
         nullptr,
         {},
         nullptr,
         false,
         3},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.name);
        mvl::testing::log_capture log;
        feed_configuration configuration;
        configuration.capture_orders = (c.captures & 1) != 0;
        configuration.capture_trades = (c.captures & 2) != 0;
        configuration.capture_ticker = (c.captures & 4) != 0;
        feed_tables tables;
        testing::init_feed_tables(tables);
        message_reader reader(configuration, tables);
        std::string thrown;
        try {
            reader.process_message(nlohmann::json::parse(c.message));
        } catch (const std::exception& e) {
            thrown = e.what();
        }
        EXPECT_EQ(!thrown.empty(), c.throws) << thrown;
        if (c.logged != nullptr) {
            EXPECT_TRUE(c.throws ? thrown.find(c.logged) != std::string::npos : log.contains(c.logged))
                << thrown;
        }
        fake_cluster cluster;
        for (feed_batch_table* table :
             {&tables.orders_buy, &tables.orders_sell, &tables.trades, &tables.ticker})
            table->push(cluster.call(), 3);
        if (c.table == nullptr) {
            EXPECT_TRUE(cluster.pushes.empty());
            continue;
        }
        ASSERT_EQ(cluster.pushes.size(), 1u);
        EXPECT_EQ(cluster.pushes[0].name, c.table);
        ASSERT_EQ(cluster.pushes[0].rows.size(), 1u);
        EXPECT_EQ(cluster.pushes[0].rows[0], c.row);
    }
}

TEST(FeedMessages, UnreadableOrderTimesAreCounted) {
    mvl::testing::log_capture log;
    feed_configuration configuration;
    feed_tables tables;
    testing::init_feed_tables(tables);
    message_reader reader(configuration, tables);
    for (int i = 0; i < 3; ++i)
        reader.process_message(nlohmann::json::parse(R"({"type":"done","time":"","sequence":1})"));
    EXPECT_EQ(reader.unreadable_times(), 3u);
    EXPECT_EQ(log.count("unreadable time"), 3u);
    EXPECT_EQ(tables.orders_buy.rows() + tables.orders_sell.rows(), 0u);
}

TEST(FeedMessages, KindAndSideNames) {
    EXPECT_STREQ(message_kind_name(8), "market");
    EXPECT_STREQ(message_kind_name(9), "undefined");
    EXPECT_STREQ(message_kind_name(255), "undefined");
    EXPECT_EQ(parse_side("SELL"), 1);
    EXPECT_EQ(parse_side("buyer"), 0);
    EXPECT_STREQ(side_name(3), "unknown");
}

}  // namespace
}  // namespace mvl::feed
