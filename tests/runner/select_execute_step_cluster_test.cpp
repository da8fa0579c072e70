// The SELECT execute step against two stand-in nodes holding tables t1 and t2: a restricted
// two-table SELECT evaluates its restrictions and reads the selected rows of every requested
// column, and the plain-column phase's types, order, failures and given-back buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/requests/symbol_keys.h"
#include "query/execution/column_fills.h"
#include "query/execution/plain_column_fetch.h"
#include "query/execution/select_execute_step.h"
#include "query/planning/table_restrictions.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_testing.h"
#include "runtime/names/entry_names.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/bitmap_answers.h"
#include "tests/cluster/column_rows.h"
#include "tests/cluster/condition_answers.h"
#include "tests/cluster/fetch_conditions.h"
#include "tests/requests/connected_cluster_testing.h"

namespace mvl::query::select_execute_step_cluster_test {
namespace {

constexpr std::uint16_t step_evaluation_message = 124;
constexpr std::uint16_t step_selected_rows_message = 125;
constexpr std::uint16_t step_select_message = 134;
constexpr std::int64_t step_shard_ms = 60'000;
const mvl::time::interval step_hour{{0, 0}, {3600, 0}};

column_request_key step_key_of(const std::string& table, const std::string& column) {
    column_request_key key;
    key.column.table = table;
    key.column.column = column;
    return key;
}

std::string step_text_of(const mvl::shared_buffer& b) {
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "<null>";
}

// Columns of t1: d double (1), s string (2), y symbol (3, symbol table "syms"), i int64 (4);
// t2: e double (1). One bucket each at 0 ms with rows at 3 s, 1 s, 1 s, 2 s in that order.
struct step_tables {
    mvl::testing::connected_cluster c{2};
    query_context context{nullptr};
    select_execution_view view{context};
    std::mutex lock;
    std::map<std::string, std::size_t> evaluated;  // table -> requests seen

    step_tables() {
        context.token.first_node.id.fill(1);
        context.token.timestamp_16.fill(2);
        context.token.timestamp_32.fill(3);
        context.where_truth = 3;
        context.single_qualifier = false;
        context.time_ranges = {step_hour};
        keep("t1", {{1, std::vector<double>{30, 10, 11, 20}},
                    {2, std::vector<std::string>{"c", "a", "", "b"}},
                    {3, std::vector<std::int64_t>{7, 8, 7, std::numeric_limits<std::int64_t>::min()}},
                    {4, std::vector<std::int64_t>{3, 1, -1, 2}}});
        keep("t2", {{1, std::vector<double>{0.5, 1.5, 2.5, 3.5}}});
        add_table("t1", {{"d", {0, 1, {}}}, {"s", {4, 2, {}}}, {"y", {5, 3, "syms"}}, {"i", {2, 4, {}}}});
        add_table("t2", {{"e", {0, 1, {}}}});
        c.seed_blob(client::symbol_code_prefix("syms") + "7", "AAPL");
        c.seed_blob(client::symbol_code_prefix("syms") + "8", "MSFT");
        for (std::size_t n = 0; n < 2; ++n) answer_evaluations(n);
    }

    static std::string bucket_of(const std::string& table) {
        return mvl::testing::bucket_prefix_of(table) + "0";
    }

    void keep(const std::string& table,
              std::vector<std::pair<std::int64_t, mvl::testing::shard_values>> columns) {
        mvl::testing::shard_write w;
        w.message_id = 144;
        w.table = table;
        w.bucket = bucket_of(table);
        w.shard_size_ms = step_shard_ms;
        w.offsets = {3'000'000'000, 1'000'000'000, 1'000'000'000, 2'000'000'000};
        static const std::map<std::pair<std::string, std::int64_t>, std::string> names = {
            {{"t1", 1}, "d"}, {{"t1", 2}, "s"}, {{"t1", 3}, "y"}, {{"t1", 4}, "i"}, {{"t2", 1}, "e"}};
        for (auto& [index, values] : columns) {
            mvl::testing::shard_column column;
            column.index = index;
            column.name = names.at({table, index});
            column.values = std::move(values);
            w.columns.push_back(std::move(column));
        }
        c.nodes->node(c.owner(w.bucket)).shards().keep(std::move(w));
    }

    void add_table(const std::string& name, std::vector<std::pair<std::string, column_info>> columns) {
        insert_table_name(context.tables, api::entry_key(name));
        table_info info;
        info.name = name;
        info.table_identity = chord::make_id(name.c_str(), name.size() + 1);
        info.shard_size = step_shard_ms;
        table_column_requests& requests = context.columns_by_table[table_key{info.table_identity, name}];
        for (auto& [column, description] : columns) {
            info.columns.emplace(column, description);
            requests.emplace(step_key_of(name, column), planned_column_request{0, description});
        }
        insert_table_info(context.table_infos, std::move(info));
    }

    void restrict_column(const std::string& table, const std::string& column) {
        column_restriction r;
        r.column_type = 0;
        r.column_index = 1;
        r.condition = testing::cbin<less>(testing::cid(column), v0::conditional_expression(100.0));
        context.column_restrictions.emplace(identifier(table, column), std::move(r));
    }

    // Node 0 answers an evaluation of t1 with every row of its bucket, the other node nothing.
    void answer_evaluations(std::size_t n) {
        c.nodes->node(n).handlers().set(step_evaluation_message, [this, n](mvl::testing::carrier_call& call) {
            std::string_view name;
            if (serialization::read_span(call.fields, name))
                return mvl::testing::fail(
                    serialization::make_error(serialization::serialization_error::unexpected_end));
            const std::string table(name.substr(0, name.find('\0')));
            std::vector<mvl::testing::canned_bitmap> rows;
            {
                const std::lock_guard guard(lock);
                ++evaluated[table];
            }
            if (n == 0 && table == "t1") rows.push_back({bucket_of("t1"), 4, {0b1111}});
            mvl::testing::carrier_answer a;
            a.content = mvl::testing::encode_ranged_bitmaps({{step_hour, rows}});
            return a;
        });
    }

    std::size_t requests_of(std::uint16_t id) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < c.nodes->size(); ++i) n += c.nodes->node(i).log().round_trips(id);
        return n;
    }

    const timestamped_column& column(statement_environment& environment, const std::string& table,
                                     const std::string& name) {
        const auto it = environment.columns.find(step_key_of(table, name));
        EXPECT_NE(it, environment.columns.end()) << table << "." << name;
        static const timestamped_column none;
        return it == environment.columns.end() ? none : *it->second;
    }
};

TEST(SelectExecuteStepCluster, ARestrictedTwoTableSelectReadsTheSelectedRowsOfItsColumns) {
    step_tables t;
    t.restrict_column("t1", "d");
    statement_environment environment;
    const execution_chain out = execute_select_requests({MVL_SUCCESS, &t.c.handle(), &t.view, &environment});
    ASSERT_EQ(out.status, MVL_SUCCESS) << std::hex << out.status;

    // Phase 1 asked the nodes about t1's condition, phase 4 read the selected rows; no
    // per-shard fetch was sent.
    EXPECT_EQ(t.evaluated["t1"], 2u);
    EXPECT_EQ(t.evaluated.count("t2"), 0u);
    EXPECT_EQ(t.requests_of(step_select_message), 0u);
    EXPECT_EQ(t.requests_of(step_selected_rows_message), 4u * 2u);  // every node, per column of t1
    ASSERT_EQ(environment.row_selections.size(), 1u);
    EXPECT_TRUE(environment.row_selections.contains("t1"));

    // Rows out of time order come out sorted, the two at 1 s in the order received.
    const timestamped_column& d = t.column(environment, "t1", "d");
    EXPECT_EQ(d.type(), 0);
    EXPECT_EQ(d.rows<double_rows>().values, (std::vector<double>{10, 11, 20, 30}));
    EXPECT_EQ(d.rows<double_rows>().times, (std::vector<mvl::timespec>{{1, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(d.kind_word(), rows_from_nodes);
    EXPECT_EQ(t.column(environment, "t1", "i").rows<int64_rows>().values,
              (std::vector<std::int64_t>{1, -1, 2, 3}));

    // String and symbol columns are both of type 5, as texts.
    const timestamped_column& s = t.column(environment, "t1", "s");
    const timestamped_column& y = t.column(environment, "t1", "y");
    EXPECT_EQ(s.type(), 5);
    EXPECT_EQ(y.type(), 5);
    std::vector<std::string> texts, names;
    for (const auto& b : s.rows<buffer_rows>().values) texts.push_back(step_text_of(b));
    for (const auto& b : y.rows<buffer_rows>().values) names.push_back(step_text_of(b));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "<null>", "b", "c"}));
    EXPECT_EQ(names, (std::vector<std::string>{"MSFT", "AAPL", "<null>", "AAPL"}));

    // t2 has no row selection: its column exists, empty and untyped.
    const timestamped_column& e = t.column(environment, "t2", "e");
    EXPECT_EQ(e.type(), no_column_type);
    EXPECT_EQ(e.size(), 0u);
    EXPECT_EQ(e.kind_word(), 0);

    EXPECT_EQ(environment.extracted_values.load(), 16u);
    // Every received array was given back.
    EXPECT_EQ(t.c.handle().objects().key_count(), 0u);
}

TEST(SelectExecuteStepCluster, RestrictionsThatSelectNothingFetchNothing) {
    step_tables t;
    t.restrict_column("t2", "e");  // the nodes select no row of t2
    statement_environment environment;
    const execution_chain out = execute_select_requests({MVL_SUCCESS, &t.c.handle(), &t.view, &environment});
    ASSERT_EQ(out.status, MVL_SUCCESS) << std::hex << out.status;
    EXPECT_EQ(t.evaluated["t2"], 2u);
    EXPECT_TRUE(environment.row_selections.empty());
    EXPECT_EQ(t.requests_of(step_selected_rows_message), 0u);
    EXPECT_EQ(t.column(environment, "t1", "d").size(), 0u);
    EXPECT_EQ(environment.extracted_values.load(), 0u);
}

// The plain-column phase alone, over a row selection of every row of t1.
struct step_plain_phase : step_tables {
    statement_environment environment;
    step_plain_phase() {
        std::vector<client::ranged_selection> all(1);
        all[0].range = step_hour;
        client::selected_shard_rows rows;
        const std::string bucket = bucket_of("t1");
        rows.shard.assign(bucket.begin(), bucket.end());
        rows.rows = 4;
        rows.words = {0b1111};
        all[0].bitmaps.push_back(std::move(rows));
        environment.row_selections.emplace("t1", std::move(all));
    }
    void describe(const std::string& column, column_info description) {
        for (auto& [table, requests] : context.columns_by_table)
            if (table.name == "t1") requests[step_key_of("t1", column)].column = std::move(description);
    }
    mvl_error_t run() { return fetch_plain_columns(c.handle(), view, environment); }
};

TEST(SelectExecuteStepCluster, OfTwoFailingTasksTheLaterStatusIsReturned) {
    step_plain_phase p;           // one query thread: tasks run in the order they are posted
    p.describe("d", {9, 1, {}});  // no such type: fails before asking
    p.describe("i", {0, 4, {}});  // int64 values read as doubles: the node refuses
    const mvl_error_t status = p.run();
    std::vector<std::string> failing;
    for (const auto& [table, requests] : p.context.columns_by_table)
        for (const auto& [key, planned] : requests)
            if (key.column.column == "d" || key.column.column == "i") failing.push_back(key.column.column);
    ASSERT_EQ(failing.size(), 2u);
    EXPECT_TRUE(is_error(status)) << std::hex << status;
    if (failing.back() == "d")
        EXPECT_EQ(status, MVL_E_INTERNAL_LOCAL) << std::hex << status;
    else
        EXPECT_NE(status, MVL_E_INTERNAL_LOCAL) << std::hex << status;
    // The other columns were read all the same.
    EXPECT_EQ(p.column(p.environment, "t1", "s").size(), 4u);
    EXPECT_EQ(p.column(p.environment, "t1", "d").type(), no_column_type);
    EXPECT_EQ(p.c.handle().objects().key_count(), 0u);
}

TEST(SelectExecuteStepCluster, AFailingReadGivesItsArrayBack) {
    step_plain_phase p;
    // Code 8 has no stored name now: the symbol read fails after handing out its array.
    p.c.nodes->node(p.c.owner(client::symbol_code_prefix("syms") + "8"))
        .store()
        .erase(client::symbol_code_prefix("syms") + "8");
    EXPECT_EQ(p.run(), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(p.column(p.environment, "t1", "y").size(), 0u);
    EXPECT_EQ(p.c.handle().objects().key_count(), 0u);
}

TEST(SelectExecuteStepCluster, AnAggregatedRequestAsksTheSelectedBucketsOncePerRange) {
    step_plain_phase p;
    column_request_key count = step_key_of("t1", "d");
    count.kind = static_cast<std::uint8_t>(aggregation_type::count);
    for (auto& [table, requests] : p.context.columns_by_table)
        if (table.name == "t1") requests.emplace(count, planned_column_request{0, column_info{0, 1, {}}});
    std::mutex lock;
    std::vector<chord::entry_id> asked;
    for (std::size_t n = 0; n < 2; ++n)
        p.c.nodes->node(n).handlers().set(126, [&](mvl::testing::carrier_call& call) {
            {
                const std::lock_guard guard(lock);
                asked.push_back(call.request->id);
            }
            mvl::testing::carrier_answer a;
            a.content = {1, 3};  // a count state of 3
            return a;
        });
    ASSERT_EQ(p.run(), MVL_SUCCESS);
    // The shard name of the selection gives the bucket entry the request goes to.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], kernel::bucket_entry_name("t1", 0).id);
    const auto found = p.environment.columns.find(count);
    ASSERT_NE(found, p.environment.columns.end());
    const timestamped_column& counted = *found->second;
    EXPECT_EQ(counted.kind_word(), aggregated_rows);
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted.cell_at(0).value.count, 3u);
    EXPECT_EQ(p.environment.extracted_values.load(), 4u * 4u + 3u);
}

// The WHERE planned into restrictions, default restrictions and a residue, and evaluated by the
// stand-in nodes over their stored rows: each table keeps what its part of the residue selects.
struct step_planned_where : step_tables {
    explicit step_planned_where(v0::conditional_expression where) {
        for (std::size_t n = 0; n < 2; ++n)
            mvl::testing::install_condition_handlers(c.nodes->node(n), c.nodes->node(n).shards());
        context.where_condition = std::move(where);
        restriction_work_list work;
        EXPECT_EQ(build_table_restrictions(context, work), MVL_SUCCESS);
    }
    std::vector<double> doubles(statement_environment& environment, const std::string& table,
                                const std::string& name) {
        return column(environment, table, name).rows<double_rows>().values;
    }
};

TEST(SelectExecuteStepCluster, EachTableKeepsTheRowsItsPartOfThePlannedWhereSelects) {
    using testing::cbin;
    using testing::cid;
    using condition = v0::conditional_expression;
    struct where_case {
        const char* what;
        condition where;
        std::vector<double> d;  // t1.d in time order
        std::vector<double> e;  // t2.e in time order
    };
    // t1.d 30, 10, 11, 20 and t1.i 3, 1, -1, 2 at 3 s, 1 s, 1 s, 2 s; t2.e 0.5, 1.5, 2.5, 3.5 at the
    // same times.
    const std::vector<where_case> cases = {
        {"a table the WHERE says nothing about keeps every row",
         cbin<and_>(cbin<less>(cid("t1", "d"), condition(15.0)),
                    cbin<less>(cid("t1", "i"), condition(std::int64_t{5}))),
         {10, 11},
         {1.5, 2.5, 3.5, 0.5}},
        {"OR within a table keeps the rows of either side",
         cbin<and_>(cbin<or_>(cbin<less>(cid("t1", "d"), condition(15.0)),
                              cbin<equal>(cid("t1", "i"), condition(std::int64_t{3}))),
                    cbin<greater>(cid("t2", "e"), condition(3.0))),
         {10, 11, 30},
         {3.5}},
        {"OR over two tables restricts each by its own part",
         cbin<or_>(cbin<greater>(cid("t1", "d"), condition(25.0)),
                   cbin<less>(cid("t2", "e"), condition(1.0))),
         {30},
         {0.5}},
    };
    for (const where_case& wc : cases) {
        SCOPED_TRACE(wc.what);
        step_planned_where t(wc.where);
        statement_environment environment;
        const execution_chain out =
            execute_select_requests({MVL_SUCCESS, &t.c.handle(), &t.view, &environment});
        ASSERT_EQ(out.status, MVL_SUCCESS) << std::hex << out.status;
        EXPECT_EQ(t.doubles(environment, "t1", "d"), wc.d);
        EXPECT_EQ(t.doubles(environment, "t2", "e"), wc.e);
        EXPECT_EQ(t.c.handle().objects().key_count(), 0u);
    }
}

TEST(SelectExecuteStepCluster, ARestrictedSingleTableSelectGoesThroughThePerShardRequests) {
    step_tables t;
    // t1 alone with every column type requested, its WHERE on one of its columns: the nodes
    // evaluate it with the fetch.
    std::erase_if(t.context.tables, [](const named_table& n) { return n.key.alias == "t2"; });
    std::erase_if(t.context.columns_by_table, [](const auto& entry) { return entry.first.name == "t2"; });
    t.context.single_qualifier = true;
    t.context.where_condition =
        testing::cbin<less>(testing::cid("t1", "d"), v0::conditional_expression(15.0));
    statement_environment environment;
    const execution_chain out = execute_select_requests({MVL_SUCCESS, &t.c.handle(), &t.view, &environment});
    ASSERT_EQ(out.status, MVL_SUCCESS)
        << std::hex << out.status << " sent " << t.requests_of(step_select_message) << " "
        << environment.join_messages();
    // Phase 5 only: per-shard fetches, no restriction evaluation and no read of selected rows.
    EXPECT_GT(t.requests_of(step_select_message), 0u);
    EXPECT_EQ(t.requests_of(step_evaluation_message), 0u);
    EXPECT_EQ(t.requests_of(step_selected_rows_message), 0u);
    EXPECT_TRUE(environment.row_selections.empty());
    EXPECT_EQ(t.c.handle().objects().key_count(), 0u);
    // The WHERE travelled whole in every fetch. Taking the conditions also empties the record
    // kept per node, which outlives the cluster.
    std::size_t fetches = 0;
    for (std::size_t n = 0; n < t.c.nodes->size(); ++n)
        for (const auto& condition : mvl::testing::take_fetch_conditions(t.c.nodes->node(n))) {
            EXPECT_EQ(print_conditional_expression(condition), "(t1.d<15.000000)");
            ++fetches;
        }
    EXPECT_EQ(fetches, t.requests_of(step_select_message));
}

}  // namespace
}  // namespace mvl::query::select_execute_step_cluster_test
