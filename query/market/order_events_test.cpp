// The order-events engine over small hand-made event tables.
#include "query/market/order_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/api/handle.h"
#include "query/market/market_tables_testing.h"

namespace mvl::finance {
namespace {

using testing::at_instant;
using testing::at_second;
using testing::book_row;
using testing::book_rows;
using testing::table_builder;
using testing::text;

// event() fills cells in this order and order_rows() reads by position, so a change here has to be
// made in both.
const std::vector<std::string> event_columns{"$timestamp", "order_id", "price", "amount", "event", "side"};

table_builder& event(table_builder& t, std::int64_t seconds, std::int64_t id, double price, double amount,
                     const char* what, const char* side) {
    return t.row({at_second(seconds), id, price, amount, text(what), text(side)});
}

// ($timestamp, order_id, price, amount, side) of every row of a TOP or FULL result.
struct order_row {
    std::int64_t sample;
    std::int64_t id;
    double price;
    double amount;
    std::string side;
    // Exact comparison of the doubles works because TOP and FULL copy the stored cells without
    // arithmetic.
    friend bool operator==(const order_row&, const order_row&) = default;
};
// Lets a failed EXPECT_EQ print the rows as readable values.
std::ostream& operator<<(std::ostream& os, const order_row& r) {
    return os << "(" << r.sample << ", " << r.id << ", " << r.price << ", " << r.amount << ", " << r.side
              << ")";
}
// Cell 1, the order's own time, is skipped. Cells 2 to 5 are order_id, price, amount and side, as
// the event column between the last two is dropped from the result.
std::vector<order_row> order_rows(const query::query_result& r) {
    std::vector<order_row> out;
    for (const auto& row : r.rows)
        out.push_back({cell_time(row[0]).seconds, cell_integer(row[2]), cell_number(row[3]),
                       cell_number(row[4]), std::string(cell_text(row[5]))});
    return out;
}

// By default there is no level limit and the step is zero. The replay sorts the table's rows in
// place but starts each run with empty maps, so one table can serve several runs.
market_outcome run(api::handle& h, execution_mode mode, table_builder& t, time::interval range,
                   std::uint32_t max_level = 0, time::duration step = {}) {
    return replay_order_events(h, mode, range, step, max_level, t.result());
}

TEST(OrderEvents, OpenOrdersOfEachEvent) {
    api::handle h;
    const struct {
        const char* name;
        std::int64_t sample;
        std::vector<order_row> expected;
    } cases[] = {
        {"first seen as CANCELED: inserted", 10, {{10, 1, 10, 1, "buy"}}},
        {"a second CANCELED removes it", 20, {}},
        {"an amount of 0.1 replaces the row", 30, {{30, 2, 9.5, 0.1, "sell"}}},
        {"an amount of 0.05 removes it", 40, {}},
    };
    // One table serves all cases. Each case replays it from the start, and events later than its
    // sample must not show.
    table_builder t(event_columns);
    event(t, 10, 1, 10, 1, "CANCELED", "buy");
    event(t, 20, 1, 10, 1, "CANCELED", "buy");
    // Opens order 2 at 9 with amount 3; the event at 30 must change both price and amount, which
    // shows that the whole row is replaced.
    event(t, 25, 2, 9, 3, "NEW", "sell");
    event(t, 30, 2, 9.5, 0.1, "REPLACED", "sell");
    event(t, 40, 2, 9.5, 0.05, "REPLACED", "sell");
    for (const auto& c : cases) {
        const market_outcome out = run(h, execution_mode::full, t, at_instant(c.sample));
        EXPECT_EQ(out.status, MVL_SUCCESS) << c.name;
        EXPECT_EQ(order_rows(out.result), c.expected) << c.name;
    }
}

TEST(OrderEvents, LevelsOfEachMode) {
    api::handle h;
    {
        // TOP: both orders of the best bid level, the smaller amount first, bids before asks.
        table_builder t(event_columns);
        // Upper and lower case both count as buy, and the result keeps each order's text as it was
        // written.
        event(t, 1, 1, 10, 2, "NEW", "BUY");
        event(t, 1, 2, 10, 1, "NEW", "buy");
        event(t, 1, 3, 9, 1, "NEW", "buy");
        event(t, 1, 4, 12, 1, "NEW", "sell");
        event(t, 1, 5, 11, 7, "NEW", "other");  // any side but buy is an ask
        const market_outcome out = run(h, execution_mode::top, t, at_instant(5));
        EXPECT_EQ(
            order_rows(out.result),
            (std::vector<order_row>{{5, 2, 10, 1, "buy"}, {5, 1, 10, 2, "BUY"}, {5, 5, 11, 7, "other"}}));
    }
    {
        // FULL: bids by descending price, asks ascending; one price by amount, then id.
        table_builder t(event_columns);
        // Orders 7 and 3 agree in price and amount. Order 7 comes first in the table but 3 in the
        // result, so the id decides and not the order of arrival.
        event(t, 1, 7, 5, 1, "NEW", "sell");
        event(t, 1, 3, 5, 1, "NEW", "sell");
        event(t, 1, 4, 6, 1, "NEW", "sell");
        event(t, 1, 1, 8, 1, "NEW", "buy");
        event(t, 1, 2, 9, 1, "NEW", "buy");
        const market_outcome out = run(h, execution_mode::full, t, at_instant(5));
        EXPECT_EQ(order_rows(out.result), (std::vector<order_row>{{5, 2, 9, 1, "buy"},
                                                                  {5, 1, 8, 1, "buy"},
                                                                  {5, 3, 5, 1, "sell"},
                                                                  {5, 7, 5, 1, "sell"},
                                                                  {5, 4, 6, 1, "sell"}}));
    }
    {
        // COLLAPSED with one level: the level's amount summed, the side of its first order.
        table_builder t(event_columns);
        // Order 2 has the smaller amount and sorts first, so the level is labelled "sell" and not
        // "SELL". The amounts add up to 3, and the limit of one level drops the price 6.
        event(t, 1, 1, 5, 2, "NEW", "SELL");
        event(t, 1, 2, 5, 1, "NEW", "sell");
        event(t, 1, 3, 6, 1, "NEW", "sell");
        const market_outcome out = run(h, execution_mode::collapsed, t, at_instant(5), 1);
        EXPECT_EQ(out.result.column_names,
                  (std::vector<std::string>{"$timestamp", "price", "amount", "side"}));
        EXPECT_EQ(book_rows(out.result), (std::vector<book_row>{{5, 5, 3, "sell"}}));
    }
}

TEST(OrderEvents, ColumnsAndRowsOfTheResult) {
    api::handle h;
    table_builder t(event_columns);
    event(t, 1, 1, 10, 2, "NEW", "buy");
    const market_outcome full = run(h, execution_mode::full, t, at_instant(5));
    EXPECT_EQ(full.result.column_names, (std::vector<std::string>{"$timestamp", "order_timestamp", "order_id",
                                                                  "price", "amount", "side"}));
    ASSERT_EQ(full.result.rows.size(), 1u);
    // Six columns go in, the event cell is dropped and the sample time added, which makes six
    // again.
    EXPECT_EQ(full.result.rows[0].size(), 6u);
    EXPECT_EQ(cell_time(full.result.rows[0][0]).seconds, 5) << "the sample time";
    EXPECT_EQ(cell_time(full.result.rows[0][1]).seconds, 1) << "the order's own time";

    // All rows at or after the end: the columns and no row.
    const market_outcome late = run(h, execution_mode::full, t, {{0, 0}, {1, 0}});
    // The only row is at second 1, which is also the end of the range, so this pins the end as
    // exclusive.
    EXPECT_EQ(late.status, MVL_SUCCESS);
    EXPECT_EQ(late.result.column_names.size(), 6u);
    EXPECT_TRUE(late.result.rows.empty());

    // A missing column.
    table_builder no_event({"$timestamp", "order_id", "price", "amount", "kind", "side"});
    no_event.row({at_second(1), std::int64_t{1}, 10.0, 1.0, text("NEW"), text("buy")});
    // The table has "kind" in place of "event". The check comes before the result's columns are
    // set, which is why no names are expected below.
    const market_outcome missing = run(h, execution_mode::full, no_event, at_instant(5));
    EXPECT_EQ(missing.status, MVL_E_INVALID_ARGUMENT);
    EXPECT_TRUE(missing.result.column_names.empty());
    EXPECT_EQ(h.last_message(), "Missing required columns: event.");
}

TEST(OrderEvents, SamplesOverARangeAndRowsOutOfOrder) {
    api::handle h;
    table_builder t(event_columns);
    // The rows are given as 70, 10, 130, so the expected samples depend on the sort by time.
    event(t, 70, 2, 11, 1, "NEW", "buy");
    event(t, 10, 1, 10, 1, "NEW", "buy");
    event(t, 130, 2, 11, 1, "CANCELED", "buy");
    // Samples fall 60 seconds apart. At 60 only order 1 is open; at 120 order 2 is the best bid at
    // 11; at 180 its cancel from 130 has brought order 1 back to the top. The next step, 240, is
    // past the end.
    const market_outcome out = run(h, execution_mode::top, t, {{0, 0}, {200, 0}}, 0, {0, 0, 0, 60, 0});
    EXPECT_EQ(
        order_rows(out.result),
        (std::vector<order_row>{{60, 1, 10, 1, "buy"}, {120, 2, 11, 1, "buy"}, {180, 1, 10, 1, "buy"}}));
}

TEST(OrderEvents, TextsOutliveTheSelectResult) {
    api::handle h;
    auto t = std::make_unique<table_builder>(event_columns);
    // The long text is no buy side, so both orders are asks and the one at 10 comes first.
    event(*t, 1, 1, 10, 2, "NEW", "buy-side-text-long-enough-to-live-on-the-heap");
    event(*t, 1, 2, 11, 2, "NEW", "sell");
    // Both modes are run because they build their rows separately: FULL copies the stored cells,
    // COLLAPSED picks the side cell of a level's first order.
    market_outcome full = run(h, execution_mode::full, *t, at_instant(5));
    market_outcome collapsed = run(h, execution_mode::collapsed, *t, at_instant(5));
    // Destroys the table and its texts before any cell is read, so a cell still pointing into them
    // would dangle.
    t.reset();
    // Stops the test on a wrong row count, before the indexing below could run past the end.
    ASSERT_EQ(full.result.rows.size(), 2u);
    EXPECT_EQ(cell_text(full.result.rows[0][5]), "buy-side-text-long-enough-to-live-on-the-heap");
    EXPECT_EQ(cell_text(full.result.rows[1][5]), "sell");
    ASSERT_EQ(collapsed.result.rows.size(), 2u);
    EXPECT_EQ(cell_text(collapsed.result.rows[1][3]), "sell");
}

}  // namespace
}  // namespace mvl::finance
