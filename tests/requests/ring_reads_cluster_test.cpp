// Ring-wide timestamp reads against stand-in nodes: the fan-out's requests as the nodes see
// them, the merged replies, and the failures of one node.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/timestamp_replies_testing.h"
#include "client/requests/timestamps_read.h"
#include "client/wire/timestamps_request.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/requests/connected_cluster_testing.h"

namespace ring_reads_cluster_test {

using mvl::client::testing::stamp_array;
using mvl::network::testing::log_capture;

// What one node was asked: the request's routing fields and the 133 fields it decoded.
struct seen_request {
    // Copied from the request's id. The first test sorts on it, because the nodes record their
    // requests in no fixed order.
    mvl::chord::entry_id node_id{};
    std::uint64_t client_id = 0;
    std::uint16_t options = 0;
    std::string table;
    std::uint64_t shard_size = 0;
    std::vector<std::uint64_t> columns;
    // Holds the number of ranges alone. The handler stops reading after this count, so the bounds
    // that follow in the message are not checked by these tests.
    std::uint64_t ranges = 0;
};

// Replaces the nodes' own answer to message 133 with a scripted one and records what was asked.
// The installed handlers keep a pointer to this object, so it must stay alive and at the same
// address for as long as a node can still receive a 133.
struct timestamp_nodes {
    std::mutex mutex;
    std::vector<seen_request> seen;
    std::map<std::size_t, std::vector<std::uint8_t>> answers;  // per node index

    void install(mvl::testing::connected_cluster& c) {
        for (std::size_t i = 0; i < c.nodes->size(); ++i) {
            // The node index is captured by value because the handler runs long after the loop
            // variable is gone. It picks the node's scripted answer, while all handlers share one
            // list of seen requests.
            c.nodes->node(i).handlers().set(133, [this, i](mvl::testing::carrier_call& call) {
                using namespace mvl::serialization;
                seen_request s;
                s.node_id = call.request->id;
                s.client_id = call.request->client_id;
                s.options = call.request->options;
                input_stream& in = call.fields;
                std::string_view name;
                std::uint64_t count = 0;
                // The reads must follow the order of the fields in the message: table name, shard
                // size, column count. A read returns a true value on failure, so the first one
                // that fails stops the chain and the later fields are not touched.
                if (read_span(in, name) || read_varint64(in, s.shard_size) || read_varint64(in, count))
                    return mvl::testing::fail(make_error(serialization_error::unexpected_end));
                // The name was read as a view that owns no bytes, so it is copied into the record,
                // which outlives the call.
                s.table.assign(name);
                // The count is a varint but each column index is a fixed 64-bit value, hence the
                // different read function. A count larger than the indexes present ends in
                // unexpected_end.
                for (std::uint64_t k = 0; k < count; ++k) {
                    std::uint64_t index = 0;
                    if (read_u64(in, index))
                        return mvl::testing::fail(make_error(serialization_error::unexpected_end));
                    s.columns.push_back(index);
                }
                if (read_varint64(in, s.ranges))
                    return mvl::testing::fail(make_error(serialization_error::unexpected_end));
                // Taken after decoding, so a request that fails to decode leaves no record. It
                // guards both the shared list and the map of answers.
                std::lock_guard lock(mutex);
                seen.push_back(s);
                mvl::testing::carrier_answer a;
                // Indexing the map inserts an empty entry for a node without a scripted answer, so
                // this lookup can write and has to stay under the lock. Such a node replies with
                // empty content.
                a.content = answers[i];
                return a;
            });
        }
    }
};

// Shard size 1000, with columns a, b and c at indexes 10, 11 and 12. The third name is given with
// length 2 to keep its trailing NUL, which conversion from a plain literal would drop.
const mvl::client::timeseries_table_record table{
    "t", 1000, {{"a", 10}, {"b", 11}, {std::string_view("c\0", 2), 12}}};
const std::vector<mvl::time::interval> one_range = {{{0, 0}, {10, 0}}};

// Runs one timestamp read on the shared table. An empty name list asks for all three columns, and
// the default range runs from 0 s to 10 s. A test passes {} as the last argument to ask for no
// range at all.
mvl_error_t read_stamps(mvl::testing::connected_cluster& c, mvl::client::timestamp_set& out,
                        std::vector<std::string_view> names = {},
                        std::span<const mvl::time::interval> ranges = one_range) {
    return mvl::client::ts_get_timestamps(c.handle(), out, mvl::client::transaction_token{}, table, names,
                                          ranges, 0, {});
}

TEST(RingReads, ThreeNodesGetOneNumberedRequestEachAndTheirStampsMergeOnce) {
    mvl::testing::connected_cluster c(3);
    timestamp_nodes nodes;
    // The first reply is out of order, and 3 s is reported by nodes 0 and 1. The merge of {3 s, 1
    // s}, {2 s 5 ns, 3 s} and nothing must be 1 s, 2 s 5 ns, 3 s, with the shared stamp once.
    nodes.answers[0] = stamp_array({{3, 0}, {1, 0}});
    nodes.answers[1] = stamp_array({{2, 5}, {3, 0}});
    nodes.answers[2] = stamp_array({});
    nodes.install(c);
    mvl::client::timestamp_set out;
    ASSERT_EQ(read_stamps(c, out, {"b", "a"}), MVL_SUCCESS);
    EXPECT_EQ(std::vector<mvl::timespec>(out.begin(), out.end()),
              (std::vector<mvl::timespec>{{1, 0}, {2, 5}, {3, 0}}));
    // An assertion, not an expectation, because the loop below indexes three records and would run
    // past the end of a shorter list.
    ASSERT_EQ(nodes.seen.size(), 3u);
    std::sort(nodes.seen.begin(), nodes.seen.end(),
              [](const seen_request& x, const seen_request& y) { return x.node_id < y.node_id; });
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nodes.seen[i].client_id, i);  // ring order from the lowest id
        EXPECT_EQ(nodes.seen[i].options, 0x08);
        // The table was declared as "t" but travels with its terminating NUL, so two bytes are
        // expected.
        EXPECT_EQ(nodes.seen[i].table, std::string("t\0", 2));
        EXPECT_EQ(nodes.seen[i].shard_size, 1000u);
        // Indexes follow the order of the names asked for, b (11) before a (10), not the order of
        // the table's columns.
        EXPECT_EQ(nodes.seen[i].columns, (std::vector<std::uint64_t>{11, 10}));
        EXPECT_EQ(nodes.seen[i].ranges, 1u);
    }

    // No names: every column, NUL-terminated names matched without their NUL.
    nodes.seen.clear();
    ASSERT_EQ(read_stamps(c, out, {"c"}), MVL_SUCCESS);
    ASSERT_EQ(read_stamps(c, out), MVL_SUCCESS);
    // Two reads of three nodes each give six records. The first read has returned before the
    // second starts, so the front record belongs to "c" and the back one to the read of all
    // columns.
    ASSERT_EQ(nodes.seen.size(), 6u);
    EXPECT_EQ(nodes.seen.front().columns, (std::vector<std::uint64_t>{12}));
    EXPECT_EQ(nodes.seen.back().columns, (std::vector<std::uint64_t>{10, 11, 12}));
}

// One stored write of table "t" holding column `index` at the offsets.
void keep(mvl::testing::connected_cluster& c, std::size_t node, std::int64_t index, std::int64_t start_ms,
          std::vector<std::int64_t> offsets) {
    mvl::testing::shard_write w;
    w.table = std::string("t\0", 2);
    // The bucket is named after its start time, so two calls with the same start on different
    // nodes describe one shard held twice.
    w.bucket = std::to_string(start_ms);
    w.shard_start_ms = start_ms;
    w.offsets = offsets;
    mvl::testing::shard_column column;
    column.index = index;
    // One zero for each offset. The values do not matter here, since the tests read back
    // timestamps alone.
    column.values = std::vector<double>(offsets.size());
    w.columns.push_back(std::move(column));
    c.nodes->node(node).shards().keep(std::move(w));
}

TEST(RingReads, StampsComeFromTheRowsTheNodesKeepOnceAndInOrder) {
    mvl::testing::connected_cluster c(3);
    keep(c, 2, 12, 3000, {0});
    // Offsets are nanoseconds from the shard's start and are given in reverse: 1000 ms plus
    // 500,000,000 ns is 1.5 s, and plus 0 is 1 s. Both nodes report both stamps, yet each may
    // appear once in the result.
    for (std::size_t node : {0u, 1u}) keep(c, node, 10, 1000, {500'000'000, 0});  // one shard, two nodes
    keep(c, 1, 11, 20'000, {0});                                                  // past the range
    mvl::client::timestamp_set out;
    ASSERT_EQ(read_stamps(c, out, {"a", "c"}), MVL_SUCCESS);
    EXPECT_EQ(std::vector<mvl::timespec>(out.begin(), out.end()),
              (std::vector<mvl::timespec>{{1, 0}, {1, 500'000'000}, {3, 0}}));
    // Column b has its one row at 20 s, outside the 10 s range. The set still held three stamps
    // from the read above, so finding it empty also shows that a successful read replaces the old
    // content.
    ASSERT_EQ(read_stamps(c, out, {"b"}), MVL_SUCCESS);
    EXPECT_TRUE(out.empty());
}

TEST(RingReads, NoRangeSendsNothingAndAnUnknownColumnIsRefused) {
    mvl::testing::connected_cluster c(3);
    timestamp_nodes nodes;
    nodes.install(c);
    // Counted before the reads, because setting up the cluster may already have sent requests.
    const std::size_t before = c.requests_in();
    mvl::client::timestamp_set out{{7, 7}};
    // The missing column goes unnoticed when there is no range, so the empty range list is settled
    // before names are looked up. The next line gives the same name a range and is refused. The
    // stamp placed in the set beforehand survives both calls.
    EXPECT_EQ(read_stamps(c, out, {"missing"}, {}), MVL_SUCCESS);
    EXPECT_EQ(read_stamps(c, out, {"missing"}), MVL_E_COLUMN_NOT_FOUND);
    EXPECT_EQ(c.requests_in(), before);
    EXPECT_EQ(out.size(), 1u);
}

TEST(RingReads, OneNodeIsOneExchangeNumberedZero) {
    mvl::testing::connected_cluster c(1);
    timestamp_nodes nodes;
    nodes.answers[0] = stamp_array({{4, 0}});
    nodes.install(c);
    mvl::client::timestamp_set out;
    ASSERT_EQ(read_stamps(c, out), MVL_SUCCESS);
    ASSERT_EQ(nodes.seen.size(), 1u);
    EXPECT_EQ(nodes.seen[0].client_id, 0u);
    EXPECT_EQ(nodes.seen[0].options, 0x08);
    EXPECT_EQ(std::vector<mvl::timespec>(out.begin(), out.end()), (std::vector<mvl::timespec>{{4, 0}}));
}

TEST(RingReads, AnUndecodableReplyFailsTheRead) {
    mvl::testing::connected_cluster c(3);
    timestamp_nodes nodes;
    nodes.answers[0] = nodes.answers[2] = stamp_array({});
    nodes.answers[1] = {2, 1, 2, 3};  // two stamps announced, three bytes sent
    nodes.install(c);
    log_capture logs;
    // The stamp already in the set must survive. Nodes 0 and 2 answer properly, so this also shows
    // that a partial merge is not handed out when one node fails.
    mvl::client::timestamp_set out{{7, 7}};
    EXPECT_EQ(read_stamps(c, out), MVL_E_INVALID_REPLY);
    EXPECT_TRUE(
        logs.contains("could not deserialize entry: unexpected end of input stream during unmarshaling"));
    EXPECT_EQ(out.size(), 1u);
}

TEST(RingReads, AConnectionFailureClearsTheRingViewAndTheNextReadTraverses) {
    mvl::testing::connected_cluster c(3);
    timestamp_nodes nodes;
    nodes.answers[0] = nodes.answers[1] = stamp_array({});
    nodes.answers[2] = stamp_array({{6, 0}});
    nodes.install(c);
    c.nodes->node(2).go_down();
    c.handle().broker().clear_pools();  // a fresh connect meets the node down
    mvl::client::timestamp_set out;
    const mvl_error_t failed = read_stamps(c, out);
    // Compares the origin rather than one exact code, so any failure of the connection layer
    // passes.
    EXPECT_EQ(MVL_ORIGIN(failed), MVL_ORIGIN_CONNECTION) << std::hex << failed;
    EXPECT_TRUE(MVL_FAILED(failed));
    {
        // The arcs are shared with the handle, so they are inspected under the ring's mutex. The
        // inner scope releases it before the next read, which has to fill the view again.
        mvl::chord::ring_state::mutex_type::scoped_lock lock(c.handle().ring().mutex(), false);
        EXPECT_TRUE(c.handle().ring().arcs().empty());
    }
    c.nodes->node(2).come_up();
    // Starts from an empty ring view. The 6 s stamp is scripted for node 2 alone, so its arrival
    // proves that the returned node was found and asked again.
    ASSERT_EQ(read_stamps(c, out), MVL_SUCCESS);
    EXPECT_EQ(std::vector<mvl::timespec>(out.begin(), out.end()), (std::vector<mvl::timespec>{{6, 0}}));
}

}  // namespace ring_reads_cluster_test

namespace ring_reads_cluster_test {

// A policy that throws for every node: the throw must become each node's status, on the loop.
struct throwing_policy {
    bool out_of_memory = false;
    boost::system::error_code decode_replies(const mvl::client::node_group&,
                                             std::span<const mvl::chord::chord_carrier_reply>) {
        // std::bad_alloc does not derive from std::runtime_error, so the two throws exercise
        // different kinds of exception.
        if (out_of_memory) throw std::bad_alloc();
        throw std::runtime_error("policy failure");
    }
};

TEST(RingReads, APolicyThatThrowsFailsItsNodeInsteadOfLeavingTheLoop) {
    mvl::testing::connected_cluster c(3);
    timestamp_nodes nodes;
    // Each node sends a valid empty reply, which leaves the policy as the source of the failure.
    for (std::size_t i = 0; i < 3; ++i) nodes.answers[i] = stamp_array({});
    nodes.install(c);
    for (const bool out_of_memory : {false, true}) {
        SCOPED_TRACE(out_of_memory);
        mvl::client::request_state state(mvl::client::transaction_token{}, {});
        std::uint64_t counter = 0;
        const std::vector<std::uint64_t> columns = {1};
        // The fan-out is put together by hand so that dispatch_batch can be given the throwing
        // policy. Column index 1 is not in the shared table, which is harmless because the
        // scripted handlers record indexes without looking them up.
        ASSERT_EQ(
            mvl::client::send_to_all_nodes(
                c.handle(), state,
                [&] {
                    return mvl::client::build_timestamps_request({"t", 1000, columns, one_range, 0, {}});
                },
                counter, 0),
            MVL_SUCCESS);
        throwing_policy policy{out_of_memory};
        // The exception must come back as an error code from this call. If it escaped instead, the
        // test would end here and the status check below would not run.
        const auto ec = mvl::client::dispatch_batch(c.handle(), state, policy);
        EXPECT_TRUE(ec.failed());
        EXPECT_TRUE(MVL_FAILED(mvl::client::finish_family_status(c.handle(), ec)));
    }
    // The loop still serves the handle.
    mvl::client::timestamp_set out;
    EXPECT_EQ(read_stamps(c, out), MVL_SUCCESS);
}

}  // namespace ring_reads_cluster_test
