// ORDERBOOK and SLIPPAGE as a program sends them, through mvl_query on three stand-in nodes whose
// orders tables hold rows the way the feed handler writes them, beside a stored snapshot: the
// result tables the caller reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "query/market/book_snapshots.h"
#include "query/market/order_book_testing.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query::market_queries_cluster_test {
namespace {

using entries::testing::entry_ring;
using finance::testing::id_text;
using finance::testing::test_id;
using testing::query;

constexpr const char* buys = "coinbase/btc_usd/orders_buy";
constexpr const char* sells = "coinbase/btc_usd/orders_sell";
// 2021-01-01T10:00:00.
constexpr std::int64_t ten = 1'609'495'200;

// The feed handler's orders tables.
std::string create_orders(const char* table) {
    return std::string("CREATE TABLE \"") + table +
           "\" (type SYMBOL(coinbase_orders),order_id STRING,sequence INT64,reason "
           "SYMBOL(coinbase_reasons),stop SYMBOL(coinbase_stop),price DOUBLE,funds DOUBLE,size "
           "DOUBLE,old_size DOUBLE) SHARD_SIZE = 5min";
}

struct message {
    const char* time;
    const char* table;
    const char* type;
    const char* reason;  // empty: the feed leaves the cell unset
    std::uint32_t id;
    std::int64_t sequence;
    double price, size;
};

// A book stored at 10:05 with sequence 10 (bid 99 x 1, ask 101 x 2), then the messages the feed
// wrote around it.
struct market_ring : entry_ring {
    market_ring() : entry_ring(3) {
        for (const char* t : {buys, sells}) EXPECT_EQ(query(*this, create_orders(t)).status, MVL_SUCCESS);
        finance::order_book stored;
        stored.sequence = 10;
        EXPECT_TRUE(stored.bids.add_order(test_id(1), 10, 99, 1));
        EXPECT_TRUE(stored.asks.add_order(test_id(2), 10, 101, 2));
        EXPECT_FALSE(finance::store_order_book_snapshot(h(), stored, "BTC-USD", {ten + 5 * 60, 0}));
        const message messages[] = {
            // Before the snapshot's quarter hour: outside the rebuild range, although newer.
            {"2021-01-01T09:59:00", buys, "open", "", 3, 11, 100, 1},
            // After it but older than the snapshot's sequence: ignored.
            {"2021-01-01T10:06:00", buys, "open", "", 4, 9, 100.5, 1},
            {"2021-01-01T10:07:00", buys, "open", "", 5, 12, 99.5, 3},
            {"2021-01-01T10:08:00", sells, "done", "canceled", 2, 13, 0, 0},
            {"2021-01-01T10:09:00", sells, "open", "", 6, 14, 102, 1},
            // After every statement's end.
            {"2021-01-01T10:30:00", sells, "open", "", 7, 15, 101.5, 4},
        };
        for (const message& m : messages) {
            const std::string reason_column = *m.reason != 0 ? ", reason" : "";
            const std::string reason_value = *m.reason != 0 ? std::string(", '") + m.reason + "'" : "";
            const std::string insert = std::string("INSERT INTO \"") + m.table +
                                       "\" ($timestamp, type, order_id, sequence, price, size" +
                                       reason_column + ") VALUES (" + m.time + ", '" + m.type + "', '" +
                                       id_text(test_id(m.id)) + "', " + std::to_string(m.sequence) + ", " +
                                       std::to_string(m.price) + ", " + std::to_string(m.size) +
                                       reason_value + ")";
            EXPECT_EQ(query(*this, insert).status, MVL_SUCCESS) << insert;
        }
    }
};

// The embedded SELECT reads both tables side by side.
const std::string select_orders =
    std::string(
        "QUERY=(SELECT $timestamp, $table, type, reason, order_id, sequence, price, size, funds FROM \"") +
    buys + "\", \"" + sells + "\"))";

std::string orderbook(const char* mode, const char* when) {
    return std::string("ORDERBOOK ") + mode + " (ENGINE=COINBASE, PRODUCT='BTC-USD', " + select_orders + " " +
           when;
}

// One row of a book or slippage table, read through the C result: the sample's offset from 10:00
// in seconds (0 for a table without times), price, amount, side.
struct row {
    std::int64_t after_ten;
    double price;
    double amount;
    std::string side;
    friend bool operator==(const row&, const row&) = default;
};

std::ostream& operator<<(std::ostream& os, const row& r) {
    return os << "(" << r.after_ten << ", " << r.price << ", " << r.amount << ", " << r.side << ")";
}

struct table {
    mvl_error_t status = MVL_SUCCESS;
    bool result = false;
    std::vector<std::string> columns;
    std::vector<row> rows;
};

std::string text_of(const mvl_query_cell_t& cell) {
    if (cell.type != MVL_QUERY_CELL_STRING) return "<not a string>";
    return std::string(static_cast<const char*>(cell.value.bytes.data), cell.value.bytes.length);
}

double number_of(const mvl_query_cell_t& cell) {
    return cell.type == MVL_QUERY_CELL_DOUBLE ? cell.value.double_value : -1;
}

table run(entry_ring& r, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    table out;
    out.status = mvl_query(r.opened.h, text.c_str(), &result);
    if (result == nullptr) return out;
    out.result = true;
    for (std::uint32_t c = 0; c < result->column_count; ++c)
        out.columns.emplace_back(result->columns[c].name, result->columns[c].length);
    // Book tables lead with the sample time; slippage tables have none.
    const bool timed = !out.columns.empty() && out.columns.front() == "$timestamp";
    const std::size_t first = timed ? 1 : 0;
    for (std::uint32_t i = 0; i < result->row_count && out.columns.size() == first + 3; ++i) {
        const mvl_query_cell_t* cells = result->rows[i];
        std::int64_t after = 0;
        if (timed) {
            EXPECT_EQ(cells[0].type, MVL_QUERY_CELL_TIMESTAMP) << text;
            after = cells[0].value.timestamp.tv_sec - ten;
            EXPECT_EQ(cells[0].value.timestamp.tv_nsec, 0) << text;
        }
        out.rows.push_back(
            {after, number_of(cells[first]), number_of(cells[first + 1]), text_of(cells[first + 2])});
    }
    mvl_release(r.opened.h, result);
    return out;
}

const std::vector<std::string> book_columns{"$timestamp", "price", "amount", "side"};
const std::vector<std::string> slippage_columns{"price", "amount", "side"};

TEST(MarketQueries, OrderbookIsTheSnapshotsBookPlusTheLaterMessages) {
    market_ring r;
    const struct {
        const char* name;
        std::string text;
        std::vector<row> rows;
    } cases[] = {
        // The snapshot's bid 99 stays behind the newer 99.5; its ask 101 was canceled at 10:08.
        {"TOP at 10:20",
         orderbook("TOP", "AT 2021-01-01T10:20:00"),
         {{20 * 60, 99.5, 3, "BUY"}, {20 * 60, 102, 1, "SELL"}}},
        {"FULL at 10:20",
         orderbook("FULL", "AT 2021-01-01T10:20:00"),
         {{20 * 60, 99, 1, "BUY"}, {20 * 60, 99.5, 3, "BUY"}, {20 * 60, 102, 1, "SELL"}}},
        // Samples at 10:06, 10:08 and 10:10, the first at or after the last row (10:09); a side
        // without orders gives no row.
        {"TOP in a range by 2 minutes",
         orderbook("TOP", "IN RANGE(2021-01-01T10:06:00, 2021-01-01T10:10:00, 2min)"),
         {{6 * 60, 99, 1, "BUY"},
          {6 * 60, 101, 2, "SELL"},
          {8 * 60, 99.5, 3, "BUY"},
          {10 * 60, 99.5, 3, "BUY"},
          {10 * 60, 102, 1, "SELL"}}},
        // A zero step: one sample per distinct message time from the start on.
        {"COLLAPSED at each message",
         orderbook("COLLAPSED", "IN RANGE(2021-01-01T10:07:00, 2021-01-01T10:10:00, $timestamp)"),
         {{7 * 60, 99, 1, "BUY"},
          {7 * 60, 99.5, 3, "BUY"},
          {7 * 60, 101, 2, "SELL"},
          {8 * 60, 99, 1, "BUY"},
          {8 * 60, 99.5, 3, "BUY"},
          {9 * 60, 99, 1, "BUY"},
          {9 * 60, 99.5, 3, "BUY"},
          {9 * 60, 102, 1, "SELL"}}},
    };
    for (const auto& c : cases) {
        const table got = run(r, c.text);
        EXPECT_EQ(got.status, MVL_SUCCESS) << c.name;
        EXPECT_EQ(got.columns, book_columns) << c.name;
        EXPECT_EQ(got.rows, c.rows) << c.name;
    }
    // No message between the rebuild start and the statement's end: the SELECT returns no row,
    // so the book is not sampled at all, and SLIPPAGE over it has nothing to fill.
    const std::string quiet = orderbook("TOP", "AT 2021-01-01T10:05:30");
    const table none = run(r, quiet);
    EXPECT_EQ(none.status, MVL_SUCCESS);
    EXPECT_TRUE(none.columns.empty());
    EXPECT_TRUE(none.rows.empty());
    const table unfilled = run(r, "SLIPPAGE((" + quiet + "), BUY, 10)");
    EXPECT_EQ(unfilled.status, MVL_SUCCESS);
    EXPECT_FALSE(unfilled.result) << "no result object";
}

TEST(MarketQueries, SlippageFillsAgainstTheLastSampleOnly) {
    market_ring r;
    const std::string ranged = orderbook("FULL", "IN RANGE(2021-01-01T10:06:00, 2021-01-01T10:10:00, 2min)");
    const struct {
        const char* name;
        std::string text;
        std::vector<row> rows;
    } cases[] = {
        // The last sample's asks hold 102 x 1 only: the ask 101 of the 10:06 sample was canceled.
        {"BUY within the best ask", "SLIPPAGE((" + ranged + "), BUY, 51)", {{0, 102, 0.5, "buy"}}},
        // Bids 99.5 x 3 (298.5) and 99 x 1 (99): 350 takes the first whole and 51.5 of the next.
        {"SELL over two levels",
         "SLIPPAGE((" + ranged + "), SELL, 350)",
         {{0, 99, 51.5 / 99, "sell"}, {0, 99.5, 3, "sell"}}},
        // More than the book holds: both levels whole, once each although 99.5 was in two samples.
        {"SELL past the book",
         "SLIPPAGE((" + ranged + "), SELL, 1000)",
         {{0, 99, 1, "sell"}, {0, 99.5, 3, "sell"}}},
        // The top of book at one instant: 102 x 1 whole, the rest left unfilled without error.
        {"BUY past the top",
         "SLIPPAGE((" + orderbook("TOP", "AT 2021-01-01T10:20:00") + "), BUY, 303)",
         {{0, 102, 1, "buy"}}},
    };
    for (const auto& c : cases) {
        const table got = run(r, c.text);
        EXPECT_EQ(got.status, MVL_SUCCESS) << c.name;
        EXPECT_EQ(got.columns, slippage_columns) << c.name;
        ASSERT_EQ(got.rows.size(), c.rows.size()) << c.name;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(got.rows[i].price, c.rows[i].price) << c.name;
            EXPECT_DOUBLE_EQ(got.rows[i].amount, c.rows[i].amount) << c.name;
            EXPECT_EQ(got.rows[i].side, c.rows[i].side) << c.name;
        }
    }
}

// The engine's own text reaches the caller's last error, not the wrapper's fixed sentence.
TEST(MarketQueries, MissingColumnsAreNamedInTheLastError) {
    market_ring r;
    const std::string no_funds = std::string(
                                     "QUERY=(SELECT $timestamp, $table, type, reason, order_id, sequence, "
                                     "price, size FROM \"") +
                                 buys + "\", \"" + sells + "\")) AT 2021-01-01T10:20:00";
    const struct {
        const char* engine;
        const char* message;
    } cases[] = {
        {"COINBASE", "at mvl_query: Missing required columns: funds."},
        {"CURRENEX", "at mvl_query: Missing required columns: amount, event, side."},
    };
    for (const auto& c : cases) {
        for (const std::string& text :
             {std::string("ORDERBOOK TOP (ENGINE=") + c.engine + ", PRODUCT='BTC-USD', " + no_funds,
              std::string("SLIPPAGE((ORDERBOOK TOP (ENGINE=") + c.engine + ", PRODUCT='BTC-USD', " +
                  no_funds + "), BUY, 10)"}) {
            const table got = run(r, text);
            EXPECT_EQ(got.status, MVL_E_INVALID_ARGUMENT) << text;
            EXPECT_TRUE(got.columns.empty()) << text;
            EXPECT_EQ(r.h().last_status(), MVL_E_INVALID_ARGUMENT) << text;
            EXPECT_EQ(r.h().last_message(), c.message) << text;
        }
    }
}

}  // namespace
}  // namespace mvl::query::market_queries_cluster_test
