// Statement request batches against stand-in nodes: per-table numbering over the ring, the
// checks of the replies' request ids, and the delete-from-table batch with its messages.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/statement_batches.h"
#include "client/wire/statement_messages.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/requests/connected_cluster_testing.h"

namespace statement_batches_cluster_test {

using namespace mvl;
using mvl::network::testing::log_capture;

// The id is used on both sides of a test: statement_for builds the message with it and install
// registers the recording handler under it. If the two differ, the requests miss the handler and
// `seen` stays empty.
constexpr std::uint16_t analyze_id = 143;
constexpr std::uint16_t delete_id = 139;

// Every node answers with the statement's head (the table name) and records what it was asked.
struct statement_nodes {
    // The handlers of all nodes write `seen` under this lock. The tests read the map without it,
    // so they may do so only after the dispatch has returned.
    std::mutex mutex;
    // Two requests with one id would share an entry here, so a check of the map's size also shows
    // that the ids were distinct.
    std::map<std::uint64_t, std::pair<std::size_t, std::string>> seen;  // request id: node, head
    std::optional<std::uint64_t> wrong_id;                              // node 1 answers with it

    // The handlers keep `this`, so the object has to stay in place for as long as the cluster can
    // still deliver requests to it.
    void install(mvl::testing::connected_cluster& c, std::uint16_t id) {
        for (std::size_t i = 0; i < c.nodes->size(); ++i)
            c.nodes->node(i).handlers().set(id, [this, i](mvl::testing::carrier_call& call) {
                std::string head;
                // read_string gives a true result on failure, so this branch is the error path; a
                // statement without a readable head is refused and leaves no trace in `seen`.
                if (serialization::read_string(call.fields, head))
                    return mvl::testing::fail(
                        serialization::make_error(serialization::serialization_error::unexpected_end));
                std::lock_guard lock(mutex);
                seen[call.request->client_id] = {call.node, head};
                mvl::testing::carrier_answer a;
                a.content.assign(head.begin(), head.end());
                // In all other cases client_id stays unset. The numbering test relies on such
                // answers being matched to the table that was asked for.
                if (i == 1 && wrong_id) a.client_id = wrong_id;
                return a;
            });
    }
};

client::built_payload statement_for(std::uint16_t id, const std::string& table) {
    query::statement_payload p;
    p.head = table;
    return query::build_statement_message(id, p);
}

// The position in the result is the table index that the ids are computed from, so the order of
// `tables` must be kept.
std::vector<client::built_payload> payloads_for(const std::vector<std::string>& tables) {
    std::vector<client::built_payload> out;
    for (const auto& t : tables) out.push_back(statement_for(analyze_id, t));
    return out;
}

// The tables each reply was filed under, as the policy decoded them.
struct filed_replies {
    std::map<std::size_t, std::vector<std::string>> by_table;
    // Serves as the policy's decoder: the error it returns is what makes a reply count as
    // undecodable. Empty content is refused because the nodes echo the table name, which makes an
    // empty name the way to provoke that error.
    boost::system::error_code operator()(std::size_t table, std::uint64_t,
                                         std::span<const std::uint8_t> content) {
        if (content.empty())
            return serialization::make_error(serialization::serialization_error::unexpected_end);
        by_table[table].emplace_back(content.begin(), content.end());
        return {};
    }
};

TEST(StatementBatches, RequestsAreNumberedTableByTableInRingOrder) {
    const std::vector<std::string> tables = {"a", "b"};
    for (const std::size_t ring : {1u, 3u}) {
        SCOPED_TRACE(ring);
        mvl::testing::connected_cluster c(ring);
        statement_nodes nodes;
        nodes.install(c, analyze_id);
        client::request_state state(client::transaction_token{}, {});
        std::uint64_t counter = 0;
        std::size_t targets = 0;
        ASSERT_EQ(client::fan_out_per_table(c.handle(), state, payloads_for(tables), counter, 0, targets),
                  MVL_SUCCESS);
        EXPECT_EQ(targets, ring);
        // Two tables over three nodes use the ids 0 to 5 and leave the counter at 6, the next free
        // id.
        EXPECT_EQ(counter, 2 * ring);
        std::vector<filed_replies> filed(1);
        client::per_table_batch_policy policy(
            tables.size(), targets,
            [&](std::size_t t, std::uint64_t id, auto content) { return filed[0](t, id, content); });
        ASSERT_EQ(client::dispatch_batch(c.handle(), state, policy), boost::system::error_code{});
        // id = table x nodes + position in the ring walk: the ring's nodes in id order.
        const auto order = c.nodes->ring();
        ASSERT_EQ(nodes.seen.size(), 2 * ring);
        for (const auto& [id, at] : nodes.seen) {
            // With three nodes, id 4 gives 4 / 3 = 1, table "b", and 4 % 3 = 1, the second node of
            // the ring walk.
            EXPECT_EQ(at.second, tables[id / ring]) << id;
            EXPECT_EQ(c.nodes->node(at.first).info().id, order[id % ring].id) << id;
        }
        ASSERT_EQ(filed[0].by_table.size(), 2u);
        // One reply per node is filed for each table, and since the node echoes its head, a reply
        // filed under the wrong table would show as the wrong letter.
        EXPECT_EQ(filed[0].by_table[0], std::vector<std::string>(ring, "a"));
        EXPECT_EQ(filed[0].by_table[1], std::vector<std::string>(ring, "b"));
    }
}

TEST(StatementBatches, AReplyOutsideTheBatchOrUndecodableFailsItsNode) {
    struct bad_reply {
        const char* name;
        // Two tables on three nodes own the ids 0 to 5, so 6 is the first value past the end.
        // Without a value node 1 answers normally, and the failure has to come from the content.
        std::optional<std::uint64_t> answered_id;  // node 1's client id in its replies
        std::string second_table;                  // an empty one is answered with no content
        const char* logged;
    };
    const bad_reply cases[] = {
        {"id equal to tables x nodes", 6, "b", "got wrong internal client ID (6, max = 5)"},
        {"empty content", std::nullopt, "",
         "could not deserialize entry: unexpected end of input stream during unmarshaling"},
    };
    for (const bad_reply& bad : cases) {
        SCOPED_TRACE(bad.name);
        mvl::testing::connected_cluster c(3);
        statement_nodes nodes;
        nodes.install(c, analyze_id);
        nodes.wrong_id = bad.answered_id;
        client::request_state state(client::transaction_token{}, {});
        std::uint64_t counter = 0;
        std::size_t targets = 0;
        // An empty second name travels as an empty head and comes back as empty content, which
        // filed_replies refuses with unexpected_end.
        const std::vector<std::string> tables = {"a", bad.second_table};
        ASSERT_EQ(client::fan_out_per_table(c.handle(), state, payloads_for(tables), counter, 0, targets),
                  MVL_SUCCESS);
        filed_replies filed;
        client::per_table_batch_policy policy(
            2, targets, [&](std::size_t t, std::uint64_t id, auto content) { return filed(t, id, content); });
        log_capture logs;
        const auto ec = client::dispatch_batch(c.handle(), state, policy);
        EXPECT_TRUE(ec.failed());
        EXPECT_TRUE(logs.contains(bad.logged));
    }
    // The start value 9 is no valid index here, so the 1 proves that the function wrote its
    // result: id 5 with two tables on three nodes is 5 / 3 = 1. Zero nodes must give an error, as
    // the index is a quotient by that count.
    std::size_t table = 9;
    EXPECT_EQ(client::reply_table_index(5, 2, 3, table), boost::system::error_code{});
    EXPECT_EQ(table, 1u);
    EXPECT_EQ(client::reply_table_index(0, 2, 0, table),
              kernel::make_error(kernel::kernel_error::internal_error));
}

TEST(StatementBatches, DeletingFromATableAddsItsMessagesOnEveryFailure) {
    mvl::testing::connected_cluster c(3);
    statement_nodes nodes;
    nodes.install(c, delete_id);
    client::table_description info;
    info.shard_size = 1000;
    const auto build = [](const client::table_description&) { return statement_for(delete_id, "t"); };
    filed_replies filed;
    // One policy serves all the calls below. It is made for one table on three targets, so the ids
    // 0 to 2 are in range.
    client::per_table_batch_policy policy(
        1, 3, [&](std::size_t t, std::uint64_t id, auto content) { return filed(t, id, content); });

    std::vector<std::string> messages;
    // Without a description there is no shard size to build from: the call ends before the builder
    // runs or a node is asked, and the message names the table.
    EXPECT_EQ(client::erase_table_ranges(c.handle(), messages, {}, "t", nullptr, build, policy),
              MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(messages, std::vector<std::string>{"Missing information about table 't'"});
    EXPECT_TRUE(nodes.seen.empty());

    messages.clear();
    const auto refused = [](const client::table_description&) {
        client::built_payload p;
        p.error = serialization::make_error(serialization::serialization_error::unexpected_end);
        return p;
    };
    // An error set in the built payload comes back as a failed status before anything is sent, and
    // in this case the messages stay empty.
    EXPECT_TRUE(
        MVL_FAILED(client::erase_table_ranges(c.handle(), messages, {}, "t", &info, refused, policy)));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(nodes.seen.empty());

    ASSERT_EQ(client::erase_table_ranges(c.handle(), messages, {}, "t", &info, build, policy), MVL_SUCCESS);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(nodes.seen.size(), 3u);
    // `filed` has lived through the two earlier calls, so exactly three entries also confirm that
    // neither of them reached a node.
    EXPECT_EQ(filed.by_table[0].size(), 3u);

    // Replacing the handler on one node of three is enough to fail the whole call. The node's
    // entry_not_found comes out as MVL_E_ALIAS_NOT_FOUND, the same status as for a missing
    // description, so the message is what tells the two apart.
    c.nodes->node(1).handlers().set(delete_id, [](mvl::testing::carrier_call&) {
        return mvl::testing::fail(kernel::make_error(kernel::kernel_error::entry_not_found));
    });
    EXPECT_EQ(client::erase_table_ranges(c.handle(), messages, {}, "t", &info, build, policy),
              MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(messages, std::vector<std::string>{"Could not delete from table 't'."});
}

}  // namespace statement_batches_cluster_test
