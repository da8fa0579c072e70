#include "tools/feed/feed_pushing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/log_capture.h"
#include "tools/feed/feed_tables_testing.h"

namespace mvl::feed {
namespace {

using std::chrono::milliseconds;
using testing::fake_cluster;

constexpr std::int64_t ms = 1'000'000;

void add_ticker_row(feed_tables& tables, std::int64_t trade_id) {
    tables.ticker.append({5, 6}, {trade_id, std::int64_t{1}, static_text{"buy"}, 1.0, 2.0, 3.0, 4.0});
}

void add_order_row(feed_batch_table& orders, const char* id) {
    orders.append({7, 8}, {std::string_view("open"), std::string_view(id), std::int64_t{2},
                           std::string_view(), std::string_view(), 1.0, 2.0, 3.0, 4.0});
}

TEST(FeedPushing, PushModeValues) {
    const std::pair<const char*, int> rows[] = {
        {"fast", 2}, {"transactional", 0}, {"async", 3}, {"FAST", 3}, {"", 3}, {"fast ", 3},
    };
    for (const auto& [text, mode] : rows) EXPECT_EQ(push_mode_value(text), mode) << text;
}

TEST(FeedPushing, DelayIsPassedOnlyBeyondItsWholeMilliseconds) {
    mvl::testing::log_capture log;
    feed_tables tables;
    testing::init_feed_tables(tables);
    fake_cluster cluster;
    table_pusher pusher{&tables.ticker, "ticker", milliseconds(3000), 1000 * ms};
    add_ticker_row(tables, 1);
    EXPECT_FALSE(push_when_due(pusher, 4000 * ms, cluster.call(), 2));            // exactly 3000 ms
    EXPECT_FALSE(push_when_due(pusher, 4000 * ms + 999'999, cluster.call(), 2));  // still 3000 whole ms
    EXPECT_EQ(cluster.calls, 0);
    EXPECT_TRUE(push_when_due(pusher, 4001 * ms, cluster.call(), 2));
    ASSERT_EQ(cluster.pushes.size(), 1u);
    EXPECT_EQ(cluster.pushes[0].mode, 2);
    EXPECT_EQ(cluster.pushes[0].name, "ticker");
    EXPECT_EQ(pusher.last_push_ns, 4001 * ms);
    EXPECT_EQ(tables.ticker.rows(), 0u);
    EXPECT_TRUE(log.contains("ticker - pushed 1 rows - 3001 ms elapsed since last push (0 msg/s)"));

    // An empty table past its delay: the push line with 0 rows, the timer restarted, no call.
    EXPECT_TRUE(push_when_due(pusher, 8000 * ms, cluster.call(), 2));
    EXPECT_EQ(cluster.calls, 1);
    EXPECT_EQ(pusher.last_push_ns, 8000 * ms);
    EXPECT_TRUE(log.contains("ticker - pushed 0 rows - 3999 ms elapsed since last push (0 msg/s)"));
}

TEST(FeedPushing, PushRecordOfEachLayout) {
    feed_tables tables;
    testing::init_feed_tables(tables);
    fake_cluster cluster;
    add_order_row(tables.orders_buy, "id-1");
    tables.trades.append({1, 2}, {std::int64_t{9}, std::string_view("m"), std::string_view("t"),
                                  std::int64_t{3}, static_text{"sell"}, 1.0, 2.0});
    add_ticker_row(tables, 4);
    for (feed_batch_table* t : {&tables.orders_buy, &tables.trades, &tables.ticker})
        t->push(cluster.call(), 0);
    ASSERT_EQ(cluster.pushes.size(), 3u);
    EXPECT_EQ(cluster.pushes[0].column_names,
              (std::vector<std::string>{"type", "order_id", "sequence", "reason", "stop", "price", "funds",
                                        "size", "old_size"}));
    EXPECT_EQ(cluster.pushes[0].column_types, (std::vector<int>{4, 4, 2, 4, 4, 0, 0, 0, 0}));
    EXPECT_EQ(cluster.pushes[1].column_names,
              (std::vector<std::string>{"trade_id", "maker_order_id", "taker_order_id", "sequence", "side",
                                        "price", "size"}));
    EXPECT_EQ(cluster.pushes[1].column_types, (std::vector<int>{2, 4, 4, 2, 4, 0, 0}));
    EXPECT_EQ(cluster.pushes[2].column_names,
              (std::vector<std::string>{"trade_id", "sequence", "side", "price", "last_size", "best_bid",
                                        "best_ask"}));
    EXPECT_EQ(cluster.pushes[2].column_types, (std::vector<int>{2, 2, 4, 0, 0, 0, 0}));
    EXPECT_EQ(cluster.pushes[1].rows[0],
              (std::vector<std::string>{"1.2", "9", "'m'", "'t'", "3", "'sell'", "1", "2"}));

    // A row that does not fit its layout is refused whole.
    EXPECT_THROW(tables.ticker.append({1, 1}, {1.0}), std::invalid_argument);
    EXPECT_THROW(tables.ticker.append(
                     {1, 1}, {std::int64_t{1}, std::int64_t{1}, std::string_view("buy"), 1.0, 1.0, 1.0, 1.0}),
                 std::invalid_argument);
    EXPECT_EQ(tables.ticker.rows(), 0u);
}

// A failed orders_buy push: the turn's later pushers wait, orders_buy keeps its timer and (in the
// transactional mode) its rows, and goes again after the next processed message.
TEST(FeedPushing, FailedPushLeavesTheOthersForTheirTurn) {
    mvl::testing::log_capture log;
    feed_configuration configuration;
    feed_tables tables;
    testing::init_feed_tables(tables);
    message_reader reader(configuration, tables);
    message_ring ring;
    fake_cluster cluster;
    feed_pushers pushers = make_feed_pushers(tables, milliseconds(0), steady_now_ns() - 10 * ms);
    add_order_row(tables.orders_buy, "a");
    add_order_row(tables.orders_sell, "b");
    add_ticker_row(tables, 1);
    cluster.fail("orders_buy", MVL_E_TIMEOUT);
    const std::int64_t start = pushers.orders_buy.last_push_ns;

    ring.dispatch(std::make_unique<message_buffer>());
    run_writing_turn(ring, reader, pushers, cluster.call(), 0);
    EXPECT_EQ(cluster.calls, 1);
    EXPECT_TRUE(cluster.pushes.empty());
    EXPECT_EQ(tables.orders_buy.rows(), 1u);
    EXPECT_EQ(tables.orders_sell.rows(), 1u);
    EXPECT_EQ(pushers.orders_buy.last_push_ns, start);
    EXPECT_TRUE(log.contains("error mvl: "));
    EXPECT_TRUE(log.contains("error in writing thread: cannot push to morvalen"));

    // A quiet feed still pushes the tables that hold rows once their delays have run out.
    cluster.heal();
    EXPECT_FALSE(run_writing_turn(ring, reader, pushers, cluster.call(), 0));
    ASSERT_EQ(cluster.pushes.size(), 3u);
    EXPECT_EQ(cluster.pushes[0].name, "orders_buy");
    EXPECT_EQ(cluster.pushes[1].name, "orders_sell");
    EXPECT_EQ(cluster.pushes[2].name, "ticker");
    EXPECT_EQ(cluster.calls, 4);  // the empty trades table made no call
    EXPECT_EQ(tables.orders_buy.rows(), 0u);

    // Nothing held: neither a quiet turn nor a message turn calls the cluster again.
    EXPECT_FALSE(run_writing_turn(ring, reader, pushers, cluster.call(), 0));
    ring.dispatch(std::make_unique<message_buffer>());
    EXPECT_TRUE(run_writing_turn(ring, reader, pushers, cluster.call(), 0));
    EXPECT_EQ(cluster.calls, 4);
    EXPECT_EQ(cluster.pushes.size(), 3u);
}

// A push the cluster says stored nothing keeps its rows, in every mode: they go again, before
// the rows appended meanwhile, once the cluster answers. Rows a push may have stored in part
// (0xB200002C) are given up and counted, never sent twice.
TEST(FeedPushing, RowsNotStoredGoAgainRowsInDoubtAreCounted) {
    struct row {
        int mode;
        mvl_error_t status;
        bool kept;
    };
    const row rows[] = {
        {0, MVL_E_TIMEOUT, true},
        {2, MVL_E_TIMEOUT, true},
        {3, MVL_E_CONNECTION_REFUSED, true},
        {2, MVL_E_NOT_CONNECTED, true},
        {0, MVL_E_TRANSACTION_PARTIAL_FAILURE, false},
        {2, MVL_E_TRANSACTION_PARTIAL_FAILURE, false},
        {3, MVL_E_TRANSACTION_PARTIAL_FAILURE, false},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(::testing::Message() << w.mode << " " << std::hex << w.status);
        mvl::testing::log_capture log;
        feed_tables tables;
        testing::init_feed_tables(tables);
        fake_cluster cluster;
        table_pusher pusher{&tables.orders_buy, "orders", milliseconds(0), 0};
        add_order_row(tables.orders_buy, "a");
        add_order_row(tables.orders_buy, "b");
        cluster.fail("", w.status);
        EXPECT_THROW(push_when_due(pusher, 5 * ms, cluster.call(), w.mode), std::runtime_error);
        // Held rows are tried again; rows given up leave nothing to call the cluster with.
        if (w.kept)
            EXPECT_THROW(push_when_due(pusher, 6 * ms, cluster.call(), w.mode), std::runtime_error);
        else
            EXPECT_TRUE(push_when_due(pusher, 6 * ms, cluster.call(), w.mode));
        EXPECT_EQ(cluster.calls, w.kept ? 2 : 1);
        EXPECT_EQ(tables.orders_buy.rows(), w.kept ? 2u : 0u);
        EXPECT_EQ(tables.orders_buy.rows_in_doubt(), w.kept ? 0u : 2u);
        EXPECT_EQ(log.contains("2 rows of orders_buy given up: the failed push may have written them"),
                  !w.kept);
        add_order_row(tables.orders_buy, "c");
        cluster.heal();
        EXPECT_TRUE(push_when_due(pusher, 10 * ms, cluster.call(), w.mode));
        ASSERT_EQ(cluster.pushes.size(), 1u);
        std::vector<std::string> ids;
        for (const auto& pushed : cluster.pushes[0].rows) ids.push_back(pushed.at(2));
        const std::vector<std::string> expected =
            w.kept ? std::vector<std::string>{"'a'", "'b'", "'c'"} : std::vector<std::string>{"'c'"};
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(tables.orders_buy.rows(), 0u);
    }
}

// Rows held while the cluster refuses them are bounded: past the bound they are given up, logged.
TEST(FeedPushing, HeldRowsAreBounded) {
    mvl::testing::log_capture log;
    feed_tables tables;
    testing::init_feed_tables(tables);
    tables.orders_buy.hold_at_most(3);
    fake_cluster cluster;
    table_pusher pusher{&tables.orders_buy, "orders", milliseconds(0), 0};
    cluster.fail("", MVL_E_TIMEOUT);
    for (const char* id : {"a", "b", "c"}) {
        add_order_row(tables.orders_buy, id);
        EXPECT_THROW(push_when_due(pusher, 5 * ms, cluster.call(), 2), std::runtime_error);
    }
    EXPECT_EQ(tables.orders_buy.rows(), 3u);
    EXPECT_FALSE(log.contains("given up"));
    add_order_row(tables.orders_buy, "d");
    EXPECT_THROW(push_when_due(pusher, 5 * ms, cluster.call(), 2), std::runtime_error);
    EXPECT_EQ(tables.orders_buy.rows(), 0u);
    EXPECT_TRUE(
        log.contains("4 rows of orders_buy given up: more than 3 rows held while the cluster refuses them"));
    EXPECT_EQ(tables.orders_buy.rows_in_doubt(), 0u);
}

// The writer stops with rows held: each table is pushed once; a failure is logged, not retried.
TEST(FeedPushing, RowsHeldAtStopArePushedOnce) {
    mvl::testing::log_capture log;
    feed_tables tables;
    testing::init_feed_tables(tables);
    fake_cluster cluster;
    add_order_row(tables.orders_buy, "a");
    add_order_row(tables.orders_buy, "b");
    add_ticker_row(tables, 1);
    cluster.fail("ticker", MVL_E_TIMEOUT);
    EXPECT_EQ(push_remaining(tables, cluster.call(), 0), 1u);
    EXPECT_EQ(cluster.calls, 2);
    ASSERT_EQ(cluster.pushes.size(), 1u);
    EXPECT_EQ(cluster.pushes[0].rows.size(), 2u);
    EXPECT_EQ(cluster.pushes[0].mode, 0);
    EXPECT_TRUE(log.contains("cannot push the last 1 rows of ticker: "));
    EXPECT_EQ(tables.ticker.rows(), 0u);
    EXPECT_EQ(push_remaining(tables, cluster.call(), 0), 0u);
    EXPECT_EQ(cluster.calls, 2);
}

// Once a push at the stop gets no answer from the cluster, the tables after it are not tried: each
// would wait its time-out again. A push the cluster refused does not stop the others.
TEST(FeedPushing, AtTheStopALostClusterIsNotPushedAgain) {
    struct row {
        mvl_error_t status;
        int calls;
        std::size_t lost;
        bool given_up;  // the rows after the failure named as not pushed
    };
    const row rows[] = {
        {MVL_E_TIMEOUT, 1, 4, true},
        {MVL_E_CONNECTION_RESET, 1, 4, true},
        {MVL_E_TRANSACTION_PARTIAL_FAILURE, 1, 4, true},
        {MVL_E_INVALID_ARGUMENT, 3, 2, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.status);
        mvl::testing::log_capture log;
        feed_tables tables;
        testing::init_feed_tables(tables);
        fake_cluster cluster;
        add_order_row(tables.orders_buy, "a");
        add_order_row(tables.orders_buy, "b");
        add_order_row(tables.orders_sell, "c");
        add_ticker_row(tables, 1);
        cluster.fail("orders_buy", r.status);
        EXPECT_EQ(push_remaining(tables, cluster.call(), 0), r.lost);
        EXPECT_EQ(cluster.calls, r.calls);
        EXPECT_EQ(cluster.pushes.size(), static_cast<std::size_t>(r.calls - 1));
        EXPECT_TRUE(log.contains("cannot push the last 2 rows of orders_buy: "));
        EXPECT_EQ(
            log.contains("the last 1 rows of orders_sell are not pushed: the cluster did not answer the "
                         "push of orders_buy"),
            r.given_up);
        EXPECT_EQ(log.contains("the last 1 rows of ticker are not pushed"), r.given_up);
        for (const feed_batch_table* t : {&tables.orders_buy, &tables.orders_sell, &tables.ticker})
            EXPECT_EQ(t->rows(), 0u);
    }
}

}  // namespace
}  // namespace mvl::feed
