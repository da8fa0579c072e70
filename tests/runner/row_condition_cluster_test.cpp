// DELETE and UPDATE whose condition depends on the rows, through mvl_query against stand-in
// nodes that read back what every node was sent: the condition (with the value sets a FIND
// loaded), the DUPLICATE key list and the assignments; and the planning flag that stops both.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "query/grammar/parse_query.h"
#include "query/planning/planning_testing.h"
#include "query/runner/query_context.h"
#include "query/runner/statement_dispatch.h"
#include "query/tree/sexpr.h"
#include "tests/cluster/statement_reads.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query {
namespace row_condition_tests {

using entries::testing::entry_ring;

constexpr std::uint16_t delete_where = 137;
constexpr std::uint16_t update = 138;
constexpr std::uint16_t delete_rows = 139;
constexpr std::uint16_t delete_keyed_where = 142;

struct recorded_ring {
    entry_ring r{3};
    mvl::testing::statement_log log;

    recorded_ring() {
        EXPECT_EQ(testing::query(r, "CREATE TABLE t (a INT64, b DOUBLE)").status, MVL_SUCCESS);
        mvl::testing::record_statements(*r.cluster, log);
    }
    // Every node got one readable body of `id`; they are returned.
    std::vector<mvl::testing::read_statement> once_per_node(std::uint16_t id) {
        std::vector<mvl::testing::read_statement> got = log.of(id);
        EXPECT_EQ(got.size(), r.cluster->size());
        std::set<std::size_t> nodes;
        for (const auto& s : got) {
            EXPECT_TRUE(s.readable);
            nodes.insert(s.node);
        }
        EXPECT_EQ(nodes.size(), got.size());
        return got;
    }
};

TEST(RowConditions, DeleteSendsItsConditionToEveryNode) {
    recorded_ring ring;
    const testing::ran d =
        testing::query(ring.r, "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01) WHERE a > 1");
    ASSERT_EQ(d.status, MVL_SUCCESS) << d.message;
    EXPECT_EQ(ring.r.received(delete_rows) + ring.r.received(delete_keyed_where), 0u);
    for (const auto& s : ring.once_per_node(delete_where)) {
        EXPECT_EQ(s.head, "t");
        ASSERT_EQ(s.columns.size(), 2u);
        ASSERT_EQ(s.ranges.size(), 1u);
        EXPECT_EQ(s.ranges[0].first, (mvl::timespec{1609459200, 0}));
        EXPECT_EQ(to_condition_sexpr(s.condition), "(greater a 1)");
    }
}

TEST(RowConditions, AFindTravelsWithTheValuesItFound) {
    recorded_ring ring;
    mvl::testing::stored_entry five;
    five.type = mvl::testing::entry_types::integer;
    five.value = 5;
    ring.r.cluster->put_entry("five", five);
    ring.r.cluster->attach_tag("five", "vals");
    mvl::testing::stored_entry text;
    text.content = {'x', 'y'};
    ring.r.cluster->put_entry("xy", text);
    ring.r.cluster->attach_tag("xy", "vals");
    const testing::ran d =
        testing::query(ring.r, "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01) WHERE a IN FIND(TAG='vals')");
    ASSERT_EQ(d.status, MVL_SUCCESS) << d.message;
    for (const auto& s : ring.once_per_node(delete_where)) {
        const auto* in = std::get_if<binary_condition_node<in_>>(&s.condition);
        ASSERT_NE(in, nullptr) << to_condition_sexpr(s.condition);
        const auto* found = std::get_if<find>(&in->get().right);
        ASSERT_NE(found, nullptr);
        ASSERT_NE(found->values, nullptr);
        ASSERT_NE(found->entry_names, nullptr);
        EXPECT_EQ(*found->values, std::set<std::int64_t>{5});
        EXPECT_EQ(*found->entry_names, std::set<std::string>{"xy"});
    }
}

TEST(RowConditions, AFindOverTableTagsTravelsWithEachTablesOwnValues) {
    struct statement_case {
        const char* text;
        std::uint16_t message;
    };
    const statement_case cases[] = {
        {"DELETE FROM t, u IN RANGE(2021-01-01, 2021-02-01) WHERE a IN FIND(TAG='vals' AND TAG=$table || "
         "'.keep')",
         delete_where},
        {"UPDATE t, u SET b = 1 IN RANGE(2021-01-01, 2021-02-01) WHERE a IN FIND(TAG='vals' AND TAG=$table "
         "|| "
         "'.keep')",
         update},
    };
    for (const statement_case& c : cases) {
        SCOPED_TRACE(c.text);
        recorded_ring ring;
        ASSERT_EQ(testing::query(ring.r, "CREATE TABLE u (a INT64, b DOUBLE)").status, MVL_SUCCESS);
        // five is t's, six is u's, seven is neither table's.
        const std::pair<const char*, std::int64_t> values[] = {{"five", 5}, {"six", 6}, {"seven", 7}};
        const char* owners[] = {"t.keep", "u.keep", "v.keep"};
        for (std::size_t i = 0; i < std::size(values); ++i) {
            mvl::testing::stored_entry e;
            e.type = mvl::testing::entry_types::integer;
            e.value = values[i].second;
            ring.r.cluster->put_entry(values[i].first, e);
            ring.r.cluster->attach_tag(values[i].first, "vals");
            ring.r.cluster->attach_tag(values[i].first, owners[i]);
        }
        const testing::ran d = testing::query(ring.r, c.text);
        ASSERT_EQ(d.status, MVL_SUCCESS) << d.message;
        const std::vector<mvl::testing::read_statement> sent = ring.log.of(c.message);
        ASSERT_EQ(sent.size(), 2 * ring.r.cluster->size());
        std::map<std::string, std::set<std::set<std::int64_t>>> by_table;
        for (const auto& s : sent) {
            ASSERT_TRUE(s.readable);
            const auto* in = std::get_if<binary_condition_node<in_>>(&s.condition);
            ASSERT_NE(in, nullptr) << to_condition_sexpr(s.condition);
            const auto* found = std::get_if<find>(&in->get().right);
            ASSERT_NE(found, nullptr);
            ASSERT_NE(found->values, nullptr);
            by_table[s.head].insert(*found->values);
        }
        const std::map<std::string, std::set<std::set<std::int64_t>>> expected = {{"t", {{5}}}, {"u", {{6}}}};
        EXPECT_EQ(by_table, expected);
    }
}

TEST(RowConditions, DuplicateSendsItsColumnsAsKeys) {
    struct duplicate_case {
        const char* clause;
        std::vector<std::pair<std::uint64_t, std::string>> keys;
    };
    const duplicate_case cases[] = {
        {"WHERE DUPLICATE ($timestamp, b)", {{1, "b"}}},
        {"WHERE DUPLICATE", {{0, "a"}, {1, "b"}}},
    };
    for (const duplicate_case& c : cases) {
        SCOPED_TRACE(c.clause);
        recorded_ring ring;
        const testing::ran d =
            testing::query(ring.r, std::string("DELETE FROM t IN RANGE(2021-01-01, 2021-02-01) ") + c.clause);
        ASSERT_EQ(d.status, MVL_SUCCESS) << d.message;
        EXPECT_EQ(ring.r.received(delete_rows) + ring.r.received(delete_where), 0u);
        for (const auto& s : ring.once_per_node(delete_keyed_where)) {
            EXPECT_EQ(s.keys, c.keys);
            EXPECT_EQ(to_condition_sexpr(s.condition), "true");
        }
    }
    // Which repeated row goes is only defined when every row is looked at.
    recorded_ring ring;
    const testing::ran refused =
        testing::query(ring.r, "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01) WHERE DUPLICATE WHERE a > 1");
    EXPECT_EQ(refused.status, MVL_E_INVALID_QUERY);
    EXPECT_TRUE(ring.log.of(delete_keyed_where).empty());
}

TEST(RowConditions, UpdateSendsItsConditionAndAssignments) {
    recorded_ring ring;
    const testing::ran u =
        testing::query(ring.r, "UPDATE t SET b = 1, a = 4 IN RANGE(2021-01-01, 2021-02-01) WHERE a < 3");
    ASSERT_EQ(u.status, MVL_SUCCESS) << u.message;
    const std::vector<std::pair<std::uint64_t, mvl::testing::read_assigned_value>> expected = {
        {1, 1.0}, {0, std::int64_t{4}}};
    for (const auto& s : ring.once_per_node(update)) {
        EXPECT_EQ(s.head, "t");
        EXPECT_EQ(to_condition_sexpr(s.condition), "(less a 3)");
        EXPECT_EQ(s.assignments, expected);
    }
}

TEST(RowConditions, AClearedPlanningFlagSendsNothing) {
    const char* statements[] = {
        "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01) WHERE a > 1",
        "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01)",
        "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01) WHERE DUPLICATE",
        "UPDATE t SET a = 1 IN RANGE(2021-01-01, 2021-02-01) WHERE a > 1",
    };
    for (const char* text : statements) {
        SCOPED_TRACE(text);
        recorded_ring ring;
        const std::size_t before = ring.r.received(delete_rows);
        const ast::parsed_statement statement = testing::parse_statement(text);
        for (const bool planned : {false, true}) {
            query_context context(&ring.r.h());
            context.planning_flag = planned;
            const mvl_error_t s = dispatch_statement(context, statement);
            const std::size_t sent = ring.r.received(delete_rows) - before +
                                     ring.log.of(delete_where).size() +
                                     ring.log.of(delete_keyed_where).size() + ring.log.of(update).size();
            if (!planned) {
                EXPECT_EQ(s, MVL_E_NOT_IMPLEMENTED);
                EXPECT_EQ(sent, 0u);
            } else {
                EXPECT_EQ(s, MVL_SUCCESS);
                EXPECT_EQ(sent, 3u);
            }
        }
    }
}

// A SELECT tests each table's rows against the values filed under that table, as DELETE and
// UPDATE do: t1, t2 and t3 hold v = 0 .. 9, and the values tagged with a table's name are its own.
TEST(RowConditions, ASelectOverTableTagsKeepsEachTablesRowsByItsOwnValues) {
    const std::map<std::string, std::set<std::int64_t>> owned = {{"t1", {1, 4}}, {"t2", {4, 6}}, {"t3", {8}}};
    const std::int64_t unowned = 2;  // tagged "vals" and no table's name
    const auto others = [&](const std::string& table) {
        std::set<std::int64_t> out{unowned};
        for (const auto& [name, values] : owned)
            if (name != table) out.insert(values.begin(), values.end());
        return out;
    };
    const std::string select = "SELECT $table, v FROM t1, t2, t3 IN RANGE(2021-01-01, 2021-02-01) WHERE ";
    const struct {
        std::string where;
        std::function<bool(std::int64_t v, const std::set<std::int64_t>& own,
                           const std::set<std::int64_t>& not_own)>
            keeps;
    } cases[] = {
        {"v IN FIND(TAG='vals' AND TAG=$table)", [](auto v, auto& own, auto&) { return own.contains(v); }},
        {"v IN FIND(TAG='vals' AND TAG=$table) AND v > 1",
         [](auto v, auto& own, auto&) { return own.contains(v) && v > 1; }},
        {"v IN FIND(TAG='vals' AND TAG=$table) OR v = 9",
         [](auto v, auto& own, auto&) { return own.contains(v) || v == 9; }},
        {"v IN FIND(TAG='vals' AND NOT TAG=$table)",
         [](auto v, auto&, auto& not_own) { return not_own.contains(v); }},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        entry_ring r(nodes);
        for (const auto& [table, values] : owned) {
            ASSERT_EQ(testing::query(r, "CREATE TABLE " + table + " (v INT64)").status, MVL_SUCCESS);
            std::string insert = "INSERT INTO " + table + " ($timestamp, v) VALUES ";
            for (int v = 0; v < 10; ++v)
                insert += (v == 0 ? "(" : ", (") + std::string("2021-01-01T0") + std::to_string(v) +
                          ":00:00, " + std::to_string(v) + ")";
            ASSERT_EQ(testing::query(r, insert).status, MVL_SUCCESS) << insert;
        }
        const auto put = [&](const std::string& alias, std::int64_t value, const std::string& table) {
            mvl::testing::stored_entry e;
            e.type = mvl::testing::entry_types::integer;
            e.value = value;
            r.cluster->put_entry(alias, e);
            r.cluster->attach_tag(alias, "vals");
            if (!table.empty()) r.cluster->attach_tag(alias, table);
        };
        for (const auto& [table, values] : owned)
            for (const std::int64_t v : values) put(table + "_" + std::to_string(v), v, table);
        put("loose", unowned, "");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(nodes) + " nodes: " + c.where);
            const testing::ran out = testing::query(r, select + c.where);
            ASSERT_EQ(out.status, MVL_SUCCESS) << out.message;
            std::multiset<std::string> expected;
            for (const auto& [table, own] : owned)
                for (std::int64_t v = 0; v < 10; ++v)
                    if (c.keeps(v, own, others(table)))
                        expected.insert("'" + table + "' | " + std::to_string(v));
            const std::multiset<std::string> got(out.rows.begin(), out.rows.end());
            EXPECT_EQ(got, expected) << ::testing::PrintToString(out.rows);
        }
    }
}

}  // namespace row_condition_tests
}  // namespace mvl::query
