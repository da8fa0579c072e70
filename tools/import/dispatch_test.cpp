// Dispatch, routing and the reference blobs on the recording stand-in of the library.
#include "tools/import/dispatch.h"

#include <gtest/gtest.h>

#include "tools/import/client_calls_testing.h"
#include "tools/import/import_run.h"
#include "tools/import/reference_blobs.h"

namespace mvl::itch {
namespace {

using testing::recorder;

TEST(ImportRouting, SymbolsToWriters) {
    struct routed {
        const char* symbol;
        std::uint32_t writers;
        std::uint32_t index;
    };
    const routed cases[] = {{"aapl", 4, 3}, {"aapl", 2, 1}, {"a", 2, 0}, {"a", 4, 0}, {"aapl", 1, 0}};
    for (const routed& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " of " + std::to_string(c.writers));
        EXPECT_EQ(writer_index(c.symbol, c.writers), c.index);
    }
    EXPECT_EQ(route_hash(""), 0x811C9DC5u);
}

TEST(ImportRouting, RingHoldsTenThousandAndWrapsInOrder) {
    message_ring ring;
    std::vector<std::unique_ptr<routed_message>> records;
    for (int i = 0; i < 10'001; ++i) records.push_back(std::make_unique<routed_message>());
    for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(ring.try_put(records[i].get()));
    EXPECT_FALSE(ring.try_put(records[10'000].get()));
    std::size_t seen = 0;
    EXPECT_EQ(ring.take_all([&](routed_message* m) { EXPECT_EQ(m, records[seen++].get()); }), 10'000u);
    // Across the wrap, still in order.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ring.try_put(records[i].get()));
    seen = 0;
    EXPECT_EQ(ring.take_all([&](routed_message* m) { EXPECT_EQ(m, records[seen++].get()); }), 5u);
    EXPECT_TRUE(ring.empty());
}

struct dispatching {
    recorder r;
    testing::recorded_session s;
    table_writers writers;
    writer_statistics stats;
    error_log errors;
    dispatch_context context{s.s, writers, stats, errors, 60'000};

    dispatching() {
        for (std::size_t i = 0; i < orders_columns.size(); ++i)
            r.schema.push_back({orders_columns[i].type, i, {nullptr, 0}});
    }
    routed_message directory(const std::string& symbol, bool fresh) {
        routed_message m;
        m.symbol = symbol;
        m.m = stock_directory{};
        m.new_symbol = fresh;
        return m;
    }
    std::vector<std::string> logged() {
        std::vector<std::string> out;
        for (error_log::error e; errors.try_pop(e);) out.push_back(e.message);
        return out;
    }
};

TEST(ImportDispatch, DirectoryMessagesCreateAndTagTradesThenOrders) {
    dispatching d;
    dispatch_message(d.context, d.directory("aapl", true));
    EXPECT_EQ(d.r.calls, (std::vector<std::string>{"create aapl_trades 60000 8", "tag aapl_trades",
                                                   "create aapl_orders 60000 11", "tag aapl_orders"}));
    EXPECT_EQ(d.r.tags["aapl_trades"], (std::vector<std::string>{"nasdaq", "trade", "trades", "aapl"}));
    EXPECT_EQ(d.r.tags["aapl_orders"], (std::vector<std::string>{"nasdaq", "order", "orders", "aapl"}));
    EXPECT_EQ(d.stats.tables, 2u);
    EXPECT_EQ(d.stats.processed_bytes, 39u);
    // A repeated locate creates nothing.
    d.r.calls.clear();
    dispatch_message(d.context, d.directory("aapl", false));
    EXPECT_TRUE(d.r.calls.empty());
    EXPECT_EQ(d.stats.processed_bytes, 78u);
}

TEST(ImportDispatch, ExistingTablesAreUsedAndOtherCreationFailuresLogged) {
    dispatching d;
    d.r.create_statuses["msft_trades"] = MVL_E_ALIAS_ALREADY_EXISTS;
    d.r.create_statuses["msft_orders"] = MVL_E_ACCESS_DENIED;
    dispatch_message(d.context, d.directory("msft", true));
    EXPECT_EQ(d.r.calls,
              (std::vector<std::string>{"create msft_trades 60000 8", "create msft_orders 60000 11"}));
    EXPECT_EQ(d.stats.tables, 0u);
    EXPECT_EQ(d.stats.errors, 1u);
    const std::vector<std::string> logged = d.logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("While creating table msft_orders"), std::string::npos) << logged[0];
}

TEST(ImportDispatch, RowsOfOrderKindsAndNoRowThroughAMissingWriter) {
    dispatching d;
    routed_message add;
    add.symbol = "ibm";
    add_order a;
    a.tracking_number = 4;
    a.order_reference_number = 42;
    a.buy_sell_indicator = 'B';
    a.shares = 100;
    a.price = 123.4567;
    add.m = a;
    for (int i = 0; i < 1000; ++i) dispatch_message(d.context, add);
    ASSERT_EQ(d.r.pushes.size(), 2u);  // the schema fetch, then the thousandth row's push
    const testing::pushed_table& p = d.r.pushes[1];
    EXPECT_EQ(p.name, "ibm_orders");
    EXPECT_EQ(p.rows, 1000u);
    EXPECT_EQ(p.int64_columns[0][0], 65);
    EXPECT_EQ(p.int64_columns[1][0], 4);
    EXPECT_EQ(p.int64_columns[2][0], 42);
    EXPECT_EQ(p.int64_columns[5][0], 1);
    EXPECT_EQ(p.int64_columns[6][0], 100);
    EXPECT_EQ(d.stats.rows, 1000u);
    EXPECT_EQ(d.stats.processed_bytes, 36'000u);

    // A table whose opening fails: the row raises and is not counted. A refusal of the table
    // itself is asked once, its later rows dropped; a connection failure is asked again.
    struct failing_case {
        const char* name;
        mvl_error_t status;
        int fetches;  // for three rows
        int throws;   // rows that raised
        int dropped;  // rows dropped without asking
        std::size_t writers;
    };
    const failing_case cases[] = {
        {"missing table", MVL_E_ALIAS_NOT_FOUND, 1, 1, 2, 2},
        {"missing column", MVL_E_COLUMN_NOT_FOUND, 1, 1, 2, 3},
        {"lost connection", MVL_E_CONNECTION_REFUSED, 3, 3, 0, 3},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::failing_schema_status = c.status;
        testing::failing_schema_fetches = 0;
        session other(testing::failing_schema_calls());
        other.open(options{});
        dispatch_context failing{other, d.writers, d.stats, d.errors, 60'000};
        routed_message del;
        del.symbol = c.name;
        del.m = order_delete{};
        const std::uint64_t dropped = d.stats.dropped_rows.load();
        int throws = 0;
        for (int row = 0; row < 3; ++row) {
            try {
                dispatch_message(failing, del);
            } catch (const api_error& e) {
                EXPECT_EQ(e.status(), c.status);
                ++throws;
            }
        }
        EXPECT_EQ(testing::failing_schema_fetches, c.fetches);
        EXPECT_EQ(throws, c.throws);
        EXPECT_EQ(d.stats.dropped_rows.load() - dropped, static_cast<std::uint64_t>(c.dropped));
        EXPECT_EQ(d.stats.rows, 1000u);
        EXPECT_EQ(d.writers.size(), c.writers);
    }
    testing::failing_schema_status = MVL_E_ALIAS_NOT_FOUND;
}

TEST(ImportDispatch, TheFinalFlushReportsEachFailureAndFlushesTheOthers) {
    dispatching d;
    for (const char* symbol : {"aa", "bb", "cc"}) {
        routed_message m;
        m.symbol = symbol;
        m.m = order_delete{};
        dispatch_message(d.context, m);
    }
    const std::size_t fetches = d.r.pushes.size();
    ASSERT_EQ(fetches, 3u);
    d.r.push_statuses = {MVL_E_INVALID_ARGUMENT};  // the first table pushed fails, the others go through
    d.writers.flush_all(d.stats, d.errors);
    EXPECT_EQ(d.r.pushes.size(), fetches + 3);
    EXPECT_EQ(d.stats.pushed_rows, 2u);
    EXPECT_EQ(d.stats.dropped_rows, 1u);
    EXPECT_EQ(d.stats.errors, 1u);
    const std::vector<std::string> logged = d.logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("While pushing values (1 rows of table"), std::string::npos) << logged[0];
    EXPECT_EQ(d.writers.size(), 0u);
}

TEST(ReferenceBlobs, AllTwentyFiveAndTheFirstFailureStops) {
    {
        recorder r;
        testing::recorded_session s;
        write_reference_blobs(s.s);
        EXPECT_EQ(r.blobs.size(), 25u);
        EXPECT_EQ(r.blobs["nasdaq_messages.104"], "Operational halt");
        EXPECT_EQ(r.blobs["nasdaq_messages.95"], "End of transmission");
        EXPECT_EQ(r.blobs["nasdaq_messages.66"], "Broken trade order");
        EXPECT_EQ(r.blobs["buy_sell.0"], "buy");
        EXPECT_EQ(r.blobs["buy_sell.1"], "sell");
        EXPECT_EQ(r.calls.front(), "blob nasdaq_messages.83");
        EXPECT_EQ(r.calls.back(), "blob buy_sell.1");
    }
    struct failure {
        const char* key;
        const char* context;
        std::size_t written;
    };
    const failure cases[] = {{"nasdaq_messages.72", "could not update key nasdaq_messages.72", 2},
                             {"buy_sell.1", "cannot update buy sell", 24}};
    for (const failure& c : cases) {
        SCOPED_TRACE(c.key);
        recorder r;
        r.blob_statuses[c.key] = MVL_E_ACCESS_DENIED;
        testing::recorded_session s;
        try {
            write_reference_blobs(s.s);
            ADD_FAILURE() << "written";
        } catch (const api_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string(". Context info: ") + c.context),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(r.blobs.size(), c.written);
        EXPECT_EQ(r.calls.back(), std::string("blob ") + c.key);
    }
}

}  // namespace
}  // namespace mvl::itch
