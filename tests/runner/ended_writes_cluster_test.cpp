// Transactional writes whose node answers late, wrongly or once too often, against stand-in nodes:
// the write may be staged all the same, so its entry takes part in the end of the transaction and
// no node keeps it open; what the write changed is undone, and the same write run again holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/names/entry_names.h"
#include "tests/cluster/column_rows.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query {
namespace ended_writes_tests {

using entries::testing::entry_ring;
using mvl::testing::fault_trigger;

// Each case seeds a fresh ring, sets a fault on the message its write sends, and runs the write,
// which must fail. At that point no node may hold an open transaction, and the stored data must be
// as seeded. The faults are then cleared and the very same write is run again on the same ring,
// where it must succeed. A leftover of the first run would show either in the count of open
// transactions or in the second run.
constexpr std::uint16_t update_message = 138;
constexpr std::uint16_t delete_message = 139;
constexpr std::uint16_t remove_message = 12;
constexpr std::uint16_t tag_creation_message = 150;
// Above the ring's handle time-out of 1 s.
constexpr std::uint64_t late_ms = 1'500;

// Transactions some node still holds changes of, staged writes or statements.
std::size_t open_transactions(entry_ring& r) {
    // Entry stores and shards keep their transactions apart, so both are counted. One transaction
    // open on two nodes counts twice; the tests only rely on 0 meaning none.
    std::size_t n = 0;
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        n += r.cluster->node(i).store().open_transactions() + r.cluster->node(i).shards().open_transactions();
    return n;
}

// The values of column a of table t every node keeps, sorted.
std::vector<std::int64_t> stored_values(entry_ring& r) {
    // Values arrive node by node, in an order that depends on where the shards lie, so they are
    // sorted before being compared. std::get throws on any other alternative, so column a must
    // hold integers only.
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        for (const auto& rows : r.cluster->node(i).shards().table_rows("t"))
            for (const auto& row : mvl::testing::column_rows(*rows, 0))
                values.push_back(std::get<std::int64_t>(row.value));
    std::sort(values.begin(), values.end());
    return values;
}

// Ten rows, a = 1 to 10, one a day over January 2021: every node holds some.
void seed_table(entry_ring& r) {
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64)").status, MVL_SUCCESS);
    std::string insert = "INSERT INTO t ($timestamp, a) VALUES ";
    // Day 1 writes (2021-01-02, 1) and day 10 writes (2021-01-11, 10), so all ten rows lie inside
    // the range the DELETE and UPDATE cases name.
    for (int day = 1; day <= 10; ++day)
        insert += fmt::format("{}(2021-01-{:02}, {})", day == 1 ? "" : ", ", day + 1, day);
    const testing::ran inserted = testing::query(r, insert);
    ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
    ASSERT_EQ(stored_values(r), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Puts the entry straight into its owner's store, without a request and so without a transaction
// that could disturb the counts.
void seed_entry(entry_ring& r, const std::string& alias) {
    mvl::testing::stored_entry e;
    e.content = {1, 2, 3};
    r.owner(api::entry_key(alias)).store().put(alias, e);
}

// Asks only the node that owns the alias, so a copy held elsewhere would not be noticed.
bool has_entry(entry_ring& r, const std::string& alias) {
    return r.owner(api::entry_key(alias)).store().find(alias).has_value();
}

void on_every_node(entry_ring& r, const std::function<void(mvl::testing::fault_script&)>& script) {
    for (std::size_t i = 0; i < r.cluster->size(); ++i) script(r.cluster->node(i).faults());
}

TEST(EndedWrites, AWriteAnsweredLateWronglyOrTwiceIsEndedOnItsNode) {
    struct write_case {
        const char* what;
        std::function<void(entry_ring&)> seed;
        std::function<void(entry_ring&)> fault;
        std::function<mvl_error_t(entry_ring&)> write;
        // What the nodes keep, before the write or once it held.
        std::function<void(entry_ring&, bool written)> check;
    };
    const std::vector<std::int64_t> seeded{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto rows_deleted = [seeded](entry_ring& r, bool written) {
        EXPECT_EQ(stored_values(r), written ? std::vector<std::int64_t>{} : seeded);
    };
    const auto rows_updated = [seeded](entry_ring& r, bool written) {
        // The parentheses matter: this is ten values of 7, whereas braces would make the two
        // values 10 and 7.
        EXPECT_EQ(stored_values(r), written ? std::vector<std::int64_t>(10, 7) : seeded);
    };
    const auto entry_removed = [](entry_ring& r, bool written) { EXPECT_EQ(has_entry(r, "e"), !written); };
    // Attaching has to bring two entries, the tag itself and the one joining tag and entry, and
    // both must be absent after the failed run. The entry "e" stays in either case.
    const auto tag_attached = [](entry_ring& r, bool written) {
        EXPECT_EQ(has_entry(r, "red"), written);
        EXPECT_EQ(has_entry(r, kernel::tag_entry_name("red", "e").alias), written);
        EXPECT_TRUE(has_entry(r, "e"));
    };
    // The returned closure keeps only the pointer, so the statement must be a string that outlives
    // the cases, as the literals below do.
    const auto run = [](const char* statement) {
        return [statement](entry_ring& r) { return testing::query(r, statement).status; };
    };
    // Only node 0 is slow, so the other nodes have already carried out their part when the write
    // fails, and that part has to be undone too.
    const auto late_on_first_node = [](std::uint16_t message) {
        return [message](entry_ring& r) {
            r.cluster->node(0).faults().delay(late_ms, fault_trigger::on_message(message));
        };
    };
    const auto remove_e = [](entry_ring& r) { return mvl_remove(r.opened.h, "e"); };
    const auto seed_e = [](entry_ring& r) { seed_entry(r, "e"); };
    const write_case cases[] = {
        {"DELETE, one node late", seed_table, late_on_first_node(delete_message),
         run("DELETE FROM t IN RANGE(2021-01-01, 2021-02-01)"), rows_deleted},
        {"UPDATE, one node late", seed_table, late_on_first_node(update_message),
         run("UPDATE t SET a = 7 IN RANGE(2021-01-01, 2021-02-01)"), rows_updated},
        {"remove, the node late", seed_e,
         [](entry_ring& r) {
             // The fault goes to the owner of "e", the node that the removal is sent to.
             r.owner(api::entry_key("e")).faults().delay(late_ms, fault_trigger::on_message(remove_message));
         },
         remove_e, entry_removed},
        {"remove, the node answering another message", seed_e,
         [](entry_ring& r) {
             r.owner(api::entry_key("e"))
                 .faults()
                 .wrong_alternative(0, fault_trigger::on_message(remove_message));
         },
         remove_e, entry_removed},
        {"tag attachment, one reply too many", seed_e,
         [](entry_ring& r) {
             // Every node gets the fault, so the case need not work out which one receives the
             // message.
             on_every_node(r, [](mvl::testing::fault_script& f) {
                 f.reply_count(1, fault_trigger::on_message(tag_creation_message));
             });
         },
         [](entry_ring& r) { return mvl_attach_tag(r.opened.h, "e", "red"); }, tag_attached},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        entry_ring r(3);
        c.seed(r);
        // Follows the seeding, which for the table cases runs statements of its own.
        c.fault(r);
        EXPECT_TRUE(MVL_FAILED(c.write(r)));
        EXPECT_EQ(open_transactions(r), 0u) << "a node keeps the write staged";
        c.check(r, false);
        // Cleared on all nodes, as the cases place their faults differently; a fault still in
        // force could fail the second write as well.
        on_every_node(r, [](mvl::testing::fault_script& f) { f.clear(); });
        EXPECT_EQ(c.write(r), MVL_SUCCESS);
        EXPECT_EQ(open_transactions(r), 0u);
        c.check(r, true);
    }
}

}  // namespace ended_writes_tests
}  // namespace mvl::query
