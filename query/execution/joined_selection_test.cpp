// The joined-selection phase without a cluster: its guard and row limit over hand-built plans,
// the dispatch of column requests that are refused before anything is read, and the "$none"
// columns that are selected from the rows the FIND sources laid out.
#include "query/execution/joined_selection.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "client/api/handle_testing.h"
#include "query/execution/column_selection.h"
#include "query/runner/tables_info_fetch.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"
#include "tests/support/log_capture.h"

namespace mvl::query {
namespace {

// Also the value at which OFFSET + LIMIT saturates: all_rows_limit - 2 plus an offset of 5 would
// otherwise wrap around to 2.
constexpr std::uint64_t all_rows_limit = std::numeric_limits<std::uint64_t>::max();

// Builds the key a planned column is found under; without kind and arguments it asks for the plain
// values.
column_request_key request_of(const std::string& table, const std::string& column,
                              aggregation_type kind = aggregation_type::none,
                              request_arguments arguments = {}) {
    column_request_key key;
    key.kind = static_cast<std::uint8_t>(kind);
    // The identity covers the terminating zero as well, hence size + 1: "t" is hashed over 2
    // bytes, just as the fixture does for its table info. With another length the request would
    // not match that table.
    key.column = table_column_id{chord::make_id(table.c_str(), table.size() + 1), table, column};
    key.arguments = std::move(arguments);
    return key;
}

// A plan over table "t" (a double, b string, s symbol, i int64) and the "$none" rows n (int64)
// and $key (texts), read at 5 s.
struct selection_fixture {
    // The members are initialised in this order, which has to stay: the view needs the context,
    // and the work needs the handle, the view and the context's environment. Tests change the
    // context and the view after construction, and the phase sees those changes through the work.
    api::testing::opened_handle opened;
    query_context context{nullptr};
    select_execution_view view{context};
    selection_work work{opened.object(), view, context.environment, {}};

    // The default plan meets the phase's conditions except for a column request: WHERE is true and
    // there is one range of three hours. Each test then changes only what it is about.
    selection_fixture() {
        table_info t;
        t.name = "t";
        t.table_identity = chord::make_id("t", 2);
        t.shard_size = 60'000;
        // The first member is the storage type that the dispatch looks at: 0 double, 2 int64, 4
        // string, 5 symbol. The symbol column also carries the name of its symbol table.
        t.columns.emplace("a", column_info{0, 1, std::nullopt});
        t.columns.emplace("b", column_info{4, 2, std::nullopt});
        t.columns.emplace("s", column_info{5, 3, "syms"});
        t.columns.emplace("i", column_info{2, 4, std::nullopt});
        insert_table_info(context.table_infos, std::move(t));
        context.where_truth = 1;
        context.time_ranges = {{{0, 0}, {3 * 3600, 0}}};
        // The "$none" rows have no timestamps of their own, so every value selected from them
        // carries this read time.
        context.none_rows.read_time = {5, 0};
        context.none_rows.columns.push_back({"$key", std::vector<std::string>{"x", "y", "z"}});
        context.none_rows.columns.push_back({"n", std::vector<std::int64_t>{1, 2, 3}});
    }

    // Registers the request as the planner would, under its own table key. The type comes from the
    // caller and is not checked against the fixture's table info.
    void plan(const column_request_key& request, std::int8_t type) {
        const std::string& table = request.column.table;
        context.columns_by_table[table_key{request.column.table_id, table}].emplace(
            request, planned_column_request{0, column_info{type, 1, std::nullopt}});
    }
};

// The limit is OFFSET + LIMIT, since skipped rows must be fetched too: 10 and 5 give 15. 0 means
// that the fetch is not bounded, which is needed as soon as later rows could still change the
// result.
TEST(JoinedSelection, RowLimitOnlyWhereEveryFetchedRowIsOneResultRow) {
    using ast::sort_order;
    struct row {
        const char* what;
        std::uint64_t limit, offset;
        // Each key is the index of a selected column with its direction, so {0, asc} sorts by
        // $timestamp only if timestamp_first is set too.
        std::vector<order_by_column> order;
        bool timestamp_first;
        bool grouped_by_duration;
        bool grouped_by_column;
        join_type join;
        aggregation_type requested;
        std::uint64_t expected;
    };
    const auto asc = sort_order::asc;
    const auto desc = sort_order::desc;
    const auto none = aggregation_type::none;
    // Only an ascending $timestamp as the sole key keeps the limit. Descending order needs the
    // last rows, and a second key reorders rows of the same time, so a cut among them could drop
    // the wrong ones. Groups, aggregations and ASOF joins need more input rows than they return; a
    // cumulative sum returns one row per input row.
    const std::vector<row> rows = {
        {"no ORDER BY", 10, 5, {}, false, false, false, join_type::none, none, 15},
        {"ORDER BY $timestamp selected first",
         10,
         5,
         {{0, asc}},
         true,
         false,
         false,
         join_type::none,
         none,
         15},
        {"$timestamp not selected first", 10, 5, {{0, asc}}, false, false, false, join_type::none, none, 0},
        {"ORDER BY $timestamp DESC", 10, 5, {{0, desc}}, true, false, false, join_type::none, none, 0},
        {"ORDER BY $timestamp, a", 10, 5, {{0, asc}, {1, asc}}, true, false, false, join_type::none, none, 0},
        {"another first key", 10, 5, {{1, asc}}, true, false, false, join_type::none, none, 0},
        {"LIMIT 0 with OFFSET", 0, 5, {}, false, false, false, join_type::none, none, 0},
        {"OFFSET + LIMIT saturates",
         all_rows_limit - 2,
         5,
         {},
         false,
         false,
         false,
         join_type::none,
         none,
         all_rows_limit},
        {"GROUP BY a duration", 10, 5, {}, false, true, false, join_type::none, none, 0},
        {"GROUP BY a column", 10, 5, {}, false, false, true, join_type::none, none, 0},
        {"an aggregation", 10, 5, {}, false, false, false, join_type::none, aggregation_type::sum, 0},
        {"a transformation keeps its rows",
         10,
         5,
         {},
         false,
         false,
         false,
         join_type::none,
         aggregation_type::cumulative_sum,
         15},
        {"an ASOF join", 10, 5, {}, false, false, false, join_type::asof_left, none, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        query_context context(nullptr);
        context.order_by_columns = r.order;
        context.timestamp_selected = r.timestamp_first;
        // A duration of 3600 seconds; the interval test below uses the same value to cut hours.
        if (r.grouped_by_duration) context.group_by_duration = {0, 0, 0, 3600, 0};
        // The subscript inserts an entry with a default value: its presence alone makes the
        // statement grouped by a column.
        if (r.grouped_by_column) context.group_by_columns[identifier("t", "a")];
        // The aggregation is visible here only through the planned column request; the next test
        // puts it into a selected expression instead.
        const column_request_key key = request_of("t", "a", r.requested);
        context.columns_by_table[table_key{key.column.table_id, "t"}].emplace(key, planned_column_request{});
        const select_execution_view view{context, r.join, {}, r.limit, r.offset};
        EXPECT_EQ(selection_row_limit(view), r.expected);
    }
}

// The row limit's search for an aggregation walks the selected expressions from its own stack: an
// aggregation at the bottom of a 100,000-term chain is found on a worker's stack.
TEST(JoinedSelection, RowLimitFindsAnAggregationAtTheBottomOfALongChain) {
    using testing::ebin;
    using testing::eid;
    // The replaced front term is the deepest one of a left-deep tree, so the search has to pass
    // all the additions above it before it meets the aggregation.
    const auto chain_over = [](expression first) {
        std::vector<expression> terms(100'000, eid("t", "a"));
        terms.front() = std::move(first);
        return testing::left_deep(
            terms, [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); });
    };
    // The chain without an aggregation must be walked to its end before the limit of 10 + 5 = 15
    // can be returned.
    const std::pair<expression, std::uint64_t> cases[] = {
        {chain_over(testing::eagg(aggregation_type::sum, eid("t", "a"))), 0},
        {chain_over(eid("t", "a")), 15},
    };
    for (const std::size_t bytes : testing::worker_stack_sizes)
        for (const auto& [selected, expected] : cases) {
            // The context is built and destroyed on the test's own stack; only the search itself
            // runs on the small one.
            query_context context(nullptr);
            context.pending_expressions.emplace_back("s", selected);
            const select_execution_view view{context, join_type::none, {}, 10, 5};
            // 1 is neither of the expected values, so a search that never ran would not pass.
            std::uint64_t limit = 1;
            testing::run_on_stack(bytes, [&] { limit = selection_row_limit(view); });
            EXPECT_EQ(limit, expected) << bytes;
        }
}

// Each row departs from the "plain" one in the condition it names. Restriction 21 stands for no
// RESTRICT TO, and a WHERE truth of 1 is true, 2 false and 3 unknown until the rows are read.
TEST(JoinedSelection, PhaseAppliesToTrueWhereWithoutRestriction) {
    struct row {
        const char* what;
        int where_truth;
        std::uint8_t restriction;
        bool group_by_column;
        bool locally;
        join_type join;
        bool ranges;
        bool requests;
        bool expected;
    };
    // Grouping by a column rules the phase out unless the client aggregates or the join is ASOF.
    // The last row has neither ranges nor requests and still expects true, because the grouped
    // case does not ask for them.
    const std::vector<row> rows = {
        {"plain", 1, 21, false, false, join_type::none, true, true, true},
        {"WHERE unknown", 3, 21, false, false, join_type::none, true, true, false},
        {"WHERE false", 2, 21, false, false, join_type::none, true, true, false},
        {"RESTRICT TO", 1, 0, false, false, join_type::none, true, true, false},
        {"no time range", 1, 21, false, false, join_type::none, false, true, false},
        {"no column request", 1, 21, false, false, join_type::none, true, false, false},
        {"grouped on the nodes", 1, 21, true, false, join_type::none, true, true, false},
        {"grouped locally", 1, 21, true, true, join_type::none, true, true, true},
        {"grouped ASOF", 1, 21, true, false, join_type::asof_right_time, false, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        selection_fixture f;
        f.context.where_truth = r.where_truth;
        f.context.restriction_kind = r.restriction;
        if (r.group_by_column) f.context.group_by_columns[identifier("t", "a")];
        f.context.aggregate_locally = r.locally;
        f.view.join_kind = r.join;
        // The fixture starts with a range but without requests, so the one is taken away and the
        // other added.
        if (!r.ranges) f.context.time_ranges.clear();
        if (r.requests) f.plan(request_of("t", "a"), 0);
        EXPECT_EQ(use_select_for_asof_join(f.work), r.expected);
    }
}

// The fixture's token is left as constructed, which counts as not set. The second check follows
// only after the node and both timestamps hold non-zero bytes.
TEST(JoinedSelection, TransactionReadyOnlyWithASetToken) {
    selection_fixture f;
    EXPECT_EQ(check_transaction_ready(f.work), MVL_E_INTERNAL_LOCAL);
    f.context.token.first_node.id.fill(1);
    f.context.token.timestamp_16.fill(2);
    f.context.token.timestamp_32.fill(3);
    EXPECT_EQ(check_transaction_ready(f.work), MVL_SUCCESS);
}

// The three-hour range gives three intervals of 3600 s. The second range lasts 60 s, less than the
// duration, and stays one interval that ends with the range, not a full hour later. No column is
// requested, so nothing but the cutting is exercised.
TEST(JoinedSelection, GroupByDurationCutsTheRangesIntoIntervals) {
    selection_fixture f;
    f.context.group_by_duration = {0, 0, 0, 3600, 0};
    f.context.time_ranges = {{{0, 0}, {3 * 3600, 0}}, {{5 * 3600, 0}, {5 * 3600 + 60, 0}}};
    ASSERT_EQ(select_for_asof_join(f.work), MVL_SUCCESS);
    const std::vector<time::interval> expected = {{{0, 0}, {3600, 0}},
                                                  {{3600, 0}, {7200, 0}},
                                                  {{7200, 0}, {3 * 3600, 0}},
                                                  {{5 * 3600, 0}, {5 * 3600 + 60, 0}}};
    EXPECT_EQ(f.work.intervals, expected);
}

TEST(JoinedSelection, NoneColumnsComeFromTheFoundRows) {
    selection_fixture f;
    timestamped_column numbers;
    // The row limit of 0 returns all three values, and the result's type and kind word are set by
    // the selection, not by the caller.
    ASSERT_EQ(select_plain_column(f.work, numbers, request_of(std::string(none_table_name), "n"),
                                  column_info{2, 0, std::nullopt}, 0),
              MVL_SUCCESS);
    EXPECT_EQ(numbers.type(), 2);
    EXPECT_EQ(numbers.kind_word(), rows_from_nodes);
    EXPECT_EQ(numbers.rows<int64_rows>().values, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(numbers.rows<int64_rows>().times, (std::vector<mvl::timespec>(3, {5, 0})));

    // Strings are received as texts, like symbols: type 5.
    timestamped_column keys;
    ASSERT_EQ(select_plain_column(f.work, keys, request_of(std::string(none_table_name), "$key"),
                                  column_info{4, 0, std::nullopt}, 0),
              MVL_SUCCESS);
    EXPECT_EQ(keys.type(), 5);
    ASSERT_EQ(keys.size(), 3u);
    // Exactly one byte is taken from the buffer, so the comparison does not depend on a terminator
    // behind the text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys.rows<buffer_rows>().values[2]->data()), 1), "z");
    // The counter adds up over the selections of one environment: 3 numbers and 3 keys.
    EXPECT_EQ(f.context.environment.extracted_values.load(), 6u);

    // A "$none" column that the sources did not lay out is a success that leaves the result as it
    // was. The column is filled beforehand with another kind word and a value, so that a reset
    // would show.
    timestamped_column untouched(7, 0);
    untouched.append(mvl::timespec{1, 0}, 4.5);
    ASSERT_EQ(select_plain_column(f.work, untouched, request_of(std::string(none_table_name), "missing"),
                                  column_info{2, 0, std::nullopt}, 0),
              MVL_SUCCESS);
    EXPECT_EQ(untouched.kind_word(), 7);
    EXPECT_EQ(untouched.rows<double_rows>().values, std::vector<double>{4.5});
    EXPECT_EQ(f.context.environment.extracted_values.load(), 6u);
}

// The type in the description decides, not the one in the table info: "a" is a double in the
// fixture but is refused as a blob when described as type 1.
TEST(JoinedSelection, RefusalsBeforeAnythingIsRead) {
    const std::string none(none_table_name);
    const auto text = [](const char* s) { return request_argument(std::string(s)); };
    struct row {
        const char* what;
        column_request_key request;
        std::int8_t type;
        mvl_error_t expected;
        bool message;
    };
    // "x" is no column of the "$none" rows, and selecting a missing one would succeed; its errors
    // therefore prove that the type is checked first. A slope takes exactly one text that names a
    // column of the same table: no argument, a number or two texts are internal errors, while "b"
    // has the wrong type and "zz" does not exist.
    const std::vector<row> rows = {
        {"aggregation over $none", request_of(none, "n", aggregation_type::sum), 2, MVL_E_NOT_IMPLEMENTED,
         true},
        {"slope over $none", request_of(none, "n", aggregation_type::slope, {text("n")}), 2,
         MVL_E_NOT_IMPLEMENTED, true},
        {"cumulative_sum over a blob", request_of(none, "x", aggregation_type::cumulative_sum), 1,
         MVL_E_INCOMPATIBLE_TYPE, false},
        {"moving_sum over a timestamp",
         request_of(none, "x", aggregation_type::moving_sum, {std::int64_t{2}}), 3, MVL_E_INCOMPATIBLE_TYPE,
         false},
        {"rsi over a string", request_of(none, "x", aggregation_type::rsi), 4, MVL_E_INCOMPATIBLE_TYPE,
         false},
        {"macd over a symbol", request_of(none, "x", aggregation_type::macd), 5, MVL_E_INCOMPATIBLE_TYPE,
         false},
        {"transformation of an unknown type", request_of(none, "x", aggregation_type::cumulative_sum), 6,
         MVL_E_INTERNAL_LOCAL, false},
        {"slope over a blob", request_of("t", "a", aggregation_type::slope, {text("a")}), 1,
         MVL_E_INCOMPATIBLE_TYPE, false},
        {"slope over a timestamp", request_of("t", "a", aggregation_type::slope, {text("a")}), 3,
         MVL_E_INCOMPATIBLE_TYPE, false},
        {"slope over a string", request_of("t", "b", aggregation_type::slope, {text("a")}), 4,
         MVL_E_INCOMPATIBLE_TYPE, false},
        {"slope over a symbol", request_of("t", "s", aggregation_type::slope, {text("a")}), 5,
         MVL_E_INCOMPATIBLE_TYPE, false},
        {"slope of an unknown type", request_of("t", "a", aggregation_type::slope, {text("a")}), 9,
         MVL_E_INTERNAL_LOCAL, false},
        {"slope without argument", request_of("t", "a", aggregation_type::slope), 0, MVL_E_INTERNAL_LOCAL,
         false},
        {"slope with a number", request_of("t", "a", aggregation_type::slope, {std::int64_t{1}}), 0,
         MVL_E_INTERNAL_LOCAL, false},
        {"slope with two texts", request_of("t", "a", aggregation_type::slope, {text("i"), text("a")}), 0,
         MVL_E_INTERNAL_LOCAL, false},
        {"slope against a string", request_of("t", "a", aggregation_type::slope, {text("b")}), 0,
         MVL_E_INCOMPATIBLE_TYPE, false},
        {"slope against a missing column", request_of("t", "a", aggregation_type::slope, {text("zz")}), 0,
         MVL_E_COLUMN_NOT_FOUND, false},
        {"plain column of an unknown type", request_of("t", "a"), 6, MVL_E_INTERNAL_LOCAL, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh fixture per row keeps the messages of earlier rows out of the comparison below.
        selection_fixture f;
        timestamped_column result;
        EXPECT_EQ(select_column(f.work, result, r.request, column_info{r.type, 1, std::nullopt}, 0),
                  r.expected);
        // A refused request must not leave partial rows behind, as callers may still hold the
        // column.
        EXPECT_EQ(result.size(), 0u);
        const std::vector<std::string> expected_messages =
            r.message ? std::vector<std::string>{"Aggregations with AS_TABLES(...) are not yet implemented"}
                      : std::vector<std::string>{};
        EXPECT_EQ(f.context.environment.messages, expected_messages);
        // Nothing was sent: the handle is not connected, a read would have failed otherwise.
    }
}

// The "$none" rows tell the two fetches apart: plain values can be read from them, whereas asking
// for means is refused as an aggregation.
TEST(JoinedSelection, TransformationsFetchMeansOnlyWhenGrouped) {
    const std::string none(none_table_name);
    {
        // Ungrouped: the plain values are read and transformed in place.
        selection_fixture f;
        timestamped_column result;
        ASSERT_EQ(select_column(f.work, result, request_of(none, "n", aggregation_type::cumulative_sum),
                                column_info{2, 0, std::nullopt}, 0),
                  MVL_SUCCESS);
        // The running sums of 1, 2, 3 are 1, 1 + 2 = 3 and 3 + 3 = 6, still in int64 storage.
        EXPECT_EQ(result.rows<int64_rows>().values, (std::vector<std::int64_t>{1, 3, 6}));
        timestamped_column averaged;
        ASSERT_EQ(select_column(f.work, averaged,
                                request_of(none, "n", aggregation_type::moving_average, {std::int64_t{2}}),
                                column_info{2, 0, std::nullopt}, 0),
                  MVL_SUCCESS);
        // A window of 2 still gives one row per input row, the first included.
        EXPECT_EQ(averaged.size(), 3u);
    }
    {
        // Grouped: moving_average asks for means, which "$none" cannot aggregate; moving_sum still
        // reads the plain values.
        selection_fixture f;
        // A duration alone makes the statement grouped for this choice.
        f.context.group_by_duration = {0, 0, 0, 3600, 0};
        timestamped_column averaged;
        EXPECT_EQ(select_column(f.work, averaged,
                                request_of(none, "n", aggregation_type::moving_average, {std::int64_t{2}}),
                                column_info{2, 0, std::nullopt}, 0),
                  MVL_E_NOT_IMPLEMENTED);
        timestamped_column summed;
        ASSERT_EQ(select_column(f.work, summed,
                                request_of(none, "n", aggregation_type::moving_sum, {std::int64_t{2}}),
                                column_info{2, 0, std::nullopt}, 0),
                  MVL_SUCCESS);
        // With a window of 2 the sums are 1, 1 + 2 = 3 and 2 + 3 = 5.
        EXPECT_EQ(summed.rows<int64_rows>().values, (std::vector<std::int64_t>{1, 3, 5}));
    }
}

// Two requests that fail without a cluster and one that succeeds share a single fetch, which shows
// that a failure neither stops the other tasks nor is lost.
TEST(JoinedSelection, FailingTasksLeaveTheLaterStatusAndOneWarningEach) {
    mvl::testing::log_capture log(mvl::log::level::warning);
    selection_fixture f;
    const column_request_key aggregated =
        request_of(std::string(none_table_name), "n", aggregation_type::sum);
    // A slope without its argument fails before anything is read.
    const column_request_key sloped = request_of("t", "a", aggregation_type::slope);
    const column_request_key plain = request_of(std::string(none_table_name), "n");
    f.plan(aggregated, 2);
    f.plan(sloped, 0);
    f.plan(plain, 2);
    // One query thread runs the tasks in the order they were posted: the map's order.
    mvl_error_t last = MVL_SUCCESS;
    // Walks the plan as the posting does and keeps the status of whichever failing request comes
    // last, so the expectation holds for either order of the tables. The plain request is left out
    // because a success does not overwrite the status.
    for (const auto& [table, requests] : f.context.columns_by_table)
        for (const auto& [request, planned] : requests)
            if (request == aggregated)
                last = MVL_E_NOT_IMPLEMENTED;
            else if (request == sloped)
                last = MVL_E_INTERNAL_LOCAL;
    EXPECT_EQ(fetch_joined_columns(f.work, 0), last);
    EXPECT_EQ(log.count("selecting column $none.n failed: " +
                        std::to_string(static_cast<std::uint32_t>(MVL_E_NOT_IMPLEMENTED))),
              1u);
    EXPECT_EQ(log.count("selecting column t.a failed: " +
                        std::to_string(static_cast<std::uint32_t>(MVL_E_INTERNAL_LOCAL))),
              1u);
    // The shared start of both messages is counted as well, so a warning about the plain column
    // would make this 3.
    EXPECT_EQ(log.count("selecting column"), 2u);
    // Every request has its column; the plain one was filled despite the failures.
    ASSERT_EQ(f.context.environment.columns.size(), 3u);
    EXPECT_EQ(f.context.environment.columns.at(plain)->size(), 3u);
    // Only the three plain values count; the failed columns add nothing.
    EXPECT_EQ(f.context.environment.extracted_values.load(), 3u);
}

// A WHERE truth of 3 depends on the rows, so the phase has to fetch the columns it reads. No
// request is planned, so an empty column table at the end shows that the lookup failed before a
// column was created.
TEST(JoinedSelection, AsofWhereColumnsNeedTheirTableInformation) {
    struct row {
        const char* what;
        identifier column;
        // Searched for in the captured log, so it has to follow the logged message word for word.
        const char* logged;
    };
    const std::vector<row> rows = {
        {"unknown table", identifier("u", "a"),
         "in select for asof join - could not find table info for u.a"},
        {"unknown column", identifier("t", "zz"),
         "in select for asof join - could not find colum info for t.zz"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mvl::testing::log_capture log(mvl::log::level::error);
        selection_fixture f;
        f.view.join_kind = join_type::asof_left;
        f.context.asof_where_truth = 3;
        // A bare column serves as the condition, which makes it the single column the WHERE reads.
        f.context.asof_where_by_table = v0::conditional_expression(r.column);
        EXPECT_EQ(select_for_asof_join(f.work), MVL_E_INTERNAL_LOCAL);
        EXPECT_EQ(log.count(r.logged), 1u);
        EXPECT_TRUE(f.context.environment.columns.empty());
    }
}

TEST(JoinedSelection, AsofWhereColumnAlreadySelectedIsNotFetchedAgain) {
    selection_fixture f;
    f.view.join_kind = join_type::asof_left;
    f.context.asof_where_truth = 3;
    const std::string none(none_table_name);
    f.context.asof_where_by_table = v0::conditional_expression(identifier(none, "n"));
    // The same plain request that the WHERE needs, so the selection has already provided the
    // column when the WHERE's columns are collected.
    f.plan(request_of(none, "n"), 2);
    ASSERT_EQ(select_for_asof_join(f.work), MVL_SUCCESS);
    EXPECT_EQ(f.context.environment.columns.size(), 1u);
    // A second fetch of the column would have raised the counter to 6.
    EXPECT_EQ(f.context.environment.extracted_values.load(), 3u);
    // The truth known before execution needs no column at all.
    selection_fixture known;
    known.view.join_kind = join_type::asof_left;
    known.context.asof_where_truth = 1;
    // Table "u" is unknown and would fail as in the test above; the success shows that a WHERE
    // whose truth is known is not searched for columns.
    known.context.asof_where_by_table = v0::conditional_expression(identifier("u", "a"));
    EXPECT_EQ(select_for_asof_join(known.work), MVL_SUCCESS);
}

}  // namespace
}  // namespace mvl::query
