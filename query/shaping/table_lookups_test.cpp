/*
 * Covers which lookup keys count as depending on the table alone, the order of the names they are
 * read for, and the walk that finds such lookups in the select items. No test has a client handle:
 * a walk that tries to read ends in MVL_E_INVALID_HANDLE, so the status alone tells whether a read
 * was attempted.
 */
#include "query/shaping/table_lookups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/runner/query_context.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

using testing::ebin;
using testing::eid;
using testing::eint;
using testing::eun;

expression text(const char* s) {
    return expression(std::string(s));
}

TEST(TableLookups, OnlyTableKeysAreReadOncePerStatement) {
    struct row {
        const char* what;
        expression e;
        bool only_table;
    };
    // One other column is enough to refuse a key, even beside "$table", and a key with no
    // identifier at all is accepted.
    const row rows[] = {
        {"a literal", text("k"), true},
        {"$table", eid("$table"), true},
        {"a prefix and $table", ebin<concat>(text("p."), eid("$table")), true},
        {"a column", ebin<concat>(eid("x"), eid("$table")), false},
        {"$timestamp is a column here", eid("$timestamp"), false},
        {"deep under unary nodes", eun<negation>(eun<negation>(ebin<plus>(eint(1), eid("$table")))), true},
    };
    for (const row& r : rows) EXPECT_EQ(depends_only_on_table(r.e), r.only_table) << r.what;
}

TEST(TableLookups, NamesAreTheSpecialOnesThenTheTables) {
    query_context context(nullptr);
    // Inserted as t2, t1 but expected as t1, t2: the order is that of the context's table
    // collection, not of insertion.
    insert_table_name(context.tables, api::entry_key("t2"));
    insert_table_name(context.tables, api::entry_key("t1"));
    EXPECT_EQ(table_lookup_names(context), (std::vector<std::string>{"$none", "$multitables", "t1", "t2"}));
}

TEST(TableLookups, LookupsOverColumnsAndItemsWithoutLookupReadNothing) {
    query_context context(nullptr);
    insert_table_name(context.tables, api::entry_key("t1"));
    context.pending_expressions.emplace_back("", eid("price"), 0, false);
    context.pending_expressions.emplace_back("", eun<lookup>(ebin<concat>(eid("x"), eid("$table"))), 1,
                                             false);
    std::vector<table_lookup_record> records;
    // No handle: a read would fail, so success shows nothing was read.
    EXPECT_EQ(run_table_lookups(context, nullptr, records), MVL_SUCCESS);
    EXPECT_TRUE(records.empty());

    // A table-only lookup under other nodes is found, and without a handle its read fails.
    context.pending_expressions.emplace_back(
        "", ebin<concat>(text("v="), eun<lookup>(ebin<concat>(text("p."), eid("$table")))), 2, false);
    // The two earlier items are still pending, so the walk has to pass them before it reaches the
    // lookup under the concatenation. The failed read must leave no record behind.
    EXPECT_EQ(run_table_lookups(context, nullptr, records), MVL_E_INVALID_HANDLE);
    EXPECT_TRUE(records.empty());
}

// A 100,000-term chain on worker-sized stacks: a walk that recursed once per node would crash.
TEST(TableLookups, ALongChainIsWalkedOnAWorkerStack) {
    std::vector<expression> terms(100'000, eid("$table"));
    // Each term adds a level on the left, so the depth grows with the number of terms.
    const expression chain = testing::left_deep(
        terms, [](expression l, expression r) { return ebin<concat>(std::move(l), std::move(r)); });
    for (const std::size_t bytes : testing::worker_stack_sizes)
        testing::run_on_stack(bytes, [&] {
            EXPECT_TRUE(depends_only_on_table(chain));
            // Made inside the lambda, so the context is also built and destroyed on the small
            // stack. The chain holds no lookup, hence success without a handle.
            query_context context(nullptr);
            context.pending_expressions.emplace_back(std::string{}, chain, 0, false);
            std::vector<table_lookup_record> records;
            EXPECT_EQ(run_table_lookups(context, nullptr, records), MVL_SUCCESS);
        });
}

}  // namespace
}  // namespace mvl::query
