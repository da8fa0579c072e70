// ORDERBOOK and SLIPPAGE through the runner on three stand-in nodes: the runner's refusals send
// nothing, the rebuild range is the only range the embedded SELECT reads, and a failing SELECT
// leaves the statement's result untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/parse_query.h"
#include "query/market/book_snapshots.h"
#include "query/market/book_views.h"
#include "query/market/market_tables_testing.h"
#include "query/market/order_book_testing.h"
#include "query/market/orderbook_statement.h"
#include "query/runner/market_statement.h"
#include "runtime/time/civil_days.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query::market_statements_cluster_test {
namespace {

using entries::testing::entry_ring;
using testing::query;
using testing::ran;

// Widens the day count to 64 bits before multiplying, then adds the time of day, giving whole UTC
// seconds since 1970. at(2021, 1, 1, 10, 20) is 1609495200 for ten o'clock plus 1200, so
// 1609496400.
std::int64_t at(int year, int month, int day, int hour, int minute) {
    return std::int64_t{time::days_from_civil(year, month, day)} * 86400 + hour * 3600 + minute * 60;
}

// A text that does not parse is recorded as a failure but does not stop the test. The callers then
// apply std::get to whatever the parser left, which throws if it holds another kind of statement.
ast::parsed_statement parsed(const std::string& text) {
    ast::parsed_statement statement;
    std::string message;
    EXPECT_FALSE(parse_query(text.data(), text.data() + text.size(), statement, message)) << text;
    return statement;
}

// Sums the frames that each node logged as incoming since its log was last cleared. Zero means
// that no node was asked anything.
std::size_t frames_in(entry_ring& r) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        n += r.cluster->node(i).log().entries(mvl::testing::direction::in).size();
    return n;
}

void clear_logs(entry_ring& r) {
    for (std::size_t i = 0; i < r.cluster->size(); ++i) r.cluster->node(i).log().clear();
}

// The prices the nodes sent back for the statement's SELECT, in row order.
std::vector<double> fetched_prices(const query_context& context) {
    std::vector<double> out;
    // The kind check has to come before rows<double_rows>(), which fits real storage only. It also
    // keeps other columns of t, such as times, out of the prices.
    for (const auto& [key, column] : context.environment.columns)
        if (key.column.table == "t" && column->kind() == storage_kind::real)
            for (const double v : column->rows<double_rows>().values) out.push_back(v);
    return out;
}

// Table t with one price at each of the times.
struct priced_ring : entry_ring {
    // The checks are EXPECT because gtest's ASSERT macros return from the function and cannot be
    // used in a constructor. A failed insert therefore leaves the ring with fewer rows and the
    // test running.
    explicit priced_ring(const std::vector<std::pair<const char*, double>>& rows) : entry_ring(3) {
        EXPECT_EQ(query(*this, "CREATE TABLE t (price DOUBLE)").status, MVL_SUCCESS);
        for (const auto& [when, price] : rows)
            EXPECT_EQ(query(*this, std::string("INSERT INTO t ($timestamp, price) VALUES (") + when + ", " +
                                       std::to_string(price) + ")")
                          .status,
                      MVL_SUCCESS);
        // CREATE and INSERT reach the nodes as frames too. Without this, frames_in would count the
        // setup and the checks for zero frames would fail.
        clear_logs(*this);
    }
};

// Table t exists and holds a row, so the embedded SELECT could have run. Zero frames therefore
// shows that the refusal comes before any fetch, for the plain statement and for the one wrapped
// in SLIPPAGE.
TEST(MarketStatements, RunnerRefusalsSendNothing) {
    priced_ring r({{"2021-01-01T10:10:00", 1}});
    for (const char* text : {
             "ORDERBOOK TOP (ENGINE=NASDAQ, PRODUCT='BTC-USD', QUERY=(SELECT price FROM t)) AT "
             "2021-01-01T10:20:00",
             "SLIPPAGE((ORDERBOOK TOP (ENGINE=NASDAQ, PRODUCT='BTC-USD', QUERY=(SELECT price FROM t)) AT "
             "2021-01-01T10:20:00), BUY, 10)",
         }) {
        mvl_query_result_t* result = nullptr;
        EXPECT_EQ(mvl_query(r.opened.h, text, &result), MVL_E_NOT_IMPLEMENTED) << text;
        // A refused statement still hands back a result object, with no columns and no rows, and
        // the caller has to release it.
        ASSERT_NE(result, nullptr) << "an empty table: " << text;
        EXPECT_EQ(result->column_count, 0u);
        EXPECT_EQ(result->row_count, 0u);
        mvl_release(r.opened.h, result);
        EXPECT_EQ(frames_in(r), 0u) << text;
    }
    // A mode the grammar cannot write.
    auto statement = std::get<ast::parsed_orderbook>(parsed(
        "ORDERBOOK TOP (ENGINE=COINBASE, PRODUCT='BTC-USD', QUERY=(SELECT price FROM t)) AT 2021-01-01"));
    // The parsed TOP statement is reused with its mode overwritten, because no text can produce
    // these values. Both 0 and 4 must be refused.
    for (const std::uint32_t mode : {0u, 4u}) {
        statement.mode = static_cast<finance::execution_mode>(mode);
        query_context context(&r.h());
        query_result result;
        // A marker in the result: if the refusal cleared or filled the result, the name would be
        // gone afterwards.
        result.column_names = {"untouched"};
        EXPECT_EQ(run_market_statement(context, statement, result), MVL_E_NOT_IMPLEMENTED);
        EXPECT_EQ(result.column_names, std::vector<std::string>{"untouched"});
        EXPECT_EQ(frames_in(r), 0u);
    }
}

// The SELECT carries a range of its own, 10:29 to 11:29, which holds just the 10:30 row with price
// 5. No case expects 5, so each one shows that the statement's range replaces the written one and
// is not merged with it.
TEST(MarketStatements, TheRebuildRangeIsTheSelectsOnlyRange) {
    priced_ring r({{"2020-12-31T22:00:00", 1},
                   {"2020-12-31T23:00:00", 2},
                   {"2021-01-01T09:50:00", 3},
                   {"2021-01-01T10:10:00", 4},
                   {"2021-01-01T10:30:00", 5}});
    const std::int64_t start = at(2021, 1, 1, 10, 20);
    const std::string select =
        "QUERY=(SELECT price FROM t IN RANGE(2021-01-01T10:29:00, +1h))) AT 2021-01-01T10:20:00";
    // The end lies one nanosecond after the AT instant, so the range reaches 10:20:00 itself and
    // leaves out the row at 10:30.
    const time::interval no_snapshot{{0, 0}, {start, 1}};
    // The snapshot is stored at 10:05 and the range starts at the quarter hour holding it, 10:00.
    // The 09:50 row falls outside, which leaves price 4 alone.
    const time::interval from_snapshot{{at(2021, 1, 1, 10, 0), 0}, {start, 1}};
    // Midnight of 2021-01-01 less ninety minutes is 22:30 the evening before. The row at 22:00
    // drops out and the one at 23:00 stays, giving 2, 3 and 4.
    const time::interval events_day{{at(2020, 12, 31, 22, 30), 0}, {start, 1}};
    const struct {
        const char* name;
        std::string engine;
        bool store_snapshot;
        time::interval range;
        std::vector<double> prices;
    } cases[] = {
        {"no snapshot: from the epoch", "COINBASE", false, no_snapshot, {1, 2, 3, 4}},
        {"from the snapshot's quarter hour", "COINBASE", true, from_snapshot, {4}},
        {"the events engine: its day less an hour and a half", "CURRENEX", false, events_day, {2, 3, 4}},
    };
    // The cases share one ring, so their order matters: the one without a snapshot has to run
    // before the second case stores one. The third runs with that snapshot present and still
    // starts from its own day.
    for (const auto& c : cases) {
        if (c.store_snapshot) {
            // An empty book is enough here, since what is checked is the range that the snapshot's
            // time leads to, not the orders in it.
            finance::order_book book;
            ASSERT_FALSE(
                finance::store_order_book_snapshot(r.h(), book, "BTC-USD", {at(2021, 1, 1, 10, 5), 0}));
        }
        const auto statement = std::get<ast::parsed_orderbook>(
            parsed("ORDERBOOK TOP (ENGINE=" + c.engine + ", PRODUCT='BTC-USD', " + select));
        query_context context(&r.h());
        query_result result;
        // The status is deliberately left unchecked: the SELECT delivers price alone, too little
        // to build a book. The ranges and the fetched columns stay in the context and are what the
        // case examines.
        run_market_statement(context, statement, result);
        ASSERT_NE(context.environment.time_ranges, nullptr) << c.name;
        EXPECT_EQ(*context.environment.time_ranges, std::vector<time::interval>{c.range}) << c.name;
        EXPECT_EQ(fetched_prices(context), c.prices) << c.name;
    }
}

TEST(MarketStatements, AFailingSelectLeavesTheResultUntouched) {
    priced_ring r({});
    const std::string orderbook =
        "ORDERBOOK TOP (ENGINE=COINBASE, PRODUCT='BTC-USD', QUERY=(SELECT price FROM missing)) AT 2021-01-01";
    // The bare SELECT sets the expected status, so the test does not depend on a particular error
    // code for a missing table.
    const ran alone = query(r, "SELECT price FROM missing");
    // If this SELECT succeeded, the comparisons below would be measuring against success and would
    // no longer test a failure.
    ASSERT_TRUE(is_error(alone.status));
    {
        query_context context(&r.h());
        query_result result;
        result.column_names = {"untouched"};
        EXPECT_EQ(run_market_statement(context, std::get<ast::parsed_orderbook>(parsed(orderbook)), result),
                  alone.status);
        EXPECT_EQ(result.column_names, std::vector<std::string>{"untouched"});
    }
    {
        // A fresh context and result, so nothing left by the ORDERBOOK run above can influence the
        // SLIPPAGE run.
        query_context context(&r.h());
        query_result result;
        result.column_names = {"untouched"};
        EXPECT_EQ(
            run_slippage_statement(
                context, std::get<ast::parsed_slippage>(parsed("SLIPPAGE((" + orderbook + "), BUY, 10)")),
                result),
            alone.status);
        EXPECT_EQ(result.column_names, std::vector<std::string>{"untouched"}) << "no slippage computed";
    }
    // Through mvl_query: the SELECT's status and an empty table.
    mvl_query_result_t* result = nullptr;
    EXPECT_EQ(mvl_query(r.opened.h, ("SLIPPAGE((" + orderbook + "), SELL, 10)").c_str(), &result),
              alone.status);
    // A failed statement yields an empty result object, which has to be released like a filled
    // one.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->column_count, 0u);
    EXPECT_EQ(result->row_count, 0u);
    EXPECT_EQ(result->message, nullptr);
    mvl_release(r.opened.h, result);
}

// Works one level below the runner: the snapshot is stored in the ring, but the messages are built
// by hand and passed straight to the statement, so no orders table is needed.
TEST(MarketStatements, TheSnapshotsBookPlusTheLaterMessages) {
    using finance::testing::id_text;
    using finance::testing::test_id;
    entry_ring r(3);
    finance::order_book stored;
    stored.sequence = 10;
    ASSERT_TRUE(stored.bids.add_order(test_id(1), 10, 99, 1));
    ASSERT_TRUE(stored.asks.add_order(test_id(2), 10, 101, 2));
    ASSERT_FALSE(finance::store_order_book_snapshot(r.h(), stored, "BTC-USD", {at(2021, 1, 1, 10, 5), 0}));

    const std::int64_t start = at(2021, 1, 1, 10, 20);
    // The range from {start, 0} to {start, 1} stands for the single instant 10:20:00, so the book
    // is sampled once.
    finance::runner_outcome made = finance::load_order_book_for_statement(
        r.h(), finance::execution_engine_type::coinbase, finance::execution_mode::top, "BTC-USD",
        {{start, 0}, {start, 1}}, {}, 0);
    ASSERT_TRUE(made.runner);
    // The rebuild starts at 10:00, the quarter hour of the snapshot stored at 10:05, and not at
    // the snapshot's own minute.
    EXPECT_EQ(made.runner->rebuild_start, (mvl::timespec{at(2021, 1, 1, 10, 0), 0}));

    const char* buys = "coinbase/btc_usd/orders_buy";
    const char* sells = "coinbase/btc_usd/orders_sell";
    const auto minute = [&](int m) { return mvl::timespec{at(2021, 1, 1, 10, 0) + m * 60, 0}; };
    finance::testing::message_rows rows;
    // Before the snapshot's time: not replayed, although its sequence is newer.
    rows.add({{at(2021, 1, 1, 9, 59), 0}, buys, "open", "", id_text(test_id(3)), 11, 100, 1, 0});
    // After it but older than the snapshot's sequence: ignored.
    rows.add({minute(6), buys, "open", "", id_text(test_id(4)), 9, 100.5, 1, 0});
    // Sequence 12 is above the stored 10, so this bid is applied. At 99.5 it takes the top from
    // the stored bid of 99.
    rows.add({minute(7), buys, "open", "", id_text(test_id(5)), 12, 99.5, 3, 0});
    // The row has neither price nor size; it is the order id that ties it to the stored ask of 101
    // and removes it. Were it skipped, the top ask would stay 101 and not become 102.
    rows.add({minute(8), sells, "done", "canceled", id_text(test_id(2)), 13, 0, 0, 0});
    rows.add({minute(9), sells, "open", "", id_text(test_id(6)), 14, 102, 1, 0});
    const finance::market_outcome out = finance::run_orderbook_statement(*made.runner, rows.result());
    EXPECT_EQ(out.status, MVL_SUCCESS);
    // One row per side at the sample time: bid 99.5 x 3 ahead of 99 x 1, and ask 102 x 1 as the
    // last ask left.
    EXPECT_EQ(finance::testing::book_rows(out.result),
              (std::vector<finance::testing::book_row>{{start, 99.5, 3, "BUY"}, {start, 102, 1, "SELL"}}));
}

}  // namespace
}  // namespace mvl::query::market_statements_cluster_test
