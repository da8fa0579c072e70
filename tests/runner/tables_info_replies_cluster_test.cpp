// The replies of the table information fetch as stand-in nodes send them: either "not found",
// both body versions, an unknown header version, a reply under a client id never sent, a
// failing reply among good ones, and one round trip per node.
#include <gtest/gtest.h>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "query/runner/tables_info_fetch.h"
#include "runtime/errors/layer_categories.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/support/log_capture.h"

namespace tables_info_replies_cluster_test {

using namespace mvl;
using mvl::entries::testing::entry_ring;
using mvl::testing::stored_column;
using mvl::testing::stored_table;

// Sets up the replies that nodes give to the table information fetch and checks how each is
// decoded or refused. Tables are put straight into the owning node's store, so a test can choose
// the body version, header version and client id of the reply. The helper fetch then adds a token
// and the table names to the context and runs the fetch. Its outcome is the returned status
// together with the records and messages left in that context.
constexpr std::uint16_t describe_table = 117;

void put(entry_ring& r, const std::string& name, stored_table table) {
    // The table must sit on the node that owns its name, since that is the node the fetch asks.
    r.owner(api::entry_key(name)).tables().put(name, std::move(table));
}

stored_table table_of(std::int64_t shard, std::vector<stored_column> columns, bool legacy = false) {
    stored_table t;
    t.shard_size_ms = shard;
    t.columns = std::move(columns);
    t.legacy = legacy;
    return t;
}
stored_table plain(std::int64_t shard) {
    return table_of(shard, {{"v", 0, ""}, {"s", 5, "sy"}});
}

mvl_error_t fetch(entry_ring& r, query::query_context& context, const std::vector<std::string>& tables) {
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(client::acquire_timestamp(context.token, r.h(), chord::entry_id{}, false, false), MVL_SUCCESS);
    for (const std::string& t : tables) context.tables.insert({api::entry_key(t), 0});
    query::tables_info_fetcher fetcher(r.h(), context);
    return query::fetch_tables_info(fetcher);
}

TEST(TablesInfoRepliesCluster, EitherNotFoundNamesTheTable) {
    for (const std::size_t nodes : {1u, 3u}) {
        for (const bool persistence : {false, true}) {
            entry_ring r(nodes);
            put(r, "T1", plain(10));
            // Set on all nodes, so it does not matter which of them owns T2.
            for (std::size_t i = 0; i < nodes; ++i)
                r.cluster->node(i).tables().missing_as_persistence(persistence);
            query::query_context context(&r.h());
            // Both ways of saying "not found" must end in the same status and the same messages.
            EXPECT_EQ(fetch(r, context, {"T1", "T2"}), MVL_E_ALIAS_NOT_FOUND) << nodes << persistence;
            EXPECT_EQ(context.messages,
                      (query::message_list{"Could not find table 'T2'.", "Could not list table columns."}));
            EXPECT_TRUE(context.table_infos.empty());
        }
    }
}

TEST(TablesInfoRepliesCluster, BothBodyVersionsDecode) {
    entry_ring r(3);
    // A symbol table on a non-symbol column is dropped; a legacy body has none.
    put(r, "new", table_of(10, {{"b", 2, "junk"}, {"a", 5, "sy"}}));
    // Neither column is of type 5, the symbol type: a legacy body with a symbol column cannot be
    // decoded.
    put(r, "old", table_of(20, {{"z", 0, ""}, {"y", 3, ""}}, true));
    query::query_context context(&r.h());
    for (std::size_t i = 0; i < 3; ++i) r.cluster->node(i).log().clear();
    ASSERT_EQ(fetch(r, context, {"new", "old"}), MVL_SUCCESS);
    const query::table_info* fresh = query::find_table_info(context.table_infos, "new");
    const query::table_info* legacy = query::find_table_info(context.table_infos, "old");
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(fresh->shard_size, 10);
    EXPECT_EQ(fresh->columns,
              (query::column_map{{"a", {5, 1, std::string("sy")}}, {"b", {2, 0, std::nullopt}}}));
    EXPECT_EQ(legacy->shard_size, 20);
    EXPECT_EQ(legacy->columns, (query::column_map{{"y", {3, 1, std::nullopt}}, {"z", {0, 0, std::nullopt}}}));
    // At most one, since the two tables may share an owner or not, and a node owning neither is
    // not asked.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_LE(r.cluster->node(i).log().round_trips(describe_table), 1u);
}

TEST(TablesInfoRepliesCluster, UndecodableOrUnmatchedReplyFailsTheFetch) {
    struct row {
        const char* name;
        std::uint16_t header_version;
        // When empty, the reply's client id is not overridden. The value 7 matches nothing, since
        // three tables use only the ids 0 to 2.
        std::optional<std::uint64_t> client_id;
        boost::system::error_code error;
        query::message_list messages;
        // Null where no log line is checked.
        const char* logged;
    } rows[] = {
        {"version 2",
         2,
         std::nullopt,
         serialization::make_error(serialization::serialization_error::unsupported_type),
         {"Could not list table columns."},
         "could not deserialize entry: serialization for this type is unsupported"},
        {"client id 7",
         1,
         7,
         kernel::make_error(kernel::kernel_error::internal_error),
         {"Could not match reply message id (7) with a table.", "Could not list table columns."},
         nullptr},
    };
    for (const row& w : rows) {
        for (const std::size_t nodes : {1u, 3u}) {
            // The third of three tables on one node answers badly: the whole fetch fails.
            entry_ring r(nodes);
            std::vector<std::string> names;
            for (int i = 0; names.size() < 3 && i < 1000; ++i) {
                const std::string n = mvl::entries::testing::joined("t", std::to_string(100 + i));
                // Keeps only names owned by node 0, so that good and bad replies come from the
                // same node. On a ring of one node the first three names all fit.
                if (r.cluster->owner_of(api::entry_key(n).id) == 0) names.push_back(n);
            }
            ASSERT_EQ(names.size(), 3u);
            for (const std::string& n : names) put(r, n, plain(5));
            // Starts as a table that decodes, so that only the header version or the client id can
            // make the reply fail.
            stored_table bad = plain(5);
            bad.header_version = w.header_version;
            bad.reply_client_id = w.client_id;
            put(r, names[2], bad);
            // Made before the fetch, so that it is there when the decoding error is logged.
            mvl::testing::log_capture logs;
            query::query_context context(&r.h());
            // The caller sees the row's error in its translated form, with the remote system as
            // origin.
            EXPECT_EQ(fetch(r, context, names), api::translate_error(w.error, MVL_ORIGIN_REMOTE_SYSTEM))
                << w.name << nodes;
            EXPECT_EQ(context.messages, w.messages) << w.name << nodes;
            // The two good replies leave no records behind either.
            EXPECT_TRUE(context.table_infos.empty());
            if (w.logged != nullptr) {
                EXPECT_TRUE(logs.contains(w.logged)) << w.name << nodes;
            }
            // All three tables were asked for in one round trip, and the bad reply caused no
            // second one.
            EXPECT_EQ(r.cluster->node(0).log().round_trips(describe_table), 1u);
        }
    }
}

}  // namespace tables_info_replies_cluster_test
