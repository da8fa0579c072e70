// lookup() reads on stand-in rings of one and three nodes: one read per distinct key in one batch,
// per-entry outcomes (not found, access denied), and the batch's contents given back on every path.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/api/status.h"
#include "client/requests/affix_counts.h"
#include "client/requests/single_entry_requests.h"
#include "query/execution/lookup_values.h"
#include "tests/cluster/entry_denials.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/lookup_ring_testing.h"

namespace mvl::query::lookup_fetch_cluster_test {
namespace {

using ct = kernel::column_type;
using entries::testing::entry_ring;

class LookupFetch : public ::testing::TestWithParam<std::size_t> {
protected:
    entry_ring r{GetParam()};
    // Built from the ring's handle, so it must stay declared after the ring.
    query_context context{&r.h()};

    void integer(const std::string& alias, std::int64_t value) {
        lookup_ring_testing::put_integer(r, alias, value);
    }
    void blob(const std::string& alias, std::string_view content) {
        lookup_ring_testing::put_blob(r, alias, content);
    }

    // Reads (message 1) and the frames that carried them, counted from here on.
    std::size_t reads_before = 0;
    // Empty until mark() fills it. expect_one_frame_per_node() indexes it by node, so a test must
    // call mark() first or the access runs past the end.
    std::vector<std::size_t> frames_before;
    // Takes both baselines together. Call it once the entries are arranged and right before the
    // fetch, so that only the fetch's own traffic is counted.
    void mark() {
        reads_before = r.received(1);
        frames_before = frames_per_node();
    }
    std::vector<std::size_t> frames_per_node() { return lookup_ring_testing::read_frames_per_node(r); }
    std::size_t new_reads() { return r.received(1) - reads_before; }
    // No node got the reads in more than one frame.
    void expect_one_frame_per_node() {
        const std::vector<std::size_t> now = frames_per_node();
        for (std::size_t i = 0; i < now.size(); ++i) EXPECT_LE(now[i] - frames_before[i], 1u) << "node " << i;
    }

    // Every fetch of a test writes to the same environment, so messages add up over several calls.
    // The token is taken anew from the handle for each call.
    mvl_error_t fetch(ct type, const timestamped_column& keys, timestamped_column& values) {
        return fetch_lookup_values(context.environment, lookup{type}, r.h(), client::ring_view_token(r.h()),
                                   keys, values);
    }
};

// Row i gets the time of i seconds, which gives every key a time of its own to compare with the
// result's. The buffers are made with an explicit size, so a key with a zero byte inside keeps its
// full length.
std::shared_ptr<timestamped_column> text_keys(const std::vector<std::string>& texts) {
    auto c = std::make_shared<timestamped_column>(0, 5);
    for (std::size_t i = 0; i < texts.size(); ++i)
        c->append(mvl::timespec{static_cast<std::int64_t>(i), 0},
                  mvl::make_shared_buffer(texts[i].data(), texts[i].size()));
    return c;
}

// A null buffer shows as "<null>" and an empty one as "", so a row that got no value stays
// distinct from one that got an empty text.
std::vector<std::string> texts_of(const timestamped_column& c) {
    std::vector<std::string> out;
    for (const mvl::shared_buffer& b : c.rows<buffer_rows>().values)
        out.push_back(b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "<null>");
    return out;
}

// Seven keys name four distinct aliases. The repeats of n1 and b1 must be filled from one read
// each, in the rows where the keys stand, and the two rows without a value must not shift the
// others.
TEST_P(LookupFetch, IntegerAndBlobEntriesWithMissingAndDeniedOnes) {
    integer("n1", 7);
    blob("b1", "text");
    blob("secret", "hidden");
    mvl::testing::deny_entry_reads(*r.cluster, {"secret"});
    const std::size_t tracked = r.h().objects().key_count();
    mark();

    const auto keys = text_keys({"n1", "b1", "n1", "missing", "secret", "b1", "n1"});
    timestamped_column values;
    // With the type left uninitialized the values come back as strings, so the integer entry n1
    // reads as "7".
    ASSERT_EQ(fetch(ct::uninitialized, *keys, values), MVL_SUCCESS);

    EXPECT_EQ(values.type(), MVL_QUERY_CELL_STRING);
    EXPECT_EQ(values.kind_word(), lookup_value_origin);
    EXPECT_EQ(texts_of(values),
              (std::vector<std::string>{"7", "text", "7", "<null>", "<null>", "text", "7"}));
    // The result takes over the times of the keys row by row, rows with a null value included.
    EXPECT_EQ(values.rows<buffer_rows>().times, keys->rows<buffer_rows>().times);
    // Four distinct keys, each read once; the missing entry is silent, the denied one is not.
    EXPECT_EQ(new_reads(), 4u);
    expect_one_frame_per_node();
    EXPECT_EQ(context.environment.messages, message_list{std::string("Lookup of 'secret' failed: ") +
                                                         api::status_message(MVL_E_ACCESS_DENIED)});
    EXPECT_EQ(r.h().objects().key_count(), tracked);
}

// Each key type has its own text form: the integer -5 reads alias "-5", the time of 10 s and 5 ns
// reads "10.5", and the double 1.0 reads "1" without a fraction. A different rendering would look
// for an entry that was never put.
TEST_P(LookupFetch, NumberAndTimeKeysReadTheirTextAsAlias) {
    blob("-5", "0042abc");
    blob("10.5", "-42");
    blob("1", "12");
    timestamped_column ints(0, 2);
    ints.append(mvl::timespec{0, 0}, std::int64_t{-5});
    timestamped_column times(0, 3);
    times.append(mvl::timespec{0, 0}, mvl::timespec{10, 5});
    timestamped_column doubles(0, 0);
    doubles.append(mvl::timespec{0, 0}, 1.0);

    timestamped_column a, b, c;
    ASSERT_EQ(fetch(ct::int64, ints, a), MVL_SUCCESS);
    ASSERT_EQ(fetch(ct::int64, times, b), MVL_SUCCESS);
    ASSERT_EQ(fetch(ct::int64, doubles, c), MVL_SUCCESS);
    // The text "0042abc" converts to 42: leading zeros are accepted and the letters after the
    // digits are ignored without a message.
    EXPECT_EQ(a.rows<int64_rows>().values, std::vector<std::int64_t>{42});
    // The text "-42" is refused as an INT64, and its row holds the smallest int64 instead of a
    // number.
    EXPECT_EQ(b.rows<int64_rows>().values,
              std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()});
    EXPECT_EQ(c.rows<int64_rows>().values, std::vector<std::int64_t>{12});
    // The three fetches share one message list, so this also shows that the other two conversions
    // reported nothing.
    EXPECT_EQ(context.environment.messages, message_list{"Invalid lookup conversion: '-42' as INT64"});
}

TEST_P(LookupFetch, KeysNoAliasCanBeReadNothing) {
    blob("a", "must not be read");
    blob("ok", "fine");
    mark();
    // The length 3 is needed because a string built from the bare literal would stop at the zero
    // byte and become "a". An entry "a" exists for that reason: a key cut short on its way would
    // show its content "must not be read" in the first row.
    const auto keys = text_keys({std::string("a\0b", 3), "..a", "ok", std::string(1025, 'a')});
    timestamped_column values;
    ASSERT_EQ(fetch(ct::string, *keys, values), MVL_SUCCESS);
    EXPECT_EQ(texts_of(values), (std::vector<std::string>{"<null>", "<null>", "fine", "<null>"}));
    // Only "ok" reaches the ring; the other three keys are dropped before anything is sent for
    // them.
    EXPECT_EQ(new_reads(), 1u);
    // Only the key with the zero byte is reported, with that byte written as the two characters
    // \0. The key that starts with dots and the one of 1025 characters give null rows silently.
    EXPECT_EQ(context.environment.messages, message_list{"Invalid lookup key: 'a\\0b'"});
}

// INT64 is asked for, yet a key column without rows gives an empty string column. The call
// succeeds and no node is read.
TEST_P(LookupFetch, AnEmptyKeyColumnReadsNothing) {
    mark();
    timestamped_column keys(0, 5);
    timestamped_column values;
    ASSERT_EQ(fetch(ct::int64, keys, values), MVL_SUCCESS);
    EXPECT_EQ(values.type(), MVL_QUERY_CELL_STRING);
    EXPECT_EQ(values.size(), 0u);
    EXPECT_EQ(new_reads(), 0u);
}

TEST_P(LookupFetch, AFailedBatchLeavesTheColumnAndGivesTheContentsBack) {
    // Keys on every node, so that the nodes still up hand contents out before the batch fails.
    std::vector<std::string> aliases;
    for (int i = 0; i < 12; ++i) {
        aliases.push_back(entries::testing::joined("k", std::to_string(i)));
        blob(aliases.back(), "v");
    }
    // Counted before the node goes down, so the comparison at the end covers what the failing
    // batch itself took.
    const std::size_t tracked = r.h().objects().key_count();
    // The last node goes down only after every entry has been put. On a ring of one this is the
    // only node, so no content can arrive; on a ring of three the other two can still answer.
    r.cluster->node(r.cluster->size() - 1).go_down();
    const auto keys = text_keys(aliases);
    timestamped_column values(0, 2);
    // One int64 row marks the output. A failed fetch must return it with its type 2 and its single
    // row, not cleared and not partly filled.
    values.append(mvl::timespec{}, std::int64_t{1});
    const mvl_error_t status = fetch(ct::string, *keys, values);
    // Any failing status is accepted, since the point is what the failure leaves behind, not which
    // error is reported.
    EXPECT_TRUE(api::is_failure(status)) << std::hex << status;
    EXPECT_EQ(values.type(), 2);
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(r.h().objects().key_count(), tracked);
    EXPECT_TRUE(context.environment.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Nodes, LookupFetch, ::testing::Values(std::size_t{1}, std::size_t{3}));

}  // namespace
}  // namespace mvl::query::lookup_fetch_cluster_test
