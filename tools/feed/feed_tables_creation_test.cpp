/*
 * Checks table creation against a three-node test cluster, then the failures of an unreachable
 * address and of a handle that was never connected. Leaks are detected by counting the objects the
 * client handle still tracks, and messages by capturing the log.
 */
#include "tools/feed/feed_tables_creation.h"

#include <gtest/gtest.h>

#include <boost/system/errc.hpp>
#include <stdexcept>
#include <string>

#include "client/api/handle.h"
#include "client/api/handle_testing.h"
#include "tests/cluster/cluster.h"
#include "tests/support/log_capture.h"

namespace mvl::feed {
namespace {

TEST(FeedTablesCreation, FourTablesTaggedAndTheirResultsReleased) {
    const auto cluster = mvl::testing::cluster::start(3);
    mvl::testing::log_capture log;
    mvl_handle_t handle = nullptr;
    ASSERT_FALSE(open_feed_handle(cluster->uri(), handle));
    ASSERT_NE(handle, nullptr);
    // A second run finds the tables there: IF NOT EXISTS makes it succeed again.
    for (int run = 0; run < 2; ++run) {
        ASSERT_NO_THROW(create_feed_tables(handle, "BTC-USD")) << run;
        // Every statement result is registered in the handle until released, so a single missed
        // release would show here as a nonzero count.
        EXPECT_EQ(mvl::api::handle::from_c(handle)->objects().key_count(), 0u) << run;
    }
    // BTC-USD appears as btc_usd in both the table names and the product tag. The two order tables
    // share the family tag "orders".
    const std::pair<const char*, const char*> tables[] = {
        {"coinbase/btc_usd/trades", "trades"},
        {"coinbase/btc_usd/orders_buy", "orders"},
        {"coinbase/btc_usd/orders_sell", "orders"},
        {"coinbase/btc_usd/ticker", "ticker"},
    };
    for (const auto& [name, family] : tables) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(cluster->entry(name));
        // For the first table and its family this looks up
        // ..tag.'trades'.'coinbase/btc_usd/trades'.tag.
        for (const std::string tag : {"coinbase", family, "btc_usd"})
            EXPECT_TRUE(cluster->entry("..tag.'" + tag + "'.'" + name + "'.tag")) << tag;
    }
    EXPECT_FALSE(log.contains("error mvl"));
    mvl_close(handle);
}

TEST(FeedTablesCreation, RefusalsAndAnUnreachableCluster) {
    mvl::testing::log_capture log;
    mvl_handle_t handle = nullptr;
    // Nothing listens on port 1 of the loopback.
    EXPECT_EQ(open_feed_handle("mvl://127.0.0.1:1", handle),
              make_error_code(boost::system::errc::connection_aborted));
    // Still the initial null: a failed open does not write to its output argument.
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(log.contains("5 cannot connect to mvl://127.0.0.1:1: ")) << log.lines().back();

    // A handle that is not connected: the first statement fails and names its table.
    mvl::api::testing::opened_handle unconnected;
    try {
        create_feed_tables(unconnected.h, "BTC-USD");
        // Reached only if nothing was thrown, which would otherwise let the test pass silently.
        ADD_FAILURE() << "created";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "trades table creation error");
    }
    EXPECT_TRUE(log.contains("4 error mvl: "));
    // The result is released before the status check throws, so the failing path leaves nothing
    // tracked either.
    EXPECT_EQ(unconnected.object().objects().key_count(), 0u);
}

}  // namespace
}  // namespace mvl::feed
