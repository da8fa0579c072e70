/*
 * These tests feed encoded ranged bitmap lists to evaluate_expression_reply() and compare what the
 * policy keeps, counts and logs. encode_ranged_bitmaps() makes the contents, node_replies groups
 * them per node, and kept() flattens the policy into comparable text. The first test folds two
 * nodes in both orders and then passes the policy on to take_selection(). The second puts a bad
 * reply between two good ones, then tries a reply that carries an error.
 */
#include "client/requests/expression_evaluation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/carrier_replies_testing.h"
#include "runtime/errors/layer_categories.h"
#include "tests/cluster/bitmap_answers.h"

namespace mvl::client {
namespace {

using mvl::testing::canned_range;
using mvl::testing::encode_ranged_bitmaps;
using testing::node_replies;

// The names follow the order of time_range_less, so a reply that lists third before first shows
// that the result is sorted and not left in arrival order.
const time_range first{{1, 0}, {2, 0}};
const time_range second{{1, 0}, {3, 0}};  // same begin, later end
const time_range third{{5, 0}, {6, 0}};

// What the policy kept: per time range, "name:words" of each pair.
std::vector<std::pair<time_range, std::vector<std::string>>> kept(
    const ts_evaluate_expression_batch_policy& p) {
    std::vector<std::pair<time_range, std::vector<std::string>>> out;
    for (const auto& [range, pairs] : p.bitmaps) {
        auto& entry = out.emplace_back(range, std::vector<std::string>{});
        for (const auto& pair : pairs) {
            const std::string_view name(reinterpret_cast<const char*>(pair.name.data()), pair.name.size());
            entry.second.push_back(fmt::format("{}:{}", name, pair.bitmap.words.size()));
        }
    }
    return out;
}

TEST(EvaluateExpressionReply, RangesKeptInOrderWithoutEmptyBitmaps) {
    const auto node_a = encode_ranged_bitmaps({
        {third, {{"s3", 3, {0b101}}}},
        {first, {{"s1", 65, {1, 1}}, {"empty", 0, {}}}},
        {second, {{"none", 0, {}}}},  // nothing left: the range is not added
    });
    // This node adds a second shard to a range the other node also answers, and a range that
    // arrives with no pairs at all, which must not be kept either.
    const auto node_b = encode_ranged_bitmaps({{first, {{"s2", 1, {1}}}}, {{{9, 0}, {9, 1}}, {}}});
    // Node completions can come in any order: the ranges must come out the same both ways, while
    // the pairs within a range follow arrival.
    for (const bool a_first : {true, false}) {
        SCOPED_TRACE(a_first);
        ts_evaluate_expression_batch_policy policy;
        // Starts above zero to show that the policy adds to the caller's counter and does not
        // overwrite it.
        std::uint32_t words = 7;
        policy.word_count = &words;
        const node_replies a({node_a});
        const node_replies b({node_b, encode_ranged_bitmaps({})});
        ASSERT_FALSE(evaluate_expression_reply(policy, a_first ? a.replies : b.replies));
        ASSERT_FALSE(evaluate_expression_reply(policy, a_first ? b.replies : a.replies));
        // One word from s3, two from s1 and one from s2; the empty bitmaps add none.
        EXPECT_EQ(words, 7u + 1 + 2 + 1);
        const auto k = kept(policy);
        ASSERT_EQ(k.size(), 2u);
        EXPECT_EQ(k[0].first, first);
        // Each entry is the shard name and its word count: s1 has 65 bits, which need two 64-bit
        // words.
        const std::vector<std::string> arrival =
            a_first ? std::vector<std::string>{"s1:2", "s2:1"} : std::vector<std::string>{"s2:1", "s1:2"};
        EXPECT_EQ(k[0].second, arrival);
        EXPECT_EQ(k[1].first, third);

        const std::vector<ranged_selection> selection = take_selection(policy);
        ASSERT_EQ(selection.size(), 2u);
        EXPECT_EQ(selection[1].range, third);
        ASSERT_EQ(selection[1].bitmaps.size(), 1u);
        EXPECT_EQ(selection[1].bitmaps[0].shard, (std::vector<std::uint8_t>{'s', '3'}));
        // Three is the bit length sent for s3, although only two bits of its word 0b101 are set.
        EXPECT_EQ(selection[1].bitmaps[0].rows, 3u);
        EXPECT_EQ(selection[1].bitmaps[0].words, (std::vector<std::uint64_t>{5}));
        // The selection was moved out, so the policy holds no ranges afterwards.
        EXPECT_TRUE(policy.bitmaps.empty());
    }
}

TEST(EvaluateExpressionReply, AnUndecodableReplyFailsTheNodeAndAFailureStopsIt) {
    auto cut = encode_ranged_bitmaps({{first, {{"s1", 65, {1, 1}}}}});
    // Leaves the encoded list one byte short of what it announces.
    cut.pop_back();
    // A bit count announcing more words than the bytes left.
    const auto too_many_rows = encode_ranged_bitmaps({{first, {{"s", 1ull << 32, {1}}}}});
    struct bad_case {
        const char* name;
        std::vector<std::uint8_t> content;
        error_code error;
        const char* logged;
    };
    // The second case announces 2^32 bits, which would take 2^26 words of 64 bits, and sends one
    // word. It has to end as a plain short read like the others. For empty content only the start
    // of the log line is compared.
    const std::vector<bad_case> cases = {
        {"cut short", cut, serialization::unexpected_end(),
         "could not deserialize entry: unexpected end of input stream during unmarshaling"},
        {"more words announced than sent", too_many_rows, serialization::unexpected_end(),
         "could not deserialize entry: unexpected end of input stream during unmarshaling"},
        {"empty content", {}, serialization::unexpected_end(), "could not deserialize entry"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        network::testing::log_capture logs;
        ts_evaluate_expression_batch_policy policy;
        // The bad content stands in the middle, so the reply before it shows what is kept and the
        // one after it shows that reading has stopped.
        const node_replies node({encode_ranged_bitmaps({{third, {{"ok", 1, {1}}}}}), bad.content,
                                 encode_ranged_bitmaps({{first, {{"later", 1, {1}}}}})});
        EXPECT_EQ(evaluate_expression_reply(policy, node.replies), bad.error);
        EXPECT_TRUE(logs.contains(bad.logged));
        ASSERT_EQ(policy.bitmaps.size(), 1u);  // what came before stays; nothing after is read
        EXPECT_EQ(policy.bitmaps.begin()->first, third);
    }

    ts_evaluate_expression_batch_policy policy;
    node_replies node({encode_ranged_bitmaps({{third, {{"ok", 1, {1}}}}})});
    // The content remains decodable, so the empty policy below shows that a reply's error takes
    // precedence over its content.
    node.replies[0].result.error = kernel::make_error(kernel::kernel_error::access_denied);
    EXPECT_EQ(evaluate_expression_reply(policy, node.replies), node.replies[0].result.error);
    EXPECT_TRUE(policy.bitmaps.empty());
}

}  // namespace
}  // namespace mvl::client
