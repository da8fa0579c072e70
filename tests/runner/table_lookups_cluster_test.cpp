// Lookups keyed by "$table" alone on stand-in rings of one and three nodes: one batch per lookup
// over "$none", "$multitables" and the statement's tables, each table's value in its row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/requests/affix_counts.h"
#include "query/runner/query_context.h"
#include "query/shaping/table_lookups.h"
#include "query/tree/tree_testing.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/lookup_ring_testing.h"

namespace mvl::query::table_lookups_cluster_test {
namespace {

using entries::testing::entry_ring;

// Runs lookups whose key depends on nothing but the table name, and checks both the values and the
// number of reads. A test stores entries, adds a lookup to the context's pending expressions with
// select, and calls run_table_lookups, which fills one record per lookup. The helper shown then
// picks a table's value out of those records by table name and key expression. Each test runs on a
// ring of one node and on a ring of three, with t1 and t2 as the statement's tables.
class TableLookupsCluster : public ::testing::TestWithParam<std::size_t> {
protected:
    entry_ring r{GetParam()};
    query_context context{&r.h()};

    void SetUp() override {
        context.token = client::ring_view_token(r.h());
        insert_table_name(context.tables, api::entry_key("t1"));
        insert_table_name(context.tables, api::entry_key("t2"));
    }
    void integer(const std::string& alias, std::int64_t value) {
        lookup_ring_testing::put_integer(r, alias, value);
    }
    void blob(const std::string& alias, std::string_view content) {
        lookup_ring_testing::put_blob(r, alias, content);
    }
    void select(expression key) {
        // The size is read before the new element goes in, so the first lookup gets position 0,
        // the next 1.
        context.pending_expressions.emplace_back(
            "", testing::eun<lookup>(std::move(key)),
            static_cast<std::uint32_t>(context.pending_expressions.size()), false);
    }
    // The cell text a table's rows show, "<null>" for a null cell.
    std::string shown(const std::vector<table_lookup_record>& records, const char* table,
                      const expression& key) {
        const scalar_value v = find_table_lookup_value(&records, table, key);
        // Kept apart from "<null>": here the result is no cell at all, while a null cell means
        // that the lookup has no value for the table.
        if (v.index() != scalar_index::cell) return "<none>";
        const result_cell& c = std::get<result_cell>(v);
        if (c.type == MVL_QUERY_CELL_NULL) return "<null>";
        return std::string(static_cast<const char*>(c.value.bytes.data), c.value.bytes.length);
    }
};

expression prefixed_table(const char* prefix) {
    return testing::ebin<concat>(expression(std::string(prefix)), testing::eid("$table"));
}

TEST_P(TableLookupsCluster, EveryNameReadInOneBatchAndEachTableSeesItsOwn) {
    blob("p.t1", "one");
    integer("p.t2", 2);
    blob("p.$multitables", "many");
    // Taken after the entries are stored, so the difference below covers the lookup alone.
    const std::size_t reads = r.received(1);
    select(prefixed_table("p."));
    std::vector<table_lookup_record> records;
    ASSERT_EQ(run_table_lookups(context, &r.h(), records), MVL_SUCCESS);
    // Two fixed names plus two tables make four reads, the same on one node as on three.
    EXPECT_EQ(r.received(1) - reads, 4u) << "p.$none, p.$multitables, p.t1 and p.t2";
    ASSERT_EQ(records.size(), 1u);
    // Built afresh, since select took the first expression over; the value is found with an equal
    // key, not the same object.
    const expression key = prefixed_table("p.");
    // The entry is an integer, yet its cell holds the text 2, which is why shown can read bytes
    // for both kinds of entry.
    EXPECT_EQ(shown(records, "t2", key), "2");
    EXPECT_EQ(shown(records, "t1", key), "one");
    EXPECT_EQ(shown(records, "$multitables", key), "many");
    // p.$none is missing: NULL, and no message.
    EXPECT_EQ(shown(records, "$none", key), "<null>");
    EXPECT_EQ(shown(records, "t3", key), "<null>") << "a table outside the row map";
    EXPECT_TRUE(context.environment.messages.empty());
}

TEST_P(TableLookupsCluster, ASecondNameKeysTheReadWhileTheRowStaysTheTables) {
    blob("p.t1", "by name");
    blob("p.other", "by second name");
    // The key for t1 now becomes p.other, while the result is still filed under t1. Both entries
    // exist, so reading the wrong one would give "by name" and not a null.
    context.from.table_aliases["t1"] = "other";
    select(prefixed_table("p."));
    std::vector<table_lookup_record> records;
    ASSERT_EQ(run_table_lookups(context, &r.h(), records), MVL_SUCCESS);
    EXPECT_EQ(shown(records, "t1", prefixed_table("p.")), "by second name");
}

TEST_P(TableLookupsCluster, AConstantKeyIsOneReadForEveryTable) {
    integer("k", 5);
    const std::size_t reads = r.received(1);
    select(expression(std::string("k")));
    std::vector<table_lookup_record> records;
    ASSERT_EQ(run_table_lookups(context, &r.h(), records), MVL_SUCCESS);
    // The key has no $table in it, so the four names share a single read and all show its value.
    EXPECT_EQ(r.received(1) - reads, 1u);
    for (const char* table : {"$none", "$multitables", "t1", "t2"})
        EXPECT_EQ(shown(records, table, expression(std::string("k"))), "5") << table;
}

TEST_P(TableLookupsCluster, NumberKeysReadTheirText) {
    blob("-5", "minus five");
    // The integer -5 becomes the alias "-5".
    select(expression(std::int64_t{-5}));
    std::vector<table_lookup_record> records;
    ASSERT_EQ(run_table_lookups(context, &r.h(), records), MVL_SUCCESS);
    EXPECT_EQ(shown(records, "t1", expression(std::int64_t{-5})), "minus five");
}

INSTANTIATE_TEST_SUITE_P(Rings, TableLookupsCluster, ::testing::Values(std::size_t{1}, std::size_t{3}));

}  // namespace
}  // namespace mvl::query::table_lookups_cluster_test
