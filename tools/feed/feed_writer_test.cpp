/*
 * Runs the real writer thread against a test cluster and counts the rows that arrive. Messages
 * enter through the ring as exchange JSON, the writer turns them into held rows, and a push delay
 * longer than any test makes the stop the only moment they are sent. Stored counts therefore show
 * what the stop delivered. A last case covers a start that cannot connect.
 */
#include "tools/feed/feed_writer.h"

#include <gtest/gtest.h>

#include <boost/system/errc.hpp>
#include <cstring>
#include <string>
#include <thread>

#include "tests/cluster/cluster.h"
#include "tests/support/log_capture.h"
#include "tools/feed/feed_cluster_testing.h"

namespace mvl::feed {
namespace {

using testing::stored_rows;

// Plays the producer: the text is copied into a fresh buffer whose ownership passes to the ring,
// so the caller's string may go at once. Without the commit the copied bytes would not count as
// readable content.
void dispatch(message_ring& ring, const std::string& text) {
    auto buffer = std::make_unique<message_buffer>();
    const auto room = buffer->prepare(text.size());
    std::memcpy(room.data(), text.data(), text.size());
    buffer->commit(text.size());
    ring.dispatch(std::move(buffer));
}

// Has no closing brace: each message appends this member last and then closes the object itself.
constexpr const char* time_member = R"("time":"2021-01-05T10:30:15.25Z")";

// Fast pushes with a delay no test reaches: rows stay held until the stop.
feed_configuration held_rows_configuration(mvl::testing::cluster& cluster) {
    feed_configuration configuration;
    configuration.mvl_url = cluster.uri();
    configuration.product = "BTC-USD";
    configuration.push_mode = "fast";
    // Must stay well above the running time of the tests, or a timed push would send rows before
    // the stop.
    configuration.push_delay = std::chrono::milliseconds(60000);
    return configuration;
}

// With a long push delay nothing is pushed while running; the stop pushes what is held, once.
TEST(FeedWriter, RowsHeldAtStopReachTheClusterOnce) {
    const auto cluster = mvl::testing::cluster::start(3);
    mvl::testing::log_capture log(mvl::log::level::info);
    const feed_configuration configuration = held_rows_configuration(*cluster);
    message_ring ring;
    {
        feed_writer writer(configuration, &ring);
        // "fast" is translated to mode 2 in the constructor, so this holds before any start.
        EXPECT_EQ(writer.push_mode(), 2);
        ASSERT_FALSE(writer.start());
        dispatch(ring, std::string(
                           R"({"type":"received","side":"buy","sequence":1,"size":"2","order_type":"limit",)"
                           R"("order_id":"68e6a28f-ae28-4788-8d4f-5ab4e5e5ae08",)") +
                           time_member + "}");
        // A done and an activate row beside it, so that the reason and stop columns each hold a name:
        // a push whose symbol column is empty in every row is refused by the client library.
        dispatch(ring, std::string(R"({"type":"done","side":"buy","sequence":4,"reason":"filled",)"
                                   R"("order_id":"68e6a28f-ae28-4788-8d4f-5ab4e5e5ae08",)") +
                           time_member + "}");
        dispatch(ring, std::string(R"({"type":"activate","side":"buy","sequence":5,"stop_type":"entry",)"
                                   R"("order_id":"68e6a28f-ae28-4788-8d4f-5ab4e5e5ae08",)") +
                           time_member + "}");
        // A match becomes a trades row only: although its side is sell, orders_sell is expected to
        // stay empty below.
        dispatch(ring, std::string(
                           R"({"type":"match","side":"sell","sequence":2,"trade_id":7,"maker_order_id":"m",)"
                           R"("taker_order_id":"t",)") +
                           time_member + "}");
        dispatch(ring, std::string(R"({"type":"ticker","side":"buy","sequence":3,"trade_id":7,)") +
                           time_member + "}");
        // Gives the thread time to turn the messages into rows. 600 ms is a hundredth of the push
        // delay, so the ticker row must still be unsent.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(stored_rows(*cluster, "coinbase/btc_usd/ticker"), 0u);
        // Joins the thread, pushes the held rows and closes the handle, in that order, since the
        // last push still needs the handle.
        writer.stop();
        EXPECT_EQ(writer.handle(), nullptr);
    }
    // One row each for the received, done and activate messages. A second push of the same batch
    // would give 6.
    EXPECT_EQ(stored_rows(*cluster, "coinbase/btc_usd/orders_buy"), 3u);
    EXPECT_EQ(stored_rows(*cluster, "coinbase/btc_usd/orders_sell"), 0u);
    EXPECT_EQ(stored_rows(*cluster, "coinbase/btc_usd/trades"), 1u);
    EXPECT_EQ(stored_rows(*cluster, "coinbase/btc_usd/ticker"), 1u);
    EXPECT_TRUE(log.contains("starting writing thread - push mode is fast with a delay of 60000ms"));
    EXPECT_TRUE(log.contains("exiting writing thread"));
    // A refused push could still leave the right counts after a retry, so the log is searched as
    // well.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("cannot push"), std::string::npos) << line;
}

// Messages still queued when the stop comes are read before the last push: none is lost.
TEST(FeedWriter, MessagesQueuedAtStopBecomeRows) {
    // Below the 100000 rows a batch table is prepared for, so all of them can be held until the
    // stop.
    constexpr std::size_t messages = 10000;
    const auto cluster = mvl::testing::cluster::start(3);
    const feed_configuration configuration = held_rows_configuration(*cluster);
    message_ring ring;
    {
        feed_writer writer(configuration, &ring);
        ASSERT_FALSE(writer.start());
        // The messages are identical, timestamp included; the final count thus also shows that
        // equal rows are stored separately.
        for (std::size_t i = 0; i < messages; ++i)
            dispatch(ring, std::string(R"({"type":"ticker","side":"buy","sequence":3,"trade_id":7,)") +
                               time_member + "}");
        // Comes with no pause after the last dispatch, so messages may still be in the ring. The
        // thread's second loop has to drain it before the join returns.
        writer.stop();
    }
    EXPECT_EQ(stored_rows(*cluster, "coinbase/btc_usd/ticker"), messages);
}

TEST(FeedWriter, UnreachableClusterFailsTheStart) {
    mvl::testing::log_capture log;
    feed_configuration configuration;
    configuration.mvl_url = "mvl://127.0.0.1:1";
    configuration.product = "BTC-USD";
    message_ring ring;
    feed_writer writer(configuration, &ring);
    // The code from open_feed_handle comes back unchanged through the service's start, before any
    // table or thread exists.
    EXPECT_EQ(writer.start(), make_error_code(boost::system::errc::connection_aborted));
    EXPECT_FALSE(writer.started());
    EXPECT_EQ(writer.handle(), nullptr);
    EXPECT_TRUE(log.contains("could not start mvl writing service: "));
    writer.stop();  // nothing to stop
}

}  // namespace
}  // namespace mvl::feed
