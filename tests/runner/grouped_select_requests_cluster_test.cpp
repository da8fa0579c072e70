// GROUP BY SELECTs grouped by the stand-in nodes through the whole request phase: each table's
// groups merged into the statement's columns (or met across tables and extracted after the last
// job), symbol group values turned into texts, and what a dropped connection or a code the symbol
// table lacks leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/requests/symbol_keys.h"
#include "query/execution/column_fills.h"
#include "query/execution/select_requests.h"
#include "query/execution/table_reply_merges.h"
#include "query/grammar/name_tables.h"
#include "tests/requests/connected_cluster_testing.h"
#include "tests/runner/grouped_fetch_testing.h"

namespace mvl::query::grouped_select_requests_cluster_test {
namespace {

constexpr std::uint8_t plain = column_request_key::default_kind, count_code = 8;
using grouped_fetch_testing::g_index;
using grouped_fetch_testing::hour_ms;
using grouped_fetch_testing::request_key;
using grouped_fetch_testing::times_of;
using grouped_fetch_testing::v_index;

const time::duration one_hour{0, 0, 0, 3600, 0};

// Tables of "v" (doubles) and "g" (int64, a symbol column of "syms" when asked), in hour shards,
// queried over the first three hours through send_select_requests with nothing but the plan.
struct grouped_select {
    mvl::testing::connected_cluster c;
    grouped_fetch_testing::grouped_fetch f{*c.nodes, c.handle(), {}};
    select_plan plan;
    statement_environment environment;

    explicit grouped_select(std::size_t nodes) : c(nodes) {
        plan.request.time_ranges = {{{0, 0}, {3 * 3600, 0}}};
    }

    void add_table(const std::string& name, bool symbol_groups = false) {
        plan.from.push_back({chord::make_id(name.c_str(), name.size() + 1), name});
        table_info info;
        info.name = name;
        info.table_identity = plan.from.back().table_identity;
        info.shard_size = hour_ms;
        info.columns.emplace("v", column_info{0, static_cast<std::int64_t>(v_index), std::nullopt});
        info.columns.emplace(
            "g", column_info{std::int8_t(symbol_groups ? 5 : 2), static_cast<std::int64_t>(g_index),
                             symbol_groups ? std::optional<std::string>("syms") : std::nullopt});
        insert_table_info(plan.tables, std::move(info));
        column_request_details count;
        count.type = 0;
        count.value = v_index;
        plan.request.tables[name].emplace(request_key(name, count_code), count);
    }

    // GROUP BY g: the plain column g selected beside the counts, the nodes grouping by it.
    void group_by_g(const std::string& table, bool symbols = false) {
        column_request_details g;
        g.type = symbols ? 5 : 2;
        g.value = g_index;
        if (symbols) g.symbol_table = "syms";
        plan.request.tables[table].emplace(request_key(table, plain, "g"), g);
        plan.request.group_by_ranges[table] = plan.request.time_ranges;
        plan.request.group_by_columns[table] = {{g_index, "g"}};
    }

    // The output position the table's count feeds, as planning records it.
    void feed(const std::string& table, std::uint32_t position) {
        plan.columns_by_table[table].insert_or_assign(
            request_key(table, count_code),
            planned_column_request{position,
                                   column_info{0, static_cast<std::int64_t>(v_index), std::nullopt}});
    }

    void store(const std::string& table, std::int64_t start_ms, const std::vector<std::int64_t>& seconds,
               std::uint64_t index, mvl::testing::shard_values values) {
        f.store_at_seconds(table, start_ms, seconds, index, std::move(values));
    }

    mvl_error_t run() {
        select_send_context context{c.handle(), plan, environment, {}};
        return send_select_requests(context);
    }

    const timestamped_column* column(const column_request_key& key) const {
        const auto it = environment.columns.find(key);
        return it == environment.columns.end() ? nullptr : it->second.get();
    }
};

std::vector<std::uint64_t> counts_of(const timestamped_column& c) {
    std::vector<std::uint64_t> out;
    for (std::size_t row = 0; row < c.size(); ++row) {
        const mvl_query_cell_t cell = c.cell_at(row);
        EXPECT_EQ(cell.type, MVL_QUERY_CELL_COUNT) << row;
        out.push_back(cell.value.count);
    }
    return out;
}

std::vector<std::string> texts_of(const timestamped_column& c) {
    std::vector<std::string> out;
    for (const auto& b : c.rows<buffer_rows>().values)
        out.emplace_back(b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "<null>");
    return out;
}

const std::vector<mvl::timespec> three_buckets = {{0, 0}, {3600, 0}, {7200, 0}};

// Each table's counts in a column of its own, none merged.
void expect_table_counts(const grouped_select& s, const std::vector<std::uint64_t>& t,
                         const std::vector<std::uint64_t>& u) {
    EXPECT_EQ(s.column(request_key(multitables_name, count_code)), nullptr);
    EXPECT_EQ(counts_of(*s.column(request_key("t", count_code))), t);
    EXPECT_EQ(counts_of(*s.column(request_key("u", count_code))), u);
}

// The counts of both tables in the one "$multitables" column, a row per hour.
void expect_merged_counts(const grouped_select& s, const std::vector<std::uint64_t>& counts) {
    EXPECT_EQ(s.column(request_key("t", count_code)), nullptr);
    EXPECT_EQ(s.column(request_key("u", count_code)), nullptr);
    const timestamped_column* merged = s.column(request_key(multitables_name, count_code));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(times_of(*merged), three_buckets);
    EXPECT_EQ(counts_of(*merged), counts);
}

TEST(GroupedSelectRequests, AnHourBucketOverThreeHoursGivesTheEmptyHourACountOfZero) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        grouped_select s(nodes);
        s.add_table("t");
        s.plan.request.group_by_duration = one_hour;
        s.store("t", 0, {0, 60}, v_index, std::vector<double>{1.0, 2.0});
        s.store("t", 2 * hour_ms, {7200}, v_index, std::vector<double>{4.0});
        ASSERT_EQ(s.run(), MVL_SUCCESS);
        const timestamped_column* counts = s.column(request_key("t", count_code));
        ASSERT_NE(counts, nullptr);
        EXPECT_EQ(times_of(*counts), three_buckets);
        EXPECT_EQ(counts_of(*counts), (std::vector<std::uint64_t>{2, 0, 1}));
        // The rows the nodes read, whichever node holds them.
        EXPECT_EQ(s.environment.extracted_values.load(), 3u);
        EXPECT_TRUE(s.environment.messages.empty());
    }
}

TEST(GroupedSelectRequests, AGroupByColumnGivesOnlyTheGroupsThatExist) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        grouped_select s(nodes);
        s.add_table("t");
        s.group_by_g("t");
        const std::int64_t later = s.f.hour_on_other_node("t", 0);
        s.store("t", 0, {0, 60}, v_index, std::vector<double>{1.0, 2.0});
        s.store("t", 0, {0, 60}, g_index, std::vector<std::int64_t>{7, 9});
        s.store("t", later, {later / 1000}, v_index, std::vector<double>{4.0});
        s.store("t", later, {later / 1000}, g_index, std::vector<std::int64_t>{7});
        s.plan.request.time_ranges = {{{0, 0}, {later / 1000 + 3600, 0}}};
        ASSERT_EQ(s.run(), MVL_SUCCESS);
        const timestamped_column* counts = s.column(request_key("t", count_code));
        const timestamped_column* g = s.column(request_key("t", plain, "g"));
        ASSERT_NE(counts, nullptr);
        ASSERT_NE(g, nullptr);
        // No bucket fill with a GROUP BY column: the two groups and nothing else.
        const std::vector<mvl::timespec> null_times(2, mvl::timespec::null());
        EXPECT_EQ(times_of(*counts), null_times);
        EXPECT_EQ(counts_of(*counts), (std::vector<std::uint64_t>{2, 1}));
        EXPECT_EQ(g->rows<int64_rows>().values, (std::vector<std::int64_t>{7, 9}));
    }
}

TEST(GroupedSelectRequests, TwoTablesMeetInOneRowPerGroupUnlessGroupedByTable) {
    for (std::size_t nodes : {1u, 3u}) {
        for (const bool by_table : {false, true}) {
            SCOPED_TRACE(::testing::Message() << nodes << " nodes, by table " << by_table);
            grouped_select s(nodes);
            s.add_table("t");
            s.add_table("u");
            s.feed("t", 0);
            s.feed("u", 0);
            s.plan.request.group_by_duration = one_hour;
            s.environment.group_by_table = by_table;
            s.store("t", 0, {0, 60}, v_index, std::vector<double>{1.0, 2.0});
            s.store("t", 2 * hour_ms, {7200}, v_index, std::vector<double>{4.0});
            s.store("u", 0, {30}, v_index, std::vector<double>{10.0});
            s.store("u", 2 * hour_ms, {7300, 7400}, v_index, std::vector<double>{5.0, 6.0});
            ASSERT_EQ(s.run(), MVL_SUCCESS);
            if (by_table) {
                expect_table_counts(s, {2, 0, 1}, {1, 0, 2});
                continue;
            }
            // Both tables meet in hours 0 and 2; the hour no table filled is still a row.
            expect_merged_counts(s, {3, 0, 3});
        }
    }
}

TEST(GroupedSelectRequests, MergedAcrossTablesEveryGroupLandsAtItsOutputPosition) {
    for (std::size_t nodes : {1u, 3u}) {
        for (const bool shared : {true, false}) {
            SCOPED_TRACE(::testing::Message() << nodes << " nodes, one output column " << shared);
            grouped_select s(nodes);
            s.add_table("t");
            s.add_table("u");
            // count(v) over both tables is one output column; count(t.v), count(u.v) are two.
            s.feed("t", 0);
            s.feed("u", shared ? 0 : 1);
            s.plan.request.group_by_duration = one_hour;
            s.store("t", 0, {0, 60}, v_index, std::vector<double>{1.0, 2.0});
            s.store("u", 0, {30}, v_index, std::vector<double>{10.0});
            s.store("u", 2 * hour_ms, {7300, 7400}, v_index, std::vector<double>{5.0, 6.0});
            ASSERT_EQ(s.run(), MVL_SUCCESS);
            if (shared)  // hour 2 only u filled: it is still a row of the one output column
                expect_merged_counts(s, {3, 0, 2});
            else  // each table's groups stay in the column of its own output position
                expect_table_counts(s, {2, 0, 0}, {1, 0, 2});
        }
    }
}

TEST(GroupedSelectRequests, SymbolGroupValuesBecomeTextsOrFailWithTheCodeTheTableLacks) {
    // One table, its groups merged into the columns at once; or two, met across tables and
    // extracted after the last job.
    for (const bool merged : {false, true})
        for (const bool lacking : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "merged " << merged << ", lacking " << lacking);
            grouped_select s(3);
            const std::vector<std::string> tables =
                merged ? std::vector<std::string>{"t", "u"} : std::vector<std::string>{"t"};
            for (const std::string& table : tables) {
                s.add_table(table, true);
                s.group_by_g(table, true);
                s.store(table, 0, {0, 60}, v_index, std::vector<double>{1.0, 2.0});
                s.store(table, 0, {0, 60}, g_index, std::vector<std::int64_t>{7, 9});
            }
            std::vector<std::pair<std::int64_t, std::string>> names = {{7, "AAPL"}};
            if (!lacking) names.emplace_back(9, "MSFT");
            s.c.seed_integer(client::symbol_index_key("syms"), static_cast<std::int64_t>(names.size()));
            for (const auto& [code, name] : names) {
                s.c.seed_integer(client::symbol_sym_prefix("syms") + name, code);
                s.c.seed_blob(client::symbol_code_prefix("syms") + std::to_string(code), name);
            }
            // A count already held under t's key, as a column of an earlier fill.
            const auto earlier = make_timestamped_column();
            earlier->set_kind_word(aggregated_rows);
            earlier->set_aggregation(aggregation_type::count);
            earlier->append_result(count_state{5}, {0, 0}, 1);
            s.environment.columns.try_emplace(request_key("t", count_code), earlier);
            const mvl_error_t status = s.run();
            const column_request_key g_key = request_key(merged ? multitables_name : "t", plain, "g");
            if (!lacking) {
                ASSERT_EQ(status, MVL_SUCCESS);
                const timestamped_column* g = s.column(g_key);
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(g->type(), 5);
                EXPECT_EQ(texts_of(*g), (std::vector<std::string>{"AAPL", "MSFT"}));
                EXPECT_EQ(s.environment.extracted_values.load(), 2u * tables.size());
                continue;
            }
            EXPECT_EQ(status, MVL_E_ALIAS_NOT_FOUND);
            EXPECT_EQ(s.environment.messages,
                      (message_list{"Could not resolve symbol code 9 from symtable 'syms'"}));
            // Nothing half resolved: the result columns stay as they were, the column filled
            // before the fetch with its one row.
            EXPECT_EQ(s.column(g_key), nullptr);
            ASSERT_EQ(s.environment.columns.size(), 1u);
            EXPECT_EQ(counts_of(*s.column(request_key("t", count_code))), (std::vector<std::uint64_t>{5}));
            // A failed merge adds nothing to the count (merged, each table's merge succeeded).
            if (!merged) {
                EXPECT_EQ(s.environment.extracted_values.load(), 0u);
            }
        }
}

TEST(GroupedSelectRequests, ADroppedConnectionFailsItsTableAndTheOtherTableStaysMerged) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        grouped_select s(nodes);
        s.add_table("t");
        s.add_table("u");
        s.environment.group_by_table = true;
        s.plan.request.group_by_duration = one_hour;
        s.store("t", 0, {0}, v_index, std::vector<double>{1.0});
        s.store("u", 0, {0, 60}, v_index, std::vector<double>{1.0, 2.0});
        // One query thread: t's fetch is the first the node reads, and the only one dropped. The
        // exchange with a lone node reconnects once for a read; the send to several nodes does not.
        const int drops = nodes == 1 ? 2 : 1;
        s.c.nodes->node(0).faults().close_on_frame(
            1, mvl::testing::fault_trigger::on_message(statement_ids::select_fetch, drops));
        const mvl_error_t status = s.run();
        EXPECT_TRUE(MVL_FAILED(status)) << std::hex << status;
        EXPECT_EQ(s.column(request_key("t", count_code)), nullptr);
        const timestamped_column* u = s.column(request_key("u", count_code));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(counts_of(*u), (std::vector<std::uint64_t>{2, 0, 0}));
        EXPECT_EQ(s.environment.extracted_values.load(), 2u);  // u's rows alone
        EXPECT_EQ(s.c.nodes->node(0).faults().armed(), 0u);
    }
}

}  // namespace
}  // namespace mvl::query::grouped_select_requests_cluster_test
