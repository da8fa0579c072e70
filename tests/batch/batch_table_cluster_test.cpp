// Batch tables against stand-in nodes: binding and its refusals, the setters, rows of two tables,
// symbol columns turned into codes, the shard sender's grouping, and pushes after a partly failed
// send.
#include <gtest/gtest.h>

#include <boost/system/errc.hpp>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "client/api/ring_traversal.h"
#include "client/batch/batch_table.h"
#include "client/batch/table_columns.h"
#include "client/batch/table_shard_sender.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/symbol_keys.h"
#include "tests/requests/connected_cluster_testing.h"

namespace batch_table_cluster_test {

using namespace mvl::client;
using mvl::network::testing::log_capture;
using mvl::testing::connected_cluster;
using mvl::testing::shard_write;
using mvl::testing::stored_column;
using mvl::testing::stored_table;

constexpr std::uint8_t double_type = 0;
constexpr std::uint8_t int64_type = 2;
constexpr std::uint8_t symbol_type = 5;
// The tests expect this value in an int64 cell that was not set and in a symbol cell whose name is
// empty. A row that really stored the minimum could not be told apart from a null.
constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();

// The table goes only to the node that owns its name. Shards are 1000 ms wide, so a row time of 10
// seconds falls in the shard starting at 10'000 ms; the shard starts expected further down rest on
// this.
void seed_table(connected_cluster& c, const std::string& name, std::vector<stored_column> columns,
                bool legacy = false) {
    stored_table t;
    t.shard_size_ms = 1000;
    t.columns = std::move(columns);
    t.legacy = legacy;
    c.nodes->node(c.owner(name)).tables().put(name, t);
}

// Every 128 write any node kept, by bucket.
std::map<std::string, std::vector<shard_write>> kept_writes(connected_cluster& c) {
    // Writes are appended and never merged, so a bucket that received the same rows twice shows
    // two elements. The tests for repeated pushes depend on this when they require ws.size() to be
    // 1.
    std::map<std::string, std::vector<shard_write>> all;
    for (std::size_t n = 0; n < c.nodes->size(); ++n)
        for (const std::string& bucket : c.nodes->node(n).shards().buckets())
            for (const shard_write& w : c.nodes->node(n).shards().bucket(bucket)) all[bucket].push_back(w);
    return all;
}

// Counts received log entries that contain the id, not occurrences of it: an entry listing the id
// twice still adds one. Only the incoming direction is read, so replies are left out.
std::size_t frames_with(connected_cluster& c, std::uint16_t id) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < c.nodes->size(); ++i)
        for (const auto& e : c.nodes->node(i).log().entries(mvl::testing::direction::in))
            n += std::count(e.message_ids.begin(), e.message_ids.end(), id) != 0 ? 1 : 0;
    return n;
}

// Reads the code straight from the node owning the entry's key, without going through the client.
// It can be called only after a push has created the name; the outer value() unwraps the lookup
// and the inner one is the stored code.
std::int64_t entry_code(connected_cluster& c, const std::string& name) {
    const std::string alias = symbol_sym_prefix("syms") + name;
    return c.nodes->node(c.owner(alias)).store().find(alias).value().value;
}

// The returned reference points into w, so w must outlive it. A missing column throws, which ends
// the running test as a failure instead of comparing against some other column.
const mvl::testing::shard_column& column_named(const shard_write& w, const std::string& name) {
    for (const auto& c : w.columns)
        if (c.name == name) return c;
    throw std::runtime_error("no column " + name);
}

// Rows with sends set to false must be refused before any request leaves the client; the others
// get past the name check and fail or succeed on a node's answer. A new name rule belongs in the
// first group only if it needs no node.
TEST(BatchTable, InitChecksNamesThenTablesAndColumns) {
    connected_cluster c(3);
    seed_table(c, "t", {{"a", double_type, ""}, {"b", int64_type, ""}});
    seed_table(c, "old", {{"s", symbol_type, "syms"}}, true);  // a body no reader takes
    // 1025 and 1024 characters sit on either side of the length limit. Both strings must outlive
    // the rows, because the specs keep only the pointers from c_str().
    const std::string long_name(1025, 'c');
    const std::string longest(1024, 'c');
    struct row {
        const char* what;
        batch_column_spec spec;
        mvl_error_t status;
        bool sends;
    };
    const row rows[] = {
        {"empty table", {"", "a"}, MVL_E_INVALID_ARGUMENT, false},
        {"null column", {"t", nullptr}, MVL_E_INVALID_ARGUMENT, false},
        {"1025 characters", {"t", long_name.c_str()}, MVL_E_ALIAS_TOO_LONG, false},
        {"reserved", {"..t", "a"}, MVL_E_RESERVED_ALIAS, false},
        {"1024 characters pass the check", {longest.c_str(), "a"}, MVL_E_ALIAS_NOT_FOUND, true},
        {"missing table", {"nope", "a"}, MVL_E_ALIAS_NOT_FOUND, true},
        {"missing column", {"t", "z"}, MVL_E_COLUMN_NOT_FOUND, true},
        {"undecodable listing", {"old", "s"}, MVL_E_INVALID_REPLY, true},
        {"bound", {"t", "b"}, MVL_SUCCESS, true},
    };
    for (const row& r : rows) {
        // A new table for each row keeps the bound column count down to this one init. The cluster
        // is shared between rows, so requests are compared with the count taken just before and
        // not with zero.
        batch_table bt(c.handle());
        const std::size_t before = c.requests_in();
        EXPECT_EQ(bt.init({&r.spec, 1}), r.status) << r.what;
        EXPECT_EQ(c.requests_in() > before, r.sends) << r.what;
        // A refused init must leave nothing bound, whichever check refused it.
        EXPECT_EQ(bt.bound_columns().size(), r.status == MVL_SUCCESS ? 1u : 0u) << r.what;
    }
}

TEST(TableColumns, ListsColumnsInOrderAndRefusesAClientIdNamedTwice) {
    connected_cluster c(1);
    // The order z, s, a is not alphabetical, so a listing that sorted its columns would fail the
    // index checks below.
    seed_table(c, "t", {{"z", double_type, ""}, {"s", symbol_type, "syms"}, {"a", int64_type, ""}});
    seed_table(c, "u", {{"only", double_type, ""}});
    const tsl::robin_set<std::string_view> names{"t", "u"};
    const table_columns_result both = fetch_table_columns(c.handle(), names);
    ASSERT_EQ(both.status, MVL_SUCCESS);
    ASSERT_EQ(both.tables.size(), 2u);
    const auto& t = both.tables.at("t");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].column_name, "z");
    EXPECT_EQ(t[1].column_name, "s");
    // Only the symbol column reports a symbol table. The int64 column was stored with an empty one
    // and must come back without a value.
    EXPECT_EQ(t[1].symbol_table, "syms");
    EXPECT_FALSE(t[2].symbol_table);
    EXPECT_EQ(t[2].table_name, "t");
    EXPECT_EQ(t[2].shard_size_ms, 1000);

    // Both replies claim the first request: one request answered twice and the other never, so
    // the node's answer is not trusted and no list is taken from it.
    c.nodes->node(0).faults().client_id(0, mvl::testing::fault_trigger::on_message(117));
    const table_columns_result claimed = fetch_table_columns(c.handle(), names);
    EXPECT_EQ(claimed.status, MVL_E_INVALID_REPLY);
    EXPECT_TRUE(claimed.tables.empty());
}

TEST(BatchTable, SettersCheckIndexRowAndKind) {
    connected_cluster c(1);
    seed_table(c, "t", {{"a", double_type, ""}, {"b", int64_type, ""}});
    seed_table(c, "u", {{"x", int64_type, ""}});
    batch_table bt(c.handle());
    const batch_column_spec specs[] = {{"t", "a"}, {"t", "b"}};
    ASSERT_EQ(bt.init(specs), MVL_SUCCESS);
    // Two columns of one table share one writer; the count follows tables, not columns.
    EXPECT_EQ(bt.writers().size(), 1u);
    // A setter called before the first start_row gets the same status as one of the wrong kind, so
    // callers cannot tell the two apart by status.
    EXPECT_EQ(bt.set_double(0, 1.0), MVL_E_INCOMPATIBLE_TYPE);  // before the first row
    ASSERT_EQ(bt.start_row({1, 0}), MVL_SUCCESS);
    // Two columns are bound at 0 and 1, which makes 2 the first index out of range. The same index
    // becomes valid once the second init has bound another column.
    EXPECT_EQ(bt.set_double(2, 1.0), MVL_E_OUT_OF_BOUNDS);
    EXPECT_EQ(bt.set_int64(0, 1), MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_EQ(bt.set_bytes(1, "x", 1), MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_EQ(bt.set_double(0, 1.0), MVL_SUCCESS);
    EXPECT_EQ(bt.set_int64(1, 7), MVL_SUCCESS);
    // A second init adds a table behind the bound columns.
    const batch_column_spec more{"u", "x"};
    ASSERT_EQ(bt.init({&more, 1}), MVL_SUCCESS);
    EXPECT_EQ(bt.writers().size(), 2u);
    // Indexes run on across init calls: 0 and 1 still mean a and b, and x gets 2. A single
    // start_row opens the row for both tables, since setters for either are accepted after it.
    ASSERT_EQ(bt.start_row({2, 0}), MVL_SUCCESS);
    EXPECT_EQ(bt.set_int64(2, 9), MVL_SUCCESS);
    EXPECT_EQ(bt.set_int64(1, 8), MVL_SUCCESS);
}

TEST(BatchTable, PushWithoutColumnsOrRows) {
    connected_cluster c(3);
    seed_table(c, "t", {{"a", double_type, ""}});
    batch_table unbound(c.handle());
    // Having no columns is an error, while having columns but no rows is a success that sends no
    // shard message.
    EXPECT_EQ(unbound.push(), MVL_E_INVALID_ARGUMENT);
    batch_table bt(c.handle());
    const batch_column_spec spec{"t", "a"};
    ASSERT_EQ(bt.init({&spec, 1}), MVL_SUCCESS);
    EXPECT_EQ(bt.push(), MVL_SUCCESS);
    EXPECT_EQ(frames_with(c, 128), 0u);
}

TEST(BatchTable, RowsOfTwoTablesLandWithNullsAndSymbolCodes) {
    connected_cluster c(3);
    seed_table(c, "ta", {{"a", double_type, ""}, {"b", int64_type, ""}});
    seed_table(c, "tb", {{"s", symbol_type, "syms"}});
    batch_table bt(c.handle());
    const batch_column_spec specs[] = {{"ta", "a"}, {"ta", "b"}, {"tb", "s"}};
    ASSERT_EQ(bt.init(specs), MVL_SUCCESS);
    // The three rows leave different cells unset: row 1 has no b, row 2 has no a and an empty
    // symbol, row 3 has no b. Column a should therefore arrive as 1.5, null, 2.5 and b as null, 7,
    // null.
    ASSERT_EQ(bt.start_row({10, 1}), MVL_SUCCESS);
    ASSERT_EQ(bt.set_double(0, 1.5), MVL_SUCCESS);
    ASSERT_EQ(bt.set_bytes(2, "x", 1), MVL_SUCCESS);
    ASSERT_EQ(bt.start_row({10, 2}), MVL_SUCCESS);
    ASSERT_EQ(bt.set_int64(1, 7), MVL_SUCCESS);
    ASSERT_EQ(bt.set_bytes(2, nullptr, 0), MVL_SUCCESS);
    ASSERT_EQ(bt.start_row({10, 3}), MVL_SUCCESS);
    ASSERT_EQ(bt.set_double(0, 2.5), MVL_SUCCESS);
    ASSERT_EQ(bt.set_bytes(2, "x", 1), MVL_SUCCESS);
    ASSERT_EQ(bt.push(), MVL_SUCCESS);

    const auto writes = kept_writes(c);
    // Each table has one shard here, so there are two buckets, and each must have received its
    // rows in a single write.
    ASSERT_EQ(writes.size(), 2u);
    for (const auto& [bucket, ws] : writes) {
        ASSERT_EQ(ws.size(), 1u) << bucket;
        const shard_write& w = ws.front();
        EXPECT_EQ(w.shard_start_ms, 10'000) << bucket;
        if (w.table == "ta") {
            const auto& a = std::get<std::vector<double>>(column_named(w, "a").values);
            ASSERT_EQ(a.size(), 3u);
            EXPECT_EQ(a[0], 1.5);
            // NaN compares unequal to everything, itself included, so column a is checked cell by
            // cell and not as a whole vector like b.
            EXPECT_TRUE(std::isnan(a[1]));
            EXPECT_EQ(a[2], 2.5);
            EXPECT_EQ(std::get<std::vector<std::int64_t>>(column_named(w, "b").values),
                      (std::vector<std::int64_t>{null_int, 7, null_int}));
            // Row times of 10 seconds start exactly at the shard's start, so the offsets are just
            // the second member of each time: 1, 2 and 3.
            EXPECT_EQ(column_named(w, "a").offsets, (std::vector<std::int64_t>{1, 2, 3}));
        } else {
            EXPECT_EQ(w.table, "tb");
            const auto x = entry_code(c, "x");
            EXPECT_EQ(std::get<std::vector<std::int64_t>>(column_named(w, "s").values),
                      (std::vector<std::int64_t>{x, null_int, x}));
        }
    }
    // x went to the creation once, "" never.
    EXPECT_TRUE(c.nodes->node(c.owner(symbol_sym_prefix("syms") + "x"))
                    .store()
                    .find(symbol_sym_prefix("syms") + "x"));
    EXPECT_FALSE(c.nodes->node(c.owner(symbol_sym_prefix("syms"))).store().find(symbol_sym_prefix("syms")));
    // The index value stands at 1 although x was set in two rows: repeated names are reduced to
    // one before they are created, and the empty name takes no code.
    EXPECT_EQ(c.nodes->node(c.owner(symbol_index_key("syms"))).store().find(symbol_index_key("syms"))->value,
              1);

    // The table is empty again; the next rows reuse its blocks and take names.
    for (const auto& w : bt.writers()) EXPECT_TRUE(w.store().shards.empty());
    ASSERT_EQ(bt.start_row({20, 0}), MVL_SUCCESS);
    EXPECT_EQ(bt.set_bytes(2, "y", 1), MVL_SUCCESS);
    EXPECT_EQ(bt.push(), MVL_SUCCESS);
}

// Names are matched by their bytes, whatever address the caller passes them from: the same text
// from two buffers is one code, a shorter length at the same address another name, and two
// columns over one symbol table share their codes across shards.
TEST(BatchTable, SymbolNamesMatchByTextAcrossAddressesColumnsAndShards) {
    connected_cluster c(3);
    seed_table(c, "t", {{"s", symbol_type, "syms"}, {"u", symbol_type, "syms"}});
    batch_table bt(c.handle());
    const batch_column_spec specs[] = {{"t", "s"}, {"t", "u"}};
    ASSERT_EQ(bt.init(specs), MVL_SUCCESS);
    const std::string x = "x";
    const std::string x_again = "x";
    const std::string yy = "yy";
    // Shard 10'000 gets s = x, x and u = yy, empty; shard 12'000 gets s = y and u = x. So x
    // appears in both columns and both shards, and must have the same code everywhere.
    ASSERT_EQ(bt.start_row({10, 1}), MVL_SUCCESS);
    ASSERT_EQ(bt.set_bytes(0, x.data(), x.size()), MVL_SUCCESS);
    ASSERT_EQ(bt.set_bytes(1, yy.data(), yy.size()), MVL_SUCCESS);
    ASSERT_EQ(bt.start_row({10, 2}), MVL_SUCCESS);
    ASSERT_EQ(bt.set_bytes(0, x_again.data(), x_again.size()), MVL_SUCCESS);
    ASSERT_EQ(bt.set_bytes(1, nullptr, 0), MVL_SUCCESS);
    ASSERT_EQ(bt.start_row({12, 0}), MVL_SUCCESS);
    ASSERT_EQ(bt.set_bytes(0, yy.data(), 1), MVL_SUCCESS);  // "y"
    ASSERT_EQ(bt.set_bytes(1, x.data(), x.size()), MVL_SUCCESS);
    ASSERT_EQ(bt.push(), MVL_SUCCESS);

    const std::int64_t cx = entry_code(c, "x");
    const std::int64_t cyy = entry_code(c, "yy");
    const std::int64_t cy = entry_code(c, "y");
    EXPECT_NE(cx, cyy);
    EXPECT_NE(cx, cy);
    EXPECT_NE(cy, cyy);
    // Three names created, each once.
    EXPECT_EQ(c.nodes->node(c.owner(symbol_index_key("syms"))).store().find(symbol_index_key("syms"))->value,
              3);
    // Assigning by shard start would overwrite an earlier write of the same shard, so this map
    // compares contents only and does not detect a shard written twice.
    std::map<std::int64_t, std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> by_shard;
    for (const auto& [bucket, ws] : kept_writes(c))
        for (const shard_write& w : ws)
            by_shard[w.shard_start_ms] = {std::get<std::vector<std::int64_t>>(column_named(w, "s").values),
                                          std::get<std::vector<std::int64_t>>(column_named(w, "u").values)};
    ASSERT_EQ(by_shard.size(), 2u);
    EXPECT_EQ(by_shard[10'000].first, (std::vector<std::int64_t>{cx, cx}));
    EXPECT_EQ(by_shard[10'000].second, (std::vector<std::int64_t>{cyy, null_int}));
    EXPECT_EQ(by_shard[12'000].first, (std::vector<std::int64_t>{cy}));
    EXPECT_EQ(by_shard[12'000].second, (std::vector<std::int64_t>{cx}));
}

// A push whose names cannot get codes sends nothing and keeps every symbol column's names, so
// the next push sends all rows with their codes.
TEST(BatchTable, APushWhoseNamesGetNoCodesKeepsThemForTheNext) {
    connected_cluster c(3);
    seed_table(c, "t", {{"s", symbol_type, "syms"}, {"u", symbol_type, "syms"}});
    batch_table bt(c.handle());
    const batch_column_spec specs[] = {{"t", "s"}, {"t", "u"}};
    ASSERT_EQ(bt.init(specs), MVL_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(bt.start_row({10 + i, 0}), MVL_SUCCESS);
        ASSERT_EQ(bt.set_bytes(0, "x", 1), MVL_SUCCESS);
        ASSERT_EQ(bt.set_bytes(1, "y", 1), MVL_SUCCESS);
    }
    // Every node is made to refuse, because the names and the symbol index may be owned by any of
    // them. The tables were read by init before this, so binding is not affected.
    for (std::size_t n = 0; n < c.nodes->size(); ++n)
        c.nodes->node(n).faults().error_result(
            static_cast<std::uint64_t>(boost::system::errc::permission_denied),
            mvl::testing::fault_trigger::any(1000));
    EXPECT_TRUE(MVL_FAILED(bt.push()));
    // Codes must be settled before any block goes out; not even a shard message that would be
    // refused may reach a node.
    EXPECT_EQ(frames_with(c, 128), 0u);
    for (std::size_t n = 0; n < c.nodes->size(); ++n) c.nodes->node(n).faults().clear();
    ASSERT_EQ(bt.push(), MVL_SUCCESS);
    const std::int64_t cx = entry_code(c, "x");
    const std::int64_t cy = entry_code(c, "y");
    // The checks sit inside a loop that would pass silently if nothing had been written. The final
    // count of 3, one shard for each of the seconds 10, 11 and 12, shows that they ran.
    std::size_t shards = 0;
    for (const auto& [bucket, ws] : kept_writes(c))
        for (const shard_write& w : ws) {
            ++shards;
            EXPECT_EQ(std::get<std::vector<std::int64_t>>(column_named(w, "s").values),
                      (std::vector<std::int64_t>{cx}))
                << bucket;
            EXPECT_EQ(std::get<std::vector<std::int64_t>>(column_named(w, "u").values),
                      (std::vector<std::int64_t>{cy}))
                << bucket;
        }
    EXPECT_EQ(shards, 3u);
}

// A block of one int64 column with `rows` rows, in the shard starting at `start`.
block_ptr int_block(std::int64_t start, std::size_t rows) {
    auto b = std::make_shared<timeseries_table>();
    b->shard_size_ms = 1000;
    b->shard_start_ms = start;
    timeseries_column col;
    col.column_index = 1;
    col.column_name = "v";
    // The shard size and start are held by the block and again by its column, so both are set to
    // the same values.
    col.values.shard_size_ms = 1000;
    col.values.shard_start_ms = start;
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < rows; ++i) {
        col.values.offsets.push_back(static_cast<std::int64_t>(i));
        values.push_back(static_cast<std::int64_t>(i));
    }
    col.values.values = std::move(values);
    b->columns.push_back(std::move(col));
    return b;
}

TEST(ShardSender, GroupsBlocksWithinTheLimit) {
    connected_cluster c(1);
    // Block estimates: 132 + 1 + 56 + 1 + 16 x rows.
    const std::uint64_t limit = 10'000;
    // Inverts the block estimate: 190 fixed bytes plus 16 per row. A share of 0.4 gives (4000 -
    // 190) / 16 = 238 rows, estimated at 3998. Shares below 0.019 would turn negative before the
    // cast to an unsigned type, so keep them larger.
    const auto rows_for = [&](double share) {
        return static_cast<std::size_t>((share * static_cast<double>(limit) - 190) / 16);
    };
    shard_store store;
    // The estimates are 3998, 3998 and 2990. The first two add up to 7996 and fit in the limit of
    // 10'000; the third would make 10'986, so it starts a new message. All three lie in one shard,
    // so size alone decides the grouping.
    store.shards[0] = {int_block(0, rows_for(0.4)), int_block(0, rows_for(0.4)), int_block(0, rows_for(0.3))};
    const table_push_record record{"t", 1000, &store};
    request_state state(mvl::client::transaction_token{}, {});
    // The sender is called directly here and not through a batch table's push, so the test puts a
    // copy of the ring into the state itself.
    state.token.ring = mvl::chord::refresh_and_copy(c.handle().ring(), false);
    log_capture logs(mvl::log::level::debug);
    mvl::client::write_counts counts;
    ASSERT_EQ(send_shards_of_table(c.handle(), record, state, limit, counts), MVL_SUCCESS);
    EXPECT_EQ(counts.accepted, 3u);
    EXPECT_EQ(logs.count("sending 2 shards of table t for an approximate size of"), 1u);
    EXPECT_EQ(logs.count("sending 1 shards of table t for an approximate size of"), 1u);
    EXPECT_EQ(frames_with(c, 128), 2u);

    // A block at the limit goes alone, after the one pending before it; the end logs 0 shards.
    shard_store big;
    // The estimates are 1998 and 10'990. The small block is pending when the large one arrives, so
    // it is sent first, then the large one by itself, and the closing send has nothing left.
    big.shards[0] = {int_block(0, rows_for(0.2)), int_block(0, rows_for(1.1))};
    const table_push_record second{"t", 1000, &big};
    log_capture more(mvl::log::level::debug);
    ASSERT_EQ(send_shards_of_table(c.handle(), second, state, limit, counts), MVL_SUCCESS);
    EXPECT_EQ(more.count("sending 1 shards of table t"), 2u);
    EXPECT_EQ(more.count("sending 0 shards of table t"), 1u);
    // The count includes the two messages of the first part. Only two were added, so the closing
    // send that logs 0 shards puts no message on the wire.
    EXPECT_EQ(frames_with(c, 128), 4u);
}

TEST(BatchTable, WithoutAnInputBufferSizeEveryBlockGoesAlone) {
    mvl::testing::cluster_options options;
    // The client's size limit comes from this setting, and at 0 every block counts as having
    // reached it. There is one node, so the three blocks could otherwise have shared one message.
    options.configuration.local.network.max_in_buffer_size = 0;
    options.input_limit = 1 << 20;
    connected_cluster c(1, options);
    seed_table(c, "t", {{"v", int64_type, ""}});
    batch_table bt(c.handle());
    const batch_column_spec spec{"t", "v"};
    ASSERT_EQ(bt.init({&spec, 1}), MVL_SUCCESS);
    EXPECT_EQ(bt.size_limit(), 0u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(bt.start_row({i, 0}), MVL_SUCCESS);
        ASSERT_EQ(bt.set_int64(0, i), MVL_SUCCESS);
    }
    ASSERT_EQ(bt.push(), MVL_SUCCESS);
    EXPECT_EQ(frames_with(c, 128), 3u);
    EXPECT_EQ(kept_writes(c).size(), 3u);
}

TEST(BatchTable, APartlyFailedPushSendsOnlyTheRestNextTime) {
    connected_cluster c(3);
    seed_table(c, "t", {{"v", int64_type, ""}, {"s", symbol_type, "syms"}});
    batch_table bt(c.handle());
    const batch_column_spec specs[] = {{"t", "v"}, {"t", "s"}};
    ASSERT_EQ(bt.init(specs), MVL_SUCCESS);
    // One row per shard: blocks in many buckets, on every node.
    constexpr int shards = 12;
    for (int i = 0; i < shards; ++i) {
        ASSERT_EQ(bt.start_row({i, 0}), MVL_SUCCESS);
        ASSERT_EQ(bt.set_int64(0, i), MVL_SUCCESS);
        ASSERT_EQ(bt.set_bytes(1, "x", 1), MVL_SUCCESS);
    }
    // The second shard message one node reads fails; that node's other blocks and every other
    // node's blocks were accepted.
    c.nodes->node(0).shards().fail_message(1);
    EXPECT_TRUE(MVL_FAILED(bt.push()));
    const std::size_t after_first = [&] {
        std::size_t n = 0;
        for (const auto& [bucket, ws] : kept_writes(c)) n += ws.size();
        return n;
    }();
    // Shows that the failure really took effect; if all 12 blocks had landed, the second push
    // would have nothing left to prove.
    EXPECT_LT(after_first, static_cast<std::size_t>(shards));
    ASSERT_EQ(bt.push(), MVL_SUCCESS);
    const auto writes = kept_writes(c);
    std::size_t rows = 0;
    for (const auto& [bucket, ws] : writes) {
        ASSERT_EQ(ws.size(), 1u) << bucket << " written twice";
        const auto& s = std::get<std::vector<std::int64_t>>(column_named(ws.front(), "s").values);
        ASSERT_EQ(s.size(), 1u) << bucket;
        // Blocks held back by the failed push must carry the same code as those accepted earlier,
        // although their names were already turned into codes during the first push.
        EXPECT_EQ(s.front(), entry_code(c, "x")) << bucket;
        rows += s.size();
    }
    // Together with one write per bucket, a total of 12 rows means that each row landed exactly
    // once: none lost with the failed message, none repeated by the second push.
    EXPECT_EQ(rows, static_cast<std::size_t>(shards));
}

// A send that succeeded before a later one failed is emptied like the accepted blocks of the
// failed one: the next push sends its rows no second time.
TEST(BatchTable, SendsThatSucceededBeforeAFailedOneAreNotSentAgain) {
    connected_cluster c(3);
    // Builds the key of a table's bucket for the shard starting at 0 and finds its node. The
    // length includes the terminating zero, which is part of the hashed bytes; without it the id,
    // and possibly the owner, would differ.
    const auto bucket_owner = [&](const std::string& table) {
        const std::string bucket = "..ts." + table + ".bkt.000000000000000000";
        return c.nodes->owner_of(mvl::chord::make_id(bucket.c_str(), bucket.size() + 1));
    };
    std::string second = "u";
    // Tries u, then u0, u1 and so on until the two buckets have different owners. On a shared
    // node, message 0 would belong to the first table and the wrong send would fail.
    for (int i = 0; bucket_owner(second) == bucket_owner("t"); ++i) second = "u" + std::to_string(i);
    seed_table(c, "t", {{"v", int64_type, ""}});
    seed_table(c, second, {{"v", int64_type, ""}});
    batch_table bt(c.handle());
    // The spec points into second, which must not change from here on.
    const batch_column_spec specs[] = {{"t", "v"}, {second.c_str(), "v"}};
    ASSERT_EQ(bt.init(specs), MVL_SUCCESS);
    // Time 0 puts both rows in the shard whose bucket key was computed above. A row in another
    // shard could land on another node and miss the fault.
    ASSERT_EQ(bt.start_row({0, 5}), MVL_SUCCESS);
    ASSERT_EQ(bt.set_int64(0, 1), MVL_SUCCESS);
    ASSERT_EQ(bt.set_int64(1, 2), MVL_SUCCESS);
    // The first table's send succeeds, the second table's only shard message is refused.
    c.nodes->node(bucket_owner(second)).shards().fail_message(0);
    EXPECT_TRUE(MVL_FAILED(bt.push()));
    // Exactly one write shows both that the first table went out and that the second did not;
    // without this, the final check could pass for a push that had sent nothing at first.
    ASSERT_EQ(kept_writes(c).size(), 1u) << "the first table was sent before the second failed";
    ASSERT_EQ(bt.push(), MVL_SUCCESS);
    const auto writes = kept_writes(c);
    EXPECT_EQ(writes.size(), 2u);
    for (const auto& [bucket, ws] : writes) EXPECT_EQ(ws.size(), 1u) << bucket << " written twice";
}

}  // namespace batch_table_cluster_test
