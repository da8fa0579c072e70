// The FIND(...) nodes of a statement's conditions against stand-in nodes: what they find is read
// into the nodes' value sets before any per-shard request.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "query/planning/condition_finds.h"
#include "query/planning/planning_testing.h"
#include "query/planning/statement_transaction.h"
#include "query/runner/query_context.h"
#include "tests/entries/entry_ring_testing.h"

namespace mvl::query::condition_finds_cluster_test {
namespace {

using mvl::entries::testing::entry_ring;
using mvl::testing::stored_entry;

// Each test stores entries, parses a WHERE into the context, collects pointers to its FIND nodes,
// then runs them and reads the outcome from the nodes themselves. The order matters, since
// collecting looks only at the condition that where() has put in the context. The ring is declared
// before the context because the context is built from the address of the ring's handle. The
// constructor checks with EXPECT because ASSERT cannot return from a constructor, so a failed
// preparation is recorded and the test goes on.
struct condition_ring {
    entry_ring r{3};
    query_context context{&r.h()};

    condition_ring() { EXPECT_EQ(prepare_transaction(r.h(), context), MVL_SUCCESS); }
    void put(const std::string& alias, stored_entry e, const std::string& tag) {
        r.cluster->put_entry(alias, std::move(e));
        r.cluster->attach_tag(alias, tag);
    }
    // The statement's WHERE as planning leaves it in the context.
    void where(const std::string& condition) {
        // Only the parsed WHERE is kept. The name t serves the grammar alone, and no test here
        // creates such a table.
        context.where_condition = testing::parse_select("SELECT x FROM t WHERE " + condition).where;
    }
};

stored_entry blob(std::string content) {
    stored_entry e;
    e.content.assign(content.begin(), content.end());
    return e;
}
stored_entry integer(std::int64_t value) {
    stored_entry e;
    e.type = mvl::testing::entry_types::integer;
    e.value = value;
    return e;
}
stored_entry table() {
    stored_entry e;
    e.type = mvl::testing::entry_types::table;
    return e;
}

TEST(ConditionFinds, FoundIntegersAndBlobContentsBecomeTheNodesValues) {
    condition_ring ring;
    ring.put("five", integer(5), "vals");
    ring.put("abc", blob("abc"), "vals");
    ring.put("series", table(), "vals");
    ring.put("other", integer(7), "elsewhere");
    // Two FINDs of the same text still give two nodes, and both must be filled: 5 from the
    // integer, "abc" from the blob. The table "series" carries the tag yet adds to neither set,
    // and 7 stays out for want of the tag.
    ring.where("x IN FIND(TAG='vals') AND y IN FIND(TAG='vals')");
    const std::vector<const find*> nodes = collect_condition_finds(ring.context);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(run_condition_finds(nodes, &ring.r.h(), ring.context), MVL_SUCCESS);
    for (const find* node : nodes) {
        ASSERT_NE(node->values, nullptr);
        ASSERT_NE(node->entry_names, nullptr);
        EXPECT_EQ(*node->values, std::set<std::int64_t>{5});
        EXPECT_EQ(*node->entry_names, std::set<std::string>{"abc"});
    }
}

TEST(ConditionFinds, OnlyTimeSeriesFoundReadsNothingAndLeavesTheNode) {
    condition_ring ring;
    ring.put("series", table(), "vals");
    ring.where("x IN FIND(TAG='vals')");
    const std::vector<const find*> nodes = collect_condition_finds(ring.context);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(run_condition_finds(nodes, &ring.r.h(), ring.context), MVL_SUCCESS);
    // The sets stay null rather than becoming empty ones, so code reading a node has to allow for
    // a null pointer even after a successful run.
    EXPECT_EQ(nodes[0]->values, nullptr);
    EXPECT_EQ(nodes[0]->entry_names, nullptr);
}

TEST(ConditionFinds, ConditionsWithoutFindCollectNothing) {
    condition_ring ring;
    ring.where("x > 1");
    EXPECT_TRUE(collect_condition_finds(ring.context).empty());
}

}  // namespace
}  // namespace mvl::query::condition_finds_cluster_test
