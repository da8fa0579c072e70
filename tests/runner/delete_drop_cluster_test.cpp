// DELETE and DROP TABLE through mvl_query against stand-in nodes: the requests sent, how the
// statement transaction ends, the rows left behind, and DROP's workers.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "runtime/serialization/primitives.h"
#include "tests/cluster/column_rows.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query::delete_drop_cluster_test {
namespace {

using entries::testing::entry_ring;

// Statements run through the handle, while the checks look at the nodes: how many messages of a
// kind arrived, which transaction operations came with them and which rows are left. Handlers are
// wrapped or faults set only after the tables exist, so the set-up statements neither count nor
// fail. The DELETE tests tie the number of participants to the operations that end the
// transaction. The DROP tests look at what several tables in one statement leave behind when some
// of them fail.
constexpr std::uint16_t entry_step = 8;
constexpr std::uint16_t delete_rows = 139;
constexpr std::uint16_t delete_where = 137;

using testing::query;
using testing::ran;

// The operations of the transaction steps that name no entry (a statement's node participants).
struct node_steps {
    // Guards operations, which the wrapped handlers of all nodes append to while count() may be
    // reading.
    std::mutex mutex;
    std::vector<std::uint8_t> operations;

    // Puts a recording handler in front of each node's own one. The handlers keep a pointer to
    // this object, so it must stay in place for as long as the ring serves statements.
    void watch(entry_ring& r) {
        for (std::size_t i = 0; i < r.cluster->size(); ++i) {
            auto& handlers = r.cluster->node(i).handlers();
            const auto next = handlers.find(entry_step);
            handlers.set(entry_step, [this, next](mvl::testing::carrier_call& call) {
                // Parsing works on a copy of the stream, so the node's own handler still finds the
                // call's fields unread.
                serialization::input_stream fields = call.fields;
                std::span<const std::uint8_t> name;
                std::uint8_t operation = 0;
                // The read functions return something false on success, hence the negations. The
                // name has to be read before the operation because it comes first in the message.
                // A message that cannot be parsed is not recorded but is still handed on.
                if (!serialization::read_span(fields, name) && !serialization::read_u8(fields, operation) &&
                    name.empty()) {
                    const std::lock_guard lock(mutex);
                    operations.push_back(operation);
                }
                return next(call);
            });
        }
    }
    std::size_t count(std::uint8_t operation) {
        const std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(operations.begin(), operations.end(), operation));
    }
};

// The rows of column `index` of table t that the nodes keep.
std::size_t stored_rows(entry_ring& r, std::int64_t index) {
    // Adds up what each node holds; three inserted rows give 3 in the tests below, so a row counts
    // once however the shards are spread.
    std::size_t n = 0;
    for (std::size_t i = 0; i < r.cluster->size(); ++i) {
        auto& shards = r.cluster->node(i).shards();
        for (const auto& rows : shards.table_rows("t")) n += mvl::testing::column_rows(*rows, index).size();
    }
    return n;
}

TEST(DeleteStatement, TheParticipantsDecideHowTheTransactionEnds) {
    struct ring_case {
        std::size_t nodes;
        std::size_t one_step, precommits, commits;
    };
    // With one node, the single participant gets operation 4 once and neither 1 nor 2. With three
    // nodes, each gets operation 1 and operation 2, giving 3 and 3.
    for (const ring_case& c : {ring_case{1, 1, 0, 0}, ring_case{3, 0, 3, 3}}) {
        SCOPED_TRACE(c.nodes);
        entry_ring r(c.nodes);
        ASSERT_EQ(query(r, "CREATE TABLE t (a INT64)").status, MVL_SUCCESS);
        node_steps steps;
        // Watching starts after the CREATE, whose own transaction steps would otherwise add to the
        // counts.
        steps.watch(r);
        const ran d = query(r, "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01)");
        ASSERT_EQ(d.status, MVL_SUCCESS) << d.message;
        // One request per node, not per shard, and of the kind without a condition, as the
        // statement has no WHERE.
        EXPECT_EQ(r.received(delete_rows), c.nodes);
        EXPECT_EQ(r.received(delete_where), 0u);
        EXPECT_EQ(steps.count(4), c.one_step);
        EXPECT_EQ(steps.count(1), c.precommits);
        EXPECT_EQ(steps.count(2), c.commits);
        EXPECT_EQ(steps.count(3), 0u);
    }
}

TEST(DeleteStatement, RowsInTheRangesAreGoneAndOthersStay) {
    entry_ring r(3);
    ASSERT_EQ(query(r, "CREATE TABLE t (a INT64)").status, MVL_SUCCESS);
    ASSERT_EQ(
        query(r, "INSERT INTO t ($timestamp, a) VALUES (2021-01-02, 1), (2021-01-03, 2), (2022-01-02, 3)")
            .status,
        MVL_SUCCESS);
    ASSERT_EQ(stored_rows(r, 0), 3u);
    ASSERT_EQ(query(r, "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01)").status, MVL_SUCCESS);
    // The two January 2021 rows are gone; the one of 2022-01-02 lies outside the range and is the
    // one left.
    EXPECT_EQ(stored_rows(r, 0), 1u);
}

TEST(DeleteStatement, AConditionFalseBeforeAnyRowSendsNothing) {
    entry_ring r(3);
    ASSERT_EQ(query(r, "CREATE TABLE t (a INT64)").status, MVL_SUCCESS);
    ASSERT_EQ(query(r, "INSERT INTO t ($timestamp, a) VALUES (2021-01-02, 1)").status, MVL_SUCCESS);
    // 1 = 2 can be decided without reading a row, so the statement succeeds with neither kind of
    // delete request sent. The row inserted above lies in the range, so it would be lost if the
    // condition were dropped.
    ASSERT_EQ(query(r, "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01) WHERE 1 = 2").status, MVL_SUCCESS);
    EXPECT_EQ(r.received(delete_rows) + r.received(delete_where), 0u);
    EXPECT_EQ(stored_rows(r, 0), 1u);
}

TEST(DeleteStatement, AFailingTableBatchReleasesTheTablesBeforeIt) {
    entry_ring r(3);
    ASSERT_EQ(query(r, "CREATE TABLE t (a INT64)").status, MVL_SUCCESS);
    ASSERT_EQ(query(r, "CREATE TABLE u (a INT64)").status, MVL_SUCCESS);
    node_steps steps;
    steps.watch(r);
    // t's batch goes first (the tables are taken by name) and succeeds; u's first node refuses.
    std::size_t seen = 0;
    auto& handlers = r.cluster->node(1).handlers();
    // The node's own handler is fetched before it is replaced, because the replacement passes the
    // requests it does not refuse on to it.
    const auto erase = handlers.find(delete_rows);
    handlers.set(delete_rows, [&seen, erase](mvl::testing::carrier_call& call) {
        // Counts the delete requests of this node alone: the first is for t and passes, the second
        // is for u and is refused.
        if (++seen == 2)
            return mvl::testing::fail(kernel::make_error(kernel::kernel_error::unexpected_value));
        return erase(call);
    });
    const ran d = query(r, "DELETE FROM t, u IN RANGE(2021-01-01, 2021-02-01)");
    EXPECT_TRUE(MVL_FAILED(d.status));
    EXPECT_EQ(d.message, "Could not delete from table 'u'.");
    // Two tables times three nodes: the refused request counts as received, and the other nodes
    // get u's request too.
    EXPECT_EQ(r.received(delete_rows), 6u);
    EXPECT_EQ(steps.count(1) + steps.count(2) + steps.count(4), 0u);
    // One operation 3 per node, not per table: each node took part for t and u in the same
    // transaction, so the count is 3 and not 6.
    EXPECT_EQ(steps.count(3), 3u);
}

TEST(DropTable, EightTablesOnFourThreads) {
    entry_ring r(3);
    std::string names;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "t" + std::to_string(i);
        ASSERT_EQ(query(r, "CREATE TABLE " + name + " (a INT64)").status, MVL_SUCCESS);
        ASSERT_EQ(query(r, "INSERT INTO " + name + " ($timestamp, a) VALUES (2021-01-02, 1)").status,
                  MVL_SUCCESS);
        names += (i == 0 ? "" : ", ") + name;
    }
    // Ten names are dropped with a thread count of 4, so there are more tables than threads.
    r.h().set_query_threads(4);
    const ran missing = query(r, "DROP TABLE " + names + ", x, y");
    EXPECT_EQ(missing.status, MVL_E_ALIAS_NOT_FOUND);
    // Both missing tables are named, whichever worker got there first.
    EXPECT_TRUE(missing.message == "Could not find table 'x'.\nCould not find table 'y'." ||
                missing.message == "Could not find table 'y'.\nCould not find table 'x'.")
        << missing.message;
    // The eight names must be free again although the statement as a whole failed: a missing table
    // does not keep the others from being dropped.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(query(r, "CREATE TABLE t" + std::to_string(i) + " (b DOUBLE)").status, MVL_SUCCESS) << i;
    // With IF EXISTS, the missing x no longer turns the statement into a failure.
    EXPECT_EQ(query(r, "DROP TABLE IF EXISTS " + names + ", x").status, MVL_SUCCESS);
}

// The second table's removal meets a conflict after the first table was dropped: running the
// statement again would report the dropped table missing, so the conflict is the answer and
// each table is dropped at most once.
TEST(DropTable, AConflictAfterATableWasDroppedIsNotRunAgain) {
    constexpr std::uint16_t removal = 12;
    entry_ring r(3);
    const std::string first = "a";
    std::string second;
    // Tries b0, b1 and so on until a name belongs to another node than "a" does. With a shared
    // owner, the fault set below could hit the first table's removal instead of the second's.
    for (int i = 0; second.empty(); ++i)
        if (const std::string name = "b" + std::to_string(i);
            r.cluster->owner_of(api::entry_key(name).id) != r.cluster->owner_of(api::entry_key(first).id))
            second = name;
    for (const std::string& name : {first, second})
        ASSERT_EQ(query(r, "CREATE TABLE " + name + " (a INT64)").status, MVL_SUCCESS);
    // Set after both CREATEs and on the second table's owner only, so the first table's removal
    // goes through.
    r.owner(api::entry_key(second)).faults().conflict(mvl::testing::fault_trigger::on_message(removal, 1));
    const ran d = query(r, "DROP TABLE " + first + ", " + second);
    EXPECT_EQ(d.status, MVL_E_CONFLICT);
    EXPECT_EQ(d.message, "Could not drop table '" + second + "'.");
    // The first table stays dropped despite the reported conflict, while the second is still there
    // and can be dropped by a new statement.
    EXPECT_EQ(query(r, "DROP TABLE " + first).status, MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(query(r, "DROP TABLE " + second).status, MVL_SUCCESS);
}

}  // namespace
}  // namespace mvl::query::delete_drop_cluster_test
