#include "query/execution/table_condition_parts.h"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/requests/expression_request.h"
#include "query/planner/table_binding.h"
#include "query/planning/planning_testing.h"
#include "query/planning/table_restrictions.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {
namespace {

using condition = v0::conditional_expression;

table_info table_of(const std::string& name, std::initializer_list<const char*> columns) {
    table_info info;
    info.name = name;
    std::int64_t index = 1;
    for (const char* column : columns) info.columns.emplace(column, column_info{2, index++, std::nullopt});
    return info;
}

condition where_of(const std::string& where) {
    return testing::parse_select("SELECT a FROM t WHERE " + where).where;
}

// What each table's fetch carried when every table narrowed and wrote the condition itself.
std::optional<std::vector<std::uint8_t>> narrowed_alone(const condition& c, const table_info& table) {
    const std::optional<condition> part = table_part_of_condition(c, table);
    if (!part) return std::nullopt;
    return client::expression_bytes(*part);
}

std::vector<const table_info*> pointers(const std::vector<table_info>& tables) {
    std::vector<const table_info*> out;
    for (const table_info& t : tables) out.push_back(&t);
    return out;
}

// Each table's bytes are those of its own narrowing; tables alike in the columns of the condition
// they have, and not named by a qualifier, share one part.
// "t" + std::to_string(i) trips GCC 12's false -Wrestrict at -O3; an append does not.
std::string numbered_table(std::size_t i) {
    std::string name = "t";
    name += std::to_string(i);
    return name;
}

TEST(TableConditionParts, EachTableGetsTheBytesOfItsOwnPartFromOneNarrowingPerDistinctPart) {
    const std::vector<table_info> tables = {
        table_of("t", {"a", "b"}),
        table_of("u", {"a", "b", "z"}),
        table_of("v", {"a"}),
        table_of("w", {"c"}),
        table_of("x", {"a", "b", "c"}),
        table_of("y", {}),
        table_of("wide", {"b", "a", "y"}),
    };
    const struct {
        const char* where;
        std::size_t distinct;
    } rows[] = {
        {"a > 1 OR b < 2", 3},                            // {a, b}: t u x wide; {a}: v; w y
        {"t.a > 1 OR u.b < 2", 3},                        // t; u; the rest
        {"a > 1 AND t.b = 2", 3},                         // t; u v x wide; w y
        {"c = 1", 2},                                     // w x; the rest
        {"s ~ 'x.*' OR NOT (b = 1) OR a = 2", 3},         // {a, b}; {a}; w y
        {"(a = 1 AND c = 2) OR (b = 3 AND w.c = 4)", 5},  // {a, b}; {a}; w; x; y
        {"v.a = 1 OR wide.a = 2 OR y.q = 3", 4},          // v; wide; y; the rest
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        const condition c = where_of(row.where);
        const table_condition_parts parts(c, pointers(tables));
        for (const table_info& table : tables) {
            SCOPED_TRACE(table.name);
            EXPECT_EQ(parts.bytes_for(table), narrowed_alone(c, table));
        }
        EXPECT_EQ(parts.distinct_parts(), row.distinct);
        EXPECT_EQ(parts.bytes_for(table_of("not given", {"a", "b"})), std::nullopt);
    }
}

TEST(TableConditionParts, AThousandTablesAlikeShareOnePartEachQualifiedWithItsName) {
    std::vector<table_info> tables;
    for (int i = 0; i < 1000; ++i) tables.push_back(table_of(numbered_table(i), {"v", "w"}));
    std::string where = "v = 0";
    for (int i = 1; i < 900; ++i) where += " OR v = " + std::to_string(i);  // 3,599 nodes a table
    const condition c = where_of(where);
    std::optional<table_condition_parts> parts;
    testing::run_on_stack(256 * 1024, [&] { parts.emplace(c, pointers(tables)); });
    EXPECT_EQ(parts->distinct_parts(), 1u);
    for (const int i : {0, 1, 517, 999})
        EXPECT_EQ(parts->bytes_for(tables[i]), narrowed_alone(c, tables[i])) << i;
}

// The parts all fetches carry are bounded in nodes, a table's part counted for each table; a table
// the condition says nothing of counts nothing.
TEST(TableConditionParts, PartsPastTheBoundAreRefusedWithAQueryErrorNamingIt) {
    std::string where = "v = 0";
    for (int i = 1; i < 250; ++i) where += " OR v = " + std::to_string(i);  // 999 nodes
    const condition c = where_of(where);
    const std::size_t at_bound = max_fetch_condition_nodes / 999;
    std::vector<table_info> tables;
    for (std::size_t i = 0; i < at_bound; ++i) tables.push_back(table_of(numbered_table(i), {"v"}));
    tables.push_back(table_of("untouched", {"w"}));
    EXPECT_NO_THROW(table_condition_parts(c, pointers(tables)));
    tables.push_back(table_of("one more", {"v"}));
    try {
        const table_condition_parts parts(c, pointers(tables));
        FAIL() << "parts past the bound were made";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), make_error(query_error::malformed));
        EXPECT_NE(std::string(e.what()).find(std::to_string(max_fetch_condition_nodes) + " condition nodes"),
                  std::string::npos)
            << e.what();
    }
}

// A table with FIND nodes of its own carries their values in its part; tables whose own values
// write the same part share it, and a table without its own keeps the statement's FIND.
TEST(TableConditionParts, TablesWithFindNodesOfTheirOwnCarryTheirOwnValues) {
    const condition c = where_of("a IN FIND(TAG='vals' AND TAG=$table) OR b = 2");
    const auto* in =
        std::get_if<binary_condition_node<in_>>(&std::get<binary_condition_node<or_>>(c).get().left);
    ASSERT_NE(in, nullptr);
    const find& statement_find = std::get<find>(in->get().right);
    const auto own = [&](std::set<std::int64_t> values) {
        find f{statement_find.request, nullptr, std::make_shared<std::set<std::int64_t>>(std::move(values))};
        return std::vector<find>{f};
    };
    const std::vector<table_info> tables = {table_of("t", {"a", "b"}), table_of("u", {"a", "b"}),
                                            table_of("v", {"a", "b"}), table_of("w", {"a", "b"})};
    table_find_map finds;
    finds[column_of_table(tables[0])] = own({5});
    finds[column_of_table(tables[1])] = own({5});
    finds[column_of_table(tables[2])] = own({6, 7});
    const table_condition_parts parts(c, pointers(tables), &finds);
    for (const table_info& table : tables) {
        SCOPED_TRACE(table.name);
        const auto found = finds.find(column_of_table(table));
        const condition expected = found == finds.end() ? c : condition_for_table(found->second, c);
        EXPECT_EQ(parts.bytes_for(table), narrowed_alone(expected, table));
    }
    EXPECT_NE(parts.bytes_for(tables[0]), narrowed_alone(c, tables[0]));
    EXPECT_NE(parts.bytes_for(tables[2]), narrowed_alone(c, tables[2]));
    // t and u; v; w.
    EXPECT_EQ(parts.distinct_parts(), 3u);
}

}  // namespace
}  // namespace mvl::query
