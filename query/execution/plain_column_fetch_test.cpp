// The plain-column phase over fetchers that stand in for the nodes: which requests get a task,
// which fetch each task runs, the result columns made for every request, and which status the
// phase returns when tasks fail or throw; and the fold of selected rows into GROUP BY buckets.
#include "query/execution/plain_column_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/api/handle_testing.h"

namespace mvl::query {
namespace {

// The default kind, 21, asks for the plain values; passing another kind makes the request an
// aggregation of the same column under a separate key.
column_request_key request_of(const std::string& table, const std::string& column, std::uint8_t kind = 21) {
    column_request_key key;
    key.kind = kind;
    key.column.table = table;
    key.column.column = column;
    return key;
}

// Tables "t1" and "t2"; what each fake fetch was asked, in call order.
struct phase_fixture {
    // The phase needs an open handle for its thread count; the recording fetchers make no use of
    // it.
    api::testing::opened_handle opened;
    query_context context{nullptr};
    statement_environment environment;
    // Built from the context, so it has to be declared after it: members are initialized in
    // declaration order.
    select_execution_view view{context};
    // Guards `calls`, because the fetchers may run on several query threads at once.
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, mvl_error_t>> failing;  // column -> status of its fetch

    phase_fixture() {
        for (const char* name : {"t1", "t2"}) {
            table_info info;
            info.name = name;
            // The recorder compares each target's shard size with this value, which shows that the
            // table information reached the task.
            info.shard_size = 60'000;
            insert_table_info(context.table_infos, std::move(info));
        }
    }
    // Adds just the request. A table other than "t1" and "t2" therefore has no information, which
    // is how the missing-table case is set up.
    void add(const std::string& table, const std::string& column, std::uint8_t kind = 21) {
        context.columns_by_table[table_key{{}, table}].emplace(
            request_of(table, column, kind), planned_column_request{0, column_info{0, 1, {}}});
    }
    // One range from 0 s to 10 s without bitmaps. The phase checks whether the table has an entry,
    // not what the entry holds, so this is enough to get a task.
    void select_rows_of(const std::string& table) {
        environment.row_selections[table].push_back({{{0, 0}, {10, 0}}, {}});
    }
    column_fetcher recorder(const char* what) {
        return [this, what](const plain_fetch_work&, const column_fetch_target& t) {
            // Held for the whole call, so entries are complete even when tasks overlap; a throw
            // releases it too.
            const std::lock_guard guard(lock);
            calls.push_back(std::string(what) + " " + t.request.column.table + "." + t.request.column.column);
            EXPECT_EQ(t.shard_size_ms, 60'000);
            // A task may run without a selection, as an aggregation under a GROUP BY duration
            // does, and must then see an empty span.
            EXPECT_EQ(t.selection.size(),
                      environment.row_selections.contains(t.request.column.table) ? 1u : 0u);
            // Thrown after the call is recorded, so a throwing fetch still shows up in `calls`.
            if (t.request.column.column == "boom") throw std::runtime_error("boom");
            for (const auto& [column, status] : failing)
                if (column == t.request.column.column) return status;
            return MVL_SUCCESS;
        };
    }
    mvl_error_t run() {
        // The task records point at this local, which outlives them because the phase joins its
        // jobs before returning.
        const column_fetchers fetchers{recorder("points"), recorder("aggregations")};
        return fetch_plain_columns(opened.object(), view, environment, fetchers);
    }
    // Null means the phase made no column for the request, which is different from a column that
    // is present but empty.
    const timestamped_column* column(const std::string& table, const std::string& name,
                                     std::uint8_t kind = 21) {
        const auto it = environment.columns.find(request_of(table, name, kind));
        return it == environment.columns.end() ? nullptr : it->second.get();
    }
};

TEST(PlainColumnFetch, OnlyRequestsOfTablesWithARowSelectionAreFetched) {
    phase_fixture f;
    f.add("t1", "a");
    f.add("t1", "b", static_cast<std::uint8_t>(aggregation_type::count));
    f.add("t2", "c");
    f.select_rows_of("t1");
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    // Sorted so the check doesn't depend on the order in which the tasks ran.
    std::sort(f.calls.begin(), f.calls.end());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"aggregations t1.b", "points t1.a"}));
    // Every request has its result column; the one without selection stays new and empty.
    ASSERT_NE(f.column("t1", "a"), nullptr);
    ASSERT_NE(f.column("t2", "c"), nullptr);
    ASSERT_NE(f.column("t1", "b", static_cast<std::uint8_t>(aggregation_type::count)), nullptr);
    // A plain request without selected rows gets no empty-state row either, so even the type stays
    // unset.
    EXPECT_EQ(f.column("t2", "c")->type(), no_column_type);
    EXPECT_EQ(f.column("t2", "c")->size(), 0u);
    EXPECT_EQ(f.column("t2", "c")->kind_word(), 0);
}

TEST(PlainColumnFetch, NoRequestPostsNothingAndSucceeds) {
    phase_fixture f;
    // A selection without requests gives the phase nothing to walk, so neither a task nor a column
    // appears.
    f.select_rows_of("t1");
    EXPECT_EQ(f.run(), MVL_SUCCESS);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(f.environment.columns.empty());
}

TEST(PlainColumnFetch, TheFailureStoredLastIsTheStatus) {
    phase_fixture f;  // one query thread: tasks run in the order they were posted
    for (const char* name : {"a", "b", "c", "d"}) f.add("t1", name);
    f.select_rows_of("t1");
    f.failing = {{"b", MVL_E_INCOMPATIBLE_TYPE}, {"c", MVL_E_COLUMN_NOT_FOUND}};
    const mvl_error_t status = f.run();
    // All four fetches ran, so a failure doesn't stop the tasks behind it.
    ASSERT_EQ(f.calls.size(), 4u);
    // The expected status is taken from the recorded order of the two failing calls, so the test
    // doesn't assume in which order the phase walks the columns.
    std::vector<std::string> failed;
    for (const std::string& call : f.calls)
        if (call.ends_with(".b") || call.ends_with(".c")) failed.push_back(call);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(status, failed.back().ends_with(".b") ? MVL_E_INCOMPATIBLE_TYPE : MVL_E_COLUMN_NOT_FOUND)
        << std::hex << status;
}

TEST(PlainColumnFetch, AMissingTableInformationFailsItsRequestsOnly) {
    phase_fixture f;
    f.add("t1", "a");
    f.add("t3", "x");
    f.add("t3", "y");
    f.select_rows_of("t1");
    // Without this selection the plain requests of t3 would be settled before the table
    // information is looked at, and no error would be raised.
    f.select_rows_of("t3");
    EXPECT_EQ(f.run(), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"points t1.a"}));
    // Two requests of t3 fail, but the message is added once per table.
    EXPECT_EQ(f.environment.messages, (message_list{"Missing information about table 't3'"}));
    // The column is created before the table information is checked, so it exists even for a
    // failed request.
    EXPECT_NE(f.column("t3", "y"), nullptr);
}

TEST(PlainColumnFetch, ATaskThatThrowsIsRethrownAfterTheOthersRan) {
    phase_fixture f;
    // Four threads for three tasks let the calls overlap, so the exception has to be carried from
    // a job to the calling thread.
    f.opened.object().set_query_threads(4);
    for (const char* name : {"a", "boom", "c"}) f.add("t1", name);
    f.select_rows_of("t1");
    EXPECT_THROW(f.run(), std::runtime_error);
    // The count includes the throwing fetch and both others, whichever ran first.
    EXPECT_EQ(f.calls.size(), 3u);
}

TEST(PlainColumnFetch, UnderAGroupByDurationAnAggregationOfATableWithoutSelectionStillRuns) {
    phase_fixture f;
    // Any duration other than zero switches the phase to bucket handling; its length plays no part
    // here because the fetchers cut no buckets.
    f.context.group_by_duration = time::duration{0, 0, 0, 10, 0};
    f.add("t1", "a", static_cast<std::uint8_t>(aggregation_type::count));
    f.add("t2", "b", static_cast<std::uint8_t>(aggregation_type::count));
    f.add("t2", "c");
    f.select_rows_of("t1");
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    std::sort(f.calls.begin(), f.calls.end());
    // t2's plain column reads no row; its aggregation fills its buckets from no selection.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"aggregations t1.a", "aggregations t2.b"}));
}

mvl::timespec at_s(std::int64_t s) {
    return {s, 0};
}

std::vector<time::interval> buckets_of(std::initializer_list<std::pair<std::int64_t, std::int64_t>> spans) {
    std::vector<time::interval> out;
    for (const auto& [begin, end] : spans) out.push_back({at_s(begin), at_s(end)});
    return out;
}

TEST(PlainColumnFetch, EachBucketFoldsTheRowsOfItsOwnSpan) {
    timestamped_column rows(0, 2);  // int64
    constexpr std::int64_t null = std::numeric_limits<std::int64_t>::min();
    // The times sit on the bucket edges on purpose. 1 and 9 fall in [0, 10), where the null leaves
    // a count of 1; 10 opens the second bucket and joins 12 for a count of 2; 24 is alone in the
    // third.
    const std::pair<std::int64_t, std::int64_t> written[] = {{1, 5},  {9, null}, {10, -3},
                                                             {12, 4}, {24, 7},   {25, 100}};
    for (const auto& [t, v] : written) rows.append(at_s(t), v);
    // The last bucket is clipped at 25 s: the row at 25 s is in none; [30, 40) holds no row.
    const std::vector<time::interval> buckets = buckets_of({{0, 10}, {10, 20}, {20, 25}, {30, 40}});

    const std::vector<aggregation_state> counts =
        fold_into_buckets(rows, aggregation_type::count, 2, buckets);
    ASSERT_EQ(counts.size(), 4u);
    std::vector<std::uint64_t> counted;
    // Stops before the fourth bucket, which holds the empty state and no count_state to read.
    for (std::size_t b = 0; b < 3; ++b) {
        ASSERT_EQ(counts[b].index(), 1u) << b;
        counted.push_back(std::get<count_state>(counts[b]).count);
    }
    EXPECT_EQ(counted, (std::vector<std::uint64_t>{1, 2, 1}));  // the NULL row counts nowhere
    // A bucket without rows keeps the empty alternative, not a count state of 0.
    EXPECT_EQ(counts[3].index(), 0u);

    const std::vector<aggregation_state> maxima = fold_into_buckets(rows, aggregation_type::max, 2, buckets);
    ASSERT_EQ(maxima[1].index(), 5u);
    // The larger of -3 and 4, and the point keeps the time of the row it came from.
    EXPECT_EQ(std::get<int64_point>(maxima[1]).value, 4);
    EXPECT_EQ(std::get<int64_point>(maxima[1]).timestamp, at_s(12));
    ASSERT_EQ(maxima[2].index(), 5u);
    // The 100 at 25 s would win here if the end of the bucket were inclusive.
    EXPECT_EQ(std::get<int64_point>(maxima[2]).value, 7);
    EXPECT_EQ(maxima[3].index(), 0u);
}

TEST(PlainColumnFetch, ATextColumnsBucketsHoldTextPoints) {
    timestamped_column rows(0, 5);
    // The earlier row holds the greater text, so a result chosen by value instead of by time would
    // give "a" and fail.
    rows.append(at_s(3), mvl::make_shared_buffer("b", 1));
    rows.append(at_s(4), mvl::make_shared_buffer("a", 1));
    const std::vector<time::interval> buckets = buckets_of({{0, 10}});
    // The same rows are folded as string and as symbol; the schema type is the one thing that
    // changes between the passes.
    for (const std::int8_t type : {std::int8_t{4}, std::int8_t{5}}) {
        const std::vector<aggregation_state> firsts =
            fold_into_buckets(rows, aggregation_type::first, type, buckets);
        ASSERT_EQ(firsts.size(), 1u);
        ASSERT_EQ(firsts[0].index(), 7u) << int{type};
        const string_point& p = std::get<string_point>(firsts[0]);
        EXPECT_EQ(p.timestamp, at_s(3));
        ASSERT_NE(p.value, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.value->data()), p.value->size()), "b");
    }
    // A blob column's points stay bytes.
    EXPECT_EQ(fold_into_buckets(rows, aggregation_type::first, 1, buckets)[0].index(), 3u);
}

// A table the restriction kept no row of: its aggregations hold what no row gives, per range over
// several ranges (count 0, a null row of the others), as a range of a table with rows does; over
// one range the count's 0 alone.
TEST(PlainColumnFetch, AnAggregationOfATableWithoutSelectedRowsHoldsTheEmptyRowOfEachRange) {
    const std::uint8_t count = static_cast<std::uint8_t>(aggregation_type::count);
    const std::uint8_t sum = static_cast<std::uint8_t>(aggregation_type::sum);
    // The row counts expected for each number of ranges. With several ranges both aggregations
    // keep a row per range; with one range the count still has its 0 while the sum has no row.
    const struct {
        std::size_t ranges;
        std::size_t count_rows, sum_rows;
    } cases[] = {{3, 3, 3}, {2, 2, 2}, {1, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ranges << " ranges");
        phase_fixture f;
        // Three ranges give [0, 10), [20, 30) and [40, 50), with gaps between them.
        for (std::size_t n = 0; n < c.ranges; ++n)
            f.context.time_ranges.push_back(
                {{static_cast<std::int64_t>(n) * 20, 0}, {static_cast<std::int64_t>(n) * 20 + 10, 0}});
        f.add("t1", "v", count);
        // Same table and column as the count above, but the kind is part of the key, so the two
        // get separate result columns.
        f.add("t1", "v", sum);
        f.add("t2", "v", count);
        f.select_rows_of("t2");
        ASSERT_EQ(f.run(), MVL_SUCCESS);
        // The t1 aggregations are filled by the phase itself, so the fetcher sees t2 alone.
        EXPECT_EQ(f.calls, (std::vector<std::string>{"aggregations t2.v"}));
        const timestamped_column* counted = f.column("t1", "v", count);
        const timestamped_column* summed = f.column("t1", "v", sum);
        ASSERT_NE(counted, nullptr);
        ASSERT_NE(summed, nullptr);
        ASSERT_EQ(counted->size(), c.count_rows);
        EXPECT_EQ(summed->size(), c.sum_rows);
        for (std::size_t row = 0; row < c.count_rows; ++row) {
            const mvl_query_cell_t cell = counted->cell_at(row);
            EXPECT_EQ(cell.type, MVL_QUERY_CELL_COUNT) << row;
            EXPECT_EQ(cell.value.count, 0u) << row;
        }
        // Holds for the single range too, where the sum's column has no rows at all.
        EXPECT_TRUE(summed->only_null_rows());
        // The table with rows is the fetcher's, untouched here.
        EXPECT_EQ(f.column("t2", "v", count)->size(), 0u);
    }
}

}  // namespace
}  // namespace mvl::query
