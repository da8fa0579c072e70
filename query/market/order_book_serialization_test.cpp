// The snapshot bytes of a book: golden layouts, a large round trip and every way a content fails.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <span>
#include <vector>

#include "query/market/order_book.h"
#include "query/market/order_book_testing.h"

namespace mvl::finance {
namespace {

using bytes = std::vector<std::uint8_t>;

// Returns a copy of the written bytes and checks on the way that the consumer ran exactly once and
// that its empty error code came back.
bytes serialized(const order_book& book) {
    bytes out;
    int calls = 0;
    const auto ec = book.serialize([&](std::span<const std::uint8_t> written) {
        ++calls;
        // The span points into a buffer local to serialize(), so the bytes must be copied before
        // the consumer returns.
        out.assign(written.begin(), written.end());
        return serialization::error_code{};
    });
    EXPECT_FALSE(ec);
    EXPECT_EQ(calls, 1);
    return out;
}

void append(bytes& out, std::initializer_list<std::uint8_t> more) {
    out.insert(out.end(), more.begin(), more.end());
}

void append_id(bytes& out, const order_id& id) {
    out.insert(out.end(), id.begin(), id.end());
}

// Checks the order arrays as well as both indexes, since a removed order leaves its slot behind
// and a live count of 0 would not prove that a side was cleared.
bool is_empty(const order_book& book) {
    return book.sequence == 0 && book.bids.orders.empty() && book.asks.orders.empty() &&
           book.bids.ids.empty() && book.asks.ids.empty() && book.bids.prices.empty() &&
           book.asks.prices.empty() && book.bid_history.entries.empty() && book.ask_history.entries.empty();
}

// A book with something on both sides and in both histories, to see a failure empty it.
void fill(order_book& book) {
    // Small values keep the sequence and the orders' own sequences at one varint byte; the fixed
    // offsets in FailuresLeaveTheBookEmpty depend on that.
    book.sequence = 3;
    // A failed ASSERT returns from fill() alone, not from the test that called it.
    ASSERT_TRUE(book.bids.add_order(testing::test_id(1), 1, 99.0, 1));
    ASSERT_TRUE(book.asks.add_order(testing::test_id(2), 1, 101.0, 1));
    book.record_top({1, 0});
}

TEST(OrderBookBytes, GoldenLayouts) {
    const order_book empty;
    // Thirteen bytes: the sequence 0, a bid block of four leading bytes and a zero count, the same
    // for the asks, then two zero history counts.
    EXPECT_EQ(serialized(empty),
              (bytes{0x00, 0x01, 0x0C, 0x04, 0x00, 0x00, 0x01, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00}));

    // One removed and one live ask, one bid-history entry before the epoch.
    order_book book;
    book.sequence = 300;
    ASSERT_TRUE(book.asks.add_order(testing::test_id(7), 1, 5.0, 5.0));
    ASSERT_TRUE(book.asks.add_order(testing::test_id(8), 129, 1.5, 2.0));
    // Order 7 keeps slot 0 with a zero id, so the writer has to skip a slot to reach order 8 in
    // slot 1.
    ASSERT_TRUE(book.asks.remove_order(book.asks.find_order(testing::test_id(7))));
    book.bid_history.entries.emplace(mvl::timespec{-1, 5}, top_of_book{2.0, 1.5});
    // 300 as a varint: the low seven bits 0x2C with the continuation bit give 0xAC, the remaining
    // bits give 0x02. The bid block follows with count 0, then the ask block with count 1.
    bytes expected{0xAC, 0x02, 0x01, 0x0C, 0x04, 0x00, 0x00, 0x01, 0x0C, 0x04, 0x00, 0x01};
    append_id(expected, testing::test_id(8));
    // Sequence 129 is 0x81 0x01. Price 1.5 and size 2.0 are doubles with the low byte first, so
    // their bits 0x3FF8... and 0x4000... end in F8 3F and 00 40.
    append(expected, {0x81, 0x01, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0x00, 0x40});
    // One bid entry. Its seconds, -1, are written as a 64-bit two's complement varint, which takes
    // ten bytes: nine 0xFF and a 0x01. The 0x05 is the second part of the timestamp.
    append(expected, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x05});
    // Price 2.0, then amount 1.5, then the zero count of the ask history.
    append(expected, {0, 0, 0, 0, 0, 0, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x00});
    EXPECT_EQ(serialized(book), expected);

    order_book back;
    ASSERT_FALSE(back.deserialize(expected));
    EXPECT_EQ(back.sequence, 300u);
    EXPECT_EQ(back.order_counts(), (std::pair<std::size_t, std::size_t>{1, 0}));
    ASSERT_EQ(back.asks.orders.size(), 1u) << "the removed order was neither written nor counted";
    // Order 8 moved from slot 1 to slot 0, so a slot number does not survive a round trip; ids do.
    EXPECT_EQ(back.asks.orders[0], (book_order{testing::test_id(8), 129, 1.5, 2.0}));
    ASSERT_EQ(back.bid_history.entries.size(), 1u);
    EXPECT_EQ(back.bid_history.entries.begin()->first, (mvl::timespec{-1, 5}));

    // The consumer's error is the result.
    const auto failed =
        book.serialize([](std::span<const std::uint8_t>) { return serialization::unexpected_end(); });
    EXPECT_EQ(failed, serialization::unexpected_end());
}

TEST(OrderBookBytes, LargeBookRoundTripsExactly) {
    order_book book;
    // The largest 64-bit value needs the longest varint, ten bytes.
    book.sequence = 0xFFFFFFFFFFFFFFFFull;
    // A fixed seed, so a failure can be repeated.
    std::mt19937_64 gen(71);
    std::uniform_real_distribution<double> price(90.0, 110.0);
    for (std::uint32_t i = 0; i < 200000; ++i) {
        // Even numbers go to the bids and odd ones to the asks, 100000 each.
        book_side& side = i % 2 ? book.asks : book.bids;
        // Rounded to cents so that many orders share a level.
        const double p = std::round(price(gen) * 100) / 100;
        // Sizes run from 0 to 124.875 in steps of 1/8, so zero sizes go through the bytes too.
        ASSERT_TRUE(side.add_order(testing::test_id(i, 71), gen(), p, static_cast<double>(gen() % 1000) / 8));
        // Removes i = 0, 7, 14 and so on right after adding them. Multiples of 7 alternate between
        // even and odd, so zero-id slots are spread through both arrays.
        if (i % 7 == 0) {
            ASSERT_TRUE(side.remove_order(side.find_order(testing::test_id(i, 71))));
        }
    }
    for (std::int64_t t = 0; t < 2000; ++t) {
        // Repeated timestamps: their entries keep their order.
        book.bid_history.entries.emplace(mvl::timespec{t / 3, -t}, top_of_book{price(gen), price(gen)});
        // Seconds run from 0 down to -1999, so entries arrive in reverse time order and nearly all
        // lie before the epoch.
        book.ask_history.entries.emplace(mvl::timespec{-t, t}, top_of_book{price(gen), price(gen)});
    }
    const bytes content = serialized(book);

    order_book back;
    ASSERT_FALSE(back.deserialize(content));
    EXPECT_EQ(back.sequence, book.sequence);
    for (const auto* pair : {&book.bids, &book.asks}) {
        const book_side& original = *pair;
        // The address of the original tells which side of the loaded book to compare it with.
        const book_side& loaded = pair == &book.bids ? back.bids : back.asks;
        std::vector<book_order> live;
        // The loaded array must equal the live orders in slot order with the removed slots
        // squeezed out.
        for (const book_order& o : original.orders)
            if (!o.removed()) live.push_back(o);
        EXPECT_EQ(loaded.orders, live);
        EXPECT_EQ(loaded.live_count(), original.live_count());
        for (const book_order& o : live) {
            const auto slot = loaded.find_order(o.id);
            ASSERT_TRUE(slot);
            EXPECT_EQ(loaded.orders[*slot], o);
        }
        // The price index walks the same orders in the same order.
        std::vector<std::pair<double, order_id>> a;
        std::vector<std::pair<double, order_id>> b;
        // Compares ids instead of slots, because the slots shifted when removed orders were
        // dropped. No order was modified after it was added, so equal prices follow slot order in
        // the original, and the rebuilt index must give the same order.
        for (const auto& [p, slot] : original.prices) a.emplace_back(p, original.orders[slot].id);
        for (const auto& [p, slot] : loaded.prices) b.emplace_back(p, loaded.orders[slot].id);
        EXPECT_EQ(a, b);
        EXPECT_EQ(testing::index_fault(loaded), "");
    }
    EXPECT_EQ(back.bid_history.entries, book.bid_history.entries);
    EXPECT_EQ(back.ask_history.entries, book.ask_history.entries);
    // Removed slots leave no trace in the bytes, so writing the compacted copy must give the same
    // content as writing the original.
    EXPECT_EQ(serialized(back), content);
}

TEST(OrderBookBytes, FailuresLeaveTheBookEmpty) {
    order_book source;
    fill(source);
    const bytes good = serialized(source);

    bytes version_3 = good;
    version_3[3] = 0x03;  // the bid block's version
    bytes bad_magic = good;
    bad_magic[2] = 0x02;
    // The ask block follows the sequence (1 byte) and the bid block (4 + count 1 + a 33-byte order).
    bytes ask_version_5 = good;
    // Offset 41: the ask block starts at 39 and its version is its third byte.
    ask_version_5[1 + 38 + 2] = 0x05;
    // The count decodes to 4294967295 and no order bytes follow it.
    bytes count_past_end = {0x00, 0x01, 0x0C, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    // Both sides are present and empty; the bid history then claims 0x90 0x4E = 16 + 78 * 128 =
    // 10000 entries with nothing after it.
    bytes history_count_past_end = {0x00, 0x01, 0x0C, 0x04, 0x00, 0x00, 0x01,
                                    0x0C, 0x04, 0x00, 0x00, 0x90, 0x4E};
    // Keeps the first 39 bytes, the sequence and the whole bid block. Byte 5 is the bid count,
    // raised from 1 to 2 while a single 33-byte order follows.
    bytes two_orders_room_for_one(good.begin(), good.begin() + 1 + 38);
    two_orders_room_for_one[5] = 0x02;

    const struct {
        const char* name;
        // A reference, so the byte vectors above must outlive this table.
        const bytes& content;
        serialization::serialization_error error;
    } cases[] = {
        {"version 3", version_3, serialization::serialization_error::unsupported_type},
        {"ask version 5", ask_version_5, serialization::serialization_error::unsupported_type},
        {"bad magic", bad_magic, serialization::serialization_error::unexpected_byte},
        {"order count past the bytes", count_past_end, serialization::serialization_error::unexpected_end},
        {"history count past the bytes", history_count_past_end,
         serialization::serialization_error::unexpected_end},
        {"two orders, room for one", two_orders_room_for_one,
         serialization::serialization_error::unexpected_end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        order_book book;
        // Filled before each load: a fresh book would pass is_empty() even if a failed load
        // cleared nothing.
        fill(book);
        EXPECT_EQ(book.deserialize(c.content), serialization::make_error(c.error));
        EXPECT_TRUE(is_empty(book));
    }
    // Every cut of a valid content, the middle of each record included.
    for (std::size_t n = 0; n < good.size(); ++n) {
        order_book book;
        fill(book);
        EXPECT_EQ(book.deserialize(std::span(good.data(), n)), serialization::unexpected_end()) << n;
        EXPECT_TRUE(is_empty(book)) << n;
    }
}

TEST(OrderBookBytes, LoadingReplacesSidesAndAddsHistory) {
    order_book source;
    fill(source);
    bytes content = serialized(source);
    append(content, {0xDE, 0xAD});  // ignored

    order_book book;
    ASSERT_TRUE(book.bids.add_order(testing::test_id(9), 1, 50.0, 1));
    // Same timestamp as the entry recorded by fill(), so the loaded entry has to be placed after
    // an equal key.
    book.bid_history.entries.emplace(mvl::timespec{1, 0}, top_of_book{7.0, 7.0});
    ASSERT_FALSE(book.deserialize(content));
    EXPECT_FALSE(book.bids.find_order(testing::test_id(9))) << "the side was replaced";
    EXPECT_EQ(book.sequence, 3u);
    ASSERT_EQ(book.bid_history.entries.size(), 2u);
    EXPECT_EQ(book.bid_history.entries.begin()->second, (top_of_book{7.0, 7.0}))
        << "earlier entries stay first";
    EXPECT_EQ(std::next(book.bid_history.entries.begin())->second, (top_of_book{99.0, 1.0}));

    // An id repeated in a content keeps its first slot; the repeat is no live order.
    bytes repeated = {0x05, 0x01, 0x0C, 0x04, 0x00, 0x03};
    // Ids 1, 2, 1 at prices 10, 11, 12, so the third order repeats the first one's id.
    for (const double p : {10.0, 11.0, 12.0}) {
        append_id(repeated, testing::test_id(p == 11.0 ? 2 : 1));
        append(repeated, {0x01});
        const auto bits = std::bit_cast<std::uint64_t>(p);
        for (int i = 0; i < 8; ++i) repeated.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        // The size 1.0, bits 0x3FF0000000000000, low byte first.
        for (int i = 0; i < 8; ++i) repeated.push_back(i == 7 ? 0x3F : (i == 6 ? 0xF0 : 0));
    }
    // An empty ask block and two empty histories complete the content.
    append(repeated, {0x01, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00});
    order_book dup;
    ASSERT_FALSE(dup.deserialize(repeated));
    EXPECT_EQ(dup.bids.live_count(), 2u);
    EXPECT_EQ(dup.bids.orders[*dup.bids.find_order(testing::test_id(1))].price, 10.0);
    // 11.0 and not 12.0: the repeated order must be absent from the price index as well as from
    // the id index.
    EXPECT_EQ(dup.best_bid().price, 11.0);
    EXPECT_EQ(testing::index_fault(dup.bids), "");
}

}  // namespace
}  // namespace mvl::finance
