// Symbol literals of a WHERE against stand-in nodes: the symbol table S (AAPL, MSFT) read from
// the cluster, a FIND finding the blobs "AAPL" and "ZZZ", and a WHERE without symbols that sends
// nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/requests/symbol_keys.h"
#include "query/planning/condition_finds.h"
#include "query/planning/planning_testing.h"
#include "query/planning/statement_transaction.h"
#include "query/planning/symbol_literals.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_printer.h"
#include "tests/entries/entry_ring_testing.h"

namespace mvl::query::symbol_literals_cluster_test {
namespace {

using mvl::entries::testing::entry_ring;
using mvl::testing::stored_entry;

constexpr std::int64_t aapl = 0;
constexpr std::int64_t msft = 1;

struct symbol_ring {
    entry_ring r{3};
    // Declared after r because it is built from r's handle.
    query_context context{&r.h()};

    symbol_ring() {
        // ASSERT macros return from the function and cannot be used in a constructor, so a failure
        // here is recorded and the set-up goes on.
        EXPECT_EQ(prepare_transaction(r.h(), context), MVL_SUCCESS);
        put_integer(client::symbol_index_key("S"), 2);
        for (const auto& [code, name] : {std::pair{aapl, "AAPL"}, std::pair{msft, "MSFT"}}) {
            // Each symbol is stored in both directions: for MSFT, the key ending in the name holds
            // the integer 1 and the key ending in 1 holds the text MSFT.
            put_integer(client::symbol_sym_prefix("S") + name, code);
            put_blob(client::symbol_code_prefix("S") + std::to_string(code), name);
        }
        for (const char* name : {"AAPL", "ZZZ"}) {
            put_blob(std::string("found.") + name, name);
            r.cluster->attach_tag(std::string("found.") + name, "x");
        }
        const api::entry_key key("t1");
        table_info t1{key.id, key.alias, {}, 0};
        t1.columns.emplace("a", column_info{2, 0, std::nullopt});
        // Only sym names a symbol table, and that name is what ties a literal compared with sym to
        // S.
        t1.columns.emplace("sym", column_info{5, 1, std::string("S")});
        insert_table_info(context.table_infos, std::move(t1));
    }
    void put_integer(const std::string& alias, std::int64_t value) {
        stored_entry e;
        e.type = mvl::testing::entry_types::integer;
        e.value = value;
        r.cluster->put_entry(alias, e);
    }
    void put_blob(const std::string& alias, const std::string& content) {
        stored_entry e;
        e.content.assign(content.begin(), content.end());
        r.cluster->put_entry(alias, e);
    }
    // Parses a whole SELECT and keeps only its WHERE. A second call replaces the condition but
    // leaves earlier messages and symbol tables in the context.
    void where(const std::string& condition) {
        context.where_condition = testing::parse_select("SELECT a FROM t1 WHERE " + condition).where;
    }
};

TEST(SymbolLiteralsCluster, TextsAndFoundContentsBecomeCodesOfTheClustersTable) {
    symbol_ring ring;
    ring.where("t1.sym IN FIND(TAG='x') AND t1.sym != 'MSFT'");
    // Has to come before the resolution, which turns the contents found here into codes.
    ASSERT_EQ(run_condition_finds(collect_condition_finds(ring.context), &ring.r.h(), ring.context),
              MVL_SUCCESS);
    client_symbol_source source(ring.r.h());
    ASSERT_EQ(resolve_symbol_literals(source, ring.context), MVL_SUCCESS) << ring.context.messages.size();
    // The tree is an AND with the IN and its FIND on the left and the != on the right.
    const auto& top = std::get<binary_condition_node<and_>>(ring.context.where_condition);
    const find& f = std::get<find>(std::get<binary_condition_node<in_>>(top->left)->right);
    ASSERT_TRUE(f.values && f.entry_names);
    EXPECT_EQ(*f.values, std::set<std::int64_t>{aapl});  // ZZZ is not in S: dropped
    // Still set but emptied: the codes in values have taken the place of the names.
    EXPECT_TRUE(f.entry_names->empty());
    EXPECT_EQ(std::get<std::int64_t>(std::get<binary_condition_node<not_equal>>(top->right)->right), msft);
    ASSERT_TRUE(ring.context.symbol_tables.contains("S"));
    EXPECT_EQ(ring.context.symbol_tables["S"].size(), 2u);
    EXPECT_EQ(ring.context.symbol_tables["S"].at(msft), "MSFT");
}

TEST(SymbolLiteralsCluster, AnUnknownTextIsReportedAndAWhereWithoutSymbolsSendsNothing) {
    symbol_ring ring;
    ring.where("t1.sym = 'ZZZ'");
    client_symbol_source source(ring.r.h());
    EXPECT_EQ(resolve_symbol_literals(source, ring.context), MVL_E_INVALID_QUERY);
    EXPECT_EQ(ring.context.messages,
              std::vector<std::string>{"Could not resolve symbol literal 'ZZZ' with deduced symtable 'S'."});

    ring.where("t1.a > 1");
    // Messages into all nodes are summed, so a request sent to any one of them would make the two
    // totals differ.
    std::size_t before = 0;
    for (std::size_t i = 0; i < ring.r.cluster->size(); ++i)
        before += ring.r.cluster->node(i).log().entries(mvl::testing::direction::in).size();
    EXPECT_EQ(resolve_symbol_literals(source, ring.context), MVL_SUCCESS);
    std::size_t after = 0;
    for (std::size_t i = 0; i < ring.r.cluster->size(); ++i)
        after += ring.r.cluster->node(i).log().entries(mvl::testing::direction::in).size();
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace mvl::query::symbol_literals_cluster_test
