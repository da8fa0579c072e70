// The ORDERBOOK runner and the exchange-message replay over small hand-made orders tables.
#include "query/market/orderbook_statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/api/handle.h"
#include "query/market/book_views.h"
#include "query/market/market_tables_testing.h"
#include "query/market/order_book_testing.h"

namespace mvl::finance {
namespace {

using testing::at_instant;
using testing::book_row;
using testing::book_rows;
using testing::id_text;
using testing::message_rows;
using testing::test_id;

// The table name is what gives an order its side: a message row has no side field, and the tests
// expect a row of orders_buy to become a bid and one of orders_sell an ask.
constexpr const char* buys = "coinbase/btc_usd/orders_buy";
constexpr const char* sells = "coinbase/btc_usd/orders_sell";
constexpr std::int64_t minute = 60;

// An order entering the book. The id goes through test_id into text, and a later done message
// names the order by the same id.
message_rows::row open(std::int64_t seconds, const char* table, std::uint32_t id, std::int64_t sequence,
                       double price, double size) {
    return {{seconds, 0}, table, "open", "", id_text(test_id(id)), sequence, price, size, 0};
}
// A cancel. Its price and size are 0, and the tests still expect the order to vanish, so it has to
// be found through its id and not its price.
message_rows::row done(std::int64_t seconds, const char* table, std::uint32_t id, std::int64_t sequence) {
    return {{seconds, 0}, table, "done", "canceled", id_text(test_id(id)), sequence, 0, 0, 0};
}

// One replay with its own handle and book, so no case sees the orders or errors of another. It
// uses make_order_book_runner and not the statement's load, so the book starts empty and the
// rebuild start is (0, 0), with no snapshot needed.
struct replay {
    api::handle h;
    // Declared after the handle and so destroyed before it: the replay reports its errors there.
    order_book_runner runner;

    // The mode must be one that this engine supports, since the runner is taken out of the
    // optional below.
    replay(execution_mode mode, time::interval range, time::duration step = {}, std::uint32_t max_level = 0) {
        runner_outcome made = make_order_book_runner(h, execution_engine_type::coinbase, mode, "BTC-USD",
                                                     range, step, max_level);
        EXPECT_EQ(made.status, MVL_SUCCESS);
        runner = std::move(*made.runner);
        // The factory leaves this range zero, so it is filled in as the statement's load would do
        // it. A test that moves rebuild_start later leaves this range as it was.
        runner.rebuild_range = {runner.rebuild_start, range.end};
    }

    market_outcome run(message_rows& rows) { return replay_exchange_messages(runner, rows.result()); }
};

// Engines and modes are raw numbers cast to the enums, so the table can also hold modes 0 and 4,
// which are refused even with engine 1.
TEST(OrderBookRunner, EnginesAndModes) {
    api::handle h;
    const struct {
        std::uint32_t engine;
        std::uint32_t mode;
        bool made;
    } cases[] = {
        {1, 1, true},  {1, 2, true},  {1, 3, true},  {2, 1, true},  {2, 3, true},  {3, 1, false},
        {3, 2, false}, {1, 0, false}, {1, 4, false}, {2, 0, false}, {0, 1, false}, {4, 2, false},
    };
    for (const auto& c : cases) {
        const runner_outcome out =
            make_order_book_runner(h, static_cast<execution_engine_type>(c.engine),
                                   static_cast<execution_mode>(c.mode), "BTC-USD", at_instant(100), {}, 0);
        EXPECT_EQ(out.runner.has_value(), c.made) << c.engine << "/" << c.mode;
        EXPECT_EQ(out.status, c.made ? MVL_SUCCESS : MVL_E_NOT_IMPLEMENTED) << c.engine << "/" << c.mode;
        // A refused pair has no runner to look into.
        if (!out.runner) continue;
        // Engine 1 gets a book to apply messages to. The rebuild values stay zero here because
        // filling them in is the job of load_order_book_for_statement.
        EXPECT_EQ(std::holds_alternative<order_book>(out.runner->engine), c.engine == 1);
        EXPECT_EQ(out.runner->rebuild_start, mvl::timespec{});
        EXPECT_EQ(out.runner->rebuild_range, time::interval{});
    }
}

// Trace of {-1, 0}: the start lies in the day from -86400 to 0, so its day begins at -86400 and
// the rebuild at -86400 - 5400 = -91800. A division rounding toward zero would pick day 0 and give
// -5400, losing the earlier part of the start's own day.
TEST(OrderBookRunner, EventsEngineRebuildsFromAnHourAndAHalfBeforeTheStartsDay) {
    constexpr std::int64_t day = 86400;
    constexpr std::int64_t lead = 5400;
    // A start at exactly midnight belongs to the day it opens; one second earlier, even with
    // nanoseconds close to the next second, belongs to the day before.
    const struct {
        mvl::timespec start;
        mvl::timespec rebuild;
    } cases[] = {
        {{18628 * day + 36000, 500'000'000}, {18628 * day - lead, 0}},
        {{18628 * day, 0}, {18628 * day - lead, 0}},
        {{18628 * day - 1, 999'999'999}, {18627 * day - lead, 0}},
        {{0, 0}, {-lead, 0}},
        // Before the epoch: the start's own day, never the next one, and no negative nanoseconds.
        {{-1, 0}, {-day - lead, 0}},
        {{-1, 500'000'000}, {-day - lead, 0}},
        {{-day, 0}, {-day - lead, 0}},
        {{-day - 1, 0}, {-2 * day - lead, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(order_events_rebuild_start(c.start), c.rebuild)
            << c.start.seconds << "." << c.start.nanoseconds;
    }
    // The statement's road: the rebuild range runs from it to the statement's end.
    api::handle h;
    const time::interval range{{-1, 0}, {3600, 0}};
    // The start {-1, 0} sends the negative case through the whole load: the range has to run from
    // -91800 to 3600.
    const runner_outcome out = load_order_book_for_statement(h, execution_engine_type::currenex,
                                                             execution_mode::full, "X", range, {}, 0);
    ASSERT_TRUE(out.runner);
    EXPECT_EQ(out.status, MVL_SUCCESS);
    EXPECT_EQ(out.runner->rebuild_start, (mvl::timespec{-day - lead, 0}));
    EXPECT_EQ(market_statement_time_range(*out.runner), (time::interval{{-day - lead, 0}, {3600, 0}}));
}

TEST(ExchangeReplay, NoRowsAndMissingColumns) {
    {
        replay r(execution_mode::top, at_instant(100));
        message_rows rows;
        const market_outcome out = r.run(rows);
        EXPECT_EQ(out.status, MVL_SUCCESS);
        EXPECT_TRUE(out.result.column_names.empty());
        EXPECT_TRUE(out.result.rows.empty());
        EXPECT_FALSE(out.result.message_only);
    }
    const struct {
        std::vector<std::string> dropped;
        const char* message;
    } cases[] = {
        {{"funds"}, "Missing required columns: funds."},
        {{"size", "$table"}, "Missing required columns: $table, size."},
    };
    for (const auto& c : cases) {
        replay r(execution_mode::top, at_instant(100));
        message_rows rows;
        // One row, so that the case is not the one without rows, which succeeds.
        rows.add(open(10, buys, 1, 1, 10, 1));
        auto& names = rows.result().column_names;
        // Renamed and not erased, so that the row still has one cell per column name. Each dropped
        // name must exist, because the result of the search is dereferenced.
        for (const std::string& name : c.dropped) *std::find(names.begin(), names.end(), name) = name + "_x";
        const market_outcome out = r.run(rows);
        EXPECT_EQ(out.status, MVL_E_INVALID_ARGUMENT) << c.message;
        EXPECT_TRUE(out.result.column_names.empty());
        EXPECT_TRUE(out.result.rows.empty());
        EXPECT_EQ(r.h.last_status(), MVL_E_INVALID_ARGUMENT);
        // The second case drops size before $table but expects $table first: the message follows
        // an order of its own.
        EXPECT_EQ(r.h.last_message(), c.message);
    }
}

// The same rows serve all three replays. They are already in time order, so the sort in place
// changes nothing, and each replay begins with a fresh book.
TEST(ExchangeReplay, SamplesOfAStepAndOfEachRowTime) {
    message_rows rows;
    rows.add(open(0, buys, 1, 1, 10, 1))
        .add(open(minute + 30, buys, 2, 2, 11, 2))
        .add(open(2 * minute + 30, sells, 3, 3, 12, 3))
        .add(open(3 * minute + 30, sells, 4, 4, 13, 4));  // at the end: not used
    const time::interval range{{0, 0}, {3 * minute + 30, 0}};
    {
        // One sample a minute up to the first at or after the last row used.
        replay r(execution_mode::top, range, {0, 0, 0, minute, 0});
        const market_outcome out = r.run(rows);
        EXPECT_EQ(out.status, MVL_SUCCESS);
        EXPECT_EQ(out.result.column_names,
                  (std::vector<std::string>{"$timestamp", "price", "amount", "side"}));
        // The rows used are at 0, 90 and 150, the samples at 0, 60, 120 and 180. A row at exactly
        // a sample's time counts, so the bid of 0 shows at 0. The bid of 90 first shows at 120 and
        // the ask of 150 at 180, which is the last sample because it is the first one not before
        // 150.
        const std::vector<book_row> expected{
            {0, 10, 1, "BUY"},          {minute, 10, 1, "BUY"},      {2 * minute, 11, 2, "BUY"},
            {3 * minute, 11, 2, "BUY"}, {3 * minute, 12, 3, "SELL"},
        };
        EXPECT_EQ(book_rows(out.result), expected);
    }
    {
        // A zero step: the start, then each distinct row time.
        replay r(execution_mode::top, {{-minute, 0}, range.end});
        // The sample at -60 adds no row, as the top of a book without orders has nothing to show.
        // At 150 the bid appears again unchanged: a sample holds the whole view, not just what
        // moved.
        const std::vector<book_row> expected{
            {0, 10, 1, "BUY"},
            {minute + 30, 11, 2, "BUY"},
            {2 * minute + 30, 11, 2, "BUY"},
            {2 * minute + 30, 12, 3, "SELL"},
        };
        const market_outcome out = r.run(rows);
        EXPECT_EQ(book_rows(out.result), expected);
    }
    {
        // A start before every row: that first sample shows the empty book.
        replay r(execution_mode::top, {{-minute, 0}, range.end}, {0, 0, 0, minute, 0});
        const market_outcome out = r.run(rows);
        ASSERT_FALSE(out.result.rows.empty());
        // Stepping by 60 from -60 lands on 0, so the first row present comes from the second
        // sample.
        EXPECT_EQ(book_rows(out.result).front(), (book_row{0, 10, 1, "BUY"}));
    }
}

TEST(ExchangeReplay, CatchUpFromTheRebuildStartWithoutOutput) {
    message_rows rows;
    rows.add(open(5, buys, 9, 1, 50, 1))  // before the rebuild start: not replayed
        .add(open(10, buys, 1, 2, 10, 1))
        .add(open(20, sells, 2, 3, 12, 1))
        .add(done(30, buys, 1, 4));
    replay r(execution_mode::full, at_instant(25));
    // Set after construction, so rebuild_range still begins at 0: it is rebuild_start that keeps
    // the bid at 50 out. Had that bid been applied, FULL would list it.
    r.runner.rebuild_start = {10, 0};
    const market_outcome out = r.run(rows);
    // The cancel at 30 comes after the sampled time of 25, so the bid at 10 is still in the book.
    EXPECT_EQ(book_rows(out.result), (std::vector<book_row>{{25, 10, 1, "BUY"}, {25, 12, 1, "SELL"}}))
        << "no row in the range: one sample at its start";
}

TEST(ExchangeReplay, RowsOutOfTimeOrderAreSortedStablyFirst) {
    // Two tables' rows side by side: a later bid first, and a cancel handed over before the open
    // it cancels; applied as handed over, the cancel would miss its order. Orders 3's open and
    // cancel share one time and must keep their order.
    message_rows rows;
    // In time order, order 1 opens at 10 and is cancelled at 11, order 3 opens and is cancelled at
    // 20, and order 2 opens at 30, which leaves the single bid at 9.
    rows.add(open(30, buys, 2, 5, 9, 1))
        .add(done(11, buys, 1, 2))
        .add(open(20, buys, 3, 3, 8, 1))
        .add(done(20, buys, 3, 4))
        .add(open(10, buys, 1, 1, 10, 1));
    replay r(execution_mode::full, at_instant(30));
    const market_outcome out = r.run(rows);
    EXPECT_EQ(book_rows(out.result), (std::vector<book_row>{{30, 9, 1, "BUY"}}));
    std::vector<std::int64_t> times;
    // The sort works on the caller's rows, so the order that the replay used can be read back
    // here.
    for (const auto& row : rows.result().rows) times.push_back(cell_time(row[0]).seconds);
    EXPECT_EQ(times, (std::vector<std::int64_t>{10, 11, 20, 20, 30}));
    // Cell 2 is the message type. Swapping the two rows at 20 would put the cancel before its open
    // and leave order 3 in the book.
    EXPECT_EQ(cell_text(rows.result().rows[2][2]), "open");
    EXPECT_EQ(cell_text(rows.result().rows[3][2]), "done");
}

TEST(ExchangeReplay, ViewsOfOneSample) {
    struct order {
        const char* table;
        double price;
        double size;
    };
    // The level limit counts prices per side, not orders: a limit of 2 keeps three bids, at 10, 10
    // and 9, and 0 means no limit. Within a level FULL lists orders by size and not by arrival, so
    // sizes 2 then 1 at price 10 come out as 1 then 2. Both sides are listed in ascending price.
    const struct {
        const char* name;
        execution_mode mode;
        std::uint32_t max_level;
        std::vector<order> orders;
        std::vector<book_row> expected;
    } cases[] = {
        {"FULL keeps the orders of the best two levels",
         execution_mode::full,
         2,
         {{buys, 10, 1}, {buys, 10, 2}, {buys, 9, 3}, {buys, 8, 4}, {sells, 12, 1}},
         {{7, 9, 3, "BUY"}, {7, 10, 1, "BUY"}, {7, 10, 2, "BUY"}, {7, 12, 1, "SELL"}}},
        {"FULL with more levels allowed than there are",
         execution_mode::full,
         5,
         {{buys, 10, 2}, {buys, 10, 1}, {buys, 9, 3}, {buys, 8, 4}},
         {{7, 8, 4, "BUY"}, {7, 9, 3, "BUY"}, {7, 10, 1, "BUY"}, {7, 10, 2, "BUY"}}},
        {"FULL asks from the lowest",
         execution_mode::full,
         1,
         {{sells, 13, 1}, {sells, 12, 2}, {sells, 12, 1}},
         {{7, 12, 1, "SELL"}, {7, 12, 2, "SELL"}}},
        {"COLLAPSED sums each level",
         execution_mode::collapsed,
         0,
         {{buys, 10, 1}, {buys, 10, 2}, {buys, 9, 5}, {sells, 11, 1}, {sells, 11, 4}},
         {{7, 9, 5, "BUY"}, {7, 10, 3, "BUY"}, {7, 11, 5, "SELL"}}},
        {"COLLAPSED keeps the best levels",
         execution_mode::collapsed,
         1,
         {{buys, 10, 1}, {buys, 10, 2}, {buys, 9, 5}, {sells, 12, 1}, {sells, 11, 4}},
         {{7, 10, 3, "BUY"}, {7, 11, 4, "SELL"}}},
        {"TOP: the largest order at the best price",
         execution_mode::top,
         0,
         {{buys, 10, 1}, {buys, 10, 2}, {buys, 9, 5}},
         {{7, 10, 2, "BUY"}}},
    };
    for (const auto& c : cases) {
        message_rows rows;
        std::uint32_t id = 1;
        for (const order& o : c.orders) {
            // Every order opens at 1, before the sampled time of 7, so all of them are applied in
            // the catch-up and one sample follows. The counter serves as id and sequence, so
            // sequences rise with the rows.
            rows.add(open(1, o.table, id, id, o.price, o.size));
            ++id;
        }
        replay r(c.mode, at_instant(7), {}, c.max_level);
        const market_outcome out = r.run(rows);
        EXPECT_EQ(out.status, MVL_SUCCESS) << c.name;
        EXPECT_EQ(book_rows(out.result), c.expected) << c.name;
    }
}

TEST(ExchangeReplay, ANullSampleTimeIsANullCell) {
    order_book book;
    ASSERT_TRUE(book.bids.add_order(test_id(1), 1, 10, 1));
    query::query_result r = make_book_result();
    emit_book_view(book, mvl::timespec::null(), execution_mode::top, 0, r);
    // Goes into the same result: a view is appended and must leave the earlier row in place.
    emit_book_view(book, {5, 6}, execution_mode::top, 0, r);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0][0].type, MVL_QUERY_CELL_NULL);
    EXPECT_EQ(r.rows[1][0].type, MVL_QUERY_CELL_TIMESTAMP);
    EXPECT_EQ(cell_time(r.rows[1][0]), (mvl::timespec{5, 6}));
    EXPECT_EQ(cell_text(r.rows[0][3]), "BUY");
}

}  // namespace
}  // namespace mvl::finance
