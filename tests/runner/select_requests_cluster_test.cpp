// The request phase of a plain SELECT against stand-in nodes: one job per FROM table, each table's
// replies merged into the statement's columns, its symbol columns turned into texts, and what a
// missing table, an empty ring, a failing node or a throwing job leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/api/translate_error.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/symbol_keys.h"
#include "query/execution/select_requests.h"
#include "query/execution/table_reply_merges.h"
#include "query/grammar/name_tables.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_testing.h"
#include "runtime/errors/layer_categories.h"
#include "tests/cluster/column_rows.h"
#include "tests/cluster/fetch_conditions.h"
#include "tests/requests/connected_cluster_testing.h"

namespace mvl::query::select_requests_cluster_test {
namespace {

// The code of a null symbol. It is not looked up in the symbol table and becomes an empty text.
constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();
// The ids by which the tests count messages in the logs of the nodes: lookups of a stored value,
// and fetches of a table's rows.
constexpr std::uint16_t get_message = 1;
constexpr std::uint16_t select_message = 134;

// Tables of one double column "d" (index 1) and one symbol column "s" (index 2, symbol table
// "syms"): three buckets a minute apart, rows at 0 s and 1 s of each; d holds b + base and
// b + base + 0.5 in bucket b, s the codes given.
struct select_cluster {
    // The nodes' side, the statement's plan and the place results go to. Tests change plan between
    // add_table() and run(), then read environment.
    mvl::testing::connected_cluster c;
    select_plan plan;
    statement_environment environment;

    explicit select_cluster(std::size_t nodes) : c(nodes) {
        // One hour covers the three buckets, which end at 180 s, and leaves 57 minutes without
        // rows for the grouped test.
        plan.request.time_ranges = {{{0, 0}, {3600, 0}}};
    }

    // Sets up both sides of a table: its rows on the nodes, and its entry in FROM, its column
    // requests and its description in the plan. Without codes there is no symbol column. With
    // with_information false only the description is left out, so the statement still asks for a
    // table it knows nothing about.
    void add_table(const std::string& name, double base, std::vector<std::int64_t> codes = {},
                   bool with_information = true) {
        const bool symbols = !codes.empty();
        for (std::int64_t b = 0; b < 3; ++b) {
            mvl::testing::shard_write w;
            w.message_id = 144;
            w.table = name;
            // A bucket is named by its table's prefix and its start in milliseconds, so the names
            // of a table end in 0, 60000 and 120000.
            w.bucket = mvl::testing::bucket_prefix_of(name) + std::to_string(b * 60'000);
            w.shard_start_ms = b * 60'000;
            // Offsets are nanoseconds from the start of the bucket.
            w.offsets = {0, 1'000'000'000};
            mvl::testing::shard_column d;
            d.index = 1;
            d.values = std::vector<double>{base + double(b), base + double(b) + 0.5};
            w.columns.push_back(std::move(d));
            if (symbols) {
                mvl::testing::shard_column s;
                s.index = 2;
                // The codes are dealt out in turn and start over when they run out. With {7, null,
                // 7} bucket 0 gets 7 and null, bucket 1 gets 7 and 7, bucket 2 gets null and 7.
                // The remainder is defined because this branch needs at least one code.
                s.values =
                    std::vector<std::int64_t>{codes[2 * b % codes.size()], codes[(2 * b + 1) % codes.size()]};
                w.columns.push_back(std::move(s));
            }
            // The name is copied because w is moved away in the next statement, which still needs
            // the name to find the owner.
            const std::string bucket = w.bucket;
            // Rows are kept on the node that owns the bucket in the ring, so with several nodes a
            // table's rows may be spread over them.
            c.nodes->node(c.owner(bucket)).shards().keep(std::move(w));
        }
        // The added 1 takes the terminating zero into the identity. The description below reuses
        // this same identity instead of computing it again.
        plan.from.push_back({chord::make_id(name.c_str(), name.size() + 1), name});
        column_request_details d;
        d.type = 0;
        // The value is the column's index in the stored rows and has to match the one written
        // above: 1 for "d", 2 for "s".
        d.value = 1;
        plan.request.tables[name].emplace(key_of(name, "d"), d);
        table_info info;
        info.name = name;
        info.table_identity = plan.from.back().table_identity;
        info.shard_size = 60'000;
        info.columns.emplace("d", column_info{0, 1, std::nullopt});
        if (symbols) {
            column_request_details s;
            s.type = 5;
            s.value = 2;
            // The symbol table named here and in the description is the one seed_symbols() fills.
            s.symbol_table = "syms";
            plan.request.tables[name].emplace(key_of(name, "s"), s);
            info.columns.emplace("s", column_info{5, 2, "syms"});
        }
        // Leaving this out is how a test gets a table that is listed and requested but not
        // described.
        if (with_information) insert_table_info(plan.tables, std::move(info));
    }

    // Writes the number of symbols and both directions, name to code and code to name. Turning
    // fetched codes into texts needs the second; a code left out here makes that step fail.
    void seed_symbols(const std::map<std::int64_t, std::string>& names) {
        c.seed_integer(client::symbol_index_key("syms"), static_cast<std::int64_t>(names.size()));
        for (const auto& [code, name] : names) {
            c.seed_integer(client::symbol_sym_prefix("syms") + name, code);
            c.seed_blob(client::symbol_code_prefix("syms") + std::to_string(code), name);
        }
    }

    // Static, so a key can be made without a cluster. The kind keeps its default, the plain
    // column; tests that want a count set kind to 8 afterwards.
    static column_request_key key_of(const std::string& table, const std::string& column) {
        column_request_key key;
        key.column.table = table;
        key.column.column = column;
        return key;
    }

    // The empty last member leaves the grouping hooks unset. Results gather in environment, which
    // is not cleared here, so a test that sends twice has to reset it itself.
    mvl_error_t run() {
        select_send_context context{c.handle(), plan, environment, {}};
        return send_select_requests(context);
    }

    // A null result means that the column was not merged at all, which the tests tell apart from a
    // column that exists but is empty.
    const timestamped_column* column(const std::string& table, const std::string& name) const {
        const auto it = environment.columns.find(key_of(table, name));
        return it == environment.columns.end() ? nullptr : it->second.get();
    }

    // An absent column reads as no values, so a comparison with expected rows fails cleanly
    // instead of dereferencing null.
    std::vector<double> doubles(const std::string& table) const {
        const timestamped_column* col = column(table, "d");
        return col == nullptr ? std::vector<double>{} : col->rows<double_rows>().values;
    }

    // Requires that column "s" was merged. A null buffer is shown as <null>, so it cannot be
    // mistaken for an empty text.
    std::vector<std::string> texts(const std::string& table) const {
        std::vector<std::string> out;
        for (const auto& b : column(table, "s")->rows<buffer_rows>().values)
            out.emplace_back(b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "<null>");
        return out;
    }

    // A log entry can carry several message ids, so the ids are counted and not the entries;
    // otherwise messages sent together would count once.
    std::size_t messages_in(std::uint16_t id) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < c.nodes->size(); ++i)
            for (const auto& e : c.nodes->node(i).log().entries(mvl::testing::direction::in))
                n += static_cast<std::size_t>(std::count(e.message_ids.begin(), e.message_ids.end(), id));
        return n;
    }
};

// The rows add_table() stores for base 0 and, below, for base 100, in time order over the three
// buckets.
const std::vector<double> t_rows = {0, 0.5, 1, 1.5, 2, 2.5};
const std::vector<double> u_rows = {100, 100.5, 101, 101.5, 102, 102.5};

// Makes one node fail every fetch of table `table` with `error`.
void fail_fetches_of(mvl::testing::node& n, const std::string& table, boost::system::error_code error) {
    auto& handlers = n.handlers();
    // The present handler is taken before it is replaced, because fetches of other tables are
    // still passed on to it.
    const auto next = handlers.find(select_message);
    handlers.set(select_message, [next, table, error](mvl::testing::carrier_call& call) {
        // The table name is read from a copy of the stream, so the original handler finds the
        // fields still unread.
        serialization::input_stream fields = call.fields;
        std::string named;
        // A request whose name cannot be read is left to the original handler, as is one for
        // another table.
        if (!serialization::read_string(fields, named) && named == table) return mvl::testing::fail(error);
        return next(call);
    });
}

// Each table's fetch carries the part of the planned condition that concerns it, as the
// condition writer wrote it (the stand-in reads it back; these tables are not described to it, so
// it keeps no row under a condition); a table the condition says nothing of is fetched whole.
TEST(SelectRequests, EachTablesFetchCarriesItsPartOfThePlannedCondition) {
    using testing::cbin;
    using testing::cid;
    const struct {
        const char* what;
        v0::conditional_expression condition;
        std::vector<std::string> sent;  // the conditions every node reads, in print order
        const char* whole;              // the table fetched without a condition, if any
    } cases[] = {
        {"unqualified: every table its own",
         cbin<less>(cid("d"), v0::conditional_expression(1.25)),
         {"(t.d<1.250000)", "(u.d<1.250000)"},
         nullptr},
        {"about t alone",
         cbin<less>(cid("t", "d"), v0::conditional_expression(1.25)),
         {"(t.d<1.250000)"},
         "u"},
        {"about u alone",
         cbin<greater>(cid("u", "d"), v0::conditional_expression(101.5)),
         {"(u.d>101.500000)"},
         "t"},
        {"one side each",
         cbin<and_>(cbin<less>(cid("t", "d"), v0::conditional_expression(0.75)),
                    cbin<greater>(cid("u", "d"), v0::conditional_expression(101.5))),
         {"(t.d<0.750000)", "(u.d>101.500000)"},
         nullptr},
    };
    // A fresh cluster is built for each case and node count, so neither stored rows nor results
    // carry over.
    for (const auto& c : cases) {
        for (std::size_t nodes : {1u, 3u}) {
            SCOPED_TRACE(::testing::Message() << c.what << " on " << nodes);
            select_cluster s(nodes);
            // The record of conditions outlives a cluster, so it is emptied before anything is
            // sent.
            for (std::size_t i = 0; i < nodes; ++i) mvl::testing::take_fetch_conditions(s.c.nodes->node(i));
            s.add_table("t", 0);
            s.add_table("u", 100);
            s.plan.request.condition = c.condition;
            ASSERT_EQ(s.run(), MVL_SUCCESS);
            // Only the table without a condition is compared by its rows; the others are judged by
            // the condition the nodes received.
            if (c.whole != nullptr) {
                // The name is turned into a string so that the text is compared and not the
                // pointer.
                EXPECT_EQ(s.doubles(c.whole), std::string(c.whole) == "t" ? t_rows : u_rows);
            }
            std::vector<std::string> read;
            for (std::size_t i = 0; i < nodes; ++i)
                for (const auto& condition : mvl::testing::take_fetch_conditions(s.c.nodes->node(i)))
                    read.push_back(print_conditional_expression(condition));
            // The order depends on which node is asked and when its fetches arrive, so the
            // conditions are sorted.
            std::sort(read.begin(), read.end());
            std::vector<std::string> expected;
            // Every node gets each table's condition once: on three nodes the first case expects
            // three copies of the t condition followed by three of the u condition. This list is
            // not sorted, which is why sent has to be in print order.
            for (const std::string& text : c.sent) expected.insert(expected.end(), nodes, text);
            EXPECT_EQ(read, expected);
        }
    }
}

TEST(SelectRequests, EveryTableIsFetchedFromEveryNodeAndMerged) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        select_cluster s(nodes);
        s.add_table("t", 0);
        s.add_table("u", 100);
        ASSERT_EQ(s.run(), MVL_SUCCESS);
        EXPECT_EQ(s.doubles("t"), t_rows);
        EXPECT_EQ(s.doubles("u"), u_rows);
        EXPECT_EQ(s.column("t", "d")->type(), 0);
        // Two tables of six rows each.
        EXPECT_EQ(s.environment.extracted_values.load(), 12u);
        EXPECT_TRUE(s.environment.messages.empty());
        // One fetch per table and node, nothing more.
        EXPECT_EQ(s.messages_in(select_message), 2 * nodes);
    }
}

TEST(SelectRequests, NoTimeRangeSendsNothing) {
    select_cluster s(3);
    s.add_table("t", 0);
    s.plan.request.time_ranges.clear();
    // Taken after the table is set up, so that only requests caused by run() could change the
    // number.
    const std::size_t before = s.c.requests_in();
    EXPECT_EQ(s.run(), MVL_SUCCESS);
    EXPECT_EQ(s.c.requests_in(), before);
    // With no range to read the phase succeeds without creating even empty columns.
    EXPECT_TRUE(s.environment.columns.empty());
}

TEST(SelectRequests, ATableWithoutInformationFailsTheStatementButNotTheOthers) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        select_cluster s(nodes);
        // The undescribed table comes first in FROM, which shows that its failure does not stop
        // the table after it.
        s.add_table("u", 100, {}, false);
        s.add_table("t", 0);
        EXPECT_EQ(s.run(), MVL_E_ALIAS_NOT_FOUND);
        EXPECT_EQ(s.environment.messages, (message_list{"Missing information about table 'u'"}));
        EXPECT_EQ(s.doubles("t"), t_rows);
        EXPECT_EQ(s.column("u", "d"), nullptr);
        // Only "t" is fetched, once from each node; "u" fails before anything is sent for it.
        EXPECT_EQ(s.messages_in(select_message), nodes);
    }
}

// The view lost its arcs and the walk that would rebuild it never comes round: no ring to send to.
TEST(SelectRequests, AnEmptyRingCannotTakeTheBatch) {
    select_cluster s(1);
    s.add_table("t", 0);
    {
        // The arcs are changed under the ring's exclusive lock. The enclosing braces release it
        // before run() is called.
        mvl::chord::ring_state::mutex_type::scoped_lock lock(s.c.handle().ring().mutex(), true);
        s.c.handle().ring().arcs().clear();
    }
    s.c.nodes->node(0).faults().invent_successor(mvl::testing::fault_trigger::on_alternative(4, -1));
    EXPECT_EQ(s.run(), MVL_E_UNSTABLE_CLUSTER);
    EXPECT_EQ(s.environment.messages, (message_list{"Could not prepare batch to select from table 't'."}));
    // The batch fails while it is being prepared, so no fetch has left the client.
    EXPECT_EQ(s.messages_in(select_message), 0u);
    EXPECT_TRUE(s.environment.columns.empty());
}

TEST(SelectRequests, AFailingNodeGivesItsStatusAndTheOtherTablesStayMerged) {
    const auto error = kernel::make_error(kernel::kernel_error::unexpected_value);
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        select_cluster s(nodes);
        s.add_table("t", 0);
        s.add_table("u", 100);
        // Only the last node fails, and only for "u". On three nodes the other two still answer
        // for "u", yet their rows must not appear.
        fail_fetches_of(s.c.nodes->node(nodes - 1), "u", error);
        const mvl_error_t status = s.run();
        // The status the caller sees is the node's own error in translated form, not a general
        // failure of the phase.
        EXPECT_EQ(status, api::translate_error(error, 0xE0000000u));
        EXPECT_TRUE(MVL_FAILED(status));
        EXPECT_EQ(s.doubles("t"), t_rows);
        // A table is merged as a whole or not at all, so the column is absent and not partly
        // filled.
        EXPECT_EQ(s.column("u", "d"), nullptr);
        // The failed table adds nothing to the count.
        EXPECT_EQ(s.environment.extracted_values.load(), 6u);
    }
}

// A FROM table the statement reads no column of (a sub-select's outer table) is not fetched; the
// others are.
TEST(SelectRequests, ATableWithoutColumnRequestsIsNotFetched) {
    select_cluster s(3);
    s.add_table("t", 0);
    s.add_table("u", 100);
    // "t" stays in FROM and keeps its description; it just has no requested columns.
    s.plan.request.tables.erase("t");
    // Having nothing to read from a table is not an error.
    ASSERT_EQ(s.run(), MVL_SUCCESS);
    EXPECT_EQ(s.column("t", "d"), nullptr);
    EXPECT_EQ(s.doubles("u"), u_rows);
}

TEST(SelectRequests, AnExceptionOfAJobIsRethrownAfterEveryJobEnded) {
    select_cluster s(3);
    s.add_table("t", 0);
    s.add_table("u", 100);
    // Grouping by duration sends the replies through the grouped merge, where the test can place
    // its hook.
    s.plan.request.group_by_duration.seconds = 60;
    for (auto& [table, requests] : s.plan.request.tables) {
        column_request_key count = select_cluster::key_of(table, "d");
        count.kind = 8;
        // The count reuses the details of the plain request for "d", the only one the table has so
        // far, so both refer to the same stored column.
        requests.emplace(count, requests.begin()->second);
    }
    s.environment.group_by_table = true;
    // The hook may be called from jobs on different threads, so the list it writes to is guarded.
    std::mutex merged_lock;
    std::vector<std::string> merged;
    select_send_context context{s.c.handle(), s.plan, s.environment, {}};
    context.grouped.merge = [&](group_by_state& reply, bool) -> mvl_error_t {
        std::string table;
        // The hook is not told which table it serves; the name is taken from the keys of the
        // merged columns.
        for (const auto& [key, groups] : reply.merged.columns) table = key.column.table;
        // The throw comes before the lock is taken and before anything is recorded, so "t" leaves
        // no trace in the list.
        if (table == "t") throw std::out_of_range("t");
        const std::lock_guard lock(merged_lock);
        merged.push_back(table);
        return MVL_SUCCESS;
    };
    EXPECT_THROW(send_select_requests(context), std::out_of_range);
    // "u" comes after "t" in FROM and is merged all the same: the exception reaches the caller
    // once the other job is done.
    EXPECT_EQ(merged, (std::vector<std::string>{"u"}));
}

TEST(SelectRequests, GroupingGoesToTheNodesUnlessTheClientAggregates) {
    select_cluster s(3);
    s.add_table("t", 0);
    s.plan.request.group_by_duration.seconds = 60;
    // The duration is set, but with local aggregation the nodes are asked for plain rows, as if
    // there were no grouping.
    s.plan.aggregate_locally = true;
    ASSERT_EQ(s.run(), MVL_SUCCESS);
    EXPECT_EQ(s.doubles("t"), t_rows);  // plain rows: the client groups them

    // The same plan grouped on the nodes: each table's groups reach the grouped merge.
    select_cluster g(3);
    g.add_table("t", 0);
    g.add_table("u", 100);
    g.plan.request.group_by_duration.seconds = 60;
    // Every table needs the count in two places: among the requests sent to the nodes and in the
    // planned columns, which tie it to an output position.
    for (auto& [table, requests] : g.plan.request.tables) {
        column_request_key count = select_cluster::key_of(table, "d");
        count.kind = 8;
        requests.emplace(count, requests.begin()->second);
        // Both tables' counts feed output position 0, as planning records it.
        g.plan.columns_by_table[table].insert_or_assign(count,
                                                        planned_column_request{0, column_info{0, 1, {}}});
    }
    // The same plan runs in both modes: once with the groups of all tables joined and once with
    // each table kept apart.
    for (const bool by_table : {false, true}) {
        SCOPED_TRACE(by_table);
        // Results of the previous round are still in the environment. Without this reset the row
        // count below would add up over the rounds.
        g.environment.columns.clear();
        g.environment.extracted_values = 0;
        g.environment.group_by_table = by_table;
        std::vector<std::size_t> groups;
        std::vector<bool> across;
        int extracted = 0;
        select_send_context context{g.c.handle(), g.plan, g.environment, {}};
        // This hook stands in for the real merge, so it records how it is called and changes no
        // column.
        context.grouped.merge = [&](group_by_state& reply, bool merge_across) {
            for (const auto& [key, per_key] : reply.merged.columns) groups.push_back(per_key.size());
            across.push_back(merge_across);
            return MVL_SUCCESS;
        };
        context.grouped.extract = [&] {
            ++extracted;
            return MVL_SUCCESS;
        };
        ASSERT_EQ(send_select_requests(context), MVL_SUCCESS);
        // One group per minute, per table, for the count; the plain column has none from the
        // nodes (the merge gives it the count's).
        EXPECT_EQ(groups, (std::vector<std::size_t>{3, 3}));
        // Joining across tables is the opposite of grouping by table, and both tables' replies are
        // told the same.
        EXPECT_EQ(across, (std::vector<bool>{!by_table, !by_table}));
        // Extraction runs once after all the tables have been joined, and not at all when each
        // table is kept apart.
        EXPECT_EQ(extracted, by_table ? 0 : 1);
        EXPECT_EQ(g.environment.extracted_values.load(), 12u);
        // Without hooks the phase merges the groups itself: a count for every minute of the hour,
        // the 57 minutes without rows filled.
        context.grouped = {};
        // The run with hooks and the one without share an environment, so the columns are emptied
        // between them.
        g.environment.columns.clear();
        ASSERT_EQ(send_select_requests(context), MVL_SUCCESS);
        // Joined groups belong to no single table and are filed under multitables_name; kept
        // apart, they stay under their table's own name.
        column_request_key count = select_cluster::key_of(by_table ? "t" : multitables_name, "d");
        count.kind = 8;
        ASSERT_TRUE(g.environment.columns.contains(count));
        EXPECT_EQ(g.environment.columns.at(count)->size(), 60u);
    }
}

TEST(SelectRequests, FourQueryThreadsFetchManyTablesAtOnce) {
    select_cluster s(3);
    // Must be set before run(), which spreads the eight table jobs over these threads.
    s.c.handle().set_query_threads(4);
    const int tables = 8;
    // The bases lie 10 apart while a table spans only 2.5, so a row that ended up in the wrong
    // table would show. Table t3, for example, holds 30 to 32.5.
    for (int i = 0; i < tables; ++i) s.add_table("t" + std::to_string(i), 10.0 * i);
    ASSERT_EQ(s.run(), MVL_SUCCESS);
    for (int i = 0; i < tables; ++i) {
        std::vector<double> want;
        for (double v : t_rows) want.push_back(v + 10.0 * i);
        EXPECT_EQ(s.doubles("t" + std::to_string(i)), want) << i;
    }
    EXPECT_EQ(s.environment.extracted_values.load(), 6u * tables);
}

TEST(SelectReplies, SymbolCodesBecomeTheirTextsAskingEachCodeOnce) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        select_cluster s(nodes);
        // The six rows hold code 7 four times and null twice.
        s.add_table("t", 0, {7, null_code, 7});
        s.seed_symbols({{7, "AAPL"}, {8, "MSFT"}});
        ASSERT_EQ(s.run(), MVL_SUCCESS);
        EXPECT_EQ(s.column("t", "s")->type(), 5);
        // A null code gives an empty text and not a null buffer, which the helper would show as
        // <null>.
        EXPECT_EQ(s.texts("t"), (std::vector<std::string>{"AAPL", "", "AAPL", "AAPL", "", "AAPL"}));
        // The four rows with code 7 share one lookup, null is not asked for, and neither is code
        // 8, which is seeded but occurs in no row.
        EXPECT_EQ(s.messages_in(get_message), 1u);
    }
}

TEST(SelectReplies, ACodeTheSymbolTableLacksFailsAndMergesNothingOfTheReply) {
    select_cluster s(3);
    s.add_table("t", 0, {7, 9});
    // Code 9 is stored in the rows but has no name, so the fetch itself succeeds and turning the
    // codes into texts fails.
    s.seed_symbols({{7, "AAPL"}});
    EXPECT_EQ(s.run(), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(s.environment.messages, (message_list{"Could not resolve symbol code 9 from symtable 'syms'"}));
    EXPECT_EQ(s.column("t", "s"), nullptr);
    // The double column needed no symbols, but it came in the same reply and is dropped with it.
    EXPECT_EQ(s.column("t", "d"), nullptr);
    EXPECT_EQ(s.environment.extracted_values.load(), 0u);
}

// A reply merged by hand: the series of one int64 column for each key given.
void fill_reply(select_merge_state& reply, const std::vector<column_request_key>& keys,
                std::vector<std::int64_t> values) {
    // Chunks are built anew for every key because they are moved into the reply. Each gets one
    // chunk at base time 0 with its values a second apart: {4, 5} lie at 0 s and 1 s.
    for (const column_request_key& key : keys) {
        protocol::int64_chunks chunks(1);
        chunks[0].base_time_ms = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            chunks[0].offsets.push_back(static_cast<std::int64_t>(i) * 1'000'000'000);
        chunks[0].values.assign(values.begin(), values.end());
        // Alternative 3 is the int64 series, so the chunks have to be placed by index.
        reply.columns.emplace(key, column_result(std::in_place_index<3>, std::move(chunks)));
    }
}

TEST(SelectReplies, MissingInformationStillMakesTheEntry) {
    select_cluster s(1);
    s.add_table("t", 0);
    // Two ways to lack a description: a column missing from a known table, and a table missing
    // altogether, with two columns to show that each is reported.
    const auto missing_column = select_cluster::key_of("t", "c");
    const auto missing_table_1 = select_cluster::key_of("w", "a");
    const auto missing_table_2 = select_cluster::key_of("w", "b");
    const auto known = select_cluster::key_of("t", "d");
    select_merge_state reply;
    fill_reply(reply, {missing_column, missing_table_1, missing_table_2}, {4, 5});
    // Missing descriptions are reported as messages and do not fail the merge.
    ASSERT_EQ(merge_select_reply(reply, s.c.handle(), s.environment, s.plan.tables), MVL_SUCCESS);
    for (const auto& key : {missing_column, missing_table_1, missing_table_2}) {
        ASSERT_TRUE(s.environment.columns.contains(key)) << key.column.column;
        // Type 6 has no result type: the column exists, typeless and empty.
        EXPECT_EQ(s.environment.columns.at(key)->type(), -1);
    }
    // Entries are made for what the reply contains; a column that is described but was not
    // answered gets none.
    EXPECT_FALSE(s.environment.columns.contains(known));
    // The order of the messages is not part of what is checked, so a copy is sorted.
    message_list sorted = s.environment.messages;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted,
              (message_list{"Missing information about column 'c' from table 't'",
                            "Missing information about table 'w'", "Missing information about table 'w'"}));
}

TEST(SelectReplies, MultitablesColumnsTakeTheFirstSymbolColumnOfTheirName) {
    table_info_records tables;
    const auto add = [&](std::string name, std::int8_t type, std::optional<std::string> symbols) {
        table_info info;
        info.name = std::move(name);
        info.columns.emplace("s", column_info{type, 1, std::move(symbols)});
        insert_table_info(tables, std::move(info));
    };
    // Added out of name order on purpose: "a" comes first by name but its column is an int64
    // without a symbol table, so "b" is the first that qualifies, ahead of "c".
    add("c", 5, "sc");
    add("a", 2, std::nullopt);
    add("b", 5, "sb");
    const std::string* found = symbol_table_of(select_cluster::key_of(multitables_name, "s"), tables);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, "sb");
    // Across tables an unknown column gives null. For a named table null means that the column is
    // known and not a symbol; an unknown column or table throws, as the two checks further down
    // show.
    EXPECT_EQ(symbol_table_of(select_cluster::key_of(multitables_name, "x"), tables), nullptr);
    EXPECT_EQ(*symbol_table_of(select_cluster::key_of("c", "s"), tables), "sc");
    EXPECT_EQ(symbol_table_of(select_cluster::key_of("a", "s"), tables), nullptr);
    EXPECT_THROW(symbol_table_of(select_cluster::key_of("a", "x"), tables), std::out_of_range);
    EXPECT_THROW(symbol_table_of(select_cluster::key_of("z", "s"), tables), std::out_of_range);

    // Resolved through that symbol table, over the cluster.
    select_cluster s(3);
    s.c.seed_integer(client::symbol_index_key("sb"), 1);
    s.c.seed_integer(client::symbol_sym_prefix("sb") + "IBM", 3);
    s.c.seed_blob(client::symbol_code_prefix("sb") + "3", "IBM");
    select_merge_state merged;
    fill_reply(merged, {select_cluster::key_of(multitables_name, "s")}, {3, null_code});
    column_request_table columns;
    auto column = make_timestamped_column();
    // The codes are first filled in as type 2, int64 rows, which is the state symbol columns are
    // in before they are resolved.
    ASSERT_FALSE(fill_result_column(*column, 21, 2, merged.columns.begin()->second));
    // The table shares the column object, so the change made through it is visible in the local
    // pointer below.
    columns.emplace(select_cluster::key_of(multitables_name, "s"), column);
    message_list messages;
    ASSERT_EQ(resolve_symbol_columns(s.c.handle(), columns, tables, messages), MVL_SUCCESS);
    // The column is converted in place, its type going from 2 to 5.
    EXPECT_EQ(column->type(), 5);
    ASSERT_EQ(column->rows<buffer_rows>().values.size(), 2u);
    const auto& first = column->rows<buffer_rows>().values[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->data()), first->size()), "IBM");
    EXPECT_EQ(column->rows<buffer_rows>().values[1]->size(), 0u);
}

// One code missing from one of two symbol tables: neither column is turned into texts.
TEST(SelectReplies, AMissingCodeLeavesEverySymbolColumnAsItWas) {
    select_cluster s(3);
    // run() is not called in this test; the table is added for its description, which ties "s" to
    // symbol table "syms".
    s.add_table("t", 0, {7});
    s.seed_symbols({{7, "AAPL"}});
    table_info other;
    other.name = "v";
    // Nothing is seeded for symbol table "other", so every code looked up in it is missing.
    other.columns.emplace("s", column_info{5, 2, "other"});
    insert_table_info(s.plan.tables, std::move(other));
    const auto good = select_cluster::key_of("t", "s");
    const auto bad = select_cluster::key_of("v", "s");
    select_merge_state merged;
    // Both columns hold the same code 7, so it has to be looked up separately in each symbol
    // table: a name found in one says nothing about the other.
    fill_reply(merged, {good, bad}, {7, 7});
    column_request_table columns;
    for (const auto& key : {good, bad}) {
        auto column = make_timestamped_column();
        ASSERT_FALSE(fill_result_column(*column, 21, 2, merged.columns.at(key)));
        columns.emplace(key, column);
    }
    message_list messages;
    EXPECT_EQ(resolve_symbol_columns(s.c.handle(), columns, s.plan.tables, messages), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(messages, (message_list{"Could not resolve symbol code 7 from symtable 'other'"}));
    for (const auto& key : {good, bad}) {
        // The column whose code was found also has to keep its int64 codes, so a failure does not
        // leave a mix of texts and codes behind.
        EXPECT_EQ(columns.at(key)->type(), 2) << key.column.table;
        EXPECT_EQ(columns.at(key)->rows<int64_rows>().values, (std::vector<std::int64_t>{7, 7}));
    }
}

}  // namespace
}  // namespace mvl::query::select_requests_cluster_test
