// Table creation, the schema fetch and the column lookups against stand-in nodes.
#include <gtest/gtest.h>

#include <thread>

#include "client/api/timestamps.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/table_cache.h"
#include "client/requests/table_requests.h"
#include "client/requests/table_schemas.h"
#include "client/requests/transaction.h"
#include "tests/entries/entry_ring_testing.h"

namespace table_requests_cluster_test {

using namespace mvl;
using mvl::entries::testing::entry_ring;
using mvl::network::testing::log_capture;
using mvl::testing::fault_trigger;
using std::string_view_literals::operator""sv;

// Numbers of the two schema requests. The tests count received requests by them and attach faults
// and replacement handlers to them.
constexpr std::uint16_t describe_table = 117;
constexpr std::uint16_t describe_column = 116;

// Creates "name" with a double column "v" and a symbol column "s" of symbol table "sy".
mvl_error_t create(entry_ring& r, const std::string& name, std::int64_t shard = 60'000) {
    const std::string with_nul = mvl::entries::testing::with_nul(name);
    // The order here fixes the column indexes: v is 0 with type 0, and s is 1 with type 5 and
    // symbol table "sy". The lookup tests expect exactly these values.
    const client::column_definition columns[] = {{"v\0"sv, 0, {}}, {"s\0"sv, 5, "sy"}};
    return client::create_table(r.h(), api::entry_key(name), {with_nul, shard, columns}, 0);
}

// A failure is recorded with EXPECT because ASSERT needs a function returning void. The caller
// therefore carries on and gets the token even when acquiring it failed.
client::transaction_token token_of(entry_ring& r) {
    client::transaction_token token;
    EXPECT_EQ(client::acquire_timestamp(token, r.h(), chord::entry_id{}, false, false), MVL_SUCCESS);
    return token;
}

TEST(TableCreation, CreatesOnTheOwnerAndAnExistingNameIsAnOutcome) {
    entry_ring r(3);
    ASSERT_EQ(create(r, "trades"), MVL_SUCCESS);
    auto& owner = r.owner(api::entry_key("trades"));
    const auto stored = owner.tables().find("trades");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->shard_size_ms, 60'000);
    ASSERT_EQ(stored->columns.size(), 2u);
    // The name was sent with a trailing NUL but is stored without it.
    EXPECT_EQ(stored->columns[1], (mvl::testing::stored_column{"s", 5, "sy"}));
    EXPECT_EQ(create(r, "trades"), MVL_E_ALIAS_ALREADY_EXISTS);
    // An entry outcome keeps the node in the ring view.
    EXPECT_TRUE(r.holds_arc_of(owner.info().id));
    // The refused creation was also counted, so the client asked the owner again instead of
    // answering from what it already knew.
    EXPECT_EQ(owner.tables().creations(), 2u);
}

TEST(TableSchemaFetch, ThreeTablesOnOneNodeGoInOneMessage) {
    entry_ring r(1);
    const std::vector<api::entry_key> keys = {api::entry_key("a"), api::entry_key("b"), api::entry_key("c")};
    // The shard sizes 1000, 2000 and 3000 tell the tables apart, so a result in the wrong place
    // would show.
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(create(r, keys[i].alias, 1000 * (i + 1)), MVL_SUCCESS);
    auto& node = r.cluster->node(0);
    // Clearing removes the creation messages, so that the log can be checked for exactly one
    // incoming entry. The token is acquired after this point and must not add an entry of its own.
    node.log().clear();
    const client::table_schemas schemas = client::fetch_table_schemas(r.h(), token_of(r), keys);
    ASSERT_EQ(schemas.status, MVL_SUCCESS);
    ASSERT_EQ(schemas.tables.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(schemas.tables[i].shard_size, static_cast<std::int64_t>(1000 * (i + 1)));
        EXPECT_EQ(schemas.tables[i].columns.at("v"), (client::column_info{0, 0, std::nullopt}));
        // The three fields are type, index and symbol table, so s gives 5, 1 and "sy", while v has
        // no symbol table.
        EXPECT_EQ(schemas.tables[i].columns.at("s"), (client::column_info{5, 1, std::string("sy")}));
    }
    const auto in = node.log().entries(mvl::testing::direction::in);
    ASSERT_EQ(in.size(), 1u);
    // A batch is held as a vector of requests; std::get throws if the message holds another
    // alternative, such as a single request.
    const auto& requests = std::get<std::vector<chord::chord_carrier_request>>(*in[0].message);
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The client ID is the table's position in the caller's list, here 0 to 2.
        EXPECT_EQ(requests[i].client_id, i);
        EXPECT_EQ(requests[i].id, keys[i].id);
    }
}

// Replies from several nodes have to be put back in the order of the keys, whatever order the
// nodes answer in.
TEST(TableSchemaFetch, ThreeNodesAnswerInTheCallersOrder) {
    entry_ring r(3);
    std::vector<api::entry_key> keys;
    std::set<std::size_t> owners;
    // Table number i gets shard size 1000 + i, so the expected result can be worked out later from
    // its name alone.
    for (int i = 0; keys.size() < 6; ++i) {
        api::entry_key key(mvl::entries::testing::joined("t", std::to_string(i)));
        ASSERT_EQ(create(r, key.alias, 1000 + i), MVL_SUCCESS);
        owners.insert(r.cluster->owner_of(key.id));
        keys.push_back(std::move(key));
    }
    // Unless the keys fall on at least two nodes, the test would say nothing about merging
    // answers, so it stops here.
    ASSERT_GE(owners.size(), 2u);
    const client::table_schemas schemas = client::fetch_table_schemas(r.h(), token_of(r), keys);
    ASSERT_EQ(schemas.status, MVL_SUCCESS);
    ASSERT_EQ(schemas.tables.size(), keys.size());
    // The digits after the "t" give the number back: "t3" must have shard size 3 + 1000 = 1003.
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(schemas.tables[i].shard_size, std::stoll(keys[i].alias.substr(1)) + 1000) << keys[i].alias;
    // Grouping by node does not reduce the number of requests; there is still one for each table.
    EXPECT_EQ(r.received(describe_table), keys.size());
}

TEST(TableSchemaFetch, FailuresDropTheWholeResult) {
    entry_ring r(1);
    const std::vector<api::entry_key> keys = {api::entry_key("x"), api::entry_key("y"), api::entry_key("z")};
    for (const auto& k : keys) ASSERT_EQ(create(r, k.alias), MVL_SUCCESS);
    auto& node = r.cluster->node(0);
    {
        log_capture logs(log::level::error);
        // Three keys allow the client IDs 0 to 2. The answer with 5 matches no key, which gives
        // the logged maximum of 2, and the tables that were answered properly are dropped too.
        node.faults().client_id(5, fault_trigger::on_message(describe_table));
        const auto schemas = client::fetch_table_schemas(r.h(), token_of(r), keys);
        EXPECT_EQ(schemas.status, MVL_E_INTERNAL_REMOTE);
        EXPECT_TRUE(schemas.tables.empty());
        EXPECT_TRUE(logs.contains("got wrong internal client ID (5, max = 2)"));
    }
    // The first key exists, yet its description is not returned either: one missing table empties
    // the whole result.
    const std::vector<api::entry_key> with_missing = {keys[0], api::entry_key("nope")};
    const auto missing = client::fetch_table_schemas(r.h(), token_of(r), with_missing);
    EXPECT_EQ(missing.status, MVL_E_ALIAS_NOT_FOUND);
    EXPECT_TRUE(missing.tables.empty());

    // A wrong number of replies has a status of its own, distinct from the one for a wrong client
    // ID.
    node.faults().reply_count(-1, fault_trigger::on_message(describe_table));
    EXPECT_EQ(client::fetch_table_schemas(r.h(), token_of(r), keys).status, MVL_E_INVALID_REPLY);

    // An empty list of keys is a success, not an error.
    EXPECT_EQ(client::fetch_table_schemas(r.h(), token_of(r), {}).status, MVL_SUCCESS);
}

TEST(TableSchemaFetch, RepeatedColumnKeepsTheFirstAndTheNulIsNotPartOfTheName) {
    entry_ring r(1);
    // Column c is given at positions 0 and 2 with types 2 and 3, and d stands between them without
    // a NUL. The lookup must keep c with type 2 and index 0, and d must keep index 1.
    const client::column_definition columns[] = {{"c\0"sv, 2, {}}, {"d"sv, 0, {}}, {"c\0"sv, 3, {}}};
    ASSERT_EQ(client::create_table(r.h(), api::entry_key("dup"), {"dup\0"sv, 10, columns}, 0), MVL_SUCCESS);
    const std::vector<api::entry_key> keys = {api::entry_key("dup")};
    const auto schemas = client::fetch_table_schemas(r.h(), token_of(r), keys);
    ASSERT_EQ(schemas.status, MVL_SUCCESS);
    ASSERT_EQ(schemas.tables[0].columns.size(), 2u);
    EXPECT_EQ(schemas.tables[0].columns.at("c"), (client::column_info{2, 0, std::nullopt}));
    EXPECT_EQ(schemas.tables[0].columns.at("d").index, 1u);
}

// The first lookup fetches the whole table, and later lookups of its columns are answered from the
// cache. The request counts prove this, since the results alone would look the same.
TEST(ColumnLookup, CachedTableIsFetchedOnceAndUnknownColumnsNeedNoRequest) {
    entry_ring r(3);
    ASSERT_EQ(create(r, "quotes", 5000), MVL_SUCCESS);
    const api::entry_key table("quotes");
    client::table_cache cache;
    client::column_description d;
    // The last argument is the length of the column name.
    client::get_column_description(d, r.h(), cache, table, "s", 1);
    ASSERT_EQ(d.status, MVL_SUCCESS);
    EXPECT_EQ(d.type, 5);
    EXPECT_EQ(d.index, 1);
    EXPECT_EQ(d.symbol_table, std::optional<std::string>("sy"));
    EXPECT_EQ(d.shard_size, 5000);
    // The same description object is reused, so the symbol table "sy" left by the previous lookup
    // must be cleared.
    client::get_column_description(d, r.h(), cache, table, "v", 1);
    EXPECT_EQ(d.status, MVL_SUCCESS);
    EXPECT_EQ(d.symbol_table, std::nullopt);
    EXPECT_EQ(r.received(describe_table), 1u);

    // The cached description lists all columns, so an unknown one is reported without asking a
    // node. Neither request count changes.
    client::get_column_description(d, r.h(), cache, table, "w", 1);
    EXPECT_EQ(d.status, MVL_E_COLUMN_NOT_FOUND);
    EXPECT_EQ(d.type, client::no_column_type);
    EXPECT_EQ(r.received(describe_table), 1u);
    EXPECT_EQ(r.received(describe_column), 0u);

    // A table that is not in the cache has to be asked for, so a missing one costs a request
    // before its status is known.
    client::get_column_description(d, r.h(), cache, api::entry_key("absent"), "v", 1);
    EXPECT_EQ(d.status, MVL_E_ALIAS_NOT_FOUND);

    client::table_description whole;
    ASSERT_EQ(client::get_table_description(whole, r.h(), cache, table), MVL_SUCCESS);
    EXPECT_EQ(whole.columns.size(), 2u);
    // The columns are copied out, but the index by name stays empty in the caller's description,
    // so callers must not look columns up through it.
    EXPECT_TRUE(whole.by_name.empty());
    EXPECT_EQ(r.received(describe_table), 2u);  // "absent" was asked for too
}

// The threads may all miss the cache at once. Whatever the timing, they must end up with equal
// descriptions and a single cached table.
TEST(ColumnLookup, ThreadsMissingOneTableShareTheFirstStoredDescription) {
    entry_ring r(3);
    ASSERT_EQ(create(r, "shared"), MVL_SUCCESS);
    const api::entry_key table("shared");
    client::table_cache cache;
    constexpr int threads = 4;
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so no lock is needed around the results.
    std::vector<client::loaded_description> loaded(threads);
    std::vector<std::thread> workers;
    // The loop counter is captured by value; a reference would change, or dangle, while the
    // threads run.
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] { loaded[i] = client::load_table_description(r.h(), cache, table); });
    for (auto& w : workers) w.join();
    for (int i = 0; i < threads; ++i) {
        ASSERT_EQ(loaded[i].status, MVL_SUCCESS);
        EXPECT_EQ(loaded[i].description, loaded[0].description);
    }
    EXPECT_EQ(cache.tables.size(), 1u);
    // The number of fetches depends on timing: one if the first thread stores the table before the
    // others look, up to four if all of them miss together.
    EXPECT_GE(r.received(describe_table), 1u);
    EXPECT_LE(r.received(describe_table), static_cast<std::size_t>(threads));
}

TEST(ColumnLookup, DescriptionCachedBeforeAnyLookupIsUsedWithoutAFetch) {
    entry_ring r(1);
    client::table_cache cache;
    client::table_description d;
    d.shard_size = 7;
    // The only column has index 4, so the lookup has to return the stored index and not the
    // column's place in the list.
    d.columns = {{"k", 2, 4, std::nullopt}};
    // The cache is keyed by the entry's ID. No such table was created on the node, so the lookup
    // can succeed only through this description.
    client::cache_table_description(cache, api::entry_key("seeded").id, d);
    client::column_description out;
    client::get_column_description(out, r.h(), cache, api::entry_key("seeded"), "k", 1);
    EXPECT_EQ(out.status, MVL_SUCCESS);
    EXPECT_EQ(out.index, 4);
    EXPECT_EQ(out.shard_size, 7);
    EXPECT_EQ(r.received(describe_table), 0u);
}

TEST(ColumnLookup, WithoutCacheOneColumnIsAskedForWithItsNul) {
    entry_ring r(3);
    ASSERT_EQ(create(r, "plain", 2000), MVL_SUCCESS);
    const api::entry_key table("plain");
    auto& owner = r.owner(table);
    client::table_cache cache;
    // With the cache off, a lookup asks for one column with describe_column instead of fetching
    // the table.
    cache.enabled = false;
    client::column_description d;
    // This name is passed with its NUL, length 2, and the next one without it, length 1.
    client::get_column_description(d, r.h(), cache, table, "s\0", 2);
    ASSERT_EQ(d.status, MVL_SUCCESS);
    EXPECT_EQ(d.type, 5);
    EXPECT_EQ(d.symbol_table, std::optional<std::string>("sy"));
    // The answer for a single column also carries the table's shard size.
    EXPECT_EQ(d.shard_size, 2000);
    client::get_column_description(d, r.h(), cache, table, "s", 1);
    ASSERT_EQ(d.status, MVL_SUCCESS);
    // Both requests carry the same bytes.
    std::vector<std::vector<std::uint8_t>> payloads;
    // Only messages whose ID list is exactly describe_column are taken. They hold a single
    // request, which is what std::get asks for below; a batch would make it throw.
    for (const auto& e : owner.log().entries(mvl::testing::direction::in))
        if (e.message_ids == std::vector<std::uint16_t>{describe_column}) {
            const auto& c = std::get<chord::chord_carrier_request>(*e.message);
            payloads.emplace_back(c.payload.begin(), c.payload.end());
        }
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0], payloads[1]);
    // The payload ends with the NUL even when the caller left it out.
    EXPECT_EQ(payloads[0].back(), 0);

    // Without a cached table the client cannot tell that the column is unknown, so here the owner
    // has to be asked.
    client::get_column_description(d, r.h(), cache, table, "none", 4);
    EXPECT_EQ(d.status, MVL_E_COLUMN_NOT_FOUND);

    // A symbol type without a symbol table name does not agree with itself.
    owner.handlers().set(describe_column, [](mvl::testing::carrier_call&) {
        mvl::testing::carrier_answer a;
        a.content = {0x01, 0x05, 0x00};
        return a;
    });
    client::get_column_description(d, r.h(), cache, table, "s", 1);
    // The request itself was answered; it is the client's own check of the content that fails,
    // hence a local error and no column type.
    EXPECT_EQ(d.status, MVL_E_INTERNAL_LOCAL);
    EXPECT_EQ(d.type, client::no_column_type);
}

}  // namespace table_requests_cluster_test

namespace table_requests_cluster_test {

// Runs once ending in a commit and once in an abort, each creating two tables in one transaction.
// The second creation is then looked up in its owner's log, and its steps in the owner's store.
TEST(TableCreationInTransaction, TakesTheNextRequestNumberAndEndsWithTheTransaction) {
    entry_ring r(3);
    for (const std::uint8_t end :
         {mvl::client::transaction_ops::commit, mvl::client::transaction_ops::abort}) {
        client::transaction_token token;
        ASSERT_EQ(client::acquire_timestamp(token, r.h(), chord::entry_id{}, false, true), MVL_SUCCESS);
        // The transaction works on a copy, so the original token stays available for comparing the
        // transaction's identity below.
        client::transaction t(r.h(), token.copy());
        // Both rounds use the same ring, so the kind of ending is part of the name; otherwise the
        // second round would meet the tables committed by the first.
        const std::string first = mvl::entries::testing::joined("tx.first.", std::to_string(end));
        const std::string second = mvl::entries::testing::joined("tx.second.", std::to_string(end));
        ASSERT_EQ(client::create_table_in_transaction(t, api::entry_key(first),
                                                      {mvl::entries::testing::with_nul(first), 10, {}}, 0),
                  MVL_SUCCESS);
        ASSERT_EQ(client::create_table_in_transaction(t, api::entry_key(second),
                                                      {mvl::entries::testing::with_nul(second), 10, {}}, 0),
                  MVL_SUCCESS);
        auto& owner = r.owner(api::entry_key(second));
        const chord::chord_carrier_request* sent = nullptr;
        // The copy of the log is kept in a variable declared outside the loop, because sent points
        // into one of its messages and is read after the loop.
        const auto in = owner.log().entries(mvl::testing::direction::in);
        for (const auto& e : in)
            if (e.message_ids == std::vector<std::uint16_t>{110}) {
                const auto& c = std::get<chord::chord_carrier_request>(*e.message);
                // Both tables may live on the same owner, so the entry ID is needed to pick the
                // second creation.
                if (c.id == api::entry_key(second).id) sent = &c;
            }
        ASSERT_NE(sent, nullptr);
        // Requests are numbered from 0 within a transaction, so the second creation carries 1.
        EXPECT_EQ(sent->client_id, 1u);
        EXPECT_EQ(sent->uuid, client::token_uuid(token));
        EXPECT_NE(sent->options & 0x20, 0);
        ASSERT_EQ(t.touched().size(), 2u);

        if (end == mvl::client::transaction_ops::commit) {
            EXPECT_EQ(client::finish_transaction(&t, 2, MVL_SUCCESS), MVL_SUCCESS);
            EXPECT_EQ(t.state(), client::transaction_state::committed);
        } else {
            EXPECT_EQ(t.end(end), MVL_SUCCESS);
            EXPECT_EQ(t.state(), client::transaction_state::aborted);
        }
        std::vector<int> steps;
        // The owner's store also has steps of the other table and the earlier round, so they are
        // filtered by both alias and transaction.
        for (const auto& s : owner.store().transaction_steps())
            if (s.alias == second && s.transaction == client::token_uuid(token)) steps.push_back(s.operation);
        // A commit must leave steps 1 and 2 in that order, an abort the single step 3.
        const std::vector<int> expected =
            end == mvl::client::transaction_ops::commit ? std::vector<int>{1, 2} : std::vector<int>{3};
        EXPECT_EQ(steps, expected);
    }
}

}  // namespace table_requests_cluster_test
