// SHOW TABLES, SHOW TABLE, SHOW GRANTS and SHOW DISK_USAGE against stand-in rings of one and three
// nodes: the result columns each adds to the context, and the failures that stop it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "query/runner/prerequest_chains.h"
#include "query/runner/show_disk_usage.h"
#include "runtime/errors/layer_categories.h"
#include "tests/cluster/table_catalogue.h"
#include "tests/runner/statement_run_testing.h"
#include "tests/support/log_capture.h"

namespace mvl::query::show_cluster_test {
namespace {

using entries::testing::entry_ring;
using testing::result_column;
using testing::run_statement;

// Runs SHOW statements against small rings whose tables, entries and grants the tests set up,
// partly by statement and partly by writing straight into the store or catalogue of the node that
// owns a name. Each run fills a query_context, and the checks look its columns up by table and
// column name, then compare type, values and row times through the helpers below. The ring
// outlives a context, so a test can change what a node holds and ask again, either with a new
// context or with the one already filled. The failure tests also check what a context still holds
// after an error and which requests never reached a node.
constexpr std::size_t ring_sizes[] = {1, 3};

// Builds each string from pointer and length, so a NUL byte inside a value survives; the "$table"
// values of SHOW TABLE depend on that. The column must hold buffer rows.
std::vector<std::string> symbols(const timestamped_column& c) {
    std::vector<std::string> out;
    for (const mvl::shared_buffer& b : c.rows<buffer_rows>().values)
        out.emplace_back(reinterpret_cast<const char*>(b->data()), b->size());
    return out;
}

// Visits whichever row kind the column stores, so one helper serves symbol and int64 columns
// alike. An empty column passes, since all_of over nothing is true; row counts need their own
// check.
bool all_at_null_time(const timestamped_column& c) {
    const auto times = std::visit([](const auto& r) { return r.times; }, c.storage());
    return std::all_of(times.begin(), times.end(),
                       [](const mvl::timespec& t) { return t == mvl::timespec::null(); });
}

// A failed ASSERT returns from this helper and not from the calling test, which then goes on
// without the table; the printed text tells which statement failed.
void create(entry_ring& r, const std::string& text) {
    ASSERT_EQ(testing::query(r, text).status, MVL_SUCCESS) << text;
}

// Changes what the table's owner keeps for the entry of that name.
template <class Change>
void change_entry(entry_ring& r, const std::string& name, Change&& change) {
    mvl::testing::entry_store& store = r.owner(api::entry_key(name)).store();
    auto entry = store.find(name);
    // Returns before the entry is dereferenced when the owner holds nothing of that name, so the
    // change is never applied.
    ASSERT_TRUE(entry.has_value()) << name;
    change(*entry);
    // The change was made on the local entry; this put is what hands it back to the node's store.
    store.put(name, *entry);
}

TEST(ShowTables, EveryTableComesBackInByteOrder) {
    struct listing_case {
        const char* text;
        std::vector<std::string> names;
    };
    // LIMIT 0 gives the same three names as no limit at all, while LIMIT 2 keeps the first two in
    // byte order. "ab" falls between "a" and "b" because a prefix sorts before the longer name.
    const listing_case cases[] = {
        {"SHOW TABLES", {"a", "ab", "b"}},
        {"SHOW TABLES LIMIT 0", {"a", "ab", "b"}},
        {"SHOW TABLES LIMIT 2", {"a", "ab"}},
    };
    for (const std::size_t nodes : ring_sizes) {
        entry_ring r(nodes);
        // Created in the reverse of the expected order, so a listing in creation order would fail.
        for (const char* name : {"b", "ab", "a"})
            create(r, std::string("CREATE TABLE ") + name + " (v INT64)");
        // Not a table: never listed.
        r.owner(api::entry_key("aa")).store().put("aa", mvl::testing::stored_entry{});
        for (const listing_case& lc : cases) {
            SCOPED_TRACE(std::to_string(nodes) + " nodes: " + lc.text);
            // A new context for each case, so the count of one column below belongs to this
            // statement alone.
            query_context context(&r.h());
            ASSERT_EQ(run_statement(context, lc.text), MVL_SUCCESS);
            ASSERT_EQ(context.environment.columns.size(), 1u);
            const timestamped_column* names = result_column(context, "$table", "name");
            ASSERT_NE(names, nullptr);
            EXPECT_EQ(names->type(), 5);
            EXPECT_EQ(names->kind_word(), 1);
            EXPECT_EQ(symbols(*names), lc.names);
            EXPECT_TRUE(all_at_null_time(*names));
        }
    }
}

// No tables is a success with a typed column of zero rows, not an error and not a missing column.
TEST(ShowTables, ARingWithoutTablesGivesAnEmptyColumn) {
    entry_ring r(3);
    query_context context(&r.h());
    ASSERT_EQ(run_statement(context, "SHOW TABLES"), MVL_SUCCESS);
    const timestamped_column* names = result_column(context, "$table", "name");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->type(), 5);
    EXPECT_EQ(names->size(), 0u);
}

TEST(ShowTable, EachColumnIsARowOfFiveColumns) {
    for (const std::size_t nodes : ring_sizes) {
        SCOPED_TRACE(nodes);
        entry_ring r(nodes);
        create(r, "CREATE TABLE t (a INT64, b DOUBLE, c BLOB)");
        create(r, "CREATE TABLE bare (a INT64)");
        // A column type this client does not know, and a table the node reports without columns.
        mvl::testing::table_catalogue& catalogue = r.owner(api::entry_key("t")).tables();
        // A local copy to edit: it reaches the node through put, and it is kept for the second
        // SHOW TABLE further down.
        mvl::testing::stored_table t = *catalogue.find("t");
        // One hour in milliseconds. It belongs to the table, so the "shard size" column repeats it
        // on all three rows.
        t.shard_size_ms = 3'600'000;
        // Replaces the type of c, the third column, which must then be shown as "unknown" instead
        // of failing the statement.
        t.columns[2].type = 7;
        catalogue.put("t", t);
        mvl::testing::table_catalogue& bare_catalogue = r.owner(api::entry_key("bare")).tables();
        mvl::testing::stored_table bare = *bare_catalogue.find("bare");
        bare.columns.clear();
        bare_catalogue.put("bare", bare);

        query_context context(&r.h());
        ASSERT_EQ(run_statement(context, "SHOW TABLE t, bare"), MVL_SUCCESS);
        EXPECT_EQ(context.environment.columns.size(), 5u);  // t's five, nothing for bare
        // The explicit length 2 keeps the trailing NUL; built from the literal alone, the string
        // would end at "t" and the comparison would fail. The NUL is part of the cell values,
        // while the lookups below use the plain name "t".
        const std::string t_with_nul("t\0", 2);
        const std::vector<std::tuple<const char*, std::int32_t, std::vector<std::string>>> symbol_columns = {
            {"$table", 5, {t_with_nul, t_with_nul, t_with_nul}},
            {"column", 5, {"a", "b", "c"}},
            {"type", 5, {"int64", "double", "unknown"}},
        };
        for (const auto& [name, type, rows] : symbol_columns) {
            SCOPED_TRACE(name);
            const timestamped_column* c = result_column(context, "t", name);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->type(), type);
            EXPECT_EQ(c->kind_word(), 1);
            EXPECT_EQ(symbols(*c), rows);
            EXPECT_TRUE(all_at_null_time(*c));
        }
        // "no." is the position of the column in its table, counted from 0.
        const std::vector<std::tuple<const char*, std::vector<std::int64_t>>> int64_columns = {
            {"no.", {0, 1, 2}},
            {"shard size", {3'600'000, 3'600'000, 3'600'000}},
        };
        for (const auto& [name, rows] : int64_columns) {
            SCOPED_TRACE(name);
            const timestamped_column* c = result_column(context, "t", name);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->type(), 2);
            EXPECT_EQ(c->rows<int64_rows>().values, rows);
            EXPECT_TRUE(all_at_null_time(*c));
        }
        // Asked afresh each time: a column added since shows at once.
        t.columns.push_back({"d", 3, {}});
        // The local t still carries the altered type of c, so the second listing shows "unknown"
        // in third place and the added column as "timestamp" after it.
        catalogue.put("t", t);
        query_context again(&r.h());
        ASSERT_EQ(run_statement(again, "SHOW TABLE t"), MVL_SUCCESS);
        // Stops the test before the next check dereferences the pointer.
        ASSERT_NE(result_column(again, "t", "type"), nullptr);
        EXPECT_EQ(symbols(*result_column(again, "t", "type")),
                  (std::vector<std::string>{"int64", "double", "unknown", "timestamp"}));
    }
}

TEST(ShowTable, AMissingTableIsNamedAndTablesBeforeItKeepTheirRows) {
    entry_ring r(3);
    create(r, "CREATE TABLE t (a INT64)");
    query_context context(&r.h());
    // Tables are handled in the order written: t has its rows by the time x fails, and the error
    // does not take them back.
    EXPECT_EQ(run_statement(context, "SHOW TABLE t, x"), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(context.environment.messages, message_list{"Could not find table 'x'."});
    const timestamped_column* columns = result_column(context, "t", "column");
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(symbols(*columns), std::vector<std::string>{"a"});
    EXPECT_EQ(result_column(context, "x", "column"), nullptr);
}

TEST(ShowGrants, EveryUserOfATableIsARowAndATableWithoutAListAddsNothing) {
    for (const std::size_t nodes : ring_sizes) {
        SCOPED_TRACE(nodes);
        entry_ring r(nodes);
        create(r, "CREATE TABLE t (a INT64)");
        create(r, "CREATE TABLE u (a INT64)");
        // The last user id is above 2,147,483,647, so it would turn negative if narrowed to a
        // signed 32-bit value on its way to the int64 column. Its row must read 4000000000, 16, 6.
        const std::vector<mvl::testing::acl_record> acl = {
            {5, 0x6, 0x1}, {9, 0x2, 0}, {4'000'000'000u, 0x10, 0x6}};
        // No record sets the denied bit, which would absorb the others.
        change_entry(r, "t", [&](mvl::testing::stored_entry& e) { e.acl = acl; });

        query_context context(&r.h());
        ASSERT_EQ(run_statement(context, "SHOW GRANTS ON t, u"), MVL_SUCCESS);
        // All three columns come from t; u was given no list here and must not add even empty
        // ones.
        EXPECT_EQ(context.environment.columns.size(), 3u);
        for (const char* name : {"uid", "privileges", "inherited privileges"}) {
            EXPECT_EQ(result_column(context, "u", name), nullptr) << name;
            const timestamped_column* c = result_column(context, "t", name);
            ASSERT_NE(c, nullptr) << name;
            EXPECT_EQ(c->type(), 2);
            EXPECT_TRUE(all_at_null_time(*c));
        }
        // The loop above has already stopped the test if one of these three columns is missing, so
        // the pointers can be dereferenced.
        const auto& users = result_column(context, "t", "uid")->rows<int64_rows>().values;
        const auto& granted = result_column(context, "t", "privileges")->rows<int64_rows>().values;
        const auto& inherited =
            result_column(context, "t", "inherited privileges")->rows<int64_rows>().values;
        // The three sizes must agree before one index walks all three vectors together.
        ASSERT_EQ(users.size(), acl.size());
        ASSERT_EQ(granted.size(), acl.size());
        ASSERT_EQ(inherited.size(), acl.size());
        // Rows follow the map's order: compare them as a set of whole rows.
        std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> rows, expected;
        for (std::size_t i = 0; i < users.size(); ++i) rows.emplace_back(users[i], granted[i], inherited[i]);
        for (const auto& a : acl)
            expected.emplace_back(std::int64_t{a.user}, static_cast<std::int64_t>(a.privileges),
                                  static_cast<std::int64_t>(a.inherited));
        // Sorting whole tuples ignores row order yet still catches a privilege shown beside the
        // wrong user.
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected);
    }
}

// Gives the last value of the column, or -1 when the column is missing, has the wrong type or
// times, or is empty. A caller must check rows too: after a second run that appended instead of
// replacing, the last value would still look right. On a missing or mistyped column, rows keeps
// its earlier value.
std::int64_t disk_usage_of(const query_context& context, const std::string& table, std::size_t& rows) {
    const timestamped_column* c = result_column(context, table, "disk_usage");
    if (c == nullptr || c->type() != 2 || c->kind_word() != 1 || !all_at_null_time(*c)) return -1;
    rows = c->size();
    return rows == 0 ? -1 : c->rows<int64_rows>().values.back();
}

TEST(ShowDiskUsage, ATableIsItsNodesSizePlusItsSeriesUsageAndASecondRunReplacesIt) {
    for (const std::size_t nodes : ring_sizes) {
        SCOPED_TRACE(nodes);
        entry_ring r(nodes);
        create(r, "CREATE TABLE t (a INT64)");
        create(r, "CREATE TABLE u (a INT64)");
        // The node reports 10 bytes for t; the series usage counts every node's contents: 10 + 1000.
        change_entry(r, "t", [](mvl::testing::stored_entry& e) { e.content.assign(10, 1); });
        mvl::testing::stored_entry blob;
        blob.content.assign(1000, 2);
        r.owner(api::entry_key("x")).store().put("x", blob);

        query_context context(&r.h());
        ASSERT_EQ(run_statement(context, "SHOW DISK_USAGE ON t, u"), MVL_SUCCESS);
        // Message 19 is sent once per table, message 131 once per table to each node: with three
        // nodes that is 2 and 6.
        EXPECT_EQ(r.received(19), 2u);
        EXPECT_EQ(r.received(131), 2 * nodes);
        std::size_t rows = 0;
        EXPECT_EQ(disk_usage_of(context, "t", rows), 10 + 1010);
        EXPECT_EQ(rows, 1u);
        // u has no content of its own, so its figure is the ring-wide 1010 alone.
        EXPECT_EQ(disk_usage_of(context, "u", rows), 1010);
        EXPECT_EQ(context.environment.columns.size(), 2u);

        change_entry(r, "t", [](mvl::testing::stored_entry& e) { e.content.assign(20, 1); });
        // Runs the execution step again on the filled context, without statement text; both tables
        // come from what the context already holds.
        ASSERT_EQ(execute_show_disk_usage(r.h(), {}, context), MVL_SUCCESS);
        // t's own 20 bytes plus the new total of 20 + 1000. The total rises for u as well,
        // although its entry did not change.
        EXPECT_EQ(disk_usage_of(context, "t", rows), 20 + 1020);
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(disk_usage_of(context, "u", rows), 1020);
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(context.environment.columns.size(), 2u);
    }
}

TEST(ShowDiskUsage, AnEntryThatIsNotATableHasNoSeriesUsage) {
    entry_ring r(3);
    mvl::testing::stored_entry blob;
    blob.content.assign(30, 2);
    r.owner(api::entry_key("x")).store().put("x", blob);
    query_context context(&r.h());
    // Puts the entry into the context by hand, since no SHOW statement is run here.
    context.tables.insert({api::entry_key("x"), 0});
    // Must succeed before the execution step below is called on the same context.
    ASSERT_EQ(transaction_step(context), MVL_SUCCESS);
    ASSERT_EQ(execute_show_disk_usage(r.h(), {}, context), MVL_SUCCESS);
    // Without a series there is nothing to ask the nodes for, so the result is the 30 bytes of
    // content and no more.
    EXPECT_EQ(r.received(131), 0u);
    std::size_t rows = 0;
    EXPECT_EQ(disk_usage_of(context, "x", rows), 30);
}

TEST(ShowDiskUsage, AFaultyNodeFailsTheStatementAndAddsNoColumn) {
    mvl::testing::carrier_answer foreign;
    foreign.content = {18, 5};
    // The statement names two tables, so the valid ids are 0 and 1; 2 is the first one past them,
    // as the logged text says.
    foreign.client_id = 2;
    mvl::testing::carrier_answer cut;
    cut.content = {18, 0x80};
    struct fault {
        const char* name;
        mvl::testing::carrier_answer answer;
        const char* logged;
    };
    const fault faults[] = {
        {"client id past the tables", foreign, "got wrong internal client ID (2, max = 1)"},
        {"size cut short", cut, ""},
        {"type byte alone",
         [] {
             mvl::testing::carrier_answer a;
             a.content = {18};
             return a;
         }(),
         ""},
        {"error reply", mvl::testing::fail(kernel::make_error(kernel::kernel_error::entry_not_found)), ""},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        entry_ring r(3);
        create(r, "CREATE TABLE t (a INT64)");
        create(r, "CREATE TABLE u (a INT64)");
        // Replaces the answer to message 19 on t's owner only. The handler keeps its own copy of
        // the answer and returns it on each call.
        r.owner(api::entry_key("t")).handlers().set(19, [answer = f.answer](mvl::testing::carrier_call&) {
            return answer;
        });
        // Created before the statement runs, so that it can catch what the statement logs.
        mvl::testing::log_capture logs;
        query_context context(&r.h());
        EXPECT_TRUE(is_error(run_statement(context, "SHOW DISK_USAGE ON t, u")));
        EXPECT_EQ(result_column(context, "t", "disk_usage"), nullptr);
        // The failure covers the whole statement: u gets no column either, although the fault was
        // set on t's owner.
        EXPECT_EQ(result_column(context, "u", "disk_usage"), nullptr);
        // The per-node usage requests wait until the size answers have been accepted, so one bad
        // answer means none are sent.
        EXPECT_EQ(r.received(131), 0u);
        // An empty text marks a fault for which no log line is checked.
        if (*f.logged != '\0') {
            EXPECT_TRUE(logs.contains(f.logged));
        }
    }
}

}  // namespace
}  // namespace mvl::query::show_cluster_test
