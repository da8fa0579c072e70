// Dispatch, routing and the reference blobs on the recording stand-in of the library.
#include "tools/import/dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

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
    // The expected indexes agree with one hash reduced by the number of writers: 3 of 4 becomes 1
    // of 2 for "aapl". A symbol must keep landing on the same writer within a run, since that
    // thread owns its tables.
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
    // One record more than the ring holds, to have something to be refused. The vector owns the
    // records and the ring is handed bare pointers.
    for (int i = 0; i < 10'001; ++i) records.push_back(std::make_unique<routed_message>());
    for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(ring.try_put(records[i].get()));
    EXPECT_FALSE(ring.try_put(records[10'000].get()));
    // `seen` serves as the index of the record expected next, so the drain checks order as well as
    // count; it is reset before each drain that starts again from the first record.
    std::size_t seen = 0;
    EXPECT_EQ(ring.take_all([&](routed_message* m) { EXPECT_EQ(m, records[seen++].get()); }), 10'000u);
    // Across the wrap, still in order.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ring.try_put(records[i].get()));
    seen = 0;
    EXPECT_EQ(ring.take_all([&](routed_message* m) { EXPECT_EQ(m, records[seen++].get()); }), 5u);
    EXPECT_TRUE(ring.empty());
    // Full again after the wrap, and the room freed by a take is seen by the next put.
    for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(ring.try_put(records[i].get())) << i;
    EXPECT_FALSE(ring.try_put(records[10'000].get()));
    seen = 0;
    EXPECT_EQ(ring.take_all([&](routed_message* m) { EXPECT_EQ(m, records[seen++].get()); }), 10'000u);
    // The record refused while the ring was full goes in once the drain has made room.
    EXPECT_TRUE(ring.try_put(records[10'000].get()));
    EXPECT_EQ(ring.take_all([&](routed_message* m) { EXPECT_EQ(m, records[10'000].get()); }), 1u);
}

// The reading thread and a writer thread at once: every record arrives once, in order.
TEST(ImportRouting, RingPassesRecordsBetweenThreadsInOrder) {
    // The ring carries pointers only, so 1,000 records sent over and over are enough. A pointer
    // out of place shows in `misplaced`; a loss of exactly one whole cycle would not, but then the
    // consumer would never reach its total.
    std::vector<routed_message> records(1'000);
    // Thirty times the ring's 10,000 places, so the positions wrap many times while both threads
    // run.
    constexpr std::size_t sent = 300'000;
    message_ring ring;
    std::size_t received = 0;
    std::size_t misplaced = 0;
    // `received` and `misplaced` are plain integers: only the consumer touches them until join(),
    // which makes its writes visible to the checks below.
    std::thread consumer([&] {
        while (received < sent) {
            if (ring.take_all([&](routed_message* m) {
                    if (m != &records[received % records.size()]) ++misplaced;
                    ++received;
                }) == 0)
                std::this_thread::yield();
        }
    });
    // A refused put means the ring is full for now; the same record is tried again, which keeps
    // the order.
    for (std::size_t i = 0; i < sent; ++i)
        while (!ring.try_put(&records[i % records.size()])) std::this_thread::yield();
    consumer.join();
    EXPECT_EQ(received, sent);
    EXPECT_EQ(misplaced, 0u);
    EXPECT_TRUE(ring.empty());
}

// The order of the members matters: the context binds references to the session, the writers, the
// statistics and the error log, so it is declared last and destroyed first.
struct dispatching {
    recorder r;
    testing::recorded_session s;
    table_writers writers;
    writer_statistics stats;
    error_log errors;
    dispatch_context context{s.s, writers, stats, errors, 60'000};

    dispatching() {
        // The recorder answers a schema fetch with these columns, so by default it suits orders
        // tables only; a test that writes trades rows has to swap the schema first.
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
    // Pops the entries, so a second call returns only what was logged since the first.
    std::vector<std::string> logged() {
        std::vector<std::string> out;
        for (error_log::error e; errors.try_pop(e);) out.push_back(e.message);
        return out;
    }
};

TEST(ImportDispatch, DirectoryMessagesCreateAndTagTradesThenOrders) {
    dispatching d;
    dispatch_message(d.context, d.directory("aapl", true));
    // The whole list is compared, which pins the order too: each table is tagged right after its
    // creation. The numbers are the fixture's shard size and the column count.
    EXPECT_EQ(d.r.calls, (std::vector<std::string>{"create aapl_trades 60000 8", "tag aapl_trades",
                                                   "create aapl_orders 60000 11", "tag aapl_orders"}));
    EXPECT_EQ(d.r.tags["aapl_trades"], (std::vector<std::string>{"nasdaq", "trade", "trades", "aapl"}));
    EXPECT_EQ(d.r.tags["aapl_orders"], (std::vector<std::string>{"nasdaq", "order", "orders", "aapl"}));
    EXPECT_EQ(d.stats.tables, 2u);
    // The table count above goes straight to the shared statistics, but bytes are held in the
    // context and would still read 0 without this call.
    d.context.publish();
    EXPECT_EQ(d.stats.processed_bytes, 39u);
    // A repeated locate creates nothing.
    d.r.calls.clear();
    dispatch_message(d.context, d.directory("aapl", false));
    EXPECT_TRUE(d.r.calls.empty());
    d.context.publish();
    // Twice the 39 bytes of one directory message: the repeated one creates nothing yet is still
    // counted as processed.
    EXPECT_EQ(d.stats.processed_bytes, 78u);
}

TEST(ImportDispatch, ExistingTablesAreUsedAndOtherCreationFailuresLogged) {
    dispatching d;
    // The two statuses take the two early exits of the creation. Neither table is tagged, which is
    // why the call list holds the creations alone.
    d.r.create_statuses["msft_trades"] = MVL_E_ALIAS_ALREADY_EXISTS;
    d.r.create_statuses["msft_orders"] = MVL_E_ACCESS_DENIED;
    dispatch_message(d.context, d.directory("msft", true));
    EXPECT_EQ(d.r.calls,
              (std::vector<std::string>{"create msft_trades 60000 8", "create msft_orders 60000 11"}));
    EXPECT_EQ(d.stats.tables, 0u);
    // One error, not two: the table that exists already is no failure.
    EXPECT_EQ(d.stats.errors, 1u);
    const std::vector<std::string> logged = d.logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("While creating table msft_orders"), std::string::npos) << logged[0];
}

// A damaged file's symbol holding a NUL byte: the C calls would take the name up to it and make
// another table, so none is made; the messages show every byte of the name.
TEST(ImportDispatch, ANameWithANulByteMakesNoTableAndIsShownWhole) {
    dispatching d;
    // The length is given because a string built from the bare literal would end at the NUL byte
    // and the test would see a plain "ab".
    dispatch_message(d.context, d.directory(std::string("ab\0c", 4), true));
    EXPECT_TRUE(d.r.calls.empty());
    EXPECT_EQ(d.stats.tables, 0u);
    EXPECT_EQ(d.stats.errors, 2u);
    EXPECT_EQ(
        d.logged(),
        (std::vector<std::string>{
            "The table name ab\\x00c_trades holds a NUL byte: the table is not created, its rows are not "
            "written",
            "The table name ab\\x00c_orders holds a NUL byte: the table is not created, its rows are not "
            "written"}));
    // Control bytes and 0x7F are shown as \x and two hex digits, while bytes from 0x80 up pass
    // unchanged, so UTF-8 letters stay readable.
    const std::pair<const char*, const char*> shown[] = {{"aapl_orders", "aapl_orders"},
                                                         {"a\tb\x7F\x1F", "a\\x09b\\x7F\\x1F"},
                                                         {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}};
    for (const auto& [name, text] : shown) EXPECT_EQ(printable_name(name), text);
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
    // The first row opens the table and fetches its schema; the thousandth makes the batch that is
    // pushed without any flush.
    for (int i = 0; i < 1000; ++i) dispatch_message(d.context, add);
    ASSERT_EQ(d.r.pushes.size(), 2u);  // the schema fetch, then the thousandth row's push
    const testing::pushed_table& p = d.r.pushes[1];
    EXPECT_EQ(p.name, "ibm_orders");
    EXPECT_EQ(p.rows, 1000u);
    // Columns are picked by their position in orders_columns: 0 is the type, with 65 for 'A', 1
    // the tracking number, 2 the reference, 5 is_buy and 6 the shares.
    EXPECT_EQ(p.int64_columns[0][0], 65);
    EXPECT_EQ(p.int64_columns[1][0], 4);
    EXPECT_EQ(p.int64_columns[2][0], 42);
    EXPECT_EQ(p.int64_columns[5][0], 1);
    EXPECT_EQ(p.int64_columns[6][0], 100);
    d.context.publish();
    EXPECT_EQ(d.stats.rows, 1000u);
    // 36 bytes for each of the 1,000 add orders.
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
    // The last number is the size of the map, which starts at 1 with ibm_orders. The two refusals
    // each leave an entry without a writer, giving 2 and then 3; the lost connection erases its
    // entry, so the size stays at 3.
    const failing_case cases[] = {
        {"missing table", MVL_E_ALIAS_NOT_FOUND, 1, 1, 2, 2},
        {"missing column", MVL_E_COLUMN_NOT_FOUND, 1, 1, 2, 3},
        {"lost connection", MVL_E_CONNECTION_REFUSED, 3, 3, 0, 3},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::failing_schema_status = c.status;
        // The fetch counter is shared by the cases, so it starts again from zero for each.
        testing::failing_schema_fetches = 0;
        session other(testing::failing_schema_calls());
        other.open(options{});
        // Shares the writers and statistics of the fixture but starts with its own empty
        // opened_tables and held counts, as another writer thread would.
        dispatch_context failing{other, d.writers, d.stats, d.errors, 60'000};
        routed_message del;
        // The case's name doubles as the symbol, so each case gets a table of its own and meets no
        // refusal left by the one before.
        del.symbol = c.name;
        del.m = order_delete{};
        // The statistics carry over between cases, so the drops are measured as a difference.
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
        failing.publish();
        // Still the rows of the first part: a failed opening throws before the row is started or
        // counted.
        EXPECT_EQ(d.stats.rows, 1000u);
        EXPECT_EQ(d.writers.size(), c.writers);
    }
    // The status lives outside the test, so the last case's connection failure must not stay
    // behind for others.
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
    // One row per table is too few for a push, so what the recorder has seen so far are the three
    // schema fetches.
    ASSERT_EQ(fetches, 3u);
    // The map has no fixed walking order, so which of the three tables fails is open; the checks
    // below therefore look at totals and not at names.
    d.r.push_statuses = {MVL_E_INVALID_ARGUMENT};  // the first table pushed fails, the others go through
    d.writers.flush_all(d.stats, d.errors);
    // The failed push is recorded as well: 3 fetches plus 3 pushes. Its single row is the one
    // dropped, and the other two arrive.
    EXPECT_EQ(d.r.pushes.size(), fetches + 3);
    EXPECT_EQ(d.stats.pushed_rows, 2u);
    EXPECT_EQ(d.stats.dropped_rows, 1u);
    EXPECT_EQ(d.stats.errors, 1u);
    const std::vector<std::string> logged = d.logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("While pushing values (1 rows of table"), std::string::npos) << logged[0];
    EXPECT_EQ(d.writers.size(), 0u);
}

TEST(ImportDispatch, CountsReachTheSharedCountersWhenPublished) {
    dispatching d;
    routed_message add;
    add.symbol = "ibm";
    add.m = add_order{};
    routed_message del;
    del.symbol = "ibm";
    del.m = order_delete{};
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
    for (int round = 0; round < 3; ++round) {
        // One, two and then three pairs of messages, so the totals reach 2, 6 and 12 rows and a
        // count published twice or lost would show.
        for (int i = 0; i <= round; ++i) {
            dispatch_message(d.context, add);
            dispatch_message(d.context, del);
            rows += 2;
            bytes += add_order::size + order_delete::size;
        }
        // Adds bytes but no row, so the two counters cannot be mistaken for each other.
        dispatch_message(d.context, d.directory("ibm", false));
        bytes += stock_directory::size;
        // Held by the writer until published, then added once.
        EXPECT_EQ(d.stats.rows + d.context.held.rows, rows);
        // Called twice in a row on purpose: the first call resets the held counts, and the second
        // must add nothing.
        d.context.publish();
        d.context.publish();
        EXPECT_EQ(d.stats.rows, rows);
        EXPECT_EQ(d.stats.processed_bytes, bytes);
    }
}

// Rows of both kinds for two symbols, interleaved: each reaches its own table once its writer is
// known; after the final flush empties the map, a row opens its table afresh.
TEST(ImportDispatch, EachRowReachesItsTableBeforeAndAfterTheMapIsEmptied) {
    dispatching d;
    // A copy of the fixture's schema, kept because row() overwrites the recorder's before each
    // message.
    const std::vector<mvl_exp_batch_push_column_schema> orders_schema = d.r.schema;
    std::vector<mvl_exp_batch_push_column_schema> trades_schema;
    for (std::size_t i = 0; i < trades_columns.size(); ++i)
        trades_schema.push_back({trades_columns[i].type, i, {nullptr, 0}});
    // Uses the kinds with the fewest filled cells; the tracking number alone identifies a row when
    // the pushes are read back.
    const auto row = [&](const std::string& symbol, bool orders, std::int64_t tracking) {
        routed_message m;
        m.symbol = symbol;
        if (orders) {
            order_delete k;
            k.tracking_number = static_cast<std::uint16_t>(tracking);
            m.m = k;
        } else {
            broken_trade k;
            k.tracking_number = static_cast<std::uint16_t>(tracking);
            m.m = k;
        }
        // The fetch of a table's schema answers with its own kind's columns.
        d.r.schema = orders ? orders_schema : trades_schema;
        dispatch_message(d.context, m);
    };
    std::map<std::string, std::vector<std::int64_t>> sent;  // tracking numbers by table
    std::int64_t tracking = 0;
    for (int i = 0; i < 40; ++i)
        for (const std::string symbol : {"aa", "bb"})
            for (const bool orders : {true, false}) {
                // Orders are skipped for i = 0, 3, ... 39 and trades for i = 2, 5, ... 38, leaving
                // 26 and 27 rows per symbol. With 106 rows in all, no table reaches the thousand
                // that would push it before the flush.
                if ((i + (orders ? 0 : 1)) % 3 == 0) continue;  // uneven counts per table
                row(symbol, orders, ++tracking);
                sent[orders ? orders_table_name(symbol) : trades_table_name(symbol)].push_back(tracking);
            }
    // Reads the recorded pushes from a given position on. A push without schemas is a table's
    // opening fetch and is only counted; from the others it collects column 1, the tracking number
    // in both kinds of table.
    const auto pushed = [&](std::size_t from) {
        std::map<std::string, std::vector<std::int64_t>> out;
        std::size_t fetches = 0;
        for (std::size_t i = from; i < d.r.pushes.size(); ++i) {
            const testing::pushed_table& p = d.r.pushes[i];
            if (!p.schemas_given) {
                ++fetches;
                continue;
            }
            auto& numbers = out[p.name];
            numbers.insert(numbers.end(), p.int64_columns[1].begin(), p.int64_columns[1].end());
        }
        return std::pair{fetches, out};
    };
    d.writers.flush_all(d.stats, d.errors);
    const auto [fetches, first] = pushed(0);
    EXPECT_EQ(fetches, 4u);  // each table opened once
    // Compares the numbers in order, so a row sent to the wrong table, lost, doubled or moved
    // would fail here.
    EXPECT_EQ(first, sent);
    EXPECT_EQ(d.stats.errors, 0u);

    const std::size_t before = d.r.pushes.size();
    // The context still holds pointers to the writers the flush destroyed. The changed generation
    // makes it drop them, so this row opens its table anew instead of writing through a dangling
    // pointer.
    row("aa", true, 1000);
    row("bb", false, 1001);
    d.writers.flush_all(d.stats, d.errors);
    const auto [again, second] = pushed(before);
    // Only the two tables that got a row are opened again.
    EXPECT_EQ(again, 2u);
    EXPECT_EQ(second, (std::map<std::string, std::vector<std::int64_t>>{{"aa_orders", {1000}},
                                                                        {"bb_trades", {1001}}}));
    EXPECT_EQ(d.stats.errors, 0u);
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
        // The first and last keys pin the order of writing, on which the counts of the failure
        // cases below depend.
        EXPECT_EQ(r.calls.front(), "blob nasdaq_messages.83");
        EXPECT_EQ(r.calls.back(), "blob buy_sell.1");
    }
    struct failure {
        const char* key;
        const char* context;
        std::size_t written;
    };
    // `written` is the number of blobs stored before the failing key: the first case fails on the
    // third blob, the second on the twenty-fifth and last.
    const failure cases[] = {{"nasdaq_messages.72", "could not update key nasdaq_messages.72", 2},
                             {"buy_sell.1", "cannot update buy sell", 24}};
    for (const failure& c : cases) {
        SCOPED_TRACE(c.key);
        recorder r;
        r.blob_statuses[c.key] = MVL_E_ACCESS_DENIED;
        testing::recorded_session s;
        try {
            write_reference_blobs(s.s);
            // Reached only if the refused key raised nothing; without it a swallowed failure could
            // pass this block unnoticed.
            ADD_FAILURE() << "written";
        } catch (const api_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string(". Context info: ") + c.context),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(r.blobs.size(), c.written);
        // The refused key is the last call seen, so nothing was attempted after it.
        EXPECT_EQ(r.calls.back(), std::string("blob ") + c.key);
    }
}

}  // namespace
}  // namespace mvl::itch
