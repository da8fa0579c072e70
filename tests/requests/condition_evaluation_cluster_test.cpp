// Condition evaluation against stand-in nodes with canned bitmaps: the request as the nodes see
// it, the bitmaps of every node kept per time range whatever the reply order, the selection fed
// to a selected-rows read, and the failures of one node.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/expression_evaluation.h"
#include "client/requests/range_reads.h"
#include "query/tree/tree_testing.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/bitmap_answers.h"
#include "tests/requests/connected_cluster_testing.h"

namespace condition_evaluation_cluster_test {

using mvl::network::testing::log_capture;
using mvl::testing::answer_with_bitmaps;
using mvl::testing::answer_with_bytes;
using mvl::testing::canned_range;

using condition = mvl::query::v0::conditional_expression;

// The tests send one condition over two time ranges to in-process nodes and check both the request
// bytes and the merged answer. Handlers for message 124 return prepared bitmaps, either through
// recording_nodes, which also keeps the parsed request, or through the answer helpers. The
// evaluate helper fixes all arguments except the ranges and the result, so what differs between
// tests is mainly what the nodes answer. The resulting selection is grouped by time range, and one
// test passes it on to a selected-rows read.
const mvl::client::range_table table{"t", 1000};
const mvl::client::expression_column column{0, 2, std::nullopt};
const mvl::time::interval early{{0, 0}, {10, 0}};
const mvl::time::interval late{{20, 0}, {30, 0}};
// Given in ascending order; the tests expect the selection in this order too, whichever node
// replies first.
const std::vector<mvl::time::interval> two_ranges = {early, late};

condition a_below_3_5() {
    namespace q = mvl::query;
    return q::testing::cbin<q::less>(q::testing::cid("a"), condition(3.5));
}

// The default span views two_ranges, which has static lifetime, so it stays valid during the call.
// The result is passed through untouched, which lets a test fill it beforehand and see whether the
// call changed it.
mvl_error_t evaluate(mvl::testing::connected_cluster& c, mvl::client::evaluation_result& out,
                     std::span<const mvl::time::interval> ranges = two_ranges) {
    return mvl::client::send_ts_evaluate_expression(c.handle(), {}, table, column, ranges, a_below_3_5(), {},
                                                    {}, 0, "where", out);
}

// What a node was asked: routing fields, and the fields up to the condition's bytes.
struct seen_request {
    // The fields own their data: the parsed name and text are views into the request, so they are
    // copied to outlast the handler call.
    std::uint64_t client_id = 0;
    std::uint16_t options = 0;
    std::string table;
    std::uint64_t shard_size = 0, column_index = 0, ranges = 0;
    std::string text;
    std::vector<std::uint8_t> condition_and_rest;
};

// One instance serves several nodes, so requests from all of them land in one vector in arrival
// order. The installed handlers point back at this object, which must therefore stay alive while
// requests are being sent.
struct recording_nodes {
    std::mutex mutex;
    std::vector<seen_request> seen;

    void install(mvl::testing::connected_cluster& c, std::size_t node, std::vector<std::uint8_t> content) {
        // The content is captured by value, so every node keeps its own answer and can give it
        // again on each later call.
        c.nodes->node(node).handlers().set(124, [this, content](mvl::testing::carrier_call& call) {
            using namespace mvl::serialization;
            seen_request s;
            s.client_id = call.request->client_id;
            s.options = call.request->options;
            input_stream& in = call.fields;
            std::string_view name, text;
            // The reads follow the field order of the message and each moves the stream forward. A
            // read returns a true value on error, so the chain stops at the first field that is
            // cut short.
            if (read_span(in, name) || read_varint64(in, s.shard_size) || read_varint64(in, s.column_index) ||
                read_span(in, text) || read_varint64(in, s.ranges))
                return mvl::testing::fail(make_error(serialization_error::unexpected_end));
            // An interval is two time points of two numbers each, so a range takes four varints;
            // two ranges skip eight. They are read only to reach the condition behind them.
            for (std::uint64_t i = 0; i < 4 * s.ranges; ++i) {
                std::uint64_t skipped = 0;
                if (read_varint64(in, skipped))
                    return mvl::testing::fail(make_error(serialization_error::unexpected_end));
            }
            s.table.assign(name);
            s.text.assign(text);
            // Takes everything not yet read, so the condition's bytes come first and any later
            // fields follow.
            s.condition_and_rest.assign(in.next, in.next + in.left);
            std::lock_guard lock(mutex);
            seen.push_back(s);
            mvl::testing::carrier_answer a;
            a.content = content;
            return a;
        });
    }
};

TEST(ConditionEvaluation, OneNodeIsOneExchangeCarryingTheCondition) {
    mvl::testing::connected_cluster c(1);
    recording_nodes nodes;
    // The node answers for the late range only, though both were asked, so the selection must hold
    // a single entry.
    nodes.install(c, 0, mvl::testing::encode_ranged_bitmaps({{late, {{"s9", 2, {0b10}}}}}));
    mvl::client::evaluation_result out;
    ASSERT_EQ(evaluate(c, out), MVL_SUCCESS);
    ASSERT_EQ(nodes.seen.size(), 1u);
    const seen_request& s = nodes.seen[0];
    EXPECT_EQ(s.client_id, 0u);
    EXPECT_EQ(s.options, 0x08);
    // The length is given explicitly because a plain literal would end at the zero byte, which is
    // part of the name as sent.
    EXPECT_EQ(s.table, std::string("t\0", 2));
    EXPECT_EQ(s.shard_size, 1000u);
    EXPECT_EQ(s.column_index, 2u);
    EXPECT_EQ(s.text, "where");
    EXPECT_EQ(s.ranges, 2u);
    // Column type 0, then the condition a < 3.5.
    const std::vector<std::uint8_t> head = {0x00, 0x0D, 0x07, 0x00, 0x01, 0x61, 0x02, 0,
                                            0,    0,    0,    0,    0,    0x0C, 0x40};
    // Checked first because std::equal would otherwise read past a shorter vector. Only the start
    // is compared, since more fields may follow. In the expected bytes 0x01 0x61 is the
    // one-character name "a", and the last eight are 3.5 as a little-endian double,
    // 0x400C000000000000.
    ASSERT_GE(s.condition_and_rest.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), s.condition_and_rest.begin()));
    ASSERT_EQ(out.selection.size(), 1u);
    EXPECT_EQ(out.selection[0].range, late);
    EXPECT_EQ(out.bitmap_words, 1u);
}

TEST(ConditionEvaluation, EveryNodesBitmapsAreKeptPerRangeInRangeOrder) {
    mvl::testing::connected_cluster c(3);
    recording_nodes nodes;
    nodes.install(c, 0, mvl::testing::encode_ranged_bitmaps({{late, {{"s20", 3, {0b111}}}}}));
    // 65 rows do not fit in one 64-bit word, so this bitmap has two. The second bitmap has no rows
    // and must not reach the selection.
    nodes.install(c, 1, mvl::testing::encode_ranged_bitmaps({{early, {{"s0", 65, {1, 1}}, {"s1", 0, {}}}}}));
    nodes.install(c, 2, mvl::testing::encode_ranged_bitmaps({{early, {}}}));
    for (int run = 0; run < 4; ++run) {  // the shuffle varies the reply order between runs
        mvl::client::evaluation_result out;
        ASSERT_EQ(evaluate(c, out), MVL_SUCCESS);
        ASSERT_EQ(out.selection.size(), 2u);
        // Early comes first although node 0, which answers for the late range, may reply before
        // the others.
        EXPECT_EQ(out.selection[0].range, early);
        ASSERT_EQ(out.selection[0].bitmaps.size(), 1u);  // the empty bitmap is dropped
        EXPECT_EQ(out.selection[0].bitmaps[0].rows, 65u);
        EXPECT_EQ(out.selection[1].range, late);
        // Two words for the 65 rows of s0 plus one for s20.
        EXPECT_EQ(out.bitmap_words, 3u);
    }
    std::vector<std::uint64_t> numbers;
    for (const auto& s : nodes.seen) numbers.push_back(s.client_id);
    std::sort(numbers.begin(), numbers.end());
    // The recorder is shared by the four runs, so it holds 4 x 3 = 12 requests, with each client
    // id from 0 to 2 seen once per run. Sorting removes the arrival order.
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
}

TEST(ConditionEvaluation, TheSelectionFeedsASelectedRowsRead) {
    mvl::testing::connected_cluster c(3);
    for (std::size_t i = 0; i < 3; ++i)
        answer_with_bitmaps(c.nodes->node(i), i == 1 ? std::vector<canned_range>{{early, {{"s0", 2, {0b10}}}}}
                                                     : std::vector<canned_range>{});
    std::mutex mutex;
    std::vector<std::string> asked;
    for (std::size_t i = 0; i < 3; ++i) {
        c.nodes->node(i).handlers().set(125, [&](mvl::testing::carrier_call& call) {
            using namespace mvl::serialization;
            std::string_view name, shard;
            std::uint64_t size = 0, index = 0, count = 0, rows = 0, word = 0;
            std::uint8_t type = 0;
            // A count other than 1 is refused as well, because the rest of the parse expects
            // exactly one shard with one bitmap word.
            if (read_span(call.fields, name) || read_varint64(call.fields, size) ||
                read_varint64(call.fields, index) || read_u8(call.fields, type) ||
                read_varint64(call.fields, count) || count != 1 || read_span(call.fields, shard) ||
                read_varint64(call.fields, rows) || read_varint64(call.fields, word))
                return mvl::testing::fail(make_error(serialization_error::unexpected_end));
            std::lock_guard lock(mutex);
            asked.push_back(fmt::format("{}:{}:{}", shard, rows, word));
            mvl::testing::carrier_answer a;
            a.content = {0, 0};  // double kind, no chunk
            return a;
        });
    }
    mvl::client::evaluation_result out;
    ASSERT_EQ(evaluate(c, out), MVL_SUCCESS);
    mvl::client::shard_records<mvl::protocol::double_column_chunk> records;
    const mvl::client::range_column real{mvl::client::column_type::real, 2};
    ASSERT_EQ(mvl::client::ts_get_selected<0>(c.handle(), {}, table, real, out.selection, records),
              MVL_SUCCESS);
    // The word 0b10 is 2, giving shard s0, 2 rows, word 2. The selection came from node 1 alone,
    // yet three requests arrive and each carries it.
    EXPECT_EQ(asked, (std::vector<std::string>(3, "s0:2:2")));
}

TEST(ConditionEvaluation, NoRangeSendsNothing) {
    mvl::testing::connected_cluster c(3);
    // Counted as a difference, since setting up the connection may already have sent requests.
    const std::size_t before = c.requests_in();
    mvl::client::evaluation_result out;
    // An arbitrary non-zero mark: finding it unchanged afterwards shows that the result was not
    // written.
    out.bitmap_words = 9;
    EXPECT_EQ(evaluate(c, out, {}), MVL_SUCCESS);
    EXPECT_EQ(c.requests_in(), before);
    EXPECT_EQ(out.bitmap_words, 9u);
}

TEST(ConditionEvaluation, AnUndecodableReplyFailsTheCall) {
    mvl::testing::connected_cluster c(3);
    auto cut = mvl::testing::encode_ranged_bitmaps({{early, {{"s0", 65, {1, 1}}}}});
    // The bitmap still announces its full size, so the decoder runs out of input. The other two
    // nodes answer with valid empty lists, so the failure can come only from this reply.
    cut.pop_back();
    for (std::size_t i = 0; i < 3; ++i)
        answer_with_bytes(c.nodes->node(i), 124, i == 2 ? cut : mvl::testing::encode_ranged_bitmaps({}));
    log_capture logs;
    mvl::client::evaluation_result out;
    out.bitmap_words = 9;
    EXPECT_EQ(evaluate(c, out), MVL_E_INVALID_REPLY);
    EXPECT_TRUE(
        logs.contains("could not deserialize entry: unexpected end of input stream during unmarshaling"));
    EXPECT_TRUE(out.selection.empty());
    EXPECT_EQ(out.bitmap_words, 9u);  // nothing handed back
}

TEST(ConditionEvaluation, AConnectionFailureClearsTheRingViewAndTheNextCallTraverses) {
    mvl::testing::connected_cluster c(3);
    // Each node selects a row in a shard of its own, s0 to s2, all in the early range, so a
    // complete answer has one range with three bitmaps.
    for (std::size_t i = 0; i < 3; ++i)
        answer_with_bitmaps(c.nodes->node(i), {{early, {{fmt::format("s{}", i), 1, {1}}}}});
    c.nodes->node(1).go_down();
    c.handle().broker().clear_pools();  // a fresh connect meets the node down
    mvl::client::evaluation_result out;
    const mvl_error_t failed = evaluate(c, out);
    EXPECT_TRUE(MVL_FAILED(failed));
    EXPECT_EQ(MVL_ORIGIN(failed), MVL_ORIGIN_CONNECTION) << std::hex << failed;
    {
        // The inner block releases the ring lock before the next evaluate, which has to fill the
        // emptied view again.
        mvl::chord::ring_state::mutex_type::scoped_lock lock(c.handle().ring().mutex(), false);
        EXPECT_TRUE(c.handle().ring().arcs().empty());
    }
    c.nodes->node(1).come_up();
    ASSERT_EQ(evaluate(c, out), MVL_SUCCESS);
    // The same result object went through the failed call, so one range with three bitmaps also
    // shows that nothing was left over from it.
    ASSERT_EQ(out.selection.size(), 1u);
    EXPECT_EQ(out.selection[0].bitmaps.size(), 3u);
}

}  // namespace condition_evaluation_cluster_test
