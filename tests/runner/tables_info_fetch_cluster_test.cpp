// The table information fetch against stand-in nodes: one message per owning node, client ids in
// table-set order, the messages of a failed listing, and a node whose reply cannot be decoded.
#include <gtest/gtest.h>

#include "client/api/timestamps.h"
#include "client/requests/table_requests.h"
#include "query/runner/tables_info_fetch.h"
#include "tests/entries/entry_ring_testing.h"

namespace tables_info_fetch_cluster_test {

using namespace mvl;
using mvl::entries::testing::entry_ring;
using std::string_view_literals::operator""sv;

// Fetches the description of each table in a query context from the nodes that own them, and
// checks the requests sent as well as the records built. A test creates tables through the client,
// clears the node logs where it counts messages, then calls prepare to put a token and the table
// names into the context. The fetch writes its records to context.table_infos and its errors to
// context.messages. The logs of the nodes show how the requests were grouped and which client ids
// they carried.
constexpr std::uint16_t describe_table = 117;

void create(entry_ring& r, const std::string& name, std::int64_t shard) {
    // Held in a local so that the text outlives the create_table call that is given it.
    const std::string with_nul = mvl::entries::testing::with_nul(name);
    // The names carry their own NUL: "v\0"sv has length 2.
    const client::column_definition columns[] = {{"v\0"sv, 0, {}}, {"s\0"sv, 5, "sy"}};
    ASSERT_EQ(client::create_table(r.h(), api::entry_key(name), {with_nul, shard, columns}, 0), MVL_SUCCESS);
}

void prepare(entry_ring& r, query::query_context& context, const std::vector<std::string>& tables) {
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(client::acquire_timestamp(context.token, r.h(), chord::entry_id{}, false, false), MVL_SUCCESS);
    for (const std::string& t : tables) context.tables.insert({api::entry_key(t), 0});
}

// The carrier requests of message 117 each node received, one list per message.
std::vector<std::vector<std::uint64_t>> client_ids_at(entry_ring& r, std::size_t node) {
    std::vector<std::vector<std::uint64_t>> out;
    for (const auto& e : r.cluster->node(node).log().entries(mvl::testing::direction::in)) {
        const auto* requests = std::get_if<std::vector<chord::chord_carrier_request>>(&*e.message);
        // The emptiness tests come first because front() and payload[0] need an element. Only the
        // first request is looked at, so a message counts as a whole by the type of its first
        // request.
        if (requests == nullptr || requests->empty() || requests->front().payload.size() < 2 ||
            requests->front().payload[0] != describe_table)
            continue;
        // One inner list per message, with ids in the order sent: {{0, 2}} is one message with two
        // requests, {{0}, {2}} would be two messages.
        out.emplace_back();
        for (const auto& q : *requests) out.back().push_back(q.client_id);
    }
    return out;
}

const query::table_info_records& fetched(query::query_context& context, mvl_error_t& status) {
    // The fetcher ends with this function, but the records belong to the context, so the returned
    // reference is good for as long as the context lives.
    query::tables_info_fetcher fetcher(*context.handle, context);
    status = query::fetch_tables_info(fetcher);
    return context.table_infos;
}

TEST(TablesInfoFetch, EachNodeGetsOneMessageWithIdsInTableSetOrder) {
    entry_ring r(3);
    // Three names in set order whose first and last share an owner that the middle one lacks.
    std::vector<std::string> names;
    // The numbers run from 1000 to 1999, all of four digits, so their text order is also their
    // numeric order. The bound ends the search if no fitting names turn up, and the ASSERT after
    // it reports that.
    for (int i = 0; names.size() < 3 && i < 1000; ++i) {
        const std::string name = mvl::entries::testing::joined("t", std::to_string(1000 + i));
        const std::size_t owner = r.cluster->owner_of(api::entry_key(name).id);
        if (names.empty() ||
            (names.size() == 1 && owner != r.cluster->owner_of(api::entry_key(names[0]).id)) ||
            (names.size() == 2 && owner == r.cluster->owner_of(api::entry_key(names[0]).id)))
            names.push_back(name);
    }
    ASSERT_EQ(names.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) create(r, names[i], 1000 * static_cast<std::int64_t>(i + 1));
    // Drops the traffic of the creates, so that the counts below are those of the fetch.
    for (std::size_t i = 0; i < 3; ++i) r.cluster->node(i).log().clear();

    query::query_context context(&r.h());
    // $none is inserted among the names and gets a record, but it takes no client id: the three
    // real tables are numbered 0, 1 and 2.
    prepare(r, context, {names[0], "$none", names[1], names[2]});
    mvl_error_t status = MVL_SUCCESS;
    const auto& records = fetched(context, status);
    ASSERT_EQ(status, MVL_SUCCESS);
    const std::size_t a = r.cluster->owner_of(api::entry_key(names[0]).id);
    const std::size_t b = r.cluster->owner_of(api::entry_key(names[1]).id);
    EXPECT_EQ(client_ids_at(r, a), (std::vector<std::vector<std::uint64_t>>{{0, 2}}));
    EXPECT_EQ(client_ids_at(r, b), (std::vector<std::vector<std::uint64_t>>{{1}}));
    // Counts requests, not messages: two for the first owner in one message and one for the other.
    EXPECT_EQ(r.received(describe_table), 3u);

    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].name, "$none");
    EXPECT_EQ(records[0].table_identity, api::entry_key("$none").id);
    for (std::size_t i = 0; i < 3; ++i) {
        const query::table_info* info = query::find_table_info(records, names[i]);
        ASSERT_NE(info, nullptr) << names[i];
        EXPECT_EQ(info->table_identity, api::entry_key(names[i]).id);
        EXPECT_EQ(info->name, names[i]);
        // The sizes 1000, 2000 and 3000 differ, so a reply matched to the wrong table would show.
        EXPECT_EQ(info->shard_size, 1000 * static_cast<std::int64_t>(i + 1));
        // The map is ordered by name, while the second number keeps the place in the create: v
        // came first and has 0, s second and has 1.
        const query::column_map columns{{"s", {5, 1, std::string("sy")}}, {"v", {0, 0, std::nullopt}}};
        EXPECT_EQ(info->columns, columns);
    }
}

TEST(TablesInfoFetch, MissingTableFailsTheWholeFetch) {
    for (const std::size_t nodes : {1u, 3u}) {
        entry_ring r(nodes);
        create(r, "T1", 10);
        create(r, "T3", 30);
        query::query_context context(&r.h());
        // T2 is never created. T1 and T3 exist, yet their records are not kept either.
        prepare(r, context, {"T1", "T2", "T3"});
        mvl_error_t status = MVL_SUCCESS;
        const auto& records = fetched(context, status);
        EXPECT_EQ(status, MVL_E_ALIAS_NOT_FOUND) << nodes;
        // The message naming the table comes first, then the general one.
        EXPECT_EQ(context.messages,
                  (query::message_list{"Could not find table 'T2'.", "Could not list table columns."}))
            << nodes;
        EXPECT_TRUE(records.empty()) << nodes;
    }
}

TEST(TablesInfoFetch, OnlyThePseudoTableSendsNothing) {
    entry_ring r(1);
    r.cluster->node(0).log().clear();
    query::query_context context(&r.h());
    prepare(r, context, {"$none"});
    mvl_error_t status = MVL_SUCCESS;
    const auto& records = fetched(context, status);
    EXPECT_EQ(status, MVL_SUCCESS);
    EXPECT_EQ(r.received(describe_table), 0u);
    // The pseudo table still gets a record, with a shard size of 0, without any node being asked.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].shard_size, 0);
}

TEST(TablesInfoFetch, KnownNamesKeepTheirRecords) {
    entry_ring r(1);
    create(r, "T1", 10);
    query::query_context context(&r.h());
    prepare(r, context, {"T1"});
    // The size 77 differs from the 10 stored on the node, so it shows that the fetch left the
    // known record alone.
    query::insert_table_info(context.table_infos, query::table_info{api::entry_key("T1").id, "T1", {}, 77});
    mvl_error_t status = MVL_SUCCESS;
    const auto& records = fetched(context, status);
    EXPECT_EQ(status, MVL_SUCCESS);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].shard_size, 77);
}

// A legacy body with a symbol column cannot be read: on the event loop it fails its node (the
// waiter is answered), on the calling thread it leaves the fetch.
TEST(TablesInfoFetch, LegacySymbolColumnFailsItsNode) {
    for (const std::size_t nodes : {1u, 3u}) {
        entry_ring r(nodes);
        create(r, "old", 10);
        auto& owner = r.owner(api::entry_key("old"));
        auto stored = owner.tables().find("old");
        ASSERT_TRUE(stored);
        stored->legacy = true;
        // Puts the changed table back under its name, so that the node answers with the legacy
        // body.
        owner.tables().put("old", *stored);
        query::query_context context(&r.h());
        prepare(r, context, {"old"});
        query::tables_info_fetcher fetcher(r.h(), context);
        // One node is the case decoded on the calling thread. The exception leaves no status to
        // check, hence the continue.
        if (nodes == 1) {
            EXPECT_THROW(query::fetch_tables_info(fetcher), query::legacy_symbol_column);
            continue;
        }
        // With three nodes the caller gets an error status and no exception; which error it is
        // stays open here.
        EXPECT_TRUE(query::is_error(query::fetch_tables_info(fetcher)));
        EXPECT_EQ(context.messages, query::message_list{"Could not list table columns."});
        EXPECT_TRUE(context.table_infos.empty());
    }
}

}  // namespace tables_info_fetch_cluster_test
