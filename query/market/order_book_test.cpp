// The order book over small hand-made books: messages, REST replies, the top of book, side lists.
#include "query/market/order_book.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "query/market/order_book_testing.h"

namespace mvl::finance {
namespace {

using testing::id_text;
using testing::index_fault;
using testing::test_id;

// Serves both as a price or size that did not parse and as the expected best of an empty side. NaN
// is unequal to itself, so comparisons that may meet it go through same_number().
constexpr double nan_price = std::numeric_limits<double>::quiet_NaN();

// An order to place on the bid side before the message; the number becomes a 16-byte id through
// test_id().
struct seeded_order {
    std::uint32_t id;
    double price;
    double size;
};

// Builds the decoded message directly, so these cases test apply_book_message() without the row
// reader. Timestamp and funds keep their defaults.
book_message bid_message(book_message_kind kind, std::uint32_t id, std::uint64_t sequence, double price,
                         double size, std::int8_t reason = reason_none) {
    book_message m;
    m.kind = kind;
    m.id = test_id(id);
    m.sequence = sequence;
    m.side = order_side::buy;
    m.price = price;
    m.size = size;
    m.reason = reason;
    return m;
}

// Equality that also accepts NaN against NaN, which == would reject.
bool same_number(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Every case seeds the bids, applies at most one message, then checks order 1, the best bid, the
// price index and the book's sequence.
TEST(OrderBookMessages, TableOfSmallBooks) {
    // About 1.4e-14 above 100.0: a different key to the price index, which orders by `<`, but the
    // same level under almost_equal.
    const double above_100 = std::nextafter(100.0, 200.0);
    struct expected_order {
        double price;
        double size;
        std::uint64_t sequence;
    };
    // In the case with 100.0 and the next double, the best is {above_100, 4}: the price is the
    // highest stored on the level, while the amount is the largest size anywhere on it, here from
    // the order at 100.0. Both halves of `best` are NaN when the side ends up empty.
    const struct {
        const char* name;
        std::vector<seeded_order> bids;  // each with sequence 10
        std::uint64_t book_sequence;
        // nullopt for cases that look at the level rules alone; `applied` is then not checked.
        std::optional<book_message> message;
        bool applied;
        std::optional<expected_order> order_1;  // nullopt: order 1 is not live
        price_amount best;
    } cases[] = {
        {"two orders at one price: the larger size, not the sum",
         {{1, 100.0, 2}, {2, 100.0, 5}},
         0,
         std::nullopt,
         false,
         expected_order{100.0, 2, 10},
         {100.0, 5}},
        {"100.0 and the next double above are one level",
         {{1, 100.0, 4}, {2, above_100, 1}},
         0,
         std::nullopt,
         false,
         expected_order{100.0, 4, 10},
         {above_100, 4}},
        {"100.0 and 100.01 are two levels",
         {{1, 100.0, 4}, {2, 100.01, 1}},
         0,
         std::nullopt,
         false,
         expected_order{100.0, 4, 10},
         {100.01, 1}},
        {"done, canceled, size 5: removed",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::done, 1, 11, 100.0, 5, reason_canceled),
         true,
         std::nullopt,
         {nan_price, nan_price}},
        {"done, filled, size 3: kept with size 3 and the done's sequence",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::done, 1, 12, 0.0, 3, reason_filled),
         true,
         expected_order{100.0, 3, 12},
         {100.0, 3}},
        {"done, filled, size 0: removed",
         {{1, 100.0, 5}, {2, 99.0, 1}},
         0,
         bid_message(book_message_kind::done, 1, 12, 100.0, 0, reason_filled),
         true,
         std::nullopt,
         {99.0, 1}},
        {"done older than the order: ignored",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::done, 1, 9, 100.0, 5, reason_canceled),
         false,
         expected_order{100.0, 5, 10},
         {100.0, 5}},
        {"done of an unknown order: ignored",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::done, 7, 11, 100.0, 5, reason_canceled),
         false,
         expected_order{100.0, 5, 10},
         {100.0, 5}},
        {"change with a NaN price: ignored",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::change, 1, 11, nan_price, 2),
         false,
         expected_order{100.0, 5, 10},
         {100.0, 5}},
        {"change to the same level keeps the stored price, replaces the size",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::change, 1, 11, above_100, 2),
         true,
         expected_order{100.0, 2, 11},
         {100.0, 2}},
        {"change to another level moves the order",
         {{1, 100.0, 5}, {2, 101.0, 1}},
         0,
         bid_message(book_message_kind::change, 1, 11, 102.0, 2),
         true,
         expected_order{102.0, 2, 11},
         {102.0, 2}},
        {"change to size 0 removes",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::change, 1, 11, 100.0, 0),
         true,
         std::nullopt,
         {nan_price, nan_price}},
        {"open with size 0: applied, nothing added",
         {},
         0,
         bid_message(book_message_kind::open, 1, 11, 100.0, 0),
         true,
         std::nullopt,
         {nan_price, nan_price}},
        {"open with a NaN size is added",
         {},
         0,
         bid_message(book_message_kind::open, 1, 11, 100.0, nan_price),
         true,
         expected_order{100.0, nan_price, 11},
         {100.0, nan_price}},
        {"open of a present id keeps the older order",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::open, 1, 11, 90.0, 7),
         true,
         expected_order{100.0, 5, 10},
         {100.0, 5}},
        {"a message with the book's own sequence: ignored",
         {{1, 100.0, 5}},
         11,
         bid_message(book_message_kind::done, 1, 11, 100.0, 5, reason_canceled),
         false,
         expected_order{100.0, 5, 10},
         {100.0, 5}},
        {"received: applied, book unchanged",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::received, 1, 11, 1.0, 1),
         true,
         expected_order{100.0, 5, 10},
         {100.0, 5}},
        {"match: ignored",
         {{1, 100.0, 5}},
         0,
         bid_message(book_message_kind::match, 1, 11, 100.0, 1),
         false,
         expected_order{100.0, 5, 10},
         {100.0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        order_book book;
        for (const seeded_order& o : c.bids)
            ASSERT_TRUE(book.bids.add_order(test_id(o.id), 10, o.price, o.size));
        // Left at 0 in all cases but one, so that message sequences 9 to 12 pass the book's own
        // filter and the outcome depends on the order's sequence 10. The case with 11 makes the
        // book reject a message that the order alone would accept.
        book.sequence = c.book_sequence;
        if (c.message) {
            EXPECT_EQ(book.apply_book_message(*c.message), c.applied);
        }
        const auto slot = book.bids.find_order(test_id(1));
        // Stops the case on a mismatch, so the expected order below is dereferenced only when
        // there is one.
        ASSERT_EQ(slot.has_value(), c.order_1.has_value());
        if (slot) {
            const book_order& o = book.bids.orders[*slot];
            // Exact comparison on purpose: a change to above_100 is the same level and must leave
            // 100.0 stored, which a tolerant comparison could not tell apart.
            EXPECT_EQ(o.price, c.order_1->price);
            EXPECT_TRUE(same_number(o.size, c.order_1->size)) << o.size;
            EXPECT_EQ(o.sequence, c.order_1->sequence);
        }
        const price_amount best = book.best_bid();
        EXPECT_TRUE(same_number(best.price, c.best.price)) << best.price;
        EXPECT_TRUE(same_number(best.amount, c.best.amount)) << best.amount;
        // The orders and best bid can look right while an index entry is stale, so the indexes are
        // checked after every case, ignored messages included.
        EXPECT_EQ(index_fault(book.bids), "");
        EXPECT_EQ(book.asks.live_count(), 0u);
        EXPECT_EQ(book.sequence, c.book_sequence) << "messages never move the book's sequence";
    }
}

TEST(OrderBookMessages, BestAskIsTheLowestLevelWithItsLargestOrder) {
    order_book book;
    ASSERT_TRUE(book.asks.add_order(test_id(1), 1, 101.0, 1));
    ASSERT_TRUE(book.asks.add_order(test_id(2), 1, 100.0, 2));
    // Shares the level of 100.0, so its size 6 becomes the level's amount although the lowest
    // price stays 100.0. It sits in slot 2.
    ASSERT_TRUE(book.asks.add_order(test_id(3), 1, std::nextafter(100.0, 200.0), 6));
    ASSERT_TRUE(book.asks.add_order(test_id(4), 1, 100.0, 3));
    const price_amount best = book.best_ask();
    EXPECT_EQ(best.price, 100.0);
    EXPECT_EQ(best.amount, 6);
    EXPECT_FALSE(book.asks.add_order(test_id(2), 2, 50.0, 9)) << "a live id is not added twice";
    EXPECT_FALSE(book.asks.add_order(order_id{}, 2, 50.0, 9)) << "the zero id marks removed slots";
    EXPECT_FALSE(book.asks.remove_order(std::nullopt));
    ASSERT_TRUE(book.asks.remove_order(book.asks.find_order(test_id(3))));
    // Slot 2 still exists after the removal with its id zeroed, so the slot number is in range and
    // the call has to notice the removed order itself.
    EXPECT_FALSE(book.asks.remove_order(2)) << "a removed slot is not removed again";
    // With the size 6 gone, sizes 2 and 3 remain at 100.0, and the larger one counts.
    EXPECT_EQ(book.best_ask().amount, 3);
    // Asks come first in the pair: three live orders out of four slots.
    EXPECT_EQ(book.order_counts(), (std::pair<std::size_t, std::size_t>{3, 0}));
    EXPECT_EQ(index_fault(book.asks), "");
}

// Drives the whole path from stored rows through the reader and apply_book_message() to
// record_top().
TEST(OrderBookMessages, RowsGoToTheSideOfTheirTableAndRecordTheTop) {
    testing::message_rows rows;
    // After the id come sequence, price, size and funds. Sequences 5 to 10 rise above the new
    // book's 0, so the filter on the book's sequence rejects none of these rows; rows that fail do
    // so because of their kind.
    rows.add({{1, 0}, "coinbase/btc_usd/orders_buy", "open", "", id_text(test_id(1)), 5, 99.0, 2, 0})
        .add({{2, 0}, "coinbase/btc_usd/orders_sell", "open", "", id_text(test_id(2)), 6, 101.0, 3, 0})
        .add({{3, 0}, "coinbase/btc_usd/orders_sell", "match", "", id_text(test_id(2)), 7, 101.0, 1, 0})
        .add({{4, 0}, "coinbase/btc_usd/orders_sell", "Open", "", id_text(test_id(3)), 8, 100.0, 1, 0})
        .add({{5, 0}, "coinbase/btc_usd/orders_sell", "done", "filled", id_text(test_id(2)), 9, 101.0, 1, 0})
        .add(
            {{6, 0}, "coinbase/btc_usd/orders_buy", "done", "canceled", id_text(test_id(1)), 10, 99.0, 2, 0});
    order_book book;
    // The four are two opens and two dones. "Open" decodes to the unknown kind because the words
    // are matched exactly.
    EXPECT_EQ(rows.apply_to(book), 4u) << "match and the upper-case kind are not applied";
    EXPECT_EQ(book.bids.live_count(), 0u);
    ASSERT_EQ(book.asks.live_count(), 1u);
    // The size of a filled done is what remains of the order, so the ask goes from 3 to 1 and
    // stays live.
    EXPECT_EQ(book.asks.orders[*book.asks.find_order(test_id(2))].size, 1);
    // The bid top at t=1, the ask top at t=2 and again after the fill at t=5; the cancel at t=6
    // leaves no bid to record.
    ASSERT_EQ(book.bid_history.entries.size(), 1u);
    EXPECT_EQ(book.bid_history.entries.begin()->first, (mvl::timespec{1, 0}));
    EXPECT_EQ(book.bid_history.entries.begin()->second, (top_of_book{99.0, 2}));
    ASSERT_EQ(book.ask_history.entries.size(), 2u);
    EXPECT_EQ(std::prev(book.ask_history.entries.end())->first, (mvl::timespec{5, 0}));
    EXPECT_EQ(std::prev(book.ask_history.entries.end())->second, (top_of_book{101.0, 1}));

    testing::message_rows bad;
    // The id is parsed while the row is decoded, so the exception leaves the call instead of the
    // row being skipped like an unknown kind.
    bad.add({{1, 0}, "coinbase/btc_usd/orders_buy", "open", "", "not-a-uuid", 5, 99.0, 2, 0});
    EXPECT_THROW(bad.apply_to(book), std::runtime_error);
}

TEST(OrderBookTop, MidMarketSpreadAndHistory) {
    order_book book;
    ASSERT_TRUE(book.bids.add_order(test_id(1), 1, 99.0, 1));
    // The best price of an empty side is NaN, so neither value can be a number until both sides
    // hold an order.
    EXPECT_TRUE(std::isnan(book.mid_market())) << "no asks";
    EXPECT_TRUE(std::isnan(book.spread())) << "no asks";
    ASSERT_TRUE(book.asks.add_order(test_id(2), 1, 101.0, 1));
    // (99 + 101) / 2 = 100, and below it 101 - 99 = 2.
    EXPECT_EQ(book.mid_market(), 100.0);
    EXPECT_EQ(book.spread(), 2.0);

    // One entry per change of price or amount of each side's best level, none for a repeat.
    book.record_top({1, 0});
    // Neither top moved since t=1, so nothing may be added.
    book.record_top({2, 0});
    // Slot 0 holds the first and only bid. The double just below 99.0 is on the same level, so the
    // stored price stays 99.0 and the top still equals the last entry.
    book.bids.modify_order(0, 2, std::nextafter(99.0, 0.0), 1);  // same level: nothing new
    book.record_top({3, 0});
    // The size goes from 1 to 4 at an unchanged price: a new bid entry at t=4, none for the asks.
    book.bids.modify_order(0, 3, 99.0, 4);  // amount changes
    book.record_top({4, 0});
    // The ask moves from 101.0 to 100.5, another level: a new ask entry at t=5, none for the bids.
    book.asks.modify_order(0, 3, 100.5, 1);  // price changes
    book.record_top({5, 0});
    std::vector<std::int64_t> bid_times;
    std::vector<std::int64_t> ask_times;
    for (const auto& [when, top] : book.bid_history.entries) bid_times.push_back(when.seconds);
    for (const auto& [when, top] : book.ask_history.entries) ask_times.push_back(when.seconds);
    // The two histories grow independently, so a record_top() call can add to one side and leave
    // the other as it was.
    EXPECT_EQ(bid_times, (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(ask_times, (std::vector<std::int64_t>{1, 5}));
    EXPECT_EQ(book.ask_history.entries.rbegin()->second, (top_of_book{100.5, 1}));
}

TEST(OrderBookTop, SideOrdersByPriceThenSizeThenIdBytes) {
    order_book book;
    // Read the three arrays by column: id 5 is at 101.0 with size 2, id 9 at 100.0 with size 3,
    // and so on.
    const std::uint32_t ids[] = {5, 9, 7, 2, 3};
    const double prices[] = {101.0, 100.0, 100.0, 100.0, 99.0};
    const double sizes[] = {2, 3, 1, 3, 1};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(book.asks.add_order(test_id(ids[i]), 1, prices[i], sizes[i]));
    // Id 3 has the lowest price, 99.0, so it would lead the list if removed slots were not
    // skipped.
    ASSERT_TRUE(book.asks.remove_order(book.asks.find_order(test_id(3))));
    const side_order_list list = book.side_orders(order_side::sell);
    EXPECT_EQ(list.side, order_side::sell);
    std::vector<std::uint32_t> order;
    // Byte 3 of the id carries the small number given to test_id().
    for (const side_order_entry& e : list.orders) order.push_back(e.id[3]);
    // Within 100.0, id 7 comes first with size 1; ids 2 and 9 tie on size 3 and fall back to their
    // id bytes; id 5 at 101.0 is last.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 2, 9, 5})) << "the removed order is left out";
    EXPECT_EQ(list.orders.front().size, 1);
    EXPECT_TRUE(book.side_orders(order_side::buy).orders.empty());
}

// ---------------------------------------------------------------------------------------------
// REST replies

// A side of one element is spelled json::array({...}): braces around one json make a one-element
// array for GCC but a copy for clang.
nlohmann::json rest_reply(std::uint64_t sequence, nlohmann::json bids, nlohmann::json asks) {
    return {{"sequence", sequence}, {"bids", std::move(bids)}, {"asks", std::move(asks)}};
}

// Price and size are texts here, as the loader requires; MalformedReplies shows that a numeric
// price throws.
nlohmann::json element(const char* price, const char* size, std::uint32_t id) {
    return nlohmann::json::array({price, size, id_text(test_id(id))});
}

TEST(OrderBookRest, RepliesLoadBothSidesAndEqualSequencesReload) {
    order_book book;
    ASSERT_TRUE(book.apply_snapshot({1, 0}, rest_reply(7, {element("99.5", "2", 1), element("99", "1", 2)},
                                                       nlohmann::json::array({element("101", "3", 3)}))));
    EXPECT_EQ(book.sequence, 7u);
    // The pair is (asks, bids), so one ask and two bids.
    EXPECT_EQ(book.order_counts(), (std::pair<std::size_t, std::size_t>{1, 2}));
    // The elements carry no sequence of their own, so every order loaded takes the reply's.
    EXPECT_EQ(book.bids.orders[*book.bids.find_order(test_id(1))].sequence, 7u);
    EXPECT_EQ(book.best_bid().price, 99.5);
    EXPECT_EQ(book.bid_history.entries.size(), 1u);

    // 6 is below the book's 7, so the reply is refused before either side is cleared, and the
    // counts below stay the same.
    EXPECT_FALSE(book.apply_snapshot({2, 0}, rest_reply(6, {}, {}))) << "older";
    EXPECT_EQ(book.order_counts(), (std::pair<std::size_t, std::size_t>{1, 2}));

    // An equal sequence is not older, so the reply is accepted and replaces both sides instead of
    // merging into them.
    ASSERT_TRUE(
        book.apply_snapshot({3, 0}, rest_reply(7, nlohmann::json::array({element("98", "1", 4)}), nullptr)));
    EXPECT_FALSE(book.bids.find_order(test_id(1))) << "the bids were reloaded";
    EXPECT_TRUE(book.bids.find_order(test_id(4)));
    EXPECT_EQ(book.asks.live_count(), 0u) << "a null side loads nothing";
    EXPECT_EQ(index_fault(book.bids), "");

    // A floating sequence is converted; an object's member values are its elements.
    nlohmann::json keyed = rest_reply(0, nullptr, nullptr);
    // 9.0 is read as 9; a sequence given as text is refused, as MalformedReplies shows.
    keyed["sequence"] = 9.0;
    // The key "a" plays no part; its value is loaded like an array element.
    keyed["bids"] = nlohmann::json::object({{"a", element("97", "1", 5)}});
    ASSERT_TRUE(book.apply_snapshot({4, 0}, keyed));
    EXPECT_EQ(book.sequence, 9u);
    EXPECT_TRUE(book.bids.find_order(test_id(5)));
}

TEST(OrderBookRest, MalformedReplies) {
    // Loads the reply into a fresh book and returns the exception's text. The fallback text
    // matches none of the expected messages, so a reply that loads without throwing fails the
    // check.
    const auto what_of = [](const nlohmann::json& reply) -> std::string {
        order_book book;
        try {
            book.apply_snapshot({1, 0}, reply);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    };
    // Built as a valid reply first, then spoiled in one place, so that the id is the single thing
    // wrong with it.
    nlohmann::json bad_id = rest_reply(1, nlohmann::json::array({element("1", "1", 1)}), {});
    bad_id["bids"][0][2] = "abc";
    EXPECT_EQ(what_of(bad_id), "invalid uuid string");
    nlohmann::json no_sequence = rest_reply(1, {}, {});
    no_sequence.erase("sequence");
    // Searches for part of the text, because the JSON library puts its own prefix with an error
    // number in front.
    EXPECT_NE(what_of(no_sequence).find("key 'sequence' not found"), std::string::npos)
        << what_of(no_sequence);
    // A missing side throws, whereas a null side is accepted as empty.
    nlohmann::json no_asks = rest_reply(1, {}, {});
    no_asks.erase("asks");
    EXPECT_NE(what_of(no_asks).find("key 'asks' not found"), std::string::npos);
    nlohmann::json text_sequence = rest_reply(1, {}, {});
    text_sequence["sequence"] = "12";
    EXPECT_NE(what_of(text_sequence).find("type must be number, but is string"), std::string::npos);
    // Three members match the number of values in a (price, size, id) element, so what fails is
    // reading an object by position.
    nlohmann::json object_element = rest_reply(1, {{{"a", 1}, {"b", 2}, {"c", 3}}}, {});
    EXPECT_NE(what_of(object_element).find("cannot use operator[] with a numeric argument with object"),
              std::string::npos)
        << what_of(object_element);
    // The size and id are valid, so the numeric price is what throws; the next reply does the same
    // for the id.
    nlohmann::json number_price =
        rest_reply(1, nlohmann::json::array({nlohmann::json::array({1.5, "1", id_text(test_id(1))})}), {});
    EXPECT_NE(what_of(number_price).find("type must be string, but is number"), std::string::npos);
    nlohmann::json number_id =
        rest_reply(1, nlohmann::json::array({nlohmann::json::array({"1.5", "1", 4})}), {});
    EXPECT_NE(what_of(number_id).find("type must be string, but is number"), std::string::npos);

    // A two-value element fails the load after its side was cleared; the other side is untouched.
    order_book book;
    ASSERT_TRUE(book.apply_snapshot({1, 0}, rest_reply(1, nlohmann::json::array({element("99", "1", 1)}),
                                                       nlohmann::json::array({element("101", "1", 2)}))));
    // The first element is complete and gets loaded; the second has no id and stops the load.
    nlohmann::json short_element =
        rest_reply(2, {element("98", "1", 3), nlohmann::json::array({"97", "1"})}, {});
    EXPECT_FALSE(book.apply_snapshot({2, 0}, short_element));
    EXPECT_FALSE(book.bids.find_order(test_id(1))) << "cleared before the element was met";
    EXPECT_TRUE(book.bids.find_order(test_id(3))) << "elements before it stay";
    // The bids are loaded first, so the failure returns before the asks are reached, even though
    // this reply has a null ask side.
    EXPECT_TRUE(book.asks.find_order(test_id(2)));
    // The sequence moves only when a whole reply loads, so the book still accepts a reply with
    // sequence 1 or later after the failure.
    EXPECT_EQ(book.sequence, 1u);
    // A member that is a single value is one element, which fails.
    EXPECT_FALSE(book.apply_snapshot({3, 0}, rest_reply(3, "x", {})));
    // Id 3, left over from the previous failed load, is gone too: the side is cleared before its
    // first element is checked.
    EXPECT_EQ(book.bids.live_count(), 0u);
}

}  // namespace
}  // namespace mvl::finance
