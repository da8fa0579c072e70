// The late lookups of a PIVOT query on stand-in rings of one and three nodes: every alias of
// every looked-up column read once in one batch, integer and blob entries, a missing entry
// silent, a denied one named in a message, and the batch's contents given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/status.h"
#include "client/requests/affix_counts.h"
#include "query/execution/late_lookups.h"
#include "query/execution/pivot_testing.h"
#include "tests/cluster/entry_denials.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/lookup_ring_testing.h"

namespace mvl::query::late_lookups_cluster_test {
namespace {

using column_request_testing::at_seconds;
using column_request_testing::int64_column;
using column_request_testing::plain_request_key;
using entries::testing::entry_ring;

// Turns each buffer of the column into text. A null pointer becomes "<null>" while an empty buffer
// becomes "", so the expectations can tell a missing value from an empty one. The column must hold
// buffer rows.
std::vector<std::string> looked_up_texts(const timestamped_column& c) {
    std::vector<std::string> out;
    for (const mvl::shared_buffer& b : c.rows<buffer_rows>().values)
        out.push_back(b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "<null>");
    return out;
}

class LateLookupsCluster : public ::testing::TestWithParam<std::size_t> {
protected:
    // The node count comes from the suite's parameter, one or three. The ring is a member built
    // before SetUp runs, which takes the context's token from its handle.
    entry_ring r{GetParam()};
    pivot_testing::pivot_fixture f{"k", 2};

    void SetUp() override {
        f.context.token = client::ring_view_token(r.h());
        // t.price and u.price looked up with px:, the PIVOT column with k:.
        f.table("t", int64_column(at_seconds({1, 2}), {1, 2}),
                {{"price", int64_column(at_seconds({1, 2}), {7, -3})}});
        // Both tables hold the price 7, so the four price cells need only three aliases: px:7,
        // px:-3 and px:9. That overlap is what lets a test see whether an alias is read once for
        // the batch or once per table.
        f.table("u", int64_column(at_seconds({3, 4}), {2, 3}),
                {{"price", int64_column(at_seconds({3, 4}), {7, 9})}});
        f.context.pivot.prefixes.emplace(identifier("t", "price"), "px:");
        f.context.pivot.prefixes.emplace(identifier("u", "price"), "px:");
    }
    void integer(const std::string& alias, std::int64_t value) {
        lookup_ring_testing::put_integer(r, alias, value);
    }
    void blob(const std::string& alias, std::string_view content) {
        lookup_ring_testing::put_blob(r, alias, content);
    }
    std::vector<std::size_t> frames_per_node() { return lookup_ring_testing::read_frames_per_node(r); }
};

// The counters are cumulative, so they are read after the entries are put and compared by
// difference after the run. A node that owns none of the three aliases may see no new frame at
// all, hence the upper bound per node instead of an exact count.
TEST_P(LateLookupsCluster, OneBatchOneReadPerAliasAndSharedBuffers) {
    integer("px:7", 70);
    blob("px:-3", "minus three");
    blob("px:9", "nine");
    // The entry exists and only its reading is refused, so a null for px:9 can't be mistaken for a
    // missing entry.
    mvl::testing::deny_entry_reads(*r.cluster, {"px:9"});
    const std::size_t tracked = r.h().objects().key_count();
    const std::size_t reads = r.received(1);
    const std::vector<std::size_t> frames = frames_per_node();

    ASSERT_EQ(run_late_query_steps(f.context, &r.h()), MVL_SUCCESS);

    // px:7, px:-3 and px:9: three reads, at most one frame per node.
    EXPECT_EQ(r.received(1) - reads, 3u);
    const std::vector<std::size_t> now = frames_per_node();
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_LE(now[i] - frames[i], 1u) << "node " << i;

    const timestamped_column* t = f.column("t", "lookup('px:', price)");
    const timestamped_column* u = f.column("u", "lookup('px:', price)");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(u, nullptr);
    // The column is text although px:7 is an integer entry: its value 70 arrives as the string
    // "70" next to the blob's "minus three".
    EXPECT_EQ(t->type(), 5);
    EXPECT_EQ(looked_up_texts(*t), (std::vector<std::string>{"70", "minus three"}));
    EXPECT_EQ(looked_up_texts(*u), (std::vector<std::string>{"70", "<null>"}));
    // Compares the addresses, not the texts: the row of 7 in t and the row of 7 in u must point at
    // the very same buffer.
    EXPECT_EQ(t->rows<buffer_rows>().values[0].get(), u->rows<buffer_rows>().values[0].get());
    EXPECT_EQ(f.context.environment.messages, message_list{std::string("Lookup of 'px:9' failed: ") +
                                                           api::status_message(MVL_E_ACCESS_DENIED)});
    // The handle tracks as many objects as before the run, so nothing the batch handed out is
    // still held.
    EXPECT_EQ(r.h().objects().key_count(), tracked);
}

// Neither px:-3 nor px:9 was put, so t and u each have a row without an entry, and the message
// list must still be empty.
TEST_P(LateLookupsCluster, AMissingEntryIsNullWithoutMessage) {
    integer("px:7", 70);
    ASSERT_EQ(run_late_query_steps(f.context, &r.h()), MVL_SUCCESS);
    EXPECT_EQ(looked_up_texts(*f.column("t", "lookup('px:', price)")),
              (std::vector<std::string>{"70", "<null>"}));
    EXPECT_TRUE(f.context.environment.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Rings, LateLookupsCluster, ::testing::Values(std::size_t{1}, std::size_t{3}));

}  // namespace
}  // namespace mvl::query::late_lookups_cluster_test
