// Batches of single-entry operations against three stand-in nodes: every operation type comes
// back with its own status and outputs, and refusals, missing owners and stray replies are
// reported on the operation or the batch they concern.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/api/ring_traversal.h"
#include "client/api/translate_error.h"
#include "client/requests/batch_operations.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_names.h"
#include "tests/requests/connected_cluster_testing.h"

namespace batch_operations_cluster_test {

using mvl::client::batch_operation;
namespace t = mvl::client::batch_types;

// Builds an operation with all inputs and outputs zeroed, so whatever a test leaves out reads as
// null or 0. Only the pointer to the alias is kept, so the string must outlive the operation.
batch_operation op(std::int32_t type, const char* alias) {
    batch_operation o;
    std::memset(&o, 0, sizeof o);
    o.type = type;
    o.alias = alias;
    // A starting value that no test expects from a completed operation; finding it afterwards
    // shows that the call left the operation alone.
    o.error = MVL_E_UNINITIALIZED;
    return o;
}

std::string text_of(const void* p, std::size_t n) {
    // A std::string must not be built from a null pointer, so a missing buffer is compared as
    // empty text.
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
}

TEST(BatchOperations, EveryTypeReturnsItsStatusAndOutputs) {
    mvl::testing::connected_cluster c(3);
    c.seed_blob("b-get", "hello");
    c.seed_blob("b-swap-if", "old");
    c.seed_blob("b-swap", "x5");
    c.seed_integer("i-get", 5);
    c.seed_integer("i-add", 10);
    // has_tag needs the tag entry and the link between tag and entry; "blue" gets neither, for the
    // negative case.
    c.seed_typed("red", mvl::testing::entry_types::tag);
    c.seed_typed(mvl::kernel::tag_entry_name("red", "b-get").alias, mvl::testing::entry_types::tag_link);
    const std::string big(300, 'z');  // packed on the way

    // The results are read back below strictly in this order, so an operation added here needs its
    // own next() at the same place.
    std::vector<batch_operation> ops;
    ops.push_back(op(t::blob_get, "b-get"));
    ops.push_back(op(t::blob_put, "b-put"));
    ops.back().blob_put = {big.data(), big.size(), 0};
    ops.push_back(op(t::blob_update, "b-new"));
    ops.back().blob_update = {"made", 4, 0};
    // Types 3, 6 and 7 are refused with an invalid argument. They sit among valid operations to
    // show that a refusal does not disturb its neighbours.
    ops.push_back(op(3, "r3"));
    ops.push_back(op(t::blob_exchange_if, "b-swap-if"));
    // content is what gets written and second_content is what the entry must hold for that to
    // happen; "old" matches the seeded value.
    ops.back().blob_exchange_if.content = "new4";
    ops.back().blob_exchange_if.content_size = 4;
    ops.back().blob_exchange_if.second_content = "old";
    ops.back().blob_exchange_if.second_content_size = 3;
    ops.push_back(op(t::blob_exchange, "b-swap"));
    ops.back().blob_exchange.content = "y5";
    ops.back().blob_exchange.content_size = 2;
    ops.push_back(op(6, "r6"));
    ops.push_back(op(7, "r7"));
    ops.push_back(op(t::has_tag, "b-get"));
    ops.back().has_tag.tag = "red";
    ops.push_back(op(t::has_tag, "b-get"));
    ops.back().has_tag.tag = "blue";
    ops.push_back(op(t::integer_put, "i-put"));
    ops.back().integer_put = {42, 0};
    ops.push_back(op(t::integer_update, "i-new"));
    ops.back().integer_update = {7, 0};
    ops.push_back(op(t::integer_get, "i-get"));
    ops.push_back(op(t::integer_add, "i-add"));
    ops.back().integer_add.addend = 3;
    ops.push_back(op(t::get_entry_type, "i-get"));
    ops.push_back(op(t::get_entry_type, "red"));
    ops.push_back(op(t::get_entry, "i-get"));
    ops.push_back(op(t::get_entry, "b-get"));
    ops.push_back(op(t::get_entry, "nobody"));

    mvl::api::handle& h = c.handle();
    // The batch reports success even though some operations fail, since with mode 0 each failure
    // is written on its own operation.
    ASSERT_EQ(mvl::client::run_batch_operations(h, ops.data(), static_cast<std::uint32_t>(ops.size()), 0, 0),
              MVL_SUCCESS);
    std::size_t i = 0;
    // at() throws when more results are read than operations were queued, instead of reading past
    // the end.
    const auto next = [&]() -> batch_operation& { return ops.at(i++); };

    batch_operation& get = next();
    EXPECT_EQ(get.error, MVL_SUCCESS);
    EXPECT_EQ(text_of(get.blob_get.result, get.blob_get.result_size), "hello");
    EXPECT_EQ(next().error, MVL_SUCCESS);
    ASSERT_TRUE(c.nodes->entry("b-put"));
    EXPECT_LT(c.nodes->entry("b-put")->content.size(), big.size()) << "a repetitive content travels packed";
    // The entry did not exist, so the update reports that it was created rather than plain
    // success; the integer update below does the same.
    EXPECT_EQ(next().error, MVL_CREATED);
    EXPECT_EQ(next().error, MVL_E_INVALID_ARGUMENT);
    batch_operation& swap_if = next();
    EXPECT_EQ(swap_if.error, MVL_SUCCESS);
    // The conditional exchange returns the previous content when it succeeds, as the unconditional
    // one does.
    EXPECT_EQ(text_of(swap_if.blob_exchange_if.result, swap_if.blob_exchange_if.result_size), "old");
    batch_operation& swap = next();
    EXPECT_EQ(swap.error, MVL_SUCCESS);
    EXPECT_EQ(text_of(swap.blob_exchange.result, swap.blob_exchange.result_size), "x5");
    EXPECT_EQ(next().error, MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(next().error, MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(next().error, MVL_SUCCESS);
    // A tag that is not attached is reported as an alias that was not found.
    EXPECT_EQ(next().error, MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(next().error, MVL_SUCCESS);
    EXPECT_EQ(c.nodes->entry("i-put")->value, 42);
    EXPECT_EQ(next().error, MVL_CREATED);
    batch_operation& iget = next();
    EXPECT_EQ(iget.error, MVL_SUCCESS);
    EXPECT_EQ(iget.integer_get.value, 5);
    batch_operation& add = next();
    EXPECT_EQ(add.error, MVL_SUCCESS);
    // The add returns the new value: 10 + 3 = 13.
    EXPECT_EQ(add.integer_add.value, 13);
    batch_operation& type_int = next();
    EXPECT_EQ(type_int.error, MVL_SUCCESS);
    EXPECT_EQ(type_int.get_entry_type.entry_type, 1);
    batch_operation& type_tag = next();
    EXPECT_EQ(type_tag.error, MVL_SUCCESS);
    EXPECT_EQ(type_tag.get_entry_type.entry_type, 3);
    batch_operation& entry_int = next();
    EXPECT_EQ(entry_int.error, MVL_SUCCESS);
    EXPECT_EQ(entry_int.get_entry.kind, 1);
    EXPECT_EQ(entry_int.get_entry.value, 5);
    batch_operation& entry_blob = next();
    EXPECT_EQ(entry_blob.error, MVL_SUCCESS);
    EXPECT_EQ(entry_blob.get_entry.kind, 0);
    EXPECT_EQ(text_of(entry_blob.get_entry.result, entry_blob.get_entry.result_size), "hello");
    batch_operation& missing = next();
    EXPECT_EQ(missing.error, MVL_E_ALIAS_NOT_FOUND);
    // The operation started with kind 0, which also stands for a blob, so the call has to write -1
    // to say that nothing was read.
    EXPECT_EQ(missing.get_entry.kind, -1);

    // The exchanges are checked on the node as well, as the statuses and previous contents alone
    // do not prove the write.
    EXPECT_EQ(c.nodes->entry("b-swap")->content, std::vector<std::uint8_t>({'y', '5'}));
    EXPECT_EQ(c.nodes->entry("b-swap-if")->content, std::vector<std::uint8_t>({'n', 'e', 'w', '4'}));
    // Every buffer handed out is the caller's to release.
    for (const void* p : {get.blob_get.result, swap.blob_exchange.result, entry_blob.get_entry.result})
        mvl_release(c.opened.h, p);
}

TEST(BatchOperations, RefusalsAreWrittenBeforeAnythingIsSent) {
    mvl::testing::connected_cluster c(3);
    // The two lengths sit on either side of the limit: 1025 characters are refused as too long,
    // while 1024 are sent and simply not found.
    const std::string too_long(1025, 'a');
    const std::string longest(1024, 'a');
    struct row {
        std::int32_t type;
        const char* alias;
        const char* tag;
        mvl_error_t expected;
    } rows[] = {
        {t::blob_get, "", nullptr, MVL_E_INVALID_ARGUMENT},
        {t::integer_get, too_long.c_str(), nullptr, MVL_E_ALIAS_TOO_LONG},
        {t::integer_get, "..sys", nullptr, MVL_E_RESERVED_ALIAS},
        {t::blob_get, "..sys", nullptr, MVL_E_ALIAS_NOT_FOUND},  // sent: reserved reads are allowed
        {t::has_tag, "a", "..t", MVL_E_ALIAS_NOT_FOUND},         // refused as not found
        {t::has_tag, "a", "", MVL_E_INVALID_ARGUMENT},
        {t::has_tag, "a'b", "red", MVL_E_INVALID_ARGUMENT},   // a link name would be ambiguous
        {t::blob_put, "a", nullptr, MVL_E_INVALID_ARGUMENT},  // no content
        {15, "a", nullptr, MVL_E_INVALID_ARGUMENT},
        {t::integer_get, longest.c_str(), nullptr, MVL_E_ALIAS_NOT_FOUND},
    };
    std::vector<batch_operation> ops;
    // The pointers in the rows refer to the two strings above and to literals, so they stay valid
    // while the batch runs.
    for (const row& r : rows) {
        ops.push_back(op(r.type, r.alias));
        // The tag is set only for has_tag, since the other types do not use that field.
        if (r.type == t::has_tag) ops.back().has_tag.tag = r.tag;
    }
    ASSERT_EQ(mvl::client::run_batch_operations(c.handle(), ops.data(),
                                                static_cast<std::uint32_t>(ops.size()), 0, 0),
              MVL_SUCCESS);
    // Each refusal stays on its own operation; the valid reads placed between them still get an
    // answer from the cluster.
    for (std::size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(ops[i].error, rows[i].expected) << i;

    // Mode 1 stops at the first refusal: nothing is sent at all.
    c.nodes->node(0).log().clear();
    c.nodes->node(1).log().clear();
    c.nodes->node(2).log().clear();
    // The refused alias stands in the middle, so there is a valid operation before it and another
    // after it.
    std::vector<batch_operation> strict = {op(t::integer_get, "x"), op(t::integer_get, "..y"),
                                           op(t::integer_get, "z")};
    // The batch returns an invalid argument here, not the reserved alias status that mode 0 writes
    // on a single operation.
    EXPECT_EQ(mvl::client::run_batch_operations(c.handle(), strict.data(), 3, 0, 1), MVL_E_INVALID_ARGUMENT);
    // The operation after the refused one was never looked at.
    EXPECT_EQ(strict[2].error, MVL_E_UNINITIALIZED);
    // The logs were cleared above, so 0 means that the valid first operation was held back too.
    EXPECT_EQ(c.requests_in(), 0u);
    // An empty batch is refused as well, even in mode 0.
    EXPECT_EQ(mvl::client::run_batch_operations(c.handle(), strict.data(), 0, 0, 0), MVL_E_INVALID_ARGUMENT);
}

TEST(BatchOperations, AnOperationWithoutOwnerIsReportedAsRingUnstable) {
    mvl::testing::connected_cluster c(3);
    mvl::client::transaction_token token;
    token.ring = mvl::chord::refresh_and_copy(c.handle().ring(), false);
    // The test alters the middle arc, so the view must really have three.
    ASSERT_EQ(token.ring.arcs.size(), 3u);
    // A view whose ids still close the ring but whose middle arc lost its endpoint owns nothing there.
    token.ring.arcs[1].node.address = {};
    // The token is moved into the state, so from here on the ring view is read through
    // state.token.
    mvl::client::request_state state(std::move(token), {});
    std::vector<std::string> aliases;
    for (int i = 0; i < 30; ++i) aliases.push_back(std::string("e").append(std::to_string(i)));
    std::vector<batch_operation> ops;
    // The aliases are complete before any c_str() is taken; a vector still growing could move its
    // strings and leave the operations with dangling pointers.
    for (const auto& a : aliases) {
        ops.push_back(op(t::integer_get, a.c_str()));
        ops.back().error = MVL_SUCCESS;  // a caller that starts from success
    }
    // In mode 0 the grouping itself returns no error and notes the missing owner on each operation
    // concerned.
    ASSERT_FALSE(mvl::client::group_batch_operations(1, ops.data(), 30, 0, state, 0));
    std::size_t unowned = 0, grouped = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // Compares node indexes: the real owner of the alias against the node whose arc lost its
        // endpoint.
        if (c.owner(aliases[i]) == c.nodes->owner_of(state.token.ring.arcs[1].node.id)) {
            ++unowned;
            EXPECT_EQ(ops[i].error, MVL_E_UNSTABLE_CLUSTER) << aliases[i];
        } else {
            EXPECT_EQ(ops[i].error, MVL_SUCCESS);
        }
    }
    for (const auto& g : state.groups) grouped += g.carrier_requests.size();
    // Without at least one alias in the broken arc the test would prove nothing.
    EXPECT_GT(unowned, 0u);
    // Every operation is either grouped or marked, with none lost and none grouped twice.
    EXPECT_EQ(grouped + unowned, 30u);
    // Starts from a copy of the same damaged view with no groups yet. Mode 1 turns the first
    // missing owner into the result of the whole call.
    mvl::client::request_state strict_state(state.token, {});
    EXPECT_EQ(mvl::client::group_batch_operations(1, ops.data(), 30, 0, strict_state, 1),
              mvl::chord::make_error(mvl::chord::chord_error::ring_unstable));
}

TEST(BatchOperations, RepliesApplyOnlyToOperationsTheNodeWasSent) {
    mvl::testing::connected_cluster c(3);
    std::vector<batch_operation> ops = {op(t::integer_get, "a"), op(t::integer_get, "b"),
                                        op(t::integer_get, "c")};
    // The node was sent the operations 0 and 2.
    const std::vector<std::uint64_t> group = {0, 2};
    // The number of replies matches the group, so it is only their client ids that make them
    // wrong.
    std::vector<mvl::chord::chord_carrier_reply> replies(2);
    replies[0].client_id = 0;
    replies[0].result.value = 11;
    replies[1].client_id = 1;  // another node's operation
    replies[1].result.value = 22;
    // An untrusted answer: an invalid reply (0xA3000031), not an invalid argument.
    const auto invalid = mvl::network::make_error(mvl::network::network_error::corrupted_data);
    EXPECT_EQ(mvl::api::translate_error(invalid, MVL_ORIGIN_LOCAL_SYSTEM), MVL_E_INVALID_REPLY);
    // The call fails, yet the valid reply is still applied: operation 0 gets its 11 while the
    // stray one is dropped.
    EXPECT_EQ(mvl::client::apply_batch_replies(c.handle(), ops.data(), 3, group, replies), invalid);
    EXPECT_EQ(ops[0].integer_get.value, 11);
    // Operation 1 belongs to another node, so a reply from this one must change neither its status
    // nor its value.
    EXPECT_EQ(ops[1].error, MVL_E_UNINITIALIZED);
    EXPECT_EQ(ops[1].integer_get.value, 0);
    // The node's own operation that no reply answered is an invalid reply, not left as it was.
    EXPECT_EQ(ops[2].error, MVL_E_INVALID_REPLY);

    // One operation answered twice, the other never: refused, and the other is an invalid reply.
    ops[2].error = MVL_E_UNINITIALIZED;
    // Both replies now claim operation 0, so again the count is right but operation 2 has no
    // answer.
    replies[1].client_id = 0;
    EXPECT_EQ(mvl::client::apply_batch_replies(c.handle(), ops.data(), 3, group, replies), invalid);
    EXPECT_EQ(ops[2].error, MVL_E_INVALID_REPLY);
    // The value 22 of the second reply must not end up in the unanswered operation.
    EXPECT_EQ(ops[2].integer_get.value, 0);

    // The batch has the indexes 0 to 2, so 3 is the first one outside the array.
    replies[1].client_id = 3;  // beyond the batch
    EXPECT_EQ(mvl::client::apply_batch_replies(c.handle(), ops.data(), 3, group, replies), invalid);
    replies[1].client_id = 2;
    // With the ids 0 and 2 the replies match the group exactly. No error comes back, and operation
    // 2 recovers from its earlier invalid reply status.
    EXPECT_FALSE(mvl::client::apply_batch_replies(c.handle(), ops.data(), 3, group, replies));
    EXPECT_EQ(ops[2].integer_get.value, 22);

    // A well-formed reply to an operation of a type that is not supported is reported as not
    // implemented, not as an invalid reply.
    ops[2].type = 6;
    EXPECT_EQ(mvl::client::apply_batch_replies(c.handle(), ops.data(), 3, group, replies),
              mvl::kernel::make_error(mvl::kernel::kernel_error::not_implemented));
    // The status goes to the operations named by the group, 0 and 2; operation 1 keeps its initial
    // value.
    mvl::client::set_node_group_status(ops.data(), 3, group, MVL_E_TIMEOUT);
    EXPECT_EQ(ops[0].error, MVL_E_TIMEOUT);
    EXPECT_EQ(ops[1].error, MVL_E_UNINITIALIZED);
    EXPECT_EQ(ops[2].error, MVL_E_TIMEOUT);
}

TEST(BatchOperations, RepliesOutOfShapeForTheirType) {
    mvl::testing::connected_cluster c(3);
    // Every node answers reads with a null byte string and writes with content.
    for (std::size_t i = 0; i < 3; ++i) {
        c.nodes->node(i).handlers().set(1, [](mvl::testing::carrier_call&) {
            mvl::testing::carrier_answer a;
            a.content = {2, 128};
            return a;
        });
        c.nodes->node(i).handlers().set(70, [](mvl::testing::carrier_call&) {
            mvl::testing::carrier_answer a;
            a.content = {1};
            return a;
        });
        c.nodes->node(i).handlers().set(
            2, [](mvl::testing::carrier_call&) { return mvl::testing::carrier_answer{}; });
    }
    std::vector<batch_operation> ops = {op(t::get_entry, "g"), op(t::integer_put, "p"),
                                        op(t::get_entry_type, "m")};
    // A value the call would not produce, so the -1 below must have been written by it.
    ops[0].get_entry.kind = 5;
    // Replies out of shape are faults of single operations and leave the batch itself successful.
    ASSERT_EQ(mvl::client::run_batch_operations(c.handle(), ops.data(), 3, 0, 0), MVL_SUCCESS);
    EXPECT_EQ(ops[0].error, MVL_SUCCESS);
    EXPECT_EQ(ops[0].get_entry.kind, -1) << "a null byte string reads as nothing";
    EXPECT_EQ(ops[1].error, MVL_E_INVALID_REPLY) << "a status-only reply with content";
    EXPECT_EQ(ops[2].error, MVL_E_INVALID_REPLY) << "an entry type without metadata";
}

TEST(BatchOperations, ExpiryFromMilliseconds) {
    struct row {
        std::int64_t ms, seconds, nanoseconds;
    } rows[] = {
        {0, 0, 0}, {-1, 0, -1}, {1500, 1, 500'000'000}, {-1500, -1, -500'000'000}, {999, 0, 999'000'000}};
    for (const row& r : rows) {
        // The division truncates toward zero and both parts keep the sign: -1500 gives -1 second
        // and -500,000,000 nanoseconds, not -2 seconds and +500,000,000.
        const mvl::timespec e = mvl::client::expiry_from_milliseconds(r.ms);
        EXPECT_EQ(e.seconds, r.seconds) << r.ms;
        EXPECT_EQ(e.nanoseconds, r.nanoseconds) << r.ms;
    }
}

TEST(BatchOperations, EachFailingNodeMarksItsOwnOperationsWithItsOwnFailure) {
    mvl::testing::connected_cluster c(3);
    std::vector<std::string> aliases;
    for (int i = 0; i < 18; ++i) aliases.push_back(std::string("n").append(std::to_string(i)));
    std::vector<batch_operation> ops;
    // Counts the aliases of each node, to make sure that both faulty nodes have work to fail.
    std::vector<std::size_t> per_node(3);
    for (const auto& a : aliases) {
        c.seed_integer(a, 1);
        ops.push_back(op(t::integer_get, a.c_str()));
        ++per_node[c.owner(a)];
    }
    // A node without operations would get no request, and its fault would never be triggered.
    ASSERT_GT(per_node[1], 0u);
    ASSERT_GT(per_node[2], 0u);
    // Node 1 drops the connection; node 2 answers one reply short (network error 5).
    c.nodes->node(1).faults().close_on_frame(1, mvl::testing::fault_trigger::on_alternative(9, 4));
    c.nodes->node(2).faults().reply_count(-1, mvl::testing::fault_trigger::on_alternative(9, 4));
    const mvl_error_t status = mvl::client::run_batch_operations(c.handle(), ops.data(), 18, 0, 0);
    // Unlike a refused operation, a failing node also fails the batch.
    EXPECT_TRUE(MVL_FAILED(status)) << std::hex << status;
    // Takes the first status seen on an operation of node 1. The others of that node must carry
    // the same one, while its exact value is left open.
    mvl_error_t closed = MVL_SUCCESS;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        switch (c.owner(aliases[i])) {
            case 0:
                // The operations of the working node keep their success and value although the
                // batch as a whole failed.
                EXPECT_EQ(ops[i].error, MVL_SUCCESS) << aliases[i];
                EXPECT_EQ(ops[i].integer_get.value, 1);
                break;
            case 1:
                EXPECT_TRUE(MVL_FAILED(ops[i].error)) << aliases[i];
                // Node 1's dropped connection must not be confused with node 2's short reply.
                EXPECT_NE(ops[i].error, MVL_E_INVALID_REPLY) << aliases[i];
                if (closed == MVL_SUCCESS) closed = ops[i].error;
                EXPECT_EQ(ops[i].error, closed) << aliases[i];
                break;
            default:
                // Node 2 is one reply short, and all of its operations are marked, not just the
                // unanswered one.
                EXPECT_EQ(ops[i].error, MVL_E_INVALID_REPLY) << aliases[i];
        }
    }
    // Either node's failure may be the one returned, so both are accepted.
    EXPECT_TRUE(status == closed || status == MVL_E_INVALID_REPLY)
        << "the first failure in the shuffled order";
}

}  // namespace batch_operations_cluster_test
