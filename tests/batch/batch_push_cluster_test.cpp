// The batch push against stand-in nodes: transaction ends by participant count, a failed
// precommit, the modes without transaction, resends, resource waits and what the nodes keep.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "client/api/translate_error.h"
#include "client/batch/batch_push.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/shuffle_records.h"
#include "client/requests/transaction_end.h"
#include "tests/batch/pushed_tables_testing.h"
#include "tests/road/road_testing.h"

namespace batch_push_cluster_test {

using mvl::batch_testing::five_column_table;
using mvl::client::batch_push_mode;
using mvl::network::testing::log_capture;
using mvl::road_testing::connected_ring;

// Marks a null in the integer column and, in both fields, a null timestamp.
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

// Steps of message 8 every node received, per bucket, in order.
std::map<std::string, std::vector<std::uint8_t>> steps_of(mvl::testing::cluster& c) {
    // Operations as the tests below use them: 1 is precommit, 2 commit, 3 roll back and 4 commit
    // in one step. The log is not cleared between pushes, so a second push on the same cluster
    // must be looked up by its bucket names or compared with an earlier copy.
    std::map<std::string, std::vector<std::uint8_t>> steps;
    for (std::size_t n = 0; n < c.size(); ++n)
        for (const auto& s : c.node(n).store().transaction_steps()) steps[s.alias].push_back(s.operation);
    return steps;
}

// Writes that a transaction has staged but neither committed nor rolled back, summed over the
// nodes. Tests expect 0 once a push has ended, whatever its result.
std::size_t staged(mvl::testing::cluster& c) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < c.size(); ++i) n += c.node(i).shards().staged_count();
    return n;
}

// Shard messages per frame a node received, in order.
std::vector<std::size_t> shard_frames(mvl::testing::cluster& c, std::size_t node) {
    std::vector<std::size_t> frames;
    for (const auto& e : c.node(node).log().entries(mvl::testing::direction::in)) {
        // Of the shard messages, 144 is sent by a fast push and 146 by an async one. Frames
        // without a shard message are left out, so transaction steps do not disturb the counts. A
        // result of {3, 1} means a frame with three shard messages followed by one with a single
        // message.
        const auto shard_messages = std::count_if(e.message_ids.begin(), e.message_ids.end(),
                                                  [](std::uint16_t id) { return id >= 144 && id <= 146; });
        if (shard_messages != 0) frames.push_back(static_cast<std::size_t>(shard_messages));
    }
    return frames;
}

// Each distinct second gets a bucket of its own: {5, 5} fills one bucket and {5, 7} fills two. The
// number at the end of a bucket's name is its start in milliseconds, 5000 for second 5.
five_column_table rows_in_shards(const std::string& name, std::initializer_list<std::int64_t> seconds) {
    five_column_table t(name);
    for (std::int64_t s : seconds) t.add_row({s, 0}, 1.5, s, {s, 1}, "text", "blob");
    return t;
}

mvl_error_t push(connected_ring& r, batch_push_mode mode, std::vector<five_column_table*> tables) {
    // push_of() fills these two vectors; they are kept here so that they live until the push has
    // returned.
    std::vector<mvl_exp_batch_push_table> records;
    std::vector<mvl_exp_batch_push_table_schema> schemas;
    const auto p = mvl::batch_testing::push_of(tables, records, schemas);
    return mvl::client::ts_batch_push(r.handle(), r.token, mode, p);
}

// The parameter is the number of nodes in the ring.
class BatchPushRing : public ::testing::TestWithParam<std::size_t> {};

// Both rows of the first table fall into one bucket, so there is one participant and a single step
// 4 is enough. The second table has two participants, and each must get a precommit before its
// commit.
TEST_P(BatchPushRing, OneBucketCommitsInOneStepTwoBucketsPrecommitThenCommit) {
    connected_ring r(GetParam());
    five_column_table one = rows_in_shards("one", {5, 5});
    ASSERT_EQ(push(r, batch_push_mode::transactional, {&one}), MVL_SUCCESS);
    auto steps = steps_of(*r.cluster);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps.begin()->first, "..ts.one.bkt.000000000000005000");
    EXPECT_EQ(steps.begin()->second, std::vector<std::uint8_t>{4});
    EXPECT_EQ(mvl::batch_testing::kept_rows(*r.cluster, "one"), mvl::batch_testing::expected_rows(one));

    five_column_table two = rows_in_shards("two", {5, 7});
    ASSERT_EQ(push(r, batch_push_mode::transactional, {&two}), MVL_SUCCESS);
    // The map now holds the first table's bucket too, hence the lookup by name instead of a check
    // of its size.
    steps = steps_of(*r.cluster);
    for (const char* bucket : {"..ts.two.bkt.000000000000005000", "..ts.two.bkt.000000000000007000"})
        EXPECT_EQ(steps[bucket], (std::vector<std::uint8_t>{1, 2})) << bucket;
    EXPECT_EQ(mvl::batch_testing::kept_rows(*r.cluster, "two"), mvl::batch_testing::expected_rows(two));
    EXPECT_EQ(staged(*r.cluster), 0u);
}

TEST_P(BatchPushRing, AFailedPrecommitReturnsItsStatusAndRollsBackEveryParticipant) {
    log_capture log;
    connected_ring r(GetParam());
    five_column_table t = rows_in_shards("t", {5, 7, 9});
    // Armed on every node, because which node holds which bucket depends on the ring.
    for (std::size_t n = 0; n < r.cluster->size(); ++n) r.cluster->node(n).shards().fail_precommits(1);
    const mvl_error_t expected =
        mvl::api::translate_error(mvl::testing::precommit_failure(), MVL_ORIGIN_REMOTE_SYSTEM);
    // Makes sure the injected error translates to a failure; otherwise the comparison below would
    // not show that the push failed.
    ASSERT_TRUE(MVL_FAILED(expected));
    EXPECT_EQ(push(r, batch_push_mode::truncate, {&t}), expected);
    EXPECT_TRUE(log.contains(
        fmt::format("3 transaction could not be precommitted: {:#x}", static_cast<std::uint32_t>(expected))));
    const auto steps = steps_of(*r.cluster);
    ASSERT_EQ(steps.size(), 3u);
    for (const auto& [bucket, ops] : steps) {
        // One failed precommit forbids step 2 for all three buckets, also for those whose own
        // precommit went through. The last step of each must be the roll back.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 2), 0) << bucket;
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops.back(), 3) << bucket;  // every participant is rolled back
    }
    EXPECT_TRUE(mvl::batch_testing::kept_rows(*r.cluster, "t").empty());
    EXPECT_EQ(staged(*r.cluster), 0u);
}

TEST_P(BatchPushRing, FastAndAsyncPushesOpenNoTransaction) {
    connected_ring r(GetParam());
    for (const batch_push_mode mode : {batch_push_mode::fast, batch_push_mode::async}) {
        const std::string name = mode == batch_push_mode::fast ? "fast" : "async";
        five_column_table t = rows_in_shards(name, {1, 2, 3});
        ASSERT_EQ(push(r, mode, {&t}), MVL_SUCCESS);
        EXPECT_EQ(mvl::batch_testing::kept_rows(*r.cluster, name), mvl::batch_testing::expected_rows(t));
        // Both modes write to the same cluster, so the writes are picked out by table name before
        // their message number is compared.
        for (std::size_t n = 0; n < r.cluster->size(); ++n)
            for (const std::string& bucket : r.cluster->node(n).shards().buckets())
                for (const auto& w : r.cluster->node(n).shards().bucket(bucket))
                    if (w.table == name) {
                        EXPECT_EQ(w.message_id, mode == batch_push_mode::fast ? 144 : 146);
                    }
    }
    // Checked after both modes: no step was received at all, so the rows were kept without a
    // commit.
    EXPECT_TRUE(steps_of(*r.cluster).empty());
    EXPECT_EQ(staged(*r.cluster), 0u);
}

TEST_P(BatchPushRing, RandomTablesReadBackAsPushed) {
    mvl::testing::cluster_options options;
    options.configuration.local.network.max_in_buffer_size = 6000;  // batches of at most 4500 bytes
    // The nodes take up to 1,048,576 bytes, far more than the 6000 given to the client. Splitting
    // is thus driven by the client's own limit of three quarters, 4500 bytes, and not by refusals.
    options.input_limit = 1 << 20;
    connected_ring r(GetParam(), 5'000, options);
    ASSERT_EQ(r.handle().cluster_buffer_size(), 6000u);
    // Seeded with the node count, so a failing run repeats with the same tables.
    std::mt19937_64 random(GetParam());
    std::vector<five_column_table> tables;
    // Room for all three tables at once; growing the vector later would move tables that are
    // already filled.
    tables.reserve(3);
    for (int k = 0; k < 3; ++k) {
        five_column_table& t = tables.emplace_back("random" + std::to_string(k));
        // One second, one minute and one hour. The times span about 20,000 seconds, so the first
        // table may spread over up to 200 buckets, one per row. With hourly shards -10,000 s falls
        // in the hour from -10,800 s and 9,999 s in that from 7,200 s, which leaves at most six.
        t.shard_ms = std::array<std::int64_t, 3>{1000, 60'000, 3'600'000}[k];
        for (int row = 0; row < 200; ++row) {
            // About one row in five has nulls in the first four columns: NaN, the integer null,
            // the null timestamp and an empty string. The blob is drawn separately and is empty in
            // about a third of the rows.
            const bool null = random() % 5 == 0;
            // The cast comes before the subtraction; in the generator's unsigned type a result
            // below zero would wrap to a huge number.
            const auto s = static_cast<std::int64_t>(random() % 20'000) - 10'000;  // before and after 1970
            const auto ns = static_cast<std::int64_t>(random() % 1'000'000'000);
            t.add_row({s, ns}, null ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(row) / 3,
                      null ? int64_null : static_cast<std::int64_t>(random()),
                      null ? mvl_timespec_t{int64_null, int64_null} : mvl_timespec_t{s, ns},
                      null ? "" : std::string(random() % 40, 'a' + k),
                      std::string(random() % 3 == 0 ? 0 : 64, 'z'));
        }
        // Unsorted and overlapping on purpose. The second range is empty, and the third begins at
        // 60 s, before the first ends just after 70 s, so together they cover -50 s to 200 s.
        t.ranges = {{{-50, 0}, {70, 500}}, {{100, 0}, {100, 0}}, {{60, 0}, {200, 0}}};
    }
    // Taken after the last table was added, when the vector no longer grows and the addresses stay
    // valid.
    std::vector<five_column_table*> pointers;
    for (auto& t : tables) pointers.push_back(&t);
    ASSERT_EQ(push(r, batch_push_mode::truncate, pointers), MVL_SUCCESS);
    std::size_t frames = 0;
    for (std::size_t n = 0; n < r.cluster->size(); ++n) frames += shard_frames(*r.cluster, n).size();
    // More frames than the largest ring has nodes, which shows that the small buffer really split
    // the push.
    EXPECT_GT(frames, 3u);
    for (const auto& t : tables) {
        EXPECT_EQ(mvl::batch_testing::kept_rows(*r.cluster, t.name), mvl::batch_testing::expected_rows(t))
            << t.name;
        // The single range that the three above amount to. Splitting it by the table's shard width
        // gives the pieces the nodes should have received.
        std::vector<mvl::time::interval> normalised = {{{-50, 0}, {200, 0}}};
        const auto expected_pieces = mvl::client::split_ranges_by_shard(normalised, t.shard_ms).pieces;
        std::vector<mvl::time::interval> pieces;
        for (std::size_t n = 0; n < r.cluster->size(); ++n)
            for (const std::string& bucket : r.cluster->node(n).shards().buckets())
                for (const auto& w : r.cluster->node(n).shards().bucket(bucket))
                    if (w.table == t.name)
                        for (const auto& p : w.pieces) pieces.push_back({p.begin, p.end});
        // The buckets are visited node by node, so the pieces arrive in no useful order. After
        // sorting, the comparison also catches a piece that was sent twice, for instance with two
        // messages for the same bucket.
        std::sort(pieces.begin(), pieces.end(),
                  [](const auto& a, const auto& b) { return a.begin < b.begin; });
        EXPECT_EQ(pieces, expected_pieces) << t.name;
    }
    EXPECT_EQ(staged(*r.cluster), 0u);
}

INSTANTIATE_TEST_SUITE_P(TwoAndThreeNodes, BatchPushRing, ::testing::Values(2, 3));

TEST(BatchPush, ARejectedMessageIsSentAgainAtOnceAndAlone) {
    connected_ring r(1);
    five_column_table t = rows_in_shards("t", {1, 2, 3});
    // One of the three messages is refused while the rest of its frame is accepted. The expected
    // frames {3, 1} show that just the refused one goes out again, and the rows read back show
    // none stored twice.
    r.cluster->node(0).shards().fail_message(1);
    ASSERT_EQ(push(r, batch_push_mode::fast, {&t}), MVL_SUCCESS);
    EXPECT_EQ(shard_frames(*r.cluster, 0), (std::vector<std::size_t>{3, 1}));
    EXPECT_EQ(mvl::batch_testing::kept_rows(*r.cluster, "t"), mvl::batch_testing::expected_rows(t));
}

// Sleeps nothing: the waits are counted, not slept.
class counting_clock final : public mvl::client::push_clock {
public:
    // The waits asked for, in milliseconds and in order, so that tests can compare them exactly.
    std::vector<std::int64_t> sleeps;
    void sleep_ms(std::int64_t ms) override { sleeps.push_back(ms); }
    // No random part, so a wait comes out as the round number the expectations name.
    std::int64_t jitter_ms() override { return 0; }
};

TEST(BatchPush, ResourceFailuresOfWholeRepliesOrAllMessagesWaitAndSendEverythingAgain) {
    connected_ring r(2);
    five_column_table t = rows_in_shards("t", {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<mvl_exp_batch_push_table> records;
    std::vector<mvl_exp_batch_push_table_schema> schemas;
    const auto p = mvl::batch_testing::push_of({&t}, records, schemas);
    // Node 0 answers its first frame with one error for the whole frame, node 1 its first two
    // frames with the error for every message.
    r.cluster->node(0).faults().error_result(
        static_cast<std::uint64_t>(boost::system::errc::resource_unavailable_try_again),
        mvl::testing::fault_trigger::on_alternative(9));
    // With node 0 failing once and node 1 twice, three attempts are needed. The first fails on
    // both nodes, the second on node 1 alone and the third succeeds.
    r.cluster->node(1).shards().fail_frames(2);
    mvl::client::handle_batch_sender sender(r.handle());
    // The road is put together by hand instead of going through push(), so that this clock can
    // replace real waiting.
    counting_clock clock;
    mvl::client::transaction tx(r.handle(), r.token.copy());
    mvl::client::push_road road{&sender, &clock, &tx,
                                mvl::client::batch_size_limit(r.handle().cluster_buffer_size()), 360'000};
    ASSERT_EQ(mvl::client::run_batch_push(r.token, batch_push_mode::transactional, p, road), MVL_SUCCESS);
    // One wait before each of the two further attempts, the second twice as long as the first.
    EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{1000, 2000}));
    EXPECT_EQ(mvl::batch_testing::kept_rows(*r.cluster, "t"), mvl::batch_testing::expected_rows(t));
    // One participant for each of the eight buckets; sending again must not add a bucket a second
    // time.
    EXPECT_EQ(tx.touched().size(), 8u);
    EXPECT_EQ(staged(*r.cluster), 0u);
}

// One node short of resources, the other answering after the time-out (having stored what it was
// sent): whichever fails first in the shuffled order, the late node's messages are in doubt and
// never go again; only the refused node's messages are sent again.
TEST(BatchPush, AResourceRetryNeverResendsTheMessagesOfANodeThatTimedOut) {
    struct row {
        const char* what;
        bool transactional;
        bool short_node_first;
    };
    const row rows[] = {
        {"fast, the node short of resources first", false, true},
        {"fast, the late node first", false, false},
        {"transactional, the node short of resources first", true, true},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.what);
        connected_ring r(2);
        // The late node answers after 2000 ms, so a limit of 1000 ms makes the client give up on
        // it although its rows have arrived.
        ASSERT_EQ(r.handle().set_timeout(1'000), MVL_SUCCESS);
        five_column_table t = rows_in_shards("t", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        std::vector<mvl_exp_batch_push_table> records;
        std::vector<mvl_exp_batch_push_table_schema> schemas;
        const auto p = mvl::batch_testing::push_of({&t}, records, schemas);
        // The send's shuffle is the push's first: pick the state that puts the chosen node first.
        std::vector<mvl::chord::node_info> ring = mvl::client::target_nodes(r.token.ring.arcs);
        std::uint64_t state = 0;
        for (;; ++state) {
            // The shuffle reorders its range and advances its state, so each try works on copies.
            // state keeps the starting value, which is what must be installed in the handle
            // afterwards.
            std::vector<mvl::chord::node_info> order = ring;
            std::uint64_t s = state;
            mvl::client::shuffle_records(order.begin(), order.end(), s);
            if (order.front().address == r.cluster->node(0).endpoint()) break;
        }
        r.handle().update_shuffle_state([state](std::uint64_t) { return state; });
        // The state found above puts node 0 first in every row. Which failure comes first is
        // therefore chosen by giving node 0 one role or the other.
        const std::size_t short_node = w.short_node_first ? 0 : 1;
        const std::size_t late_node = 1 - short_node;
        r.cluster->node(short_node)
            .faults()
            .error_result(static_cast<std::uint64_t>(boost::system::errc::resource_unavailable_try_again),
                          mvl::testing::fault_trigger::on_alternative(9));
        r.cluster->node(late_node).faults().delay(2'000, mvl::testing::fault_trigger::on_alternative(9));
        mvl::client::handle_batch_sender sender(r.handle());
        counting_clock clock;
        // Left empty for a fast push, which then passes a null transaction to the road.
        std::optional<mvl::client::transaction> tx;
        if (w.transactional) tx.emplace(r.handle(), r.token.copy());
        mvl::client::push_road road{&sender, &clock, tx ? &*tx : nullptr,
                                    mvl::client::batch_size_limit(r.handle().cluster_buffer_size()), 360'000};
        const mvl_error_t status = mvl::client::run_batch_push(
            r.token, w.transactional ? batch_push_mode::transactional : batch_push_mode::fast, p, road);
        // The late node stored its rows once and was sent them once.
        const auto kept = mvl::batch_testing::kept_rows(*r.cluster, "t");
        // Compares neighbours, so it relies on equal rows standing next to each other in the list.
        EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end()) << "a row is stored twice";
        EXPECT_EQ(shard_frames(*r.cluster, late_node).size(), 1u) << "the late node's messages went again";
        EXPECT_EQ(staged(*r.cluster), 0u);
        if (w.transactional) {
            EXPECT_TRUE(MVL_FAILED(status));
            // The roll back removed the rows of both nodes, so this is a plain failure. Partial
            // failure is the status for a push that has left some of its rows stored, as in the
            // fast rows below.
            EXPECT_NE(status, MVL_E_TRANSACTION_PARTIAL_FAILURE);
            EXPECT_TRUE(kept.empty()) << "the aborted push stored rows";
            continue;
        }
        EXPECT_EQ(status, MVL_E_TRANSACTION_PARTIAL_FAILURE);
        std::size_t short_rows = 0;
        for (const auto& bucket : r.cluster->node(short_node).shards().buckets())
            short_rows += r.cluster->node(short_node).shards().bucket(bucket).size();
        // Sent again after the wait only when its refusal was the attempt's error.
        EXPECT_EQ(clock.sleeps.size(), w.short_node_first ? 1u : 0u);
        // If the late node comes first, its time-out is the attempt's error. That is no reason to
        // wait and try again, so the refused node's rows are not stored at all.
        EXPECT_EQ(short_rows != 0, w.short_node_first);
    }
}

TEST(BatchPush, NothingIsSentWhenAShardCannotGoOrSymbolCodesAreMissing) {
    log_capture log;
    mvl::testing::cluster_options options;
    // With a buffer of 0 no shard fits into a batch. The push must fail with its own code before
    // any shard message leaves the client.
    options.configuration.local.network.max_in_buffer_size = 0;
    options.input_limit = 1 << 20;
    connected_ring zero(1, 5'000, options);
    five_column_table t = rows_in_shards("t", {1});
    EXPECT_EQ(push(zero, batch_push_mode::transactional, {&t}), MVL_E_NETWORK_INBUF_TOO_SMALL);
    EXPECT_TRUE(shard_frames(*zero.cluster, 0).empty());

    connected_ring r(1);
    five_column_table s = rows_in_shards("s", {1, 2});
    std::vector<mvl_exp_batch_push_table> records;
    std::vector<mvl_exp_batch_push_table_schema> schemas;
    auto p = mvl::batch_testing::push_of({&s}, records, schemas);
    // The type is changed after push_of() has run, so the test counts on the push reading the
    // table's own column_schemas.
    s.column_schemas[3].column_type = MVL_TS_COLUMN_SYMBOL;  // the string column, stored as symbols
    // The column at index 3 has the key 4 here. One code for two rows is too few, and the push
    // must notice this before sending.
    const mvl::client::symbol_code_lists one_code = {{4, {77}}};
    p.codes = &one_code;
    EXPECT_EQ(mvl::client::ts_batch_push(r.handle(), r.token, batch_push_mode::fast, p),
              MVL_E_INTERNAL_LOCAL);
    EXPECT_TRUE(log.contains("could not find column 4 in the symbol codes"));
    EXPECT_TRUE(shard_frames(*r.cluster, 0).empty());

    // One code per row, in row order: 77 for second 1 and 78 for second 2. The rows go to
    // different buckets, so the bucket ending in 1000 must hold 77 alone, which shows that the
    // codes are split along with the rows.
    const mvl::client::symbol_code_lists codes = {{4, {77, 78}}};
    p.codes = &codes;
    ASSERT_EQ(mvl::client::ts_batch_push(r.handle(), r.token, batch_push_mode::fast, p), MVL_SUCCESS);
    const auto writes = r.cluster->node(0).shards().bucket("..ts.s.bkt.000000000000001000");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(writes[0].columns[3].values),
              std::vector<std::int64_t>{77});
}

}  // namespace batch_push_cluster_test

namespace batch_push_cluster_test {

// Runs end_transaction() on participants that are registered by hand, without any rows. The status
// of the work decides between commit and roll back, and the number of participants decides between
// step 4 and steps 1 and 2.
TEST(EndTransaction, OnlyAFailureRollsBackAndOneParticipantCommitsInOneStep) {
    connected_ring r(2);
    const std::string a = r.alias_on(0), b = r.alias_on(1);
    struct row {
        mvl_error_t work;
        std::vector<std::string> participants;
        mvl_error_t result;
        std::vector<std::uint8_t> ops;  // each participant's steps
    };
    const row rows[] = {
        {MVL_SUCCESS, {a}, MVL_SUCCESS, {4}},
        {MVL_SUCCESS, {a, b}, MVL_SUCCESS, {1, 2}},
        // A status of severity 0 is an outcome, not a failure: the work is kept and reported.
        {MVL_CREATED, {a, b}, MVL_CREATED, {1, 2}},
        {MVL_E_ALIAS_NOT_FOUND, {a}, MVL_E_ALIAS_NOT_FOUND, {3}},
        {MVL_E_TIMEOUT, {a, b}, MVL_E_TIMEOUT, {3}},
    };
    for (const row& x : rows) {
        // The cluster is shared by all rows and its steps pile up, so the state before each row is
        // kept. After the first row a has {4}; after the second it has {4, 1, 2}, and skipping the
        // one old step leaves {1, 2} to compare.
        const auto before = steps_of(*r.cluster);
        mvl::client::transaction tx(r.handle(), r.token.copy());
        for (const std::string& p : x.participants) {
            mvl::chord::chord_carrier_request request;
            // The length takes in the terminating zero, so the id is made from one byte more than
            // the visible alias.
            request.id = mvl::chord::make_id(p.c_str(), p.size() + 1);
            tx.remember_entry(p, request);
        }
        EXPECT_EQ(mvl::client::end_transaction(tx, x.work), x.result) << std::hex << x.work;
        // Not const, because the lookup with [] below needs a map it may insert into.
        auto after = steps_of(*r.cluster);
        for (const std::string& p : x.participants) {
            std::vector<std::uint8_t> fresh(
                after[p].begin() + static_cast<std::ptrdiff_t>(before.count(p) ? before.at(p).size() : 0),
                after[p].end());
            EXPECT_EQ(fresh, x.ops) << std::hex << x.work << " " << p;
        }
    }
}

}  // namespace batch_push_cluster_test

namespace batch_push_cluster_test {

TEST(BatchPush, LargeBlobsCountWithTheirSizeSoNoFrameOverflowsTheNode) {
    mvl::testing::cluster_options options;
    options.configuration.local.network.max_in_buffer_size = 4000;  // batches of at most 3000 bytes
    options.input_limit = 4000;                                     // the node refuses larger frames
    connected_ring r(1, 5'000, options);
    five_column_table t("blobs");
    const std::string blob(1000, 'x');
    // Five different seconds give five buckets and so five messages, each with a blob of 1000
    // bytes.
    for (std::int64_t s = 1; s <= 5; ++s) t.add_row({s, 0}, 0.5, s, {s, 0}, "", blob);
    ASSERT_EQ(push(r, batch_push_mode::fast, {&t}), MVL_SUCCESS);
    // Three blobs alone fill the 3000 bytes of a batch, and the other columns come on top, so two
    // messages go into a frame: 2, 2 and 1. If the blobs were not counted, all five could share a
    // frame of more than 5000 bytes, which the node would refuse.
    EXPECT_EQ(shard_frames(*r.cluster, 0), (std::vector<std::size_t>{2, 2, 1}));
    EXPECT_EQ(mvl::batch_testing::kept_rows(*r.cluster, "blobs"), mvl::batch_testing::expected_rows(t));
}

}  // namespace batch_push_cluster_test
