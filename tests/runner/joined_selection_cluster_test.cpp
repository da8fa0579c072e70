// The joined-selection phase against two stand-in nodes holding tables t1 and t2 with a column of
// every type, their rows interleaved in time: each requested column read by its type, the row
// limit the nodes receive, the look-back, the slope beside the kernel, the ASOF WHERE columns and
// a pool of several query threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/requests/range_reads.h"
#include "client/requests/symbol_keys.h"
#include "query/execution/joined_selection.h"
#include "query/execution/least_squares.h"
#include "query/tree/condition.h"
#include "tests/cluster/column_rows.h"
#include "tests/cluster/table_catalogue.h"
#include "tests/requests/connected_cluster_testing.h"

namespace mvl::query::joined_selection_cluster_test {
namespace {

// Each table holds 4 x 10 = 40 rows, a count the tests also write out as literals such as 40u, so
// changing either constant breaks those expectations. With rows 5 s apart, the last one of a
// bucket lies 45 s (t1) or 47.5 s (t2) after the bucket's start, inside the 60 s shard; a 13th row
// would fall at 60 s, which belongs to the next shard.
constexpr std::int64_t buckets = 4;
constexpr std::int64_t rows_per_bucket = 10;
constexpr std::int64_t shard_ms = 60'000;
constexpr std::uint16_t range_message = 115;

// Row k of bucket b of table t1 lies at b min + 5 k s, of t2 2.5 s later; n = 10 b + k.
std::int64_t row_number(std::int64_t b, std::int64_t k) {
    // Numbers run from 0 to 39 and rise with time, for example b = 2, k = 3 gives 23, so
    // expectations built in order of n are already in time order.
    return b * rows_per_bucket + k;
}
// The offset counts from the start of the row's shard, not from the epoch: k = 3 gives 15 s for t1
// and 17.5 s for t2.
std::int64_t offset_ns(int table, std::int64_t k) {
    return k * 5'000'000'000 + (table == 2 ? 2'500'000'000 : 0);
}
// The tables' values cannot be mixed up: t1 has 1000.25 to 1039.25 and t2 has 2000.25 to 2039.25.
// A fraction of 0.25 is exact in binary, so the tests can compare these doubles with plain
// equality.
double d_of(int table, std::int64_t n) {
    return table * 1000 + n + 0.25;
}
// Gives values from -3 to 6 that rise and fall with n, for example n = 4 gives 16 % 11 - 3 = 2 and
// n = 5 gives 0. The table plays no part, so t1 and t2 hold the same integers.
std::int64_t i_of(std::int64_t n) {
    return (n * n) % 11 - 3;
}
std::string b_of(std::int64_t n) {
    return "text" + std::to_string(n);
}

// Two nodes filled with both tables, plus the query state that the selection reads and fills. A
// test adjusts view and context, names its columns with plan, runs select_for_asof_join on work
// and then looks the columns up with result. Members are initialised in the order declared, so c,
// context and view must stay ahead of work, which is built from them.
struct joined_cluster {
    mvl::testing::connected_cluster c{2};
    query_context context{nullptr};
    select_execution_view view{context};
    selection_work work{c.handle(), view, context.environment, {}};
    const std::map<std::int64_t, std::string> symbols = {{1, "AAA"}, {2, "BBB"}, {3, "CCC"}};

    joined_cluster() {
        context.where_truth = 1;
        // The default range is one hour, far more than the 240 s that hold rows, so a test that
        // leaves it alone selects whole tables.
        context.time_ranges = {{{0, 0}, {3600, 0}}};
        add_table(1);
        add_table(2);
        // The symbol table is seeded as its size and then as both mappings, name to code and code
        // to name. The codes 1 to 3 must match the ones add_table stores as 1 + n % 3.
        c.seed_integer(client::symbol_index_key("syms"), static_cast<std::int64_t>(symbols.size()));
        for (const auto& [code, name] : symbols) {
            c.seed_integer(client::symbol_sym_prefix("syms") + name, code);
            c.seed_blob(client::symbol_code_prefix("syms") + std::to_string(code), name);
        }
    }

    static std::string name_of(int table) { return table == 1 ? std::string("t1") : std::string("t2"); }

    // Puts the rows straight into the nodes' shard stores, one write per bucket on the node that
    // owns it, then describes the table twice: in the query context and in the catalogue. A
    // column's number must agree in three places: the index of the shard column, the second field
    // of column_info and the place in the stored column list.
    void add_table(int table) {
        const std::string name = name_of(table);
        for (std::int64_t b = 0; b < buckets; ++b) {
            mvl::testing::shard_write w;
            w.message_id = 144;
            w.table = name;
            // The bucket's name ends in the shard's start in milliseconds, so bucket 2 ends in
            // 120000. times_held rebuilds the same name to find the owner, so the two must change
            // together.
            w.bucket = mvl::testing::bucket_prefix_of(name) + std::to_string(b * shard_ms);
            w.shard_start_ms = b * shard_ms;
            std::vector<double> d;
            std::vector<std::int64_t> i, s;
            std::vector<std::string> texts, blobs;
            std::vector<mvl::timespec> stamps;
            for (std::int64_t k = 0; k < rows_per_bucket; ++k) {
                const std::int64_t n = row_number(b, k);
                w.offsets.push_back(offset_ns(table, k));
                d.push_back(d_of(table, n));
                i.push_back(i_of(n));
                s.push_back(1 + n % 3);
                texts.push_back(b_of(n));
                blobs.push_back(std::string("\x01\x02", 2) + std::to_string(n));
                // These stamps start at second 1,000,000, far from the row times of 0 to 240 s, so
                // a result that returned row times in place of the column's values would be
                // noticed.
                stamps.push_back({1'000'000 + n, 7});
            }
            const auto column = [&w](std::int64_t index, mvl::testing::shard_values values) {
                mvl::testing::shard_column col;
                col.index = index;
                col.values = std::move(values);
                w.columns.push_back(std::move(col));
            };
            column(1, d);
            column(2, i);
            column(3, s);
            column(4, texts);
            column(5, blobs);
            column(6, stamps);
            // The name is copied because the next statement gives w away while it still needs the
            // bucket to find the owner.
            const std::string bucket = w.bucket;
            c.nodes->node(c.owner(bucket)).shards().keep(std::move(w));
        }
        table_info info;
        info.name = name;
        // The identity is made from the name including its terminating zero, hence size() + 1.
        // request builds its key the same way; if one of them dropped the zero, keys and table
        // description would carry different identities.
        info.table_identity = chord::make_id(name.c_str(), name.size() + 1);
        info.shard_size = shard_ms;
        // The first field is the stored type and the second the column's number in the shards. A
        // symbol column also names its symbol table, here the one seeded in the constructor.
        info.columns.emplace("d", column_info{0, 1, std::nullopt});
        info.columns.emplace("i", column_info{2, 2, std::nullopt});
        info.columns.emplace("s", column_info{5, 3, "syms"});
        info.columns.emplace("b", column_info{4, 4, std::nullopt});
        info.columns.emplace("bl", column_info{1, 5, std::nullopt});
        info.columns.emplace("ts", column_info{3, 6, std::nullopt});
        insert_table_info(context.table_infos, std::move(info));
        // The same description on the table's owner, for the aggregations that look it up; the
        // catalogue numbers columns by place, so place 0 is filler.
        mvl::testing::stored_table stored;
        stored.shard_size_ms = shard_ms;
        stored.columns = {{"unused", 0, ""}, {"d", 0, ""},  {"i", 2, ""}, {"s", 5, "syms"},
                          {"b", 4, ""},      {"bl", 1, ""}, {"ts", 3, ""}};
        // The description goes to the owner of the table's name, which need not be the node that
        // owns a given bucket.
        c.nodes->node(c.owner(name)).tables().put(name, std::move(stored));
    }

    // Builds a key without registering it. The same arguments give an equal key, so a test can
    // call this once to plan a column and again to look up its result.
    column_request_key request(int table, const std::string& column,
                               aggregation_type kind = aggregation_type::none,
                               request_arguments arguments = {}) const {
        column_request_key key;
        key.kind = static_cast<std::uint8_t>(kind);
        const std::string name = name_of(table);
        key.column = table_column_id{chord::make_id(name.c_str(), name.size() + 1), name, column};
        key.arguments = std::move(arguments);
        return key;
    }

    // Files the request under its table, as input for the selection. The key must name a table and
    // column set up by add_table, since both lookups are dereferenced at once.
    void plan(const column_request_key& key) {
        const table_info* info = find_table_info(context.table_infos, key.column.table);
        const column_info* column = find_column_info(*info, key.column.column);
        context.columns_by_table[table_key{info->table_identity, info->name}].emplace(
            key, planned_column_request{0, *column});
    }

    // Meaningful only after the selection has run. The reference points into this cluster's
    // environment, so the cluster must outlive it.
    const timestamped_column& result(const column_request_key& key) const {
        return *context.environment.columns.at(key);
    }

    // Adds up the range reads logged by both nodes. Reading one column over the whole range asks
    // each node once and so counts as 2.
    std::size_t range_reads() {
        std::size_t n = 0;
        for (std::size_t i = 0; i < c.nodes->size(); ++i)
            n += c.nodes->node(i).log().round_trips(range_message);
        return n;
    }

    // The times of table t1's rows of one node, or of both when `node` is absent.
    std::vector<mvl::timespec> times_held(std::optional<std::size_t> node = std::nullopt) {
        std::vector<mvl::timespec> out;
        for (std::int64_t b = 0; b < buckets; ++b) {
            const std::string bucket = mvl::testing::bucket_prefix_of("t1") + std::to_string(b * shard_ms);
            if (node && c.owner(bucket) != *node) continue;
            // The 60 and the 5 repeat shard_ms and the step in offset_ns in whole seconds: row 23
            // lies at 2 * 60 + 3 * 5 = 135 s. Table t2's extra 2.5 s is not covered here.
            for (std::int64_t k = 0; k < rows_per_bucket; ++k) out.push_back({b * 60 + k * 5, 0});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Works only on a column stored as buffers. Each text is taken with its length, so unprintable
// bytes survive, and a null row turns into a visible marker instead of being dereferenced.
std::vector<std::string> texts_of(const timestamped_column& column) {
    std::vector<std::string> out;
    for (const auto& b : column.rows<buffer_rows>().values)
        out.emplace_back(b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "<null>");
    return out;
}

TEST(JoinedSelectionCluster, EveryColumnTypeIsReadByItsType) {
    joined_cluster s;
    for (const char* column : {"d", "i", "s", "b", "bl", "ts"}) s.plan(s.request(1, column));
    s.plan(s.request(2, "d"));
    ASSERT_EQ(select_for_asof_join(s.work), MVL_SUCCESS);

    std::vector<double> d1, d2;
    std::vector<std::int64_t> i1;
    std::vector<std::string> b1, s1;
    std::vector<mvl::timespec> ts1;
    for (std::int64_t n = 0; n < buckets * rows_per_bucket; ++n) {
        d1.push_back(d_of(1, n));
        d2.push_back(d_of(2, n));
        i1.push_back(i_of(n));
        b1.push_back(b_of(n));
        // The nodes store codes, but the result must hold names: row 4 has code 1 + 4 % 3 = 2 and
        // is expected as "BBB".
        s1.push_back(s.symbols.at(1 + n % 3));
        ts1.push_back({1'000'000 + n, 7});
    }
    const timestamped_column& d = s.result(s.request(1, "d"));
    EXPECT_EQ(d.type(), 0);
    EXPECT_EQ(d.kind_word(), rows_from_nodes);
    EXPECT_EQ(d.rows<double_rows>().values, d1);
    EXPECT_EQ(d.rows<double_rows>().times, s.times_held());
    EXPECT_EQ(s.result(s.request(2, "d")).rows<double_rows>().values, d2);
    EXPECT_EQ(s.result(s.request(1, "i")).type(), 2);
    EXPECT_EQ(s.result(s.request(1, "i")).rows<int64_rows>().values, i1);
    EXPECT_EQ(s.result(s.request(1, "ts")).type(), 3);
    EXPECT_EQ(s.result(s.request(1, "ts")).rows<timestamp_rows>().values, ts1);
    EXPECT_EQ(s.result(s.request(1, "bl")).type(), 1);
    EXPECT_EQ(texts_of(s.result(s.request(1, "bl"))).back(), std::string("\x01\x02", 2) + "39");
    // String and symbol columns both arrive as texts of type 5.
    EXPECT_EQ(s.result(s.request(1, "b")).type(), 5);
    EXPECT_EQ(texts_of(s.result(s.request(1, "b"))), b1);
    EXPECT_EQ(s.result(s.request(1, "s")).type(), 5);
    EXPECT_EQ(texts_of(s.result(s.request(1, "s"))), s1);
    // Seven columns of 40 rows make 280 values, and the 14 range reads are one per column and
    // node.
    EXPECT_EQ(s.context.environment.extracted_values.load(), 7u * 40u);
    EXPECT_EQ(s.range_reads(), 7u * 2u);
}

// A node cannot know which rows the other one holds, so it must keep limit + offset = 10 + 5 = 15
// rows, and the selection may return up to 30. The cut is right only when the query wants the
// earliest rows; for descending time or another column's order, a node's first 15 could be the
// wrong ones. LIMIT 0 is expected to send no limit either.
TEST(JoinedSelectionCluster, NodesReceiveTheRowLimit) {
    struct row {
        const char* what;
        std::uint64_t limit, offset;
        std::vector<order_by_column> order;
        bool limited;
    };
    const std::vector<row> rows = {
        {"LIMIT 10 OFFSET 5", 10, 5, {}, true},
        {"ORDER BY $timestamp", 10, 5, {{0, ast::sort_order::asc}}, true},
        {"ORDER BY $timestamp DESC", 10, 5, {{0, ast::sort_order::desc}}, false},
        {"ORDER BY another column", 10, 5, {{1, ast::sort_order::asc}}, false},
        {"LIMIT 0", 0, 5, {}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        joined_cluster s;
        s.view.limit = r.limit;
        s.view.offset = r.offset;
        s.context.order_by_columns = r.order;
        // With the timestamp selected, order index 0 in the cases above refers to it and index 1
        // to another column.
        s.context.timestamp_selected = true;
        s.plan(s.request(1, "d"));
        ASSERT_EQ(select_for_asof_join(s.work), MVL_SUCCESS);
        // Each node keeps its 15 earliest rows when limited.
        std::vector<mvl::timespec> expected;
        for (std::size_t node = 0; node < 2; ++node) {
            std::vector<mvl::timespec> held = s.times_held(node);
            // The size check matters because resize would otherwise pad a node that holds fewer
            // than 15 rows, such as one with a single bucket, with zero times.
            if (r.limited && held.size() > 15) held.resize(15);
            expected.insert(expected.end(), held.begin(), held.end());
        }
        // The expected times were joined node by node, while the result comes merged in time
        // order.
        std::sort(expected.begin(), expected.end());
        const std::vector<mvl::timespec> got = s.result(s.request(1, "d")).rows<double_rows>().times;
        EXPECT_EQ(got, expected);
        if (!r.limited) {
            // Fixes the full count as a number, so an unlimited case cannot pass just because both
            // sides are short by the same rows.
            EXPECT_EQ(got.size(), 40u);
        }
    }
}

// The rows lie in the first four minutes of 1970, so without the look-back neither range reaches
// them. Moved back a month, the ranges begin on January 1st and February 1st and overlap in
// February; only the first one takes in the rows, which gives 40.
TEST(JoinedSelectionCluster, LookbackWidensEveryBegin) {
    for (const bool lookback : {false, true}) {
        SCOPED_TRACE(lookback);
        joined_cluster s;
        // February and March of 1970; one month back reaches the rows of January 1st.
        s.context.time_ranges = {{{31 * 86400, 0}, {59 * 86400, 0}}, {{59 * 86400, 0}, {90 * 86400, 0}}};
        if (lookback) s.view.lookback = {0, 1, 0, 0, 0};
        s.plan(s.request(1, "i"));
        ASSERT_EQ(select_for_asof_join(s.work), MVL_SUCCESS);
        // A column without matching rows is still present in the result, with size 0.
        EXPECT_EQ(s.result(s.request(1, "i")).size(), lookback ? 40u : 0u);
    }
}

// The requested column supplies x and the argument column y, so slope of d with argument i fits i
// against d, and the reversed request swaps the roles. Fitting both directions catches an exchange
// of the two, since the slopes differ.
TEST(JoinedSelectionCluster, SlopeEqualsTheKernelOnTheSamePoints) {
    joined_cluster s;
    const column_request_key sloped = s.request(1, "d", aggregation_type::slope, {std::string("i")});
    const column_request_key reversed = s.request(1, "i", aggregation_type::slope, {std::string("d")});
    s.plan(sloped);
    s.plan(reversed);
    ASSERT_EQ(select_for_asof_join(s.work), MVL_SUCCESS);
    std::vector<client::double_point> x;
    std::vector<client::int64_point> y;
    const std::vector<mvl::timespec> times = s.times_held();
    for (std::int64_t n = 0; n < buckets * rows_per_bucket; ++n) {
        x.push_back({times[static_cast<std::size_t>(n)], d_of(1, n)});
        y.push_back({times[static_cast<std::size_t>(n)], i_of(n)});
    }
    const double expected = least_squares_fit<client::double_point, client::int64_point>(x, y).slope;
    const double expected_reversed = least_squares_fit<client::int64_point, client::double_point>(y, x).slope;
    const timestamped_column& slope = s.result(sloped);
    ASSERT_EQ(slope.size(), 1u);
    EXPECT_EQ(slope.type(), 0);
    // A fitted slope is a finished value, so the column no longer carries the slope aggregation.
    // Its single row belongs to no moment and takes the smallest possible second as its time.
    EXPECT_EQ(slope.aggregation(), aggregation_type::none);
    EXPECT_DOUBLE_EQ(slope.rows<double_rows>().values[0], expected);
    EXPECT_EQ(slope.rows<double_rows>().times[0].seconds, std::numeric_limits<std::int64_t>::min());
    EXPECT_DOUBLE_EQ(s.result(reversed).rows<double_rows>().values[0], expected_reversed);
    // Two columns of 40 points for each slope, each read once.
    EXPECT_EQ(s.context.environment.extracted_values.load(), 160u);
    // Both slopes need d and i, yet neither reuses the other's data: two requests times two
    // columns times two nodes make 8 reads.
    EXPECT_EQ(s.range_reads(), 4u * 2u);
}

// One point does not determine a line. The null shows up as NaN, which needs isnan because NaN
// equals nothing, and the column keeps the slope aggregation, unlike a slope that could be fitted.
TEST(JoinedSelectionCluster, SlopeOverTooFewPointsIsNull) {
    joined_cluster s;
    s.context.time_ranges = {{{0, 0}, {1, 0}}};  // the first row of t1 only
    const column_request_key sloped = s.request(1, "d", aggregation_type::slope, {std::string("i")});
    s.plan(sloped);
    ASSERT_EQ(select_for_asof_join(s.work), MVL_SUCCESS);
    const timestamped_column& slope = s.result(sloped);
    ASSERT_EQ(slope.size(), 1u);
    EXPECT_TRUE(std::isnan(slope.rows<double_rows>().values[0]));
    EXPECT_EQ(slope.aggregation(), aggregation_type::slope);
}

// Only t1.d is planned; t2.i has to be added by the selection because the condition uses it, and
// it is filed under the same key as a plain request. The condition holds for any pair of rows,
// since d is at least 1000.25 and i at most 6.
TEST(JoinedSelectionCluster, AsofWhereColumnIsFetchedOnce) {
    joined_cluster s;
    s.view.join_kind = join_type::asof_left;
    s.context.asof_where_truth = 3;
    s.context.asof_where_by_table = v0::conditional_expression(
        make_binary_condition(v0::conditional_expression(identifier("t1", "d")),
                              v0::conditional_expression(identifier("t2", "i")), greater{}));
    s.plan(s.request(1, "d"));
    ASSERT_EQ(select_for_asof_join(s.work), MVL_SUCCESS);
    ASSERT_EQ(s.context.environment.columns.size(), 2u);
    EXPECT_EQ(s.result(s.request(2, "i")).size(), 40u);
    EXPECT_EQ(s.range_reads(), 2u * 2u);
}

TEST(JoinedSelectionCluster, GroupByAMinuteOverThreeMinutesGivesThreeItemsPerAggregatedColumn) {
    joined_cluster s;
    s.context.time_ranges = {{{0, 0}, {180, 0}}};
    // The fourth field counts seconds, so a range of 180 s splits into 180 / 60 = 3 intervals.
    s.context.group_by_duration = {0, 0, 0, 60, 0};
    const column_request_key counted = s.request(1, "d", aggregation_type::count);
    const column_request_key summed = s.request(2, "i", aggregation_type::sum);
    s.plan(counted);
    s.plan(summed);
    ASSERT_EQ(select_for_asof_join(s.work), MVL_SUCCESS);
    ASSERT_EQ(s.work.intervals.size(), 3u);
    // Ten rows of each table in each minute; the fourth minute lies outside the range.
    const timestamped_column& count = s.result(counted);
    const timestamped_column& sum = s.result(summed);
    ASSERT_EQ(count.size(), 3u);
    ASSERT_EQ(sum.size(), 3u);
    for (std::int64_t b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(count.cell_at(static_cast<std::size_t>(b)).value.count, 10u);
        std::int64_t total = 0;
        // Item b covers minute b, so its sum runs over the ten rows of bucket b. For minute 0 the
        // values -3, -2, 1, 6, 2, 0, 0, 2, 6 and 1 add up to 13. Table t2's shift of 2.5 s moves
        // no row into another minute.
        for (std::int64_t k = 0; k < rows_per_bucket; ++k) total += i_of(row_number(b, k));
        EXPECT_EQ(sum.cell_at(static_cast<std::size_t>(b)).value.int64_value, total);
    }
}

TEST(JoinedSelectionCluster, AGroupedMovingAverageTransformsTheMeansAnUngroupedOneThePlainValues) {
    const request_arguments two{std::int64_t{2}};
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped);
        joined_cluster s;
        // The range covers exactly the four minutes that hold rows, so grouping gives four means
        // and no empty interval.
        s.context.time_ranges = {{{0, 0}, {240, 0}}};
        if (grouped) s.context.group_by_duration = {0, 0, 0, 60, 0};
        const column_request_key averaged = s.request(1, "d", aggregation_type::moving_average, two);
        const column_request_key int_means = s.request(1, "i", aggregation_type::moving_average, two);
        s.plan(averaged);
        s.plan(int_means);
        ASSERT_EQ(select_for_asof_join(s.work), MVL_SUCCESS);
        // The values the moving average runs over: a minute's mean of d, or d row by row.
        std::vector<double> inputs;
        if (grouped) {
            for (std::int64_t b = 0; b < buckets; ++b) {
                double total = 0;
                for (std::int64_t k = 0; k < rows_per_bucket; ++k) total += d_of(1, row_number(b, k));
                // Minute 0 has the mean 1004.75 and minute 1 has 1014.75, so the second grouped
                // average is 1009.75. Ungrouped, the second value is (1000.25 + 1001.25) / 2 =
                // 1000.75.
                inputs.push_back(total / rows_per_bucket);
            }
        } else {
            for (std::int64_t n = 0; n < buckets * rows_per_bucket; ++n) inputs.push_back(d_of(1, n));
        }
        const std::vector<double>& values = s.result(averaged).rows<double_rows>().values;
        // The sizes must match before the loop indexes values by the length of inputs. The loop
        // starts at 1 because the first row has no earlier one to average with.
        ASSERT_EQ(values.size(), inputs.size());
        for (std::size_t i = 1; i < inputs.size(); ++i)
            EXPECT_DOUBLE_EQ(values[i], (inputs[i - 1] + inputs[i]) / 2) << i;
        // Grouped int64 means stay means: one per minute, not transformed into int64 rows.
        const timestamped_column& means = s.result(int_means);
        EXPECT_EQ(means.size(), grouped ? 4u : 40u);
        if (!grouped) continue;
        // The node's mean of each minute, kept as the mean of an int64 column: not transformed.
        EXPECT_EQ(means.aggregation(), aggregation_type::arithmetic_mean);
        for (std::int64_t b = 0; b < buckets; ++b) {
            std::int64_t total = 0;
            for (std::int64_t k = 0; k < rows_per_bucket; ++k) total += i_of(row_number(b, k));
            const mvl_query_cell_t cell = means.cell_at(static_cast<std::size_t>(b));
            ASSERT_EQ(cell.type, MVL_QUERY_CELL_INT64) << b;
            // The mean of an int64 column stays an integer, so the division drops the fraction:
            // minute 0 gives 13 / 10 = 1.
            EXPECT_EQ(cell.value.int64_value, total / rows_per_bucket) << b;
        }
    }
}

// Runs the same requests on two separate clusters, one with the default thread setting and one
// with four query threads, and compares the columns key by key. Completion order must not affect
// contents or counts. Each cluster has its own nodes and counters, so neither run adds to the
// other's numbers.
TEST(JoinedSelectionCluster, FourQueryThreadsSelectTheSameColumns) {
    joined_cluster one;
    joined_cluster four;
    four.c.handle().set_query_threads(4);
    // Only the four-thread cluster gets delayed range reads, on both nodes; the comparison
    // concerns contents, not timing.
    for (std::size_t n = 0; n < 2; ++n)
        four.c.nodes->node(n).faults().delay(1, mvl::testing::fault_trigger::on_message(range_message, -1));
    for (joined_cluster* s : {&one, &four}) {
        for (int table : {1, 2})
            for (const char* column : {"d", "i", "s", "b", "bl", "ts"}) s->plan(s->request(table, column));
        s->plan(s->request(1, "d", aggregation_type::slope, {std::string("i")}));
        s->plan(s->request(2, "d", aggregation_type::cumulative_sum));
        ASSERT_EQ(select_for_asof_join(s->work), MVL_SUCCESS);
    }
    EXPECT_EQ(four.context.environment.extracted_values.load(),
              one.context.environment.extracted_values.load());
    // Equal sizes, together with finding each key of one in the other, show that both runs
    // produced the same set of columns.
    ASSERT_EQ(four.context.environment.columns.size(), one.context.environment.columns.size());
    for (const auto& [key, column] : one.context.environment.columns) {
        SCOPED_TRACE(key.column.table + "." + key.column.column);
        const timestamped_column& other = *four.context.environment.columns.at(key);
        ASSERT_EQ(other.size(), column->size());
        ASSERT_EQ(other.type(), column->type());
        // The storage kind must agree before the rows are read, because the code below picks the
        // row type from the first cluster's column and reads the second one's with it.
        ASSERT_EQ(other.kind(), column->kind());
        if (column->kind() == storage_kind::buffers) {
            EXPECT_EQ(texts_of(other), texts_of(*column));
        } else {
            std::visit(
                [&](const auto& rows) {
                    using rows_type = std::decay_t<decltype(rows)>;
                    EXPECT_EQ(other.rows<rows_type>().times, rows.times);
                    // Plain equality is enough even for the slope, because its 40 points give a
                    // real number; a NaN would never compare equal to itself.
                    EXPECT_EQ(other.rows<rows_type>().values, rows.values);
                },
                column->storage());
        }
    }
    // The slope reads its two columns again, 80 values, and the cumulative sum its one, 40 values,
    // although the plain requests fetch the same columns: 480 + 80 + 40 = 600.
    EXPECT_EQ(one.context.environment.extracted_values.load(), (12u * 40u) + 80u + 40u);
}

}  // namespace
}  // namespace mvl::query::joined_selection_cluster_test
