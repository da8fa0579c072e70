// The tables of a statement from its FROM sources: names, FIND entries, "$none", both sides of a
// join and the sub-selects of the select list. No cluster: FIND sources arrive resolved.
#include "query/planning/from_tables.h"

#include <gtest/gtest.h>

#include "query/runner/query_context.h"
#include "query/tree/tree_testing.h"

namespace {

using namespace mvl;
using namespace mvl::query;
using namespace mvl::query::testing;

// A plain name is stored in the column part, with the table part left empty, just as key_of
// expects it.
table_source named(std::string name, std::string alias = {}) {
    return named_identifier(identifier(std::move(name)), std::move(alias));
}
table_source dotted(std::string table, std::string column) {
    return named_identifier(identifier(std::move(table), std::move(column)), {});
}
// resolve_tables does not run this request; it only counts as a source that was written. Tests
// that want entries put them into the from_side by hand.
table_source some_find() {
    find_request r;
    r.conditions = {find_request::prefix{"p"}};
    return r;
}

// Returns the names in the set's own order, so the expected lists below are sorted by name and not
// by position in FROM.
std::vector<std::string> names_of(const query_context& c) {
    std::vector<std::string> out;
    for (const named_table& t : c.tables) out.push_back(t.key.alias);
    return out;
}
std::vector<std::string> columns_of(const identifier_set& s) {
    std::vector<std::string> out;
    for (const identifier& id : s) out.push_back(id.table.empty() ? id.column : id.table + "." + id.column);
    return out;
}

TEST(FromTables, DottedNameNeedsAJoin) {
    query_context c(nullptr);
    from_tables from;
    // The dotted name stands in the middle on purpose: t0 has been collected when it is refused,
    // and t9 is not reached.
    const from_list left{named("t0"), dotted("a", "b"), named("t9")};
    EXPECT_EQ(resolve_tables(c, from, left, {}, nullptr, false), MVL_E_INVALID_QUERY);
    EXPECT_EQ(c.messages, message_list{"Expected a table name instead of qualified column: a.b. Please quote "
                                       "table names containing dots."});
    EXPECT_EQ(columns_of(from.left.tables), std::vector<std::string>{"t0"});  // sources before it stay
    // The merge into the context runs after both sides are checked, so the collected t0 has not
    // arrived there.
    EXPECT_TRUE(c.tables.empty());

    // With a right side the qualified name is accepted; its table part becomes the table.
    query_context j(nullptr);
    from_tables joined;
    EXPECT_EQ(resolve_tables(j, joined, {dotted("a", "b")}, {named("r")}, nullptr, false), MVL_SUCCESS);
    EXPECT_EQ(names_of(j), (std::vector<std::string>{"a", "r"}));
    EXPECT_EQ(j.tables.begin()->key.id, api::entry_key("a").id);
}

TEST(FromTables, FindFindingNoTableFailsUnlessTolerated) {
    struct row {
        found_entries taken;
        bool tolerate;
        mvl_error_t status;
        message_list messages;
        std::vector<std::string> tables;
    } rows[] = {
        {found_entries::time_series_only, false, MVL_E_ALIAS_NOT_FOUND, {"Could not find any table."}, {}},
        {found_entries::time_series_only, true, MVL_SUCCESS, {}, {}},
        {found_entries::every_entry, false, MVL_SUCCESS, {}, {"b1", "i1"}},
    };
    for (const row& r : rows) {
        query_context c(nullptr);
        from_tables from;
        // Neither type equals timeseries_entry_type, so the time series filter leaves the side
        // empty although a source was written. With every_entry both names are kept.
        from.left.find_entries = {{"b1", 0}, {"i1", 1}};  // a blob and an integer, no time series
        EXPECT_EQ(resolve_tables(c, from, {some_find()}, {}, nullptr, r.tolerate, r.taken), r.status);
        EXPECT_EQ(c.messages, r.messages);
        EXPECT_EQ(names_of(c), r.tables);
    }
}

TEST(FromTables, FoundTimeSeriesNamesLoseTheirNulAndPseudoTableStandsForAsTables) {
    query_context c(nullptr);
    from_tables from;
    using std::string_literals::operator""s;
    // The s suffix makes a std::string of four characters with the NUL inside it; a plain literal
    // would end at the NUL. Once the NUL is dropped, the first and third entries are the same name
    // and count once, while the blob is filtered out.
    from.left.find_entries = {{"ts1\0"s, timeseries_entry_type}, {"blob", 0}, {"ts1", timeseries_entry_type}};
    find_request r;
    r.conditions = {find_request::suffix{"s"}};
    // The entry x must not appear among the tables: AS_TABLES contributes "$none" and nothing by
    // entry name.
    from.left.as_tables_entries.try_emplace(r, find_results{{"x", 0}});
    EXPECT_EQ(resolve_tables(c, from, {some_find(), as_tables_request{r}, named("t")}, {}, nullptr, false),
              MVL_SUCCESS);
    // "$" sorts before letters, which puts "$none" first and lets the next check read it through
    // begin().
    EXPECT_EQ(names_of(c), (std::vector<std::string>{"$none", "t", "ts1"}));
    EXPECT_EQ(c.tables.begin()->key.id, api::entry_key("$none").id);
}

TEST(FromTables, SidesAliasesAndSubSelects) {
    query_context c(nullptr);
    from_tables from;
    const from_list left{named("t", "x"), named("t", "y"), named("s")};
    const from_list right{named("t"), named("q", "z")};
    column_request_key key;
    key.column = {{}, "u", "v"};
    const expression sub(variant::recursive_wrapper<sub_select>(
        std::make_shared<sub_select>(key, "u", default_sub_time_interval())));
    // The sub-select is the second operand of a plus, so finding u takes a walk into the
    // expression. The plain column c adds no table.
    const std::list<selected_entry> select{{"", ebin<plus>(eint(1), sub)}, {"w", eid("c")}};
    EXPECT_EQ(resolve_tables(c, from, left, right, &select, false), MVL_SUCCESS);
    EXPECT_EQ(names_of(c), (std::vector<std::string>{"q", "s", "t", "u"}));  // t once
    EXPECT_EQ(columns_of(from.left.tables), (std::vector<std::string>{"s", "t"}));
    EXPECT_EQ(columns_of(from.right.tables), (std::vector<std::string>{"q", "t"}));
    // t keeps x, the first alias written, and s has no entry as it was given none.
    EXPECT_EQ(from.table_aliases, (std::unordered_map<std::string, std::string>{{"t", "x"}, {"q", "z"}}));

    // A failing right side names the join whatever the code; tolerated, the left side stays.
    query_context r(nullptr);
    from_tables failing;
    // The FIND on the right has no entries behind it, so that side is written but empty and fails.
    EXPECT_EQ(resolve_tables(r, failing, {named("l")}, {some_find()}, nullptr, false), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(r.messages, message_list{"Could not find any table for the right part of the join."});
    query_context t(nullptr);
    from_tables tolerated;
    EXPECT_EQ(resolve_tables(t, tolerated, {named("l")}, {some_find()}, nullptr, true), MVL_SUCCESS);
    EXPECT_EQ(names_of(t), std::vector<std::string>{"l"});
}

TEST(FromTables, EmptySourcesAndKnownNames) {
    query_context c(nullptr);
    // The value 7 marks this record, so the test can tell later whether inserting t again replaced
    // it.
    c.tables.insert({api::entry_key("t"), 7});
    from_tables from;
    // No sources at all is a success without a message, unlike sources that lead nowhere.
    EXPECT_EQ(resolve_tables(c, from, {}, {}, nullptr, false), MVL_SUCCESS);
    EXPECT_TRUE(c.messages.empty());
    EXPECT_EQ(resolve_tables(c, from, {named("t"), named("a")}, {}, nullptr, false), MVL_SUCCESS);
    ASSERT_EQ(names_of(c), (std::vector<std::string>{"a", "t"}));
    EXPECT_EQ(std::next(c.tables.begin())->value, 7u);  // the existing record stays
}

TEST(FromTables, FindSourcesAreCopiedPerSideAndTableReferencesRefused) {
    find_request other;
    other.conditions = {find_request::tag{{tag_part(std::string("a")), tag_part(std::string("b"))}}};
    const from_list left{some_find(), named("n"), as_tables_request{other}, table_source(other)};
    const side_sources finds = collect_find_sources(left, {some_find()});
    // The two are some_find() and other. The name and the AS_TABLES source are passed over, even
    // though the latter wraps the same request.
    ASSERT_EQ(finds.left.size(), 2u);
    EXPECT_EQ(finds.left[1], other);
    EXPECT_EQ(finds.right.size(), 1u);
    const side_sources as_tables = collect_as_tables_sources(left, {});
    ASSERT_EQ(as_tables.left.size(), 1u);
    EXPECT_TRUE(as_tables.right.empty());
    EXPECT_FALSE(collect_find_sources({named("n")}, {}).any());

    // Checked before anything is sent: no handle is needed to refuse it.
    find_request with_table;
    // The reference sits inside a negation behind a harmless prefix, so the check must go on past
    // the first condition and look into negated tags.
    with_table.conditions = {
        find_request::prefix{"p"},
        find_request::negation{find_request::tag{{tag_part(std::string("a")), tag_part(table_reference{})}}}};
    query_context c(nullptr);
    // The entry put in beforehand shows that a refusal leaves the output alone.
    find_results out{{"kept", 0}};
    EXPECT_EQ(check_find_source(nullptr, c, with_table, out), MVL_E_INVALID_QUERY);
    EXPECT_EQ(c.messages, message_list{"FIND request with unexpected $table qualifier"});
    EXPECT_EQ(out.size(), 1u);

    // A side holding a request without conditions is skipped altogether.
    find_request empty;
    from_tables from;
    // with_table would be refused if it were checked, so success shows that the empty request
    // beside it made the whole side be skipped. The right side has no requests and does nothing.
    EXPECT_EQ(resolve_find_sources(nullptr, {{empty, with_table}, {}}, c, from), MVL_SUCCESS);
    EXPECT_TRUE(from.left.find_entries.empty());
}

}  // namespace
