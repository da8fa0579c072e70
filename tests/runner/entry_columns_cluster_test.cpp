// FIND's blobs and integers laid out as the "$none" table, read from stand-in nodes.
#include <gtest/gtest.h>

#include "client/api/timestamps.h"
#include "client/requests/single_entry_requests.h"
#include "query/runner/entry_columns.h"
#include "query/runner/tables_info_fetch.h"
#include "tests/entries/entry_ring_testing.h"

namespace entry_columns_cluster_test {

using namespace mvl;
using mvl::entries::testing::entry_ring;
using ints = std::vector<std::int64_t>;
using strings = std::vector<std::string>;

// Entries are stored through client requests, listed in the context as FIND results, and laid out
// as columns that the tests read back from the context. An alias is split at its slash: the part
// before it names the row and the part after it the column, so "r1/price" is column price of row
// r1. Rows lacking a value show this smallest 64-bit integer, or a pair of null pointers for
// blobs. Most tests ask for the table directly, while the refusals go through the fetcher to see
// what it leaves in the context.
constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();

struct none_fixture {
    // Declared before the context, which is built from the address of this ring's handle.
    entry_ring r{3};
    query::query_context context{&r.h()};

    // ASSERT in this helper and in blob() ends only the helper, so a test goes on after a failed
    // put.
    void integer(const std::string& alias, std::int64_t value) {
        ASSERT_EQ(client::integer_put(r.h(), api::entry_key(alias), value, mvl::timespec{}), MVL_SUCCESS);
    }
    void blob(const std::string& alias, std::string_view content) {
        const std::vector<std::uint8_t> bytes(content.begin(), content.end());
        // 0 when it existed, a creation outcome (no severity bits) otherwise.
        ASSERT_FALSE(
            query::is_error(client::blob_update(r.h(), api::entry_key(alias), bytes, mvl::timespec{}, 0)));
    }
    // One FIND group: entries as the FIND gives them (names with their NUL), with an optional PREFIX.
    void group(std::vector<std::pair<std::string, std::uint8_t>> found, std::string prefix = {}) {
        // The types come from the caller and are not looked up: in these tests 1 goes with
        // integers, 0 with blobs and 5 with a tag. They have to match what was stored unless a
        // mismatch is the point of the test.
        query::find_request request;
        if (!prefix.empty()) request.conditions.emplace_back(query::find_request::prefix{prefix});
        query::find_results results;
        for (auto& [alias, type] : found) results.push_back({mvl::entries::testing::with_nul(alias), type});
        // Groups add up in the context, so a test wanting a fresh set has to clear none_entries
        // first.
        context.none_entries.emplace_back(std::move(request), std::move(results));
    }
    query::none_info fetch() { return query::none_table_info(context, r.h()); }
    // The pointer leads into context.none_rows, so it should not be kept across another fetch().
    // It is null when no column has the name.
    const query::entry_column* column(const std::string& name) const {
        for (const auto& c : context.none_rows.columns)
            if (c.name == name) return &c;
        return nullptr;
    }
    // A missing column, a column of another type and a column without rows all give an empty
    // vector.
    template <class T>
    std::vector<T> values(const std::string& name) const {
        const query::entry_column* c = column(name);
        return c != nullptr && std::holds_alternative<std::vector<T>>(c->values)
                   ? std::get<std::vector<T>>(c->values)
                   : std::vector<T>{};
    }
};

TEST(NoneTable, IntegersBecomeRowsPerPrefix) {
    none_fixture f;
    f.integer("r1/price", 5);
    f.integer("r1/size", 7);
    f.integer("r2/price", 6);
    f.integer("r2/size", 8);
    f.group({{"r1/price", 1}, {"r1/size", 1}, {"r2/price", 1}, {"r2/size", 1}});
    const query::none_info none = f.fetch();
    ASSERT_EQ(none.status, MVL_SUCCESS);
    EXPECT_EQ(f.values<std::string>("$key"), (strings{"r1", "r2"}));
    EXPECT_EQ(f.values<std::int64_t>("price"), (ints{5, 6}));
    EXPECT_EQ(f.values<std::int64_t>("size"), (ints{7, 8}));
    // The second number is the column's position, with $key first and the others after it: price
    // is 1 and size is 2.
    const query::column_map described{
        {"$key", {4, 0, std::nullopt}}, {"price", {2, 1, std::nullopt}}, {"size", {2, 2, std::nullopt}}};
    EXPECT_EQ(none.info.columns, described);
    EXPECT_EQ(none.info.shard_size, 0);
    EXPECT_EQ(none.info.name, "$none");
    EXPECT_EQ(none.info.table_identity, api::entry_key("$none").id);

    // The same entries under PREFIX 'r': the keys lose it.
    f.context.none_entries.clear();
    // PREFIX 'r' is cut from the front of the alias before the split shows: "r1/price" gives key
    // "1" and column price.
    f.group({{"r1/price", 1}, {"r1/size", 1}, {"r2/price", 1}, {"r2/size", 1}}, "r");
    ASSERT_EQ(f.fetch().status, MVL_SUCCESS);
    EXPECT_EQ(f.values<std::string>("$key"), (strings{"1", "2"}));
}

// A row that lacks a column: its values stay in their own rows, the missing ones null.
TEST(NoneTable, MissingValuesAreNullsInTheirRows) {
    none_fixture f;
    f.integer("r1/size", 7);
    f.integer("r2/price", 6);
    f.integer("r2/size", 8);
    f.integer("r3/size", 9);
    f.blob("r3/note", "hello");
    // r1 has no price, r2 no note and r3 no price, so each column has gaps in different rows. The
    // price column must read null, 6, null, not 6 pushed up to the first row.
    f.group({{"r1/size", 1}, {"r2/price", 1}, {"r2/size", 1}, {"r3/note", 0}, {"r3/size", 1}});
    ASSERT_EQ(f.fetch().status, MVL_SUCCESS);
    EXPECT_EQ(f.values<std::string>("$key"), (strings{"r1", "r2", "r3"}));
    EXPECT_EQ(f.values<std::int64_t>("price"), (ints{null_int, 6, null_int}));
    EXPECT_EQ(f.values<std::int64_t>("size"), (ints{7, 8, 9}));
    const auto notes = f.values<query::blob_view>("note");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], (query::blob_view{nullptr, nullptr}));
    // A blob view is a begin and an end pointer, which is why the two make a string directly.
    EXPECT_EQ(std::string(notes[2].first, notes[2].second), "hello");
}

// Without a slash the whole alias is the column name and the row key is empty, so "ra" and "rb"
// become two columns of a single row. Neither starts with the prefix "r/", and the empty key is
// left as it is.
TEST(NoneTable, AliasesWithoutSlashShareOneRowAndKeepTheirKeyUnderAPrefix) {
    none_fixture f;
    f.integer("ra", 1);
    f.integer("rb", 2);
    f.group({{"ra", 1}, {"rb", 1}}, "r/");
    ASSERT_EQ(f.fetch().status, MVL_SUCCESS);
    EXPECT_EQ(f.values<std::string>("$key"), (strings{""}));
    EXPECT_EQ(f.values<std::int64_t>("ra"), (ints{1}));
    EXPECT_EQ(f.values<std::int64_t>("rb"), (ints{2}));
}

TEST(NoneTable, RefusedEntriesLeaveNothing) {
    struct row {
        const char* what;
        std::vector<std::pair<std::string, std::uint8_t>> found;
        std::string message;
    };
    const row rows[] = {
        {"tag", {{"g/x", 5}}, "entry 'g/x' is of unsupported type 'tag'"},
        {"blob after integer",
         {{"b/x", 1}, {"a/x", 0}},
         "entry 'a/x' of type 'blob' is incompatible with previous elements of column 'x' (of type 'blob')"},
        {"integer after blob",
         {{"a/x", 0}, {"b/x", 1}},
         "entry 'b/x' of type 'integer' is incompatible with previous elements of column 'x' (of type "
         "'integer')"},
    };
    // The order within a group decides which entry is refused: the first one sets the type of
    // column x, and the message names the one that comes later. The tag "g/x" is never stored, so
    // its refusal rests on the type given in the group.
    for (const row& r : rows) {
        none_fixture f;
        f.integer("b/x", 3);
        f.blob("a/x", "z");
        f.group(r.found);
        // "$none" has to be among the statement's tables for the fetcher to ask for it; the tests
        // calling fetch() skip that step.
        f.context.tables.insert({api::entry_key("$none"), 0});
        ASSERT_EQ(client::acquire_timestamp(f.context.token, f.r.h(), chord::entry_id{}, false, false),
                  MVL_SUCCESS);
        query::tables_info_fetcher fetcher(f.r.h(), f.context);
        EXPECT_EQ(query::fetch_tables_info(fetcher), query::entry_type_mismatch) << r.what;
        EXPECT_EQ(f.context.messages, query::message_list{r.message}) << r.what;
        // A refusal leaves the message and nothing else: neither a table description nor columns
        // built from the entries before the refused one.
        EXPECT_TRUE(f.context.table_infos.empty()) << r.what;
        EXPECT_TRUE(f.context.none_rows.columns.empty()) << r.what;
    }
}

TEST(NoneTable, AbsentEntryAnswersTheReadsStatus) {
    none_fixture f;
    // The group lists an alias that was never stored, as when an entry vanishes between the FIND
    // and the read. The read's own status comes back, with no message added.
    f.group({{"nowhere/x", 1}});
    EXPECT_EQ(f.fetch().status, MVL_E_ALIAS_NOT_FOUND);
    EXPECT_TRUE(f.context.messages.empty());
}

TEST(NoneTable, KeyLeafAndNoGroups) {
    none_fixture f;
    // Without any group the table still exists, with $key as its only column and no rows.
    ASSERT_EQ(f.fetch().info.columns, (query::column_map{{"$key", {4, 0, std::nullopt}}}));
    EXPECT_EQ(f.values<std::string>("$key"), strings{});
    f.integer("r1/$key", 4);
    f.group({{"r1/$key", 1}});
    const auto none = f.fetch();
    ASSERT_EQ(none.status, MVL_SUCCESS);
    EXPECT_EQ(f.values<std::int64_t>("$key"), (ints{4}));
    // An entry whose column part is itself "$key" takes over that column instead of adding a
    // second one: it stays at position 0, but now holds the integer 4 rather than the row's name
    // "r1".
    EXPECT_EQ(none.info.columns, (query::column_map{{"$key", {2, 0, std::nullopt}}}));
}

}  // namespace entry_columns_cluster_test
