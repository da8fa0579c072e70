/*
 * Drives push_batch and the send block beneath it through scripted nodes, without a network or
 * real waiting. A fixture makes messages of a chosen estimate for a chosen node of a two-node ring
 * and builds batches over its own token, sender, clock and participant set. Each attempt lands in
 * scripted_sender, which records it, asks the test's script for each node's answer and passes the
 * replies through the batch's own retry policy. The tests compare the recorded attempts, sleeps,
 * participants and counts with worked values. The SendBlock tests write into a block directly.
 */
#include "client/batch/push_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/network/loopback_node_testing.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/util/format_scaled.h"

namespace {

using mvl::client::batch_retry_policy;
using mvl::client::node_group;
using mvl::client::push_batch;
using mvl::client::shard_push_message;
using mvl::network::testing::log_capture;
using error_code = boost::system::error_code;

// Generic error 11, the resource condition. As the error of a whole exchange it makes the batch
// wait and send again; as the rejection of one message it goes through the refusal rounds, whose
// first resend has no wait.
const error_code try_again =
    boost::system::errc::make_error_code(boost::system::errc::resource_unavailable_try_again);
// An error that waiting does not help: as a message's rejection it ends the send after that
// attempt, and as a whole exchange's error it ends it through the branch for errors other than the
// resource condition.
const error_code refused = boost::system::errc::make_error_code(boost::system::errc::permission_denied);

// The largest id with the given top byte, which sits at index 31. As a node's id it is the last
// one that node owns, so 0x7F puts the border exactly between the top bytes 0x7F and 0x80.
mvl::chord::entry_id top_id(std::uint8_t top) {
    mvl::chord::entry_id id{};
    id.fill(0xFF);
    id[31] = top;
    return id;
}

// Two nodes: node 0 owns the ids whose top byte is at most 0x7F, node 1 the others.
mvl::client::transaction_token two_node_token() {
    const mvl::chord::endpoint e0{boost::asio::ip::make_address_v4("10.0.0.1"), 1};
    const mvl::chord::endpoint e1{boost::asio::ip::make_address_v4("10.0.0.1"), 2};
    const mvl::chord::node_info n0{top_id(0x7F), e0};
    const mvl::chord::node_info n1{top_id(0xFF), e1};
    mvl::client::transaction_token token;
    token.ring.arcs = {{n1, n0, n1}, {n0, n1, n0}};
    token.first_node = n0;
    // Different fill bytes tell the two timestamps apart: the request test expects 0x01 in all
    // eight bytes of uuid.first, which the other timestamp would not give.
    token.timestamp_16.fill(1);
    token.timestamp_32.fill(2);
    return token;
}

// States the ownership rule a second time, apart from the token's ring, so that the sender can
// check the batch's grouping against it.
std::size_t node_of(const mvl::chord::entry_id& id) {
    return id[31] <= 0x7F ? 0 : 1;
}

// A message whose estimate is exactly `estimate` (at least 112): one row of one blob column.
struct message_source {
    // Messages view the rows kept here, so the source has to outlive each batch it feeds, also
    // while helper threads are still writing.
    std::vector<std::string> blobs;
    std::vector<mvl_string_t> values;
    std::vector<std::string_view> names{"b"};
    std::vector<std::int64_t> indexes{0};
    std::int64_t offsets[1] = {0};

    message_source() {
        // A message keeps a span to its element of values, so the elements must not move. The room
        // for 64 is therefore the most messages one source may make: a reallocation would leave
        // the earlier messages pointing at freed memory.
        blobs.reserve(64);
        values.reserve(64);
    }

    // The next shard start (from `from`) whose bucket the node owns.
    shard_push_message make(std::uint64_t estimate, std::size_t node, std::int64_t& from) {
        // An estimate of 200 takes a blob of 88 bytes and 112 an empty one; anything less would
        // wrap around, the subtraction being unsigned. The fill letter changes from one message to
        // the next, so swapped payloads do not compare equal.
        blobs.emplace_back(estimate - 112, static_cast<char>('a' + blobs.size() % 26));
        values.push_back({blobs.back().data(), blobs.back().size()});
        shard_push_message m;
        m.table_name = "t";
        do {
            // The owner follows from the bucket's name, so starts are tried one shard apart until
            // one falls to the wanted node. If 0 belongs to the other node and 1000 fits, the
            // message starts at 1000 and from is left at 2000, so the next message cannot reuse
            // the bucket.
            m.bucket = mvl::api::entry_key(fmt::format("..ts.t.bkt.{:018}", from));
            from += 1000;
        } while (node_of(m.bucket.id) != node);
        m.shard_size_ms = 1000;
        m.shard_start_ms = from - 1000;
        m.column_names = names;
        m.column_indexes = indexes;
        m.row_offsets = offsets;
        m.blocks.push_back({std::span<const mvl_string_t>(&values.back(), 1)});
        m.mode = mvl::client::fast_options{true, 0};
        return m;
    }
};

// Holds a copy of the payload, because the request's span points into the batch's send block,
// which the next batch may write over. The defaulted comparison takes in those bytes, so whole
// runs can be compared with one ==.
struct sent_message {
    std::size_t node;
    std::uint64_t client_id;
    std::string bucket;
    std::vector<std::uint8_t> payload;
    friend bool operator==(const sent_message&, const sent_message&) = default;
};

// What a node does with one attempt's group: fail the whole exchange, or reject some client ids.
struct node_answer {
    // When set, the node's messages get no reply: rejected is not looked at and the policy decodes
    // nothing for them.
    error_code whole;
    // By client id. Ids the group does not contain have no effect, so a script may list more than
    // the node was sent.
    std::map<std::uint64_t, error_code> rejected;
};

class scripted_sender final : public mvl::client::shard_batch_sender {
public:
    // (node, attempt number from 0) -> answer; the default accepts everything.
    std::function<node_answer(std::size_t, std::size_t)> script = [](std::size_t, std::size_t) {
        return node_answer{};
    };
    // One entry for each send_groups call, counted on across the batches that share the sender.
    // The size before a call is the attempt number the script gets.
    std::vector<std::vector<sent_message>> attempts;

    error_code send_groups(mvl::client::request_state& state, batch_retry_policy& policy) override {
        const std::vector<node_group>& groups = state.groups;
        const std::size_t attempt = attempts.size();
        attempts.emplace_back();
        error_code first;
        // Goes on to the other nodes after one has failed, so an attempt can end with some
        // messages accepted and others not.
        for (const node_group& g : groups) {
            const std::size_t node = node_of(g.node_id);
            for (std::size_t i = 0; i < g.carrier_requests.size(); ++i) {
                EXPECT_EQ(node_of(g.carrier_requests[i].id), node);
                const std::span<const std::uint8_t> payload = g.carrier_requests[i].payload;
                attempts.back().push_back({node,
                                           g.carrier_requests[i].client_id,
                                           g.entry_names[i],
                                           {payload.begin(), payload.end()}});
            }
            const node_answer a = script(node, attempt);
            error_code ec = a.whole;
            if (!ec) {
                // A reply left as constructed counts as accepted; only the ids the script rejects
                // get an error. When all of a node's messages are refused, decode_replies answers
                // an error too, which send_batch tells from an exchange without replies by asking
                // the policy whether each message was answered.
                std::vector<mvl::chord::chord_carrier_reply> replies(g.carrier_requests.size());
                for (std::size_t i = 0; i < replies.size(); ++i) {
                    replies[i].client_id = g.carrier_requests[i].client_id;
                    if (const auto r = a.rejected.find(replies[i].client_id); r != a.rejected.end())
                        replies[i].result.error = r->second;
                }
                ec = policy.decode_replies(g, replies);
            }
            // The first failing node in sending order decides the attempt's error; a later node's
            // error is dropped here.
            if (ec && !first) first = ec;
        }
        return first;
    }
};

class recording_clock final : public mvl::client::push_clock {
public:
    // Drawn in turn and repeated. The expected waits rest on this order: 300 gives a first wait of
    // 1300 ms and 700 a ceiling of 30700 ms.
    std::vector<std::int64_t> jitters{300, 700};
    std::vector<std::int64_t> sleeps;
    // Returns at once and only notes the wait, so a test can use up a budget of 360000 ms in no
    // time.
    void sleep_ms(std::int64_t ms) override { sleeps.push_back(ms); }
    std::int64_t jitter_ms() override {
        const std::int64_t j = jitters[draws++ % jitters.size()];
        return j;
    }
    std::size_t draws = 0;
};

class recording_participants final : public mvl::client::participant_sink {
public:
    // A set, because each attempt names the entries of its messages again: a resend adds nothing,
    // and the size is the number of distinct buckets written to.
    std::set<std::string> names;
    void add_participant(const std::string& name, const mvl::chord::chord_carrier_request& request) override {
        // Name and request must mean the same entry, or the transaction's end would be sent for
        // another one than the write.
        EXPECT_EQ(request.id, mvl::api::entry_key(name).id);
        names.insert(name);
    }
};

// A push_batch keeps references to the token, sender and clock and a pointer to the participants,
// so the fixture has to outlive the batches it makes.
struct fixture {
    mvl::client::transaction_token token = two_node_token();
    scripted_sender sender;
    recording_clock clock;
    recording_participants participants;
    message_source source;
    // Shared by the fixture's messages, so that each gets a bucket of its own, and 0 in a new
    // fixture, so that two runs of the same calls make the same buckets.
    std::int64_t next_start = 0;

    push_batch batch(std::uint64_t limit, std::int64_t budget = 360'000,
                     std::optional<std::int64_t> refusal_budget = std::nullopt) {
        // Without a refusal budget the batch takes the plain budget for refusals as well.
        return push_batch(token, limit, budget, &participants, sender, clock, nullptr, refusal_budget);
    }
    shard_push_message message(std::uint64_t estimate, std::size_t node = 0) {
        return source.make(estimate, node, next_start);
    }
};

std::vector<std::size_t> attempt_sizes(const scripted_sender& s) {
    std::vector<std::size_t> sizes;
    for (const auto& a : s.attempts) sizes.push_back(a.size());
    return sizes;
}

TEST(PushBatch, FullBatchesGoOutBeforeTheShardThatWouldOverflowThem) {
    fixture f;
    push_batch b = f.batch(1000);
    ASSERT_EQ(b.add_shard(f.message(400)), MVL_SUCCESS);
    ASSERT_EQ(b.add_shard(f.message(400)), MVL_SUCCESS);
    EXPECT_TRUE(f.sender.attempts.empty());
    // 800 + 300 passes the limit of 1000, so the first two go out inside this call and the third
    // opens the next batch.
    ASSERT_EQ(b.add_shard(f.message(300)), MVL_SUCCESS);
    EXPECT_EQ(attempt_sizes(f.sender), (std::vector<std::size_t>{2}));
    EXPECT_EQ(b.size(), 300u);
    ASSERT_EQ(b.send_batch(), MVL_SUCCESS);
    EXPECT_EQ(attempt_sizes(f.sender), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(f.participants.names.size(), 3u);
    // Client ids count the messages of their batch.
    EXPECT_EQ(f.sender.attempts[0][0].client_id + f.sender.attempts[0][1].client_id, 1u);
    EXPECT_EQ(f.sender.attempts[1][0].client_id, 0u);
}

TEST(PushBatch, AShardAboveTheLimitFailsFirstAndGoesAloneLater) {
    log_capture log;
    fixture f;
    push_batch first = f.batch(1000);
    // Nothing is collected yet, so there is no batch to flush: the shard is turned down, neither
    // sent nor kept.
    EXPECT_EQ(first.add_shard(f.message(1200)), MVL_E_NETWORK_INBUF_TOO_SMALL);
    EXPECT_TRUE(f.sender.attempts.empty());
    EXPECT_TRUE(first.messages().empty());
    // Captured lines start with the digit of their level, 4 for an error and 1 for debug.
    EXPECT_TRUE(log.contains("4 at mvl_ts_batch_push: tried to send too much data (approximately " +
                             mvl::util::format_scaled(1200, 1024, "B") +
                             ") in a single shard. Either lower this amount or increase the cluster incoming "
                             "buffer size"));

    push_batch later = f.batch(1000);
    ASSERT_EQ(later.add_shard(f.message(300)), MVL_SUCCESS);
    // 300 + 1200 flushes the first message, and the large one is then appended without a second
    // look at the limit. The next 300 flushes it in turn, and the last send takes what is left.
    ASSERT_EQ(later.add_shard(f.message(1200)), MVL_SUCCESS);
    ASSERT_EQ(later.add_shard(f.message(300)), MVL_SUCCESS);
    ASSERT_EQ(later.send_batch(), MVL_SUCCESS);
    EXPECT_EQ(attempt_sizes(f.sender), (std::vector<std::size_t>{1, 1, 1}));

    push_batch no_limit = f.batch(0);  // a cluster size not read yet
    EXPECT_EQ(no_limit.add_shard(f.message(112)), MVL_E_NETWORK_INBUF_TOO_SMALL);
}

TEST(PushBatch, MessagesRejectedOneByOneGoAgainAtOnceAndAlone) {
    log_capture log;
    fixture f;
    push_batch b = f.batch(100'000);
    // Ids follow the order of appending: node 0 gets 0, 1 and 2, node 1 gets 3 and 4. The script
    // below thus rejects the middle message of node 0.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(b.add_shard(f.message(200, 0)), MVL_SUCCESS);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(b.add_shard(f.message(200, 1)), MVL_SUCCESS);
    f.sender.script = [](std::size_t node, std::size_t attempt) {
        node_answer a;
        if (node == 0 && attempt == 0) a.rejected[1] = try_again;
        return a;
    };
    ASSERT_EQ(b.send_batch(), MVL_SUCCESS);
    ASSERT_EQ(attempt_sizes(f.sender), (std::vector<std::size_t>{5, 1}));
    EXPECT_EQ(f.sender.attempts[1][0].client_id, 1u);
    EXPECT_EQ(f.sender.attempts[1][0].bucket, f.sender.attempts[0][1].bucket);
    EXPECT_TRUE(f.clock.sleeps.empty());
    EXPECT_EQ(f.participants.names.size(), 5u);
    // The retry's line counts its own messages beside the size of the whole batch.
    EXPECT_EQ(log.count("1 at mvl_ts_batch_push: sending approximately " +
                        mvl::util::format_scaled(1000, 1024, "B") + " in a single batch of 1 messages"),
              1u);
}

// Messages written by helper threads go out as those written on the push's thread: the same
// payload bytes in every attempt, across batches, and again when a rejected message goes again.
TEST(PushBatch, MessagesWrittenByHelpersCarryTheBytesOfThoseWrittenOnThePushThread) {
    // A fresh fixture for each run makes the same shards at the same starts, which leaves the
    // number of helpers as the one difference between runs.
    const auto attempts_with = [](std::size_t helpers) {
        fixture f;
        f.sender.script = [](std::size_t node, std::size_t attempt) {
            node_answer a;
            if (node == 0 && attempt == 0) a.rejected[1] = try_again;
            return a;
        };
        push_batch b = f.batch(3000);
        // Has to come before the first append, which decides by the helper count whether a message
        // is written at once or queued.
        if (helpers != 0) b.encode_on_helpers(helpers);
        // Estimates cycle from 150 to 516 so that a batch holds messages of unequal length. The
        // first ten come to 2964, and the eleventh, 333, would pass 3000. The 40 messages make
        // five batches, which with the one resend give the six attempts expected below.
        for (std::size_t i = 0; i < 40; ++i)
            EXPECT_EQ(b.add_shard(f.message(150 + 61 * (i % 7), i % 3 == 0 ? 1 : 0)), MVL_SUCCESS);
        EXPECT_EQ(b.send_batch(), MVL_SUCCESS);
        return f.sender.attempts;
    };
    const auto on_push_thread = attempts_with(0);
    ASSERT_GE(on_push_thread.size(), 6u);  // several batches, the first with a resend
    EXPECT_EQ(on_push_thread[1].size(), 1u);
    for (const std::size_t helpers : {1, 3}) {
        SCOPED_TRACE(helpers);
        // Holds as well where the system grants fewer threads than asked: the batch then writes
        // with those it has, or on its own thread.
        EXPECT_TRUE(attempts_with(helpers) == on_push_thread);
    }
}

// A node that takes one message an attempt and refuses the others: the send ends once the waits
// used the budget up, or at once when no resend cures the refusal; the accepted messages are
// never sent again.
TEST(PushBatch, MessagesRefusedAgainAndAgainGoAgainOnlyWithinTheBudget) {
    const error_code conflict = mvl::kernel::make_error(mvl::kernel::kernel_error::conflict);
    constexpr std::size_t messages = 8;
    struct row {
        const char* what;
        error_code refusal;
        std::int64_t budget;
        std::vector<std::int64_t> sleeps;  // after the first resend, which goes at once
    };
    // In the first row 1300 is doubled after the wait and cut by a fifth when the next attempt
    // gets through, giving 2080. The same steps would give 3328 next, but 1300 + 2080 leave only
    // 1620 of the 5000.
    const row rows[] = {
        {"a conflict, the budget filled by the waits", conflict, 5000, {1300, 2080, 1620}},
        {"a conflict, no budget: one resend at once", conflict, 0, {}},
        {"a refusal no resend cures", refused, 360'000, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fixture f;
        push_batch b = f.batch(100'000, r.budget);
        for (std::size_t i = 0; i < messages; ++i) ASSERT_EQ(b.add_shard(f.message(200, 0)), MVL_SUCCESS);
        const error_code refusal = r.refusal;
        // Attempt k takes message k.
        f.sender.script = [refusal](std::size_t, std::size_t attempt) {
            node_answer a;
            for (std::uint64_t id = attempt + 1; id < messages; ++id) a.rejected[id] = refusal;
            return a;
        };
        EXPECT_EQ(b.send_batch(), mvl::api::translate_error(refusal, MVL_ORIGIN_LOCAL_SYSTEM));
        EXPECT_EQ(f.clock.sleeps, r.sleeps);
        // One first attempt, one immediate resend and one more after each wait: three sleeps make
        // five attempts, no sleep makes two.
        const std::size_t attempts = r.refusal == refused ? 1 : r.sleeps.size() + 2;
        ASSERT_EQ(f.sender.attempts.size(), attempts);
        for (std::size_t k = 0; k < attempts; ++k) {
            ASSERT_EQ(f.sender.attempts[k].size(), messages - k);
            for (const sent_message& m : f.sender.attempts[k])
                EXPECT_GE(m.client_id, k) << "sent again once taken";
        }
        EXPECT_EQ(b.counts().accepted, attempts);
        EXPECT_EQ(b.counts().refused, messages - attempts);
        EXPECT_EQ(b.counts().unknown, 0u);
        // After five attempts ids 0 to 4 are stored and 5, 6 and 7 are still held, so the first
        // one left carries the number of attempts as its id.
        ASSERT_EQ(b.messages().size(), messages - attempts);
        EXPECT_EQ(b.messages()[0].request.client_id, attempts);
    }
}

// A node that refuses every message it was sent fails its exchange, but each message was
// answered: none is in doubt, and they go again as messages refused one by one do, within the
// refusal budget even when the push's own budget is far longer (an async push's).
TEST(PushBatch, ANodeThatRefusesEveryMessageHasThemSentAgain) {
    const error_code conflict = mvl::kernel::make_error(mvl::kernel::kernel_error::conflict);
    struct row {
        const char* what;
        error_code refusal;
        std::size_t refused_attempts;  // node 1 refuses all its messages in the first ones
        std::int64_t budget;
        std::optional<std::int64_t> refusal_budget;
        mvl_error_t status;
        std::vector<std::size_t> attempt_sizes;
        std::vector<std::int64_t> sleeps;
    };
    // Of a refusal budget of 2000, the first wait of 1300 leaves 700 for the second. Of 3000 it
    // leaves 1700, less than the 2080 that would be due; the fourth attempt is then accepted,
    // although the waits have long passed the push budget of 1000.
    const row rows[] = {
        {"a conflict once: again at once", conflict, 1, 300'000, std::nullopt, MVL_SUCCESS, {4, 2}, {}},
        {"a conflict twice: again after a wait",
         conflict,
         2,
         300'000,
         std::nullopt,
         MVL_SUCCESS,
         {4, 2, 2},
         {1300}},
        {"a conflict that lasts: the refusal budget ends it",
         conflict,
         1000,
         300'000,
         2000,
         mvl::api::translate_error(conflict, MVL_ORIGIN_LOCAL_SYSTEM),
         {4, 2, 2, 2},
         {1300, 700}},
        {"a conflict past a short push budget: the refusal budget holds",
         conflict,
         3,
         1000,
         3000,
         MVL_SUCCESS,
         {4, 2, 2, 2},
         {1300, 1700}},
        {"a refusal no resend cures: ends at once",
         refused,
         1000,
         300'000,
         std::nullopt,
         mvl::api::translate_error(refused, MVL_ORIGIN_LOCAL_SYSTEM),
         {4},
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fixture f;
        push_batch b = f.batch(100'000, r.budget, r.refusal_budget);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(b.add_shard(f.message(200, 0)), MVL_SUCCESS);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(b.add_shard(f.message(200, 1)), MVL_SUCCESS);
        f.sender.script = [&r](std::size_t node, std::size_t attempt) {
            node_answer a;
            if (node == 1 && attempt < r.refused_attempts)
                for (std::uint64_t id = 0; id < 4; ++id) a.rejected[id] = r.refusal;
            return a;
        };
        EXPECT_EQ(b.send_batch(), r.status);
        EXPECT_EQ(attempt_sizes(f.sender), r.attempt_sizes);
        for (std::size_t k = 1; k < f.sender.attempts.size(); ++k)
            for (const sent_message& m : f.sender.attempts[k])
                EXPECT_EQ(m.node, 1u) << "sent again once taken";
        EXPECT_EQ(f.clock.sleeps, r.sleeps);
        const bool stored = r.status == MVL_SUCCESS;
        EXPECT_EQ(b.counts().unknown, 0u) << "a refused message is not in doubt";
        if (!stored) {
            EXPECT_EQ(b.counts().accepted, 2u);
            EXPECT_EQ(b.counts().refused, 2u);
            EXPECT_EQ(b.messages().size(), 2u);
        } else {
            EXPECT_TRUE(b.messages().empty());
        }
    }
}

// The refusal budget is the push's, not each batch's: the waits a batch spent on refusals leave
// the next batch only the rest, so a push of many batches refused all along still ends within one
// budget.
TEST(PushBatch, TheBatchesOfAPushShareOneRefusalBudget) {
    const error_code conflict = mvl::kernel::make_error(mvl::kernel::kernel_error::conflict);
    struct row {
        const char* what;
        std::size_t first_batch_refusals;  // attempts of the first batch refused, then it is taken
        mvl_error_t status;
        std::vector<std::size_t> attempt_sizes;
        std::vector<std::int64_t> sleeps;
    };
    const mvl_error_t refused_status = mvl::api::translate_error(conflict, MVL_ORIGIN_LOCAL_SYSTEM);
    // In the first row attempts 0 to 2 are refused and 3 is taken. The second batch starts over
    // with an immediate resend and a wait of 1300, which leaves 320 of its 1620 for the next;
    // attempt 7 finds the budget used up.
    const row rows[] = {
        // The first batch waits 1300 + 2080 of the 5000; the second gets the 1620 left.
        {"the first taken after three refusals",
         3,
         refused_status,
         {1, 1, 1, 1, 1, 1, 1, 1},
         {1300, 2080, 1300, 320}},
        // The first spends it all and fails: the push stops there.
        {"the first refused all along", 1000, refused_status, {1, 1, 1, 1, 1}, {1300, 2080, 1620}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fixture f;
        // Two messages of 600 do not fit a limit of 1000 together, so each becomes a batch of its
        // own.
        push_batch b = f.batch(1000, 5000);
        const std::size_t first_refusals = r.first_batch_refusals;
        // One message a batch; attempts count on across the batches.
        f.sender.script = [conflict, first_refusals](std::size_t, std::size_t attempt) {
            node_answer a;
            // Id 0 fits both batches, as ids begin again with each. In the second row the budget
            // ends the push long before attempt 1000, so all its attempts are refused.
            if (attempt != first_refusals) a.rejected[0] = conflict;  // the second batch's too
            return a;
        };
        mvl_error_t status = b.add_shard(f.message(600));
        // This call sends the first batch, so that batch's failure shows up here and the second
        // message is not appended.
        if (status == MVL_SUCCESS) status = b.add_shard(f.message(600));
        if (status == MVL_SUCCESS) status = b.send_batch();
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(attempt_sizes(f.sender), r.attempt_sizes);
        EXPECT_EQ(f.clock.sleeps, r.sleeps);
        std::int64_t slept = 0;
        for (const std::int64_t ms : f.clock.sleeps) slept += ms;
        EXPECT_LE(slept, 5000);
    }
}

TEST(PushBatch, ANodeWhoseWholeExchangeFoundNoResourcesKeepsAllItsMessages) {
    fixture f;
    push_batch b = f.batch(100'000);
    // Node 1's messages are appended first and so have the ids 0 and 1, the ones expected in the
    // retry.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(b.add_shard(f.message(200, 1)), MVL_SUCCESS);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(b.add_shard(f.message(200, 0)), MVL_SUCCESS);
    f.sender.script = [](std::size_t node, std::size_t attempt) {
        node_answer a;
        if (node == 1 && attempt == 0) a.whole = try_again;
        return a;
    };
    ASSERT_EQ(b.send_batch(), MVL_SUCCESS);
    ASSERT_EQ(attempt_sizes(f.sender), (std::vector<std::size_t>{4, 2}));
    std::set<std::uint64_t> retried;
    for (const sent_message& m : f.sender.attempts[1]) {
        EXPECT_EQ(m.node, 1u);
        retried.insert(m.client_id);
    }
    EXPECT_EQ(retried, (std::set<std::uint64_t>{0, 1}));
    // Unlike a single message's refusal, an exchange without resources waits before its first
    // resend.
    EXPECT_EQ(f.clock.sleeps, (std::vector<std::int64_t>{1300}));
    EXPECT_EQ(f.participants.names.size(), 4u);
}

TEST(PushBatch, ResourceWaitsDoubleToTheMaximumShrinkOnSuccessAndStopAtTheBudget) {
    log_capture log;
    fixture f;  // jitter 300 then 700: waits from 1300 ms, at most 30700 ms
    push_batch b = f.batch(100'000);
    ASSERT_EQ(b.add_shard(f.message(200, 0)), MVL_SUCCESS);
    ASSERT_EQ(b.add_shard(f.message(200, 0)), MVL_SUCCESS);
    f.sender.script = [](std::size_t, std::size_t attempt) {
        // Attempt 2 takes message 1 and rejects message 0, which is then the only one left to
        // send.
        node_answer a;
        if (attempt == 2)
            a.rejected[0] = try_again;  // a success for the attempt: the wait shrinks by a fifth
        else
            a.whole = try_again;
        return a;
    };
    EXPECT_EQ(b.send_batch(), MVL_E_TRY_AGAIN);
    ASSERT_GE(f.clock.sleeps.size(), 8u);
    // 1300 doubles to 2600 and then to 5200, from which the attempt that got through takes a
    // fifth, giving 4160. Two more doublings reach 16640, and the next, 33280, is held at 30700.
    const std::vector<std::int64_t> first = {1300, 2600, 4160, 8320, 16640, 30700, 30700};
    EXPECT_EQ(std::vector<std::int64_t>(f.clock.sleeps.begin(), f.clock.sleeps.begin() + 7), first);
    std::int64_t total = 0;
    for (std::int64_t s : f.clock.sleeps) {
        EXPECT_LE(s, 30700);
        total += s;
    }
    EXPECT_EQ(total, 360'000);
    // The waits up to 16640 add up to 33020 and ten at the ceiling to 307000, which leaves 19980
    // of the 360000 for the last.
    EXPECT_LT(f.clock.sleeps.back(), 30700);  // the last wait only fills the budget
    EXPECT_TRUE(log.contains("2 waiting 1300ms for resource to be available"));
    EXPECT_EQ(b.messages().size(), 1u);  // the message that was never accepted

    fixture g;
    push_batch async_budget = g.batch(100'000, 300'000);
    ASSERT_EQ(async_budget.add_shard(g.message(200)), MVL_SUCCESS);
    g.sender.script = [](std::size_t, std::size_t) { return node_answer{try_again, {}}; };
    EXPECT_EQ(async_budget.send_batch(), MVL_E_TRY_AGAIN);
    std::int64_t async_total = 0;
    for (std::int64_t s : g.clock.sleeps) async_total += s;
    EXPECT_EQ(async_total, 300'000);
}

TEST(PushBatch, OtherAttemptErrorsEndTheSendAndEveryEntryWrittenToIsAParticipant) {
    fixture f;
    push_batch b = f.batch(100'000);
    ASSERT_EQ(b.add_shard(f.message(200, 0)), MVL_SUCCESS);
    ASSERT_EQ(b.add_shard(f.message(200, 1)), MVL_SUCCESS);
    f.sender.script = [](std::size_t node, std::size_t) {
        node_answer a;
        // The exchange fails without replies, so its message counts as unanswered and the error is
        // not treated as a refusal to send again.
        if (node == 1) a.whole = refused;
        return a;
    };
    EXPECT_EQ(b.send_batch(), mvl::api::translate_error(refused, MVL_ORIGIN_LOCAL_SYSTEM));
    EXPECT_EQ(f.sender.attempts.size(), 1u);
    // The refused node may hold its write staged all the same: its entry is ended too.
    ASSERT_EQ(f.participants.names.size(), 2u);
    std::set<std::size_t> nodes;
    for (const std::string& name : f.participants.names) nodes.insert(node_of(mvl::api::entry_key(name).id));
    EXPECT_EQ(nodes, (std::set<std::size_t>{0, 1}));
}

TEST(PushBatch, RequestsCarryTheTokenAndTheTransactionOptions) {
    fixture f;
    push_batch with = f.batch(100'000);
    ASSERT_EQ(with.add_shard(f.message(200)), MVL_SUCCESS);
    const auto& r = with.messages().at(0).request;
    EXPECT_EQ(r.options, 48);
    EXPECT_EQ(r.uuid, mvl::client::token_uuid(f.token));
    EXPECT_EQ(r.uuid.first, 0x0101010101010101ull);
    EXPECT_EQ(r.id, with.messages()[0].bucket.id);
    // Can be read before a send because without helpers append() writes the message at once.
    EXPECT_EQ(r.payload[0], 0x90);  // message 144

    push_batch without(f.token, 100'000, 1, nullptr, f.sender, f.clock);
    ASSERT_EQ(without.add_shard(f.message(200)), MVL_SUCCESS);
    EXPECT_EQ(without.messages().at(0).request.options, 16);

    mvl::client::transaction_token empty_ring = f.token;
    // Finding the owner is left to the send: with no arcs the shard is still accepted, and
    // send_batch() fails while grouping, before it calls the sender.
    empty_ring.ring.arcs.clear();
    push_batch unplaced(empty_ring, 100'000, 1, nullptr, f.sender, f.clock);
    ASSERT_EQ(unplaced.add_shard(f.message(200)), MVL_SUCCESS);
    EXPECT_EQ(unplaced.send_batch(), MVL_E_UNSTABLE_CLUSTER);
}

// The send block the batch encodes its messages into.

mvl::client::built_payload write(mvl::client::send_block& block, std::string_view text,
                                 std::size_t room = 0) {
    // Asks for the upper bound but takes only the bytes written, so the unused rest serves the
    // next message. A room of 0 asks for exactly the text's size.
    std::uint8_t* at = block.room(room != 0 ? room : text.size());
    std::memcpy(at, text.data(), text.size());
    return block.take(text.size());
}

std::string text_of(const mvl::client::built_payload& p) {
    return std::string(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
}

TEST(SendBlock, MessagesFollowOneAnotherInOneBlockAndKeepTheirBytes) {
    mvl::client::send_block block(1 << 20);
    block.expect(64);
    // Rooms larger than what is written, as a message's bound is.
    const mvl::client::built_payload a = write(block, "first", 20);
    const mvl::client::built_payload b = write(block, "second", 20);
    const mvl::client::built_payload c = write(block, "third", 20);
    EXPECT_EQ(text_of(a), "first");
    EXPECT_EQ(text_of(b), "second");
    EXPECT_EQ(text_of(c), "third");
    // Only 5 of the 20 bytes were taken, so the second message starts at offset 5 and the third at
    // 11.
    EXPECT_EQ(b.bytes.data(), a.bytes.data() + 5);
    EXPECT_EQ(c.bytes.data(), b.bytes.data() + 6);
    EXPECT_EQ(a.buffer, b.buffer);
    EXPECT_EQ(a.payload_kind, mvl::client::payload_writes);
    // A message the block (of the smallest size, 4 KiB) has no room for goes into a new one; the
    // first keeps its bytes.
    const mvl::client::built_payload d = write(block, std::string(5000, 'd'));
    // The payloads share ownership of their block, so they stay readable after the block in use
    // has changed.
    EXPECT_NE(d.buffer, a.buffer);
    EXPECT_EQ(text_of(d), std::string(5000, 'd'));
    EXPECT_EQ(text_of(a), "first");
}

TEST(SendBlock, TheNextBatchIsWrittenOverTheLastOnlyWhenNoSendHoldsIt) {
    struct rewind_case {
        const char* name;
        bool held;  // a send given up on still holds the first batch
    };
    for (const rewind_case& c : {rewind_case{"let go", false}, rewind_case{"held", true}}) {
        SCOPED_TRACE(c.name);
        mvl::client::send_block block(1 << 20);
        block.expect(4096);
        std::vector<mvl::client::built_payload> sends;
        mvl::client::built_payload first = write(block, "batch one");
        const std::uint8_t* const start = first.bytes.data();
        if (c.held) sends.push_back(first);
        // Dropped before rewind(); otherwise this payload would itself hold the block, and the
        // first case would come out like the held one.
        first = {};
        block.rewind();
        const mvl::client::built_payload second = write(block, "batch two");
        // The same start address means the block was used again. While a send holds it, the second
        // batch has to go elsewhere.
        EXPECT_EQ(second.bytes.data() == start, !c.held);
        if (c.held) {
            EXPECT_EQ(text_of(sends[0]), "batch one");
        }
        EXPECT_EQ(text_of(second), "batch two");
    }
}

TEST(SendBlock, BlocksGrowFromTheExpectedSizeUpToTheLargestUnlessOneMessageNeedsMore) {
    mvl::client::send_block block(10'000);
    block.expect(1000);
    (void)write(block, std::string(600, 'a'));
    ASSERT_NE(block.current(), nullptr);
    EXPECT_EQ(block.current()->size(), 4096u);  // the smallest block
    (void)write(block, std::string(4000, 'b'));
    // 600 + 4000 is more than 4096, so a second block is opened.
    EXPECT_EQ(block.current()->size(), 8192u);  // twice the last
    (void)write(block, std::string(5000, 'c'));
    // 4000 + 5000 does not fit 8192 either; doubling would give 16384, above the 10000 passed to
    // the constructor.
    EXPECT_EQ(block.current()->size(), 10'000u);  // capped
    const mvl::client::built_payload big = write(block, std::string(30'000, 'd'));
    EXPECT_EQ(block.current()->size(), 30'000u);  // one message larger than the cap
    EXPECT_EQ(text_of(big), std::string(30'000, 'd'));
}

}  // namespace
