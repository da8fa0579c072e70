// Snapshot entries on three stand-in nodes: store, the day-by-day search and the load.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "query/market/book_snapshots.h"
#include "query/market/order_book_testing.h"
#include "query/market/snapshot_names.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/time/civil_days.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/support/log_capture.h"

namespace mvl::finance::book_snapshots_cluster_test {
namespace {

using entries::testing::entry_ring;

constexpr const char* product = "BTC-USD";

// The day count is widened to 64 bits before the multiplication, so the seconds do not overflow a
// 32-bit int. 03:59:59 adds 14399 to the start of the day.
std::int64_t at(int year, int month, int day, int hour, int minute, int second) {
    return std::int64_t{time::days_from_civil(year, month, day)} * 86400 + hour * 3600 + minute * 60 + second;
}

// A book told apart from the others by its sequence.
order_book book_numbered(std::uint64_t n) {
    // Everything in the book follows from n, so building it again gives the same bytes, and tests
    // can tell which book was stored or loaded by comparing bytes_of().
    order_book book;
    book.sequence = n;
    EXPECT_TRUE(book.bids.add_order(testing::test_id(static_cast<std::uint32_t>(n)), n, 99.0, 1.0));
    EXPECT_TRUE(book.asks.add_order(testing::test_id(static_cast<std::uint32_t>(n), 1), n, 101.0, 2.0));
    book.record_top({static_cast<std::int64_t>(n), 0});
    return book;
}

// The callback receives a span that does not own its bytes, so they are copied out before it
// returns. The default error_code reports success to serialize().
std::vector<std::uint8_t> bytes_of(const order_book& book) {
    std::vector<std::uint8_t> out;
    book.serialize([&](std::span<const std::uint8_t> b) {
        out.assign(b.begin(), b.end());
        return serialization::error_code{};
    });
    return out;
}

// Three nodes; the request count in NothingWithinSevenDays depends on this number.
struct snapshot_ring : entry_ring {
    snapshot_ring() : entry_ring(3) {}

    // Stores book n at the time; the owner of its name.
    std::size_t store(std::int64_t seconds, std::uint64_t n) {
        // The store returns an error code, and false means no error.
        EXPECT_FALSE(store_order_book_snapshot(h(), book_numbered(n), product, {seconds, 0}));
        return cluster->owner_of(api::entry_key(snapshot_entry_name(product, seconds)).id);
    }
};

// 03:59:59 and the time 100 seconds earlier, 03:58:19, both round down to 03:45:00, so the second
// store meets the name of the first.
TEST(BookSnapshots, StoreCreatesTheEntryThenReplacesIt) {
    snapshot_ring r;
    const std::int64_t t = at(2020, 1, 2, 3, 59, 59);
    const std::string name = "coinbase/btc_usd_orders/snap_2020-01-02T03:45:00Z";
    mvl::testing::log_capture log;
    r.store(t, 1);
    ASSERT_TRUE(r.cluster->entry(name));
    EXPECT_EQ(r.cluster->entry(name)->content, bytes_of(book_numbered(1))) << "stored as the snapshot bytes";
    r.store(t - 100, 2);
    EXPECT_EQ(r.cluster->entry(name)->content, bytes_of(book_numbered(2)))
        << "the same quarter hour replaced";
    // One such message for each store: replacing the entry takes no more requests of this kind
    // than creating it.
    EXPECT_EQ(r.received(31), 2u);
    EXPECT_FALSE(log.contains("cannot store snapshot"));
}

// The fault is set on the node that owns the name, since a fault elsewhere would not touch this
// write. The caller sees the client's own code 3, not the 7 that the node was told to give.
TEST(BookSnapshots, AFailingWriteIsLoggedAndGivesClientError3) {
    snapshot_ring r;
    const std::int64_t t = at(2020, 1, 2, 3, 59, 59);
    const api::entry_key key(snapshot_entry_name(product, t));
    r.owner(key).faults().kernel_error(7, mvl::testing::fault_trigger::on_message(31, -1));
    mvl::testing::log_capture log;
    const auto ec = store_order_book_snapshot(r.h(), book_numbered(1), product, {t, 0});
    EXPECT_EQ(ec, boost::system::error_code(3, client::client_category()));
    // The text stops after the colon, so the test fixes the level and the name but leaves the
    // wording of the cause open.
    EXPECT_EQ(log.count("4 cannot store snapshot to coinbase/btc_usd_orders/snap_2020-01-02T03:45:00Z: "),
              1u);
    EXPECT_FALSE(r.cluster->entry(key.alias));
}

TEST(BookSnapshots, LoadTakesTheGreatestNameNotAfterTheTargetOverAllNodes) {
    snapshot_ring r;
    // One day's snapshots, stored out of order so that only the listing's merge sorts them.
    const std::int64_t times[] = {at(2021, 6, 1, 12, 0, 0), at(2021, 6, 1, 0, 0, 0),
                                  at(2021, 6, 1, 3, 45, 0), at(2021, 6, 1, 1, 15, 0),
                                  at(2021, 6, 1, 4, 0, 0),  at(2021, 6, 1, 3, 30, 0)};
    std::set<std::size_t> owners;
    for (std::size_t i = 0; i < std::size(times); ++i) owners.insert(r.store(times[i], 10 + i));
    // Placement follows from the names, not from the test, so this guards the premise. If all six
    // fell on one node, the merge of several listings would go untested.
    ASSERT_GE(owners.size(), 2u) << "the day's names must come from several nodes";

    // The search returns the whole day in order, including 04:00 and 12:00, which lie after the
    // target. Choosing among the names is left to the load.
    const std::vector<std::string> found =
        find_order_book_snapshot(r.h(), product, at(2021, 6, 1, 3, 59, 59));
    EXPECT_EQ(found, (std::vector<std::string>{
                         "coinbase/btc_usd_orders/snap_2021-06-01T00:00:00Z",
                         "coinbase/btc_usd_orders/snap_2021-06-01T01:15:00Z",
                         "coinbase/btc_usd_orders/snap_2021-06-01T03:30:00Z",
                         "coinbase/btc_usd_orders/snap_2021-06-01T03:45:00Z",
                         "coinbase/btc_usd_orders/snap_2021-06-01T04:00:00Z",
                         "coinbase/btc_usd_orders/snap_2021-06-01T12:00:00Z",
                     }));

    // Book numbers are 10 plus the index in times[], so 03:45 is 12, 03:30 is 15 and 12:00 is 10.
    // The cases cover a target between snapshots, exactly on one, one second before one, at the
    // end of the day, and two days later.
    const struct {
        std::int64_t target;
        std::int64_t loaded;
        std::uint64_t book;
    } cases[] = {
        {at(2021, 6, 1, 3, 59, 59), at(2021, 6, 1, 3, 45, 0), 12},
        {at(2021, 6, 1, 3, 45, 0), at(2021, 6, 1, 3, 45, 0), 12},
        {at(2021, 6, 1, 3, 44, 59), at(2021, 6, 1, 3, 30, 0), 15},
        {at(2021, 6, 1, 23, 59, 59), at(2021, 6, 1, 12, 0, 0), 10},
        {at(2021, 6, 3, 8, 0, 0), at(2021, 6, 1, 12, 0, 0), 10},
    };
    for (const auto& c : cases) {
        order_book book;
        // The target carries 17 nanoseconds, while the returned time is that of the snapshot, with
        // none.
        EXPECT_EQ(load_order_book_snapshot(r.h(), book, product, {c.target, 17}),
                  (mvl::timespec{c.loaded, 0}))
            << c.target;
        EXPECT_EQ(bytes_of(book), bytes_of(book_numbered(c.book))) << c.target;
    }
}

// The load must not stop at the 1st of June, whose only snapshot is later than the target. It
// passes the empty 31st of May and takes 23:45 on the 30th, not 12:00.
TEST(BookSnapshots, ADayOfOnlyLaterSnapshotsGivesWayToTheDaysBefore) {
    snapshot_ring r;
    r.store(at(2021, 6, 1, 10, 0, 0), 1);
    r.store(at(2021, 5, 30, 23, 45, 0), 2);
    r.store(at(2021, 5, 30, 12, 0, 0), 3);
    // find() answers the first day that has names, later ones or not.
    EXPECT_EQ(find_order_book_snapshot(r.h(), product, at(2021, 6, 1, 9, 0, 0)),
              (std::vector<std::string>{"coinbase/btc_usd_orders/snap_2021-06-01T10:00:00Z"}));
    order_book book;
    EXPECT_EQ(load_order_book_snapshot(r.h(), book, product, {at(2021, 6, 1, 9, 0, 0), 0}),
              (mvl::timespec{at(2021, 5, 30, 23, 45, 0), 0}));
    EXPECT_EQ(bytes_of(book), bytes_of(book_numbered(2)));
}

// The search covers the target's day and the six before it, here the 1st of June back to the 26th
// of May.
TEST(BookSnapshots, NothingWithinSevenDays) {
    snapshot_ring r;
    r.store(at(2021, 5, 25, 23, 45, 0), 1);  // 7 days before the 1st of June: out of reach
    mvl::testing::log_capture log;
    order_book book;
    // Gives the book a recognisable order, so that a load which cleared it without finding a
    // snapshot would be noticed.
    ASSERT_TRUE(book.bids.add_order(testing::test_id(99), 1, 1.0, 1.0));
    EXPECT_TRUE(find_order_book_snapshot(r.h(), product, at(2021, 6, 1, 9, 0, 0)).empty());
    EXPECT_EQ(load_order_book_snapshot(r.h(), book, product, {at(2021, 6, 1, 9, 0, 0), 0}),
              (mvl::timespec{0, 0}));
    EXPECT_TRUE(book.bids.find_order(testing::test_id(99))) << "nothing was loaded, nothing was touched";
    // Seven days each asked of every node, twice (find, then load).
    EXPECT_EQ(r.received(10), 2u * 7u * 3u);
    // With no name found, no entry is asked for.
    EXPECT_EQ(r.received(1), 0u);
    EXPECT_FALSE(log.contains("cannot"));

    // One day later the 25th is the seventh day back.
    EXPECT_EQ(load_order_book_snapshot(r.h(), book, product, {at(2021, 5, 31, 23, 59, 59), 0}),
              (mvl::timespec{at(2021, 5, 25, 23, 45, 0), 0}));
}

// The outcome depends on how far the load gets. Once a name has been found, a failure to read or
// decode it leaves the book empty; when the listing itself fails, the book keeps what it had.
TEST(BookSnapshots, FailedLoadsAreLoggedAndLeaveTheBookEmpty) {
    snapshot_ring r;
    const std::int64_t t = at(2021, 6, 1, 3, 45, 0);
    const std::string name = snapshot_entry_name(product, t);
    // Each block starts from a filled book, since an empty one could not show whether the load
    // cleared it.
    const auto filled = [] {
        order_book book = book_numbered(5);
        return book;
    };
    {
        // Content that does not decode: a side block of version 3.
        mvl::testing::stored_entry e;
        e.content = {0x00, 0x01, 0x0C, 0x03, 0x00, 0x00};
        r.cluster->put_entry(name, e);
        mvl::testing::log_capture log;
        order_book book = filled();
        EXPECT_EQ(load_order_book_snapshot(r.h(), book, product, {t, 0}), (mvl::timespec{0, 0}));
        EXPECT_EQ(book.order_counts(), (std::pair<std::size_t, std::size_t>{0, 0}));
        EXPECT_TRUE(book.bid_history.entries.empty());
        EXPECT_EQ(book.sequence, 0u);
        EXPECT_EQ(log.count("4 cannot deserialize snapshot: serialization for this type is unsupported"), 1u);
    }
    {
        // A read the node refuses.
        r.owner(api::entry_key(name))
            .faults()
            .kernel_error(7, mvl::testing::fault_trigger::on_message(1, -1));
        mvl::testing::log_capture log;
        order_book book = filled();
        EXPECT_EQ(load_order_book_snapshot(r.h(), book, product, {t, 0}), (mvl::timespec{0, 0}));
        EXPECT_EQ(book.order_counts(), (std::pair<std::size_t, std::size_t>{0, 0}));
        EXPECT_EQ(log.count("4 cannot load snapshot " + name + ": "), 1u);
        // The node serves the next block too, so its fault is removed to leave that block with
        // just the faults it sets itself.
        r.owner(api::entry_key(name)).faults().clear();
    }
    {
        // A listing that fails ends the search, logged, without a read.
        for (std::size_t i = 0; i < r.cluster->size(); ++i)
            r.cluster->node(i).faults().kernel_error(7, mvl::testing::fault_trigger::on_message(10, -1));
        // By now all nodes refuse listings, so the result does not depend on which of them is
        // asked first.
        mvl::testing::log_capture log;
        order_book book = filled();
        EXPECT_TRUE(find_order_book_snapshot(r.h(), product, t).empty());
        EXPECT_EQ(load_order_book_snapshot(r.h(), book, product, {t, 0}), (mvl::timespec{0, 0}));
        // One line from the find and one from the load. Both name the target's own day, so neither
        // search went on to earlier days after the failure.
        EXPECT_EQ(
            log.count("4 cannot find snapshot, cannot prefix get coinbase/btc_usd_orders/snap_2021-06-01T: "),
            2u);
        EXPECT_EQ(book.sequence, 5u) << "nothing was found to load";
    }
}

}  // namespace
}  // namespace mvl::finance::book_snapshots_cluster_test
