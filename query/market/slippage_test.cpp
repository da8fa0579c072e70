// SLIPPAGE fills over hand-made ORDERBOOK results.
#include "query/market/slippage.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "query/market/market_tables_testing.h"
#include "tests/support/log_capture.h"

namespace mvl::finance {
namespace {

using testing::at_second;
using testing::table_builder;
using testing::text;

struct book_entry {
    std::int64_t sample;
    double price;
    double amount;
    const char* side;
};

// Builds a table with the columns of an ORDERBOOK result. Rows keep the order given, which matters
// because the last row decides which sample is read.
table_builder book_of(const std::vector<book_entry>& levels) {
    table_builder t({"$timestamp", "price", "amount", "side"});
    for (const book_entry& l : levels) t.row({at_second(l.sample), l.price, l.amount, text(l.side)});
    return t;
}

// Compared with exact equality, doubles included. Expected amounts are therefore written as the
// division the code performs, such as 500.0 / 101, and not as rounded decimals.
struct slip_fill {
    double price;
    double amount;
    std::string side;
    friend bool operator==(const slip_fill&, const slip_fill&) = default;
};
// Lets a failed comparison print the fills in readable form.
std::ostream& operator<<(std::ostream& os, const slip_fill& f) {
    return os << "(" << f.price << ", " << f.amount << ", " << f.side << ")";
}

// Reads cells by position, so it depends on the column order price, amount, side, which the test
// checks separately. The side is copied into a string of its own.
std::vector<slip_fill> fills_of(const query::query_result& r) {
    std::vector<slip_fill> out;
    for (const auto& row : r.rows)
        out.push_back({cell_number(row[0]), cell_number(row[1]), std::string(cell_text(row[2]))});
    return out;
}

TEST(Slippage, FillsAgainstTheOppositeSide) {
    // The ask at 101 is listed before the one at 100, so the expected fills come out right only if
    // the levels are sorted before the walk.
    const std::vector<book_entry> book{
        {1, 98, 50, "BUY"},
        {1, 99, 20, "BUY"},
        {1, 101, 10, "SELL"},
        {1, 100, 5, "SELL"},
    };
    // SELL 1000 meets the bid at 99 first, worth 99 x 20 = 1980, so that bid alone covers it with
    // 1000 / 99. BUY 10000 finds asks worth only 500 + 1010 = 1510, and the other 8490 stays
    // unfilled without an error. In the last case the ask at 90 of sample 1 is worth 9000 and
    // would take the whole order if older samples counted.
    const struct {
        const char* name;
        std::vector<book_entry> book;
        order_side order;
        double quantity;
        std::vector<slip_fill> expected;
    } cases[] = {
        {"BUY spends on the asks from the lowest",
         book,
         order_side::buy,
         1000,
         {{100, 5, "buy"}, {101, 500.0 / 101, "buy"}}},
        {"SELL receives from the bids from the highest",
         book,
         order_side::sell,
         1000,
         {{99, 1000.0 / 99, "sell"}}},
        {"more than the side holds: every book_entry whole, the rest unfilled",
         book,
         order_side::buy,
         10000,
         {{100, 5, "buy"}, {101, 10, "buy"}}},
        {"exactly one book_entry's worth", book, order_side::buy, 500, {{100, 5, "buy"}}},
        {"side texts in any case",
         {{1, 100, 1, "sell"}, {1, 102, 1, "Sell"}},
         order_side::buy,
         1000,
         {{100, 1, "buy"}, {102, 1, "buy"}}},
        {"a price not above 0 is no book_entry",
         {{1, 0, 5, "SELL"}, {1, -1, 5, "SELL"}, {1, 100, 1, "SELL"}},
         order_side::buy,
         50,
         {{100, 0.5, "buy"}}},
        {"only the last sample's book counts",
         {{1, 90, 100, "SELL"}, {2, 100, 5, "SELL"}, {2, 101, 10, "SELL"}, {2, 99, 20, "BUY"}},
         order_side::buy,
         1000,
         {{100, 5, "buy"}, {101, 500.0 / 101, "buy"}}},
    };
    for (const auto& c : cases) {
        table_builder t = book_of(c.book);
        const market_outcome out = compute_slippage(t.result(), c.order, c.quantity);
        EXPECT_EQ(out.status, MVL_SUCCESS) << c.name;
        EXPECT_EQ(out.result.column_names, (std::vector<std::string>{"price", "amount", "side"})) << c.name;
        // The side in a fill is that of the order in lower case, not that of the book rows it was
        // filled from.
        EXPECT_EQ(fills_of(out.result), c.expected) << c.name;
    }
}

TEST(Slippage, RefusalsAndEmptyBooks) {
    table_builder t = book_of({{1, 100, 5, "SELL"}});
    // Zero and a negative quantity are refused before the book is read, although it has a usable
    // ask.
    for (const double quantity : {0.0, -1.0}) {
        const market_outcome out = compute_slippage(t.result(), order_side::buy, quantity);
        EXPECT_EQ(out.status, MVL_E_INVALID_ARGUMENT) << quantity;
        EXPECT_TRUE(out.result.column_names.empty());
    }
    // The quantity is valid here, so the refusal comes from the side.
    EXPECT_EQ(compute_slippage(t.result(), no_side, 10).status, MVL_E_INVALID_ARGUMENT);

    {
        // Has "size" where "amount" is expected; the row is there because a table without rows
        // returns before its columns are looked up.
        table_builder no_amount({"$timestamp", "price", "size", "side"});
        no_amount.row({at_second(1), 100.0, 5.0, text("SELL")});
        mvl::testing::log_capture log;
        const market_outcome out = compute_slippage(no_amount.result(), order_side::buy, 10);
        EXPECT_EQ(out.status, MVL_E_COLUMN_NOT_FOUND);
        EXPECT_TRUE(out.result.column_names.empty());
        EXPECT_EQ(log.count("4 the order book does not contain the appropriate column for slippage"), 1u);
    }
    // No usable book_entry of the side: no slip_fill, and a result that gives no object.
    const std::vector<book_entry> unusable{{1, 99, 5, "BUY"}, {1, 100, 0, "NONE"}};
    table_builder bids_only = book_of(unusable);
    // This row has the right side, but its price is NaN. It shares second 1 with the rows above,
    // so all three belong to the last sample and each is skipped for its own reason.
    bids_only.row({at_second(1), std::numeric_limits<double>::quiet_NaN(), 1.0, text("SELL")});
    table_builder no_rows({"$timestamp", "price", "amount", "side"});
    // One book loses its rows in the filter and the other has none to begin with; both have to end
    // in the same result.
    for (table_builder* book : {&bids_only, &no_rows}) {
        // Not const, because the result is moved into make_query_result below.
        market_outcome out = compute_slippage(book->result(), order_side::buy, 10);
        EXPECT_EQ(out.status, MVL_SUCCESS);
        EXPECT_TRUE(out.result.rows.empty());
        EXPECT_EQ(query::make_query_result(std::move(out.result)), nullptr);
    }
}

}  // namespace
}  // namespace mvl::finance
