/*
 * Runs the late lookup steps on small in-memory PIVOT contexts, first one by one and then through
 * run_late_query_steps(). No test has a client handle: contents are written into the alias set by
 * hand, or nothing has to be sent, or the null handle is itself the failure being tested. The
 * results are read by fetching columns again by table and name, since a finished lookup shows as a
 * changed type, a changed key or both.
 */
#include "query/execution/late_lookups.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/execution/pivot_step.h"
#include "query/execution/pivot_testing.h"

namespace mvl::query {
namespace {

using column_request_testing::at_seconds;
using column_request_testing::column_with_rows;
using column_request_testing::int64_column;
using column_request_testing::plain_request_key;
using column_request_testing::row_seconds;
using column_request_testing::row_values;
using column_request_testing::string_column;
using pivot_testing::pivot_fixture;

// An empty string becomes a null buffer, not a zero-length one. All rows share the time point 1 s.
std::shared_ptr<timestamped_column> buffers(const std::vector<std::string>& values) {
    std::vector<mvl::shared_buffer> b;
    for (const std::string& v : values)
        b.push_back(v.empty() ? mvl::shared_buffer{} : make_shared_buffer(v.data(), v.size()));
    std::vector<mvl::timespec> times(values.size(), mvl::timespec{1, 0});
    return column_with_rows<mvl::shared_buffer>(1, times, b);
}

// The nanoseconds are appended unpadded, so 12 s 5 ns gives "t12.5" while half a second past 12 s
// gives "t12.500000000". The null buffer adds nothing and leaves the bare "k/".
TEST(LateLookups, AliasesArePrefixAndValueText) {
    struct row {
        const char* prefix;
        std::shared_ptr<timestamped_column> column;
        std::vector<std::string> aliases;
    };
    const row rows[] = {
        {"px:", int64_column(at_seconds({1, 2}), {7, -3}), {"px:7", "px:-3"}},
        {"t",
         column_with_rows<mvl::timespec>(3, at_seconds({1, 2}),
                                         {mvl::timespec{12, 5}, mvl::timespec{12, 500000000}}),
         {"t12.5", "t12.500000000"}},
        {"k/", buffers({"abc", ""}), {"k/abc", "k/"}},
        {"d", column_with_rows<double>(0, at_seconds({1}), {10.5}), {"d10.5"}},
    };
    for (const row& r : rows) EXPECT_EQ(lookup_aliases_of(r.prefix, *r.column), r.aliases) << r.prefix;
}

// t.price and u.price looked up with px:, a PIVOT plan naming t.price as a value.
struct looked_up : pivot_fixture {
    looked_up() : pivot_fixture("k", 2) {
        table("t", int64_column(at_seconds({1}), {1}),
              {{"price", int64_column(at_seconds({1, 2, 3}), {7, -3, 7})}});
        // u.price goes straight into the environment's columns, without a value column in the
        // PIVOT plan; the renaming test relies on that difference. Its one value 7 also occurs in
        // t.price.
        context.environment.columns[plain_request_key("u", "price")] = int64_column(at_seconds({4}), {7});
        context.pivot.prefixes.emplace(identifier("t", "price"), "px:");
        context.pivot.prefixes.emplace(identifier("u", "price"), "px:");
    }
};

// The four rows (7, -3, 7 in t and 7 in u) name two distinct aliases, so rows 0 and 2 of t and the
// row of u must point to the same buffer, not just to equal bytes.
TEST(LateLookups, OneAliasPerDistinctValueAndColumnsShareItsBuffer) {
    looked_up f;
    lookup_alias_set set;
    collect_lookup_aliases(f.context, set);
    // Only a copy is sorted: contents runs parallel to aliases by index, so reordering the set
    // itself would break that link.
    std::vector<std::string> sorted = set.aliases;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"px:-3", "px:7"}));
    // Each content is its own alias text, which lets the last check tell that row 1 (value -3) got
    // the entry of "px:-3".
    for (std::size_t i = 0; i < set.aliases.size(); ++i)
        set.contents[i] = make_shared_buffer(set.aliases[i].data(), set.aliases[i].size());

    apply_late_lookups(f.context, set);
    const timestamped_column& t = *f.column("t", "price");
    const timestamped_column& u = *f.column("u", "price");
    EXPECT_EQ(t.type(), 5);
    EXPECT_EQ(u.type(), 5);
    EXPECT_EQ(row_seconds(t), (std::vector<std::int64_t>{1, 2, 3}));
    const auto& tv = t.rows<buffer_rows>().values;
    const auto& uv = u.rows<buffer_rows>().values;
    ASSERT_EQ(tv.size(), 3u);
    ASSERT_EQ(uv.size(), 1u);
    EXPECT_EQ(tv[0].get(), uv[0].get()) << "one read, one buffer";
    EXPECT_EQ(tv[0].get(), tv[2].get());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tv[1]->data()), tv[1]->size()), "px:-3");
}

// Pointers are compared, so the column object itself must move to the new key and not be rebuilt.
// Renaming works without any alias having been collected or applied.
TEST(LateLookups, RenamingMovesTheColumnAndTheValueName) {
    looked_up f;
    const timestamped_column* t = f.column("t", "price");
    const timestamped_column* u = f.column("u", "price");
    rename_late_lookup_columns(f.context);
    EXPECT_EQ(f.column("t", "price"), nullptr);
    EXPECT_EQ(f.column("t", "lookup('px:', price)"), t);
    // u has no PIVOT value column: re-keyed only.
    EXPECT_EQ(f.column("u", "lookup('px:', price)"), u);
    ASSERT_EQ(f.context.pivot.value_columns.size(), 1u);
    EXPECT_EQ(f.context.pivot.value_columns[0].column, "lookup('px:', price)");
    EXPECT_EQ(f.context.pivot.value_columns[0].table, "t");
}

// price has no rows, so no alias is collected and the run ends before the null handle matters.
TEST(LateLookups, NoAliasReadsAndRenamesNothing) {
    pivot_fixture f("k", 2);
    f.table("t", int64_column(at_seconds({1}), {1}), {{"price", int64_column({}, {})}});
    f.context.pivot.prefixes.emplace(identifier("t", "price"), "px:");
    EXPECT_EQ(run_late_query_steps(f.context, nullptr), MVL_SUCCESS);
    const timestamped_column* price = f.column("t", "price");
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->type(), 2);
    EXPECT_EQ(f.context.pivot.value_columns[0].column, "price");
}

TEST(LateLookups, AliasesNoEntryCanHaveAreNullWithAMessageEach) {
    pivot_fixture f("k", 2);
    const std::string long_value(1100, 'x');
    // The explicit length 3 keeps the NUL inside the second value. The four rows hold three
    // distinct bad aliases, as "..up" occurs twice, hence three messages.
    f.table("t", int64_column(at_seconds({1}), {1}),
            {{"name", buffers({"..up", std::string("a\0b", 3), long_value, "..up"})}});
    f.context.pivot.prefixes.emplace(identifier("t", "name"), "");
    // Nothing is readable, so nothing is sent: no handle needed.
    ASSERT_EQ(run_late_query_steps(f.context, nullptr), MVL_SUCCESS);
    const timestamped_column* c = f.column("t", "lookup('', name)");
    ASSERT_NE(c, nullptr);
    for (const mvl::shared_buffer& b : c->rows<buffer_rows>().values) EXPECT_FALSE(b);
    ASSERT_EQ(f.context.environment.messages.size(), 3u);
    EXPECT_EQ(f.context.environment.messages[0], "Invalid lookup key: '..up'");
}

// Here "px:7" and "px:-3" can be read, so a batch has to be sent and the null handle matters.
// Types and names must stay, because columns may change only after a successful read.
TEST(LateLookups, AFailedBatchChangesNoColumn) {
    looked_up f;
    // No handle: the batch cannot be sent.
    EXPECT_EQ(run_late_query_steps(f.context, nullptr), MVL_E_INVALID_HANDLE);
    EXPECT_EQ(f.column("t", "price")->type(), 2);
    EXPECT_EQ(f.column("u", "price")->type(), 2);
    EXPECT_EQ(f.context.pivot.value_columns[0].column, "price");
}

// price selected plainly and as lookup('..' || price): the plan holds it twice, renaming takes
// the first, and the PIVOT gathers both, the plain values beside the looked-up ones. No alias
// is readable here, so nothing is sent and the looked-up rows are null.
TEST(LateLookups, AColumnSelectedPlainlyTooKeepsItsValues) {
    pivot_fixture f("k", 2);
    // The PIVOT column holds 7, -3, 7 where price is 10, 20, 30, so value 7 gathers 10 and 30, and
    // value -3 gathers 20.
    f.table("t", int64_column(at_seconds({1, 2, 3}), {7, -3, 7}),
            {{"price", int64_column(at_seconds({1, 2, 3}), {10, 20, 30})}});
    f.context.pivot.value_columns.push_back(identifier("t", "price"));
    f.context.pivot.prefixes.emplace(identifier("t", "price"), "..");
    ASSERT_EQ(run_late_query_steps(f.context, nullptr), MVL_SUCCESS);
    ASSERT_EQ(run_pivot(f.context), MVL_SUCCESS);
    EXPECT_EQ(f.context.output_names, (std::vector<std::string>{"-3.lookup('..', price)", "-3.price",
                                                                "7.lookup('..', price)", "7.price"}));
    for (const auto& [value, rows] :
         std::vector<std::pair<std::string, std::vector<std::int64_t>>>{{"-3", {20}}, {"7", {10, 30}}}) {
        const timestamped_column* plain = f.column(value, "price");
        const timestamped_column* looked = f.column(value, "lookup('..', price)");
        ASSERT_NE(plain, nullptr) << value;
        ASSERT_NE(looked, nullptr) << value;
        EXPECT_EQ(row_values<std::int64_t>(*plain), rows) << value;
        EXPECT_EQ(looked->type(), 5) << value;
        ASSERT_EQ(looked->size(), rows.size()) << value;
        for (const mvl::shared_buffer& b : looked->rows<buffer_rows>().values) EXPECT_FALSE(b) << value;
    }
}

// A prefix for a column that was not requested must throw while collecting, before anything is
// read.
TEST(LateLookups, AMissingLookedUpColumnIsKeyNotFound) {
    looked_up f;
    f.context.pivot.prefixes.emplace(identifier("t", "gone"), "px:");
    lookup_alias_set set;
    EXPECT_THROW(collect_lookup_aliases(f.context, set), std::out_of_range);
    // The PIVOT column written as a lookup is looked up in every pivoted table.
    pivot_fixture g("k", 2);
    g.table("t", int64_column(at_seconds({1, 2}), {5, 5}), {});
    g.context.pivot.column_prefix = "k:";
    lookup_alias_set pivot_set;
    collect_lookup_aliases(g.context, pivot_set);
    EXPECT_EQ(pivot_set.aliases, (std::vector<std::string>{"k:5"}));
    // Table v joins the pivoted tables without a PIVOT column of its own, so the same prefix now
    // throws.
    g.context.from.left.tables.insert(identifier("v"));
    lookup_alias_set missing;
    EXPECT_THROW(collect_lookup_aliases(g.context, missing), std::out_of_range);
}

}  // namespace
}  // namespace mvl::query
