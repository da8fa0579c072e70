// Column aggregations against stand-in nodes: the requests each node sees, the merge of their
// partial states, the checks made before anything is sent, and the replies that fail the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/api/translate_error.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/aggregation_families.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_names.h"
#include "runtime/serialization/serialization_testing.h"
#include "tests/requests/connected_cluster_testing.h"

namespace aggregation_cluster_test {

using mvl::aggregation_type;
using mvl::client::range_aggregation;
using mvl::network::testing::log_capture;
using mvl::query::aggregation_state;
using mvl::query::count_state;
using bytes = std::vector<std::uint8_t>;
using mvl::serialization::testing::put_varint;

// Tagged count states.
bytes count_states(const std::vector<std::uint64_t>& counts, bool with_length = true) {
    // With two counts the bytes are easy to trace: count_states({5, 2}) gives 02 01 05 01 02, the
    // number of states followed by each tagged count, while count_states({3}, false) gives just 01
    // 03.
    bytes out;
    // The answers for column aggregations start with the number of states. Those for bitmap
    // aggregations hold a single state and leave that number out, so passing the wrong flag shifts
    // every byte the client decodes.
    if (with_length) put_varint(out, counts.size());
    for (std::uint64_t n : counts) {
        // Tag 1 stands before a count. A state with tag 0 has no value after it, which is why one
        // test writes its bytes by hand instead of calling this helper.
        out.push_back(1);
        put_varint(out, n);
    }
    return out;
}

// One record per carrier request that reached an installed handler. The tests compare client_id
// with the aggregation's position, and target with the ring's owner, to prove that a request went
// to the right place.
struct seen_request {
    std::size_t node;
    std::uint64_t client_id;
    std::uint16_t options;
    std::string payload;  // hex of the whole carrier payload
    mvl::chord::entry_id target;
};

// Every node answers `message` with its canned body (or two empty counts), and records
// what it was asked.
struct aggregation_nodes {
    // The handlers of all nodes write to the same vector, so each call takes the lock. The tests
    // read the vector without it, which is sound only after the client call has returned.
    std::mutex mutex;
    std::vector<seen_request> seen;
    // Keyed by node index. A node without an entry answers two empty counts, which fits a request
    // for two aggregations, so a test asking for another number has to set its own answer.
    std::map<std::size_t, bytes> answers;
    std::map<std::size_t, std::uint64_t> client_ids;  // a faulty node's client id

    // Registers a handler for one message number only. A request sent under another number never
    // shows up in the records, so a test has to install the number that matches the column type it
    // reads.
    void install(mvl::testing::connected_cluster& c, std::uint16_t message) {
        for (std::size_t i = 0; i < c.nodes->size(); ++i)
            c.nodes->node(i).handlers().set(message, [this, i](mvl::testing::carrier_call& call) {
                std::lock_guard lock(mutex);
                const auto& p = call.request->payload;
                seen.push_back({i, call.request->client_id, call.request->options,
                                mvl::serialization::testing::to_hex(p.data(), p.size()), call.request->id});
                mvl::testing::carrier_answer a;
                const auto found = answers.find(i);
                a.content = found == answers.end() ? count_states({0, 0}) : found->second;
                if (const auto id = client_ids.find(i); id != client_ids.end()) a.client_id = id->second;
                return a;
            });
    }
};

// Table "t": shard size 1000 ms; columns by index: 0 "a" int64, 1 "v" double, 2 "s" string,
// 3 "b" blob, 4 "y" symbol.
void seed_table(mvl::testing::connected_cluster& c) {
    // The description goes only to the node that owns "t", where the client looks it up. The
    // position in the column list is the index sent in requests, so "v" travels as 01 and
    // reordering the list breaks the expected payloads.
    mvl::testing::stored_table t;
    t.shard_size_ms = 1000;
    t.columns = {{"a", 2, ""}, {"v", 0, ""}, {"s", 4, ""}, {"b", 1, ""}, {"y", 5, "S"}};
    c.nodes->node(c.owner("t")).tables().put("t", t);
}

const mvl::api::entry_key table{"t"};
// The two ranges differ so that the states can be told apart by position; replies must hold
// exactly two states to match them.
const std::vector<range_aggregation> two_counts = {{{{0, 0}, {10, 0}}, aggregation_type::count},
                                                   {{{10, 0}, {20, 0}}, aggregation_type::count}};

std::uint64_t count_of(const aggregation_state& s) {
    // std::get throws when the state holds another alternative, so this also checks that the state
    // is a count. States expected to be default or invalid are checked through index() instead.
    return std::get<count_state>(s).count;
}

// The message number follows the column type read by the test: 114 for double, 121 for int64, and
// 113 for string and blob reads.
struct fixture {
    explicit fixture(std::size_t n, std::uint16_t message = 114) : c(n) {
        seed_table(c);
        nodes.install(c, message);
    }
    // Each call goes through the fixture's own description cache, so the first successful call
    // loads the description of "t" and later ones need no lookup. Several tests depend on that
    // order.
    mvl::client::aggregate_outcome aggregate(std::string_view column, std::uint8_t type,
                                             std::span<const range_aggregation> a = two_counts) {
        return mvl::client::ts_aggregate(c.handle(), {}, tables, table, column, type, a);
    }
    mvl::testing::connected_cluster c;
    aggregation_nodes nodes;
    mvl::client::table_cache tables;
};

TEST(ColumnAggregation, OneNodeMergesItsStatesIntoDefaultStates) {
    fixture f(1);
    // A single aggregation needs a single state in the reply. The default answer of two counts
    // would be refused as a wrong result size, hence the explicit answer below.
    const std::vector<range_aggregation> one = {{{{0, 0}, {10, 0}}, aggregation_type::count}};
    f.nodes.answers[0] = count_states({5});
    const auto single = f.aggregate("v", 0, one);
    ASSERT_EQ(single.status, MVL_SUCCESS);
    ASSERT_EQ(single.states.size(), 1u);
    EXPECT_EQ(count_of(single.states[0]), 5u);
    ASSERT_EQ(f.nodes.seen.size(), 1u);
    // Reading the bytes: 72 00 is message 114, 02 74 00 holds the table name, E8 07 is the shard
    // size as a varint (104 + 7 * 128 = 1000), then come column index 01, one aggregation, its
    // range from 0 to 10 seconds, and the aggregation's code 08.
    EXPECT_EQ(f.nodes.seen[0].payload, "72 00 00 02 74 00 E8 07 01 01 00 00 0A 00 08");
    EXPECT_EQ(f.nodes.seen[0].client_id, 0u);
    EXPECT_EQ(f.nodes.seen[0].options, 0x08);

    // An empty request: count 0 sent, nothing handed back.
    f.nodes.answers[0] = count_states({});
    // The literal turns into a string_view that ends at its first NUL, so this names the same
    // column "v" as the call above.
    const auto none = f.aggregate("v\0", 0, {});
    ASSERT_EQ(none.status, MVL_SUCCESS);
    EXPECT_TRUE(none.states.empty());
    // The same prefix as before up to the column index, then 00 for the number of aggregations and
    // no range or code after it.
    EXPECT_EQ(f.nodes.seen.back().payload, "72 00 00 02 74 00 E8 07 01 00");
}

TEST(ColumnAggregation, ThreeNodesMergePositionByPosition) {
    fixture f(3, 121);
    // The states add up by position across nodes: 5 + 1 + 0 = 6 for the first range and 2 + 0 + 7
    // = 9 for the second. The state with tag 0 contributes nothing to its slot.
    f.nodes.answers[0] = count_states({5, 2});
    f.nodes.answers[1] = count_states({1, 0});
    f.nodes.answers[2] = bytes{2, 0, 1, 7};  // nothing aggregated, then a count of 7
    const auto out = f.aggregate("a", 2);
    ASSERT_EQ(out.status, MVL_SUCCESS);
    ASSERT_EQ(out.states.size(), 2u);
    EXPECT_EQ(count_of(out.states[0]), 6u);
    EXPECT_EQ(count_of(out.states[1]), 9u);
    ASSERT_EQ(f.nodes.seen.size(), 3u);
    // 0x79 is 121, the number for int64 columns. The nodes may be recorded in any order, so the
    // check is one that holds for each of them.
    for (const auto& s : f.nodes.seen) EXPECT_EQ(s.payload.substr(0, 6), "79 00 ");
}

TEST(ColumnAggregation, TypeAndSupportChecksComeBeforeAnythingIsSent) {
    fixture f(3, 113);
    const auto before_load = f.c.requests_in();
    // A blob read of a string column, and a string read of a blob column, are sent as 113.
    ASSERT_EQ(f.aggregate("s", 1).status, MVL_SUCCESS);
    ASSERT_EQ(f.aggregate("b", 4).status, MVL_SUCCESS);
    // The successful calls must have reached the nodes; they also leave the description in the
    // cache, which the refusals below rely on.
    EXPECT_GT(f.c.requests_in(), before_load);
    const std::vector<range_aggregation> sum = {{{{0, 0}, {10, 0}}, aggregation_type::sum}};
    // Each row changes the column, the type or the aggregations, and the checks expect the
    // resulting status without a single request.
    struct refusal {
        const char* name;
        std::string_view column;
        std::uint8_t type;
        std::span<const range_aggregation> aggregations;
        mvl_error_t status;
    };
    const std::vector<refusal> cases = {
        {"int64 read as double", "a", 0, two_counts, MVL_E_INCOMPATIBLE_TYPE},
        {"symbol read as int64", "y", 2, two_counts, MVL_E_INCOMPATIBLE_TYPE},
        {"string read as symbol", "s", 5, two_counts, MVL_E_INCOMPATIBLE_TYPE},
        {"sum of a string", "s", 4, sum, MVL_E_NOT_IMPLEMENTED},
        {"column type above 5", "v", 6, two_counts, MVL_E_INTERNAL_LOCAL},
        {"unknown column", "w", 0, two_counts, MVL_E_COLUMN_NOT_FOUND},
    };
    // Both counters are read after the description was cached, since its lookup would otherwise
    // count as a request. The handler records only message 113, so the total of incoming requests
    // is compared too, to catch one sent under another number.
    const std::size_t seen = f.nodes.seen.size();
    const std::size_t in = f.c.requests_in();
    for (const refusal& r : cases)
        EXPECT_EQ(f.aggregate(r.column, r.type, r.aggregations).status, r.status) << r.name;
    EXPECT_EQ(f.nodes.seen.size(), seen);
    EXPECT_EQ(f.c.requests_in(), in);  // the description came from the cache
}

TEST(ColumnAggregation, AWrongCountOrAnUndecodableReplyFailsTheCall) {
    struct bad_reply {
        const char* name;
        bytes body;
        const char* logged;
    };
    // The last two bodies break while being decoded. 2, 1, 1, 1 announces two states, gives a
    // count of 1 and then a tag without its number; 200, 1 is the varint 72 + 128 = 200 with no
    // state behind it.
    const std::vector<bad_reply> cases = {
        {"one state too many", count_states({1, 2, 3}), "wrong result size: 3 instead of 2"},
        {"one state too few", count_states({1}), "wrong result size: 1 instead of 2"},
        {"a cut state", bytes{2, 1, 1, 1}, "could not deserialize reply: "},
        {"a lying count", bytes{200, 1}, "could not deserialize reply: "},
    };
    for (const bad_reply& b : cases) {
        SCOPED_TRACE(b.name);
        fixture f(3);
        // Node 0 answers correctly and node 2 falls back to two empty counts, so node 1 alone is
        // at fault and one bad reply is shown to fail the whole call.
        f.nodes.answers[0] = count_states({1, 1});
        f.nodes.answers[1] = b.body;
        // The capture has to exist before the call, as it is the call that logs.
        log_capture logs;
        const auto out = f.aggregate("v", 0);
        EXPECT_EQ(out.status, MVL_E_INVALID_REPLY) << std::hex << out.status;
        // No partial result is handed back, although two nodes answered well.
        EXPECT_TRUE(out.states.empty());
        EXPECT_TRUE(logs.contains(b.logged));
    }
}

TEST(ColumnAggregation, AConnectionFailureClearsTheRingView) {
    fixture f(3);
    ASSERT_EQ(f.aggregate("v", 0).status, MVL_SUCCESS);  // the description is cached now
    // Picks a node other than the owner of "t", so the node that holds the description stays up.
    const std::size_t down = (f.c.owner("t") + 1) % 3;
    f.c.nodes->node(down).go_down();
    // Dropping the pooled connections forces the next call to connect anew, which the stopped node
    // cannot accept.
    f.c.handle().broker().clear_pools();
    const auto out = f.aggregate("v", 0);
    // Only the origin and the failure bit are compared, not one exact connection error.
    EXPECT_EQ(MVL_ORIGIN(out.status), MVL_ORIGIN_CONNECTION) << std::hex << out.status;
    EXPECT_TRUE(MVL_FAILED(out.status));
    EXPECT_TRUE(out.states.empty());
    // The ring view is shared state of the handle, so its arcs are read under its mutex.
    mvl::chord::ring_state::mutex_type::scoped_lock lock(f.c.handle().ring().mutex(), false);
    EXPECT_TRUE(f.c.handle().ring().arcs().empty());
}

// Selections: per time range the buckets (shard starts in ms) and their rows.
mvl::client::bucket_rows rows_of(std::int64_t bucket, std::uint64_t word) {
    // The word ends up as the last byte of the request and makes each bucket recognizable:
    // rows_of(1000, 6) is sent with the ending 01 53 03 06.
    return {{{0x53}, {word}, 3}, bucket};
}

// No table is seeded, because the caller passes the column's description directly and nothing has
// to be looked up. Only message 126 is handled.
struct bitmap_fixture {
    explicit bitmap_fixture(std::size_t n) : c(n) { nodes.install(c, 126); }
    mvl::client::aggregate_outcome aggregate(std::span<const mvl::client::bucket_selection> selection,
                                             std::span<const range_aggregation> a) {
        // Column 1 of type 0 (double).
        const mvl::client::bitmap_aggregation_column column{"t", 1000, 0, 1};
        return mvl::client::ts_apply_bitmap_and_aggregate(c.handle(), {}, column, selection, a);
    }
    // Gives all nodes one body, so a test does not depend on which node happens to own a bucket.
    void answer_every_node(const bytes& body) {
        for (std::size_t i = 0; i < c.nodes->size(); ++i) nodes.answers[i] = body;
    }
    mvl::testing::connected_cluster c;
    aggregation_nodes nodes;
};

const mvl::time::interval first_range{{0, 0}, {10, 0}};
const mvl::time::interval second_range{{10, 0}, {20, 0}};

TEST(BitmapAggregation, EachBucketOfAMatchingRangeGoesToItsOwner) {
    bitmap_fixture f(3);
    f.answer_every_node(count_states({3}, false));
    const std::vector<mvl::client::bucket_selection> selection = {
        {first_range, {rows_of(0, 5), rows_of(1000, 6), rows_of(2000, 7)}}, {{{30, 0}, {40, 0}}, {}}};
    // The second aggregation has no record of its range: it keeps its default state.
    const std::vector<range_aggregation> a = {{first_range, aggregation_type::count},
                                              {second_range, aggregation_type::count}};
    const auto out = f.aggregate(selection, a);
    ASSERT_EQ(out.status, MVL_SUCCESS) << std::hex << out.status;
    ASSERT_EQ(out.states.size(), 2u);
    // Three buckets each answer a count of 3, and all three merge into the slot of the one
    // aggregation whose range matches.
    EXPECT_EQ(count_of(out.states[0]), 9u);
    // Index 0 is the default state, untouched by any reply.
    EXPECT_EQ(out.states[1].index(), 0u);
    ASSERT_EQ(f.nodes.seen.size(), 3u);
    std::vector<std::string> payloads;
    for (const auto& s : f.nodes.seen) {
        // The client id is the position of the aggregation, not of the bucket, so all three
        // requests carry 0.
        EXPECT_EQ(s.client_id, 0u);
        EXPECT_EQ(s.options, 0u);
        // Every request must be recorded by the node that owns its target id.
        EXPECT_EQ(f.c.nodes->owner_of(s.target), s.node);
        payloads.push_back(s.payload);
    }
    // The arrival order is not fixed, so the payloads are sorted. They differ only in the last
    // byte, the word given to rows_of.
    std::sort(payloads.begin(), payloads.end());
    EXPECT_EQ(payloads, (std::vector<std::string>{"7E 00 00 02 74 00 E8 07 01 00 08 01 53 03 05",
                                                  "7E 00 00 02 74 00 E8 07 01 00 08 01 53 03 06",
                                                  "7E 00 00 02 74 00 E8 07 01 00 08 01 53 03 07"}));
    // The bucket's entry name holds the shard start in milliseconds, padded with zeros to 18
    // digits. Its id has to be the target of exactly one of the three requests.
    const mvl::api::entry_key bucket = mvl::kernel::bucket_entry_name("t", 2000);
    EXPECT_EQ(bucket.alias, "..ts.t.bkt.000000000000002000");
    EXPECT_EQ(std::count_if(f.nodes.seen.begin(), f.nodes.seen.end(),
                            [&](const seen_request& s) { return s.target == bucket.id; }),
              1);

    // An empty bucket list, or no matching range at all, sends nothing and succeeds.
    f.nodes.seen.clear();
    const std::vector<mvl::client::bucket_selection> empty_list = {{first_range, {}}};
    // The first aggregation finds its range but no buckets, and the second finds no range; both
    // keep their default state.
    const auto nothing = f.aggregate(empty_list, a);
    ASSERT_EQ(nothing.status, MVL_SUCCESS);
    EXPECT_EQ(nothing.states[0].index(), 0u);
    EXPECT_TRUE(f.nodes.seen.empty());
}

TEST(BitmapAggregation, TwoAggregationsOverOneRangeKeepTheirOwnClientIds) {
    bitmap_fixture f(1);
    f.answer_every_node(count_states({4}, false));
    const std::vector<mvl::client::bucket_selection> selection = {{first_range, {rows_of(0, 1)}}};
    const std::vector<range_aggregation> a = {{first_range, aggregation_type::count},
                                              {first_range, aggregation_type::first}};
    const auto out = f.aggregate(selection, a);
    // A state of the wrong kind does not fail the call; it shows only in the slot it was merged
    // into.
    ASSERT_EQ(out.status, MVL_SUCCESS);
    ASSERT_EQ(f.nodes.seen.size(), 2u);
    std::vector<std::uint64_t> ids = {f.nodes.seen[0].client_id, f.nodes.seen[1].client_id};
    std::sort(ids.begin(), ids.end());
    // Both requests cover the same range and bucket, so only the client id tells which slot a
    // reply belongs to. The ids are sorted because either request may arrive first.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_NE(f.nodes.seen[0].payload, f.nodes.seen[1].payload);  // the codes differ
    EXPECT_EQ(count_of(out.states[0]), 4u);
    // A count state under "first" is no point: the merge makes it invalid, in its own slot only.
    EXPECT_EQ(out.states[1].index(), 2u);
}

TEST(BitmapAggregation, RefusalsAndFaultyReplies) {
    bitmap_fixture f(1);
    const std::vector<mvl::client::bucket_selection> selection = {{first_range, {rows_of(0, 1)}}};
    const std::vector<range_aggregation> a = {{first_range, aggregation_type::count},
                                              {second_range, aggregation_type::count}};
    // An empty list of aggregations is refused here, whereas the column aggregation accepts one
    // and returns no states.
    EXPECT_EQ(f.aggregate(selection, {}).status, MVL_E_INVALID_ARGUMENT);
    const std::vector<range_aggregation> no_kind = {{first_range, static_cast<aggregation_type>(39)}};
    EXPECT_EQ(f.aggregate(selection, no_kind).status, MVL_E_INVALID_ARGUMENT);
    EXPECT_TRUE(f.nodes.seen.empty());

    f.nodes.answers[0] = count_states({1}, false);
    // With two aggregations the valid client ids are 0 and 1, so 2 is the first one out of range.
    f.nodes.client_ids[0] = 2;
    {
        log_capture logs;
        const auto out = f.aggregate(selection, a);
        EXPECT_TRUE(MVL_FAILED(out.status));
        EXPECT_EQ(out.status,
                  mvl::api::translate_error(mvl::kernel::make_error(mvl::kernel::kernel_error::out_of_bounds),
                                            MVL_ORIGIN_LOCAL_SYSTEM));
        EXPECT_TRUE(out.states.empty());
        // The log line gives the faulty id followed by the number of aggregations.
        EXPECT_TRUE(logs.contains("bitmap apply aggregate client id out of bounds 2/2"));
    }
    // The id override must go first, or the next reply would fail on its id again. The new body is
    // a count tag without its number, which fails in decoding.
    f.nodes.client_ids.clear();
    f.nodes.answers[0] = bytes{1};
    log_capture logs;
    EXPECT_EQ(f.aggregate(selection, a).status, MVL_E_INVALID_REPLY);
    EXPECT_TRUE(logs.contains("could not deserialize reply: "));
}

}  // namespace aggregation_cluster_test
