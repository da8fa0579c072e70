// The stand-in node's answer to the per-shard select fetch (134), read back by the client's
// reader: per plain column one series per bucket with rows in the ranges, the row limit keeping
// the earliest rows, a shard-addressed request answered for its bucket alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/wire/grouped_table_results.h"
#include "client/wire/statement_messages.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"
#include "tests/support/log_capture.h"

namespace mvl::testing::select_fetch_test {
namespace {

constexpr std::int64_t double_column = 1;
constexpr std::int64_t int64_column = 2;

// One write to a bucket holding a double and an int64 column side by side. Row n is made of
// offsets[n], doubles[n] and integers[n], so the three vectors need the same length unless the
// caller drops a column afterwards. Offsets are nanoseconds from start_ms: 2'000'000'000 with a
// start of 0 is a row at 2 seconds.
shard_write bucket_write(const std::string& bucket, std::int64_t start_ms, std::vector<std::int64_t> offsets,
                         std::vector<double> doubles, std::vector<std::int64_t> integers) {
    shard_write w;
    w.message_id = 144;
    w.table = "t";
    w.bucket = bucket;
    w.shard_start_ms = start_ms;
    w.offsets = std::move(offsets);
    shard_column d;
    d.index = double_column;
    d.values = std::move(doubles);
    shard_column i;
    i.index = int64_column;
    i.values = std::move(integers);
    w.columns = {std::move(d), std::move(i)};
    return w;
}

// One node holding three rows of table t in two buckets: 1.5/10 at 0 s and 2.5/20 at 2 s in the
// first, 3.5/30 at 60 s in the second. The expected values in the tests below follow from these
// rows, so changing them here changes those expectations.
struct fetch_fixture {
    std::unique_ptr<cluster> ring = cluster::start(1);
    const std::string first = bucket_prefix_of("t") + "0";
    const std::string second = bucket_prefix_of("t") + "60000";

    fetch_fixture() {
        ring->node(0).shards().keep(bucket_write(first, 0, {0, 2'000'000'000}, {1.5, 2.5}, {10, 20}));
        ring->node(0).shards().keep(bucket_write(second, 60'000, {0}, {3.5}, {30}));
    }

    // The index picks the column's name as well, so that the reply can be found through
    // key_of("d") or key_of("i"). The type is not derived from the index: callers pass 0 with the
    // double column and 2 with the int64 column.
    static query::statement_aggregation request_of(std::uint8_t kind, std::uint8_t type, std::int64_t index) {
        query::statement_aggregation a;
        a.kind = kind;
        a.first = "t";
        a.second = index == double_column ? "d" : "i";
        a.column = {type, static_cast<std::uint64_t>(index), std::nullopt};
        return a;
    }

    // Sends one fetch to the node's handler, addressed to `id`, and reads the reply back.
    carrier_answer fetch(const chord::entry_id& id, std::uint64_t row_limit,
                         std::vector<query::statement_aggregation> requests) {
        query::statement_payload p;
        p.head = "t";
        // One range of an hour from 0 takes in both buckets, so the row limit and the address are
        // what narrows the rows in the tests that use fetch().
        p.ranges = {{{0, 0}, {3600, 0}}};
        p.select_number = row_limit;
        p.select.aggregations = std::move(requests);
        const auto built = query::build_statement_message(query::statement_ids::select_fetch, p);
        EXPECT_FALSE(built.error);
        // The first three bytes are the id and the flag, which the handler does not find in its
        // fields; they are cut off here and the id is set on the call instead.
        return call(id, {built.bytes.begin() + 3, built.bytes.end()});
    }

    // The handler's answer to a body of the fetch (the bytes after the id and the flag).
    carrier_answer call(const chord::entry_id& id, std::vector<std::uint8_t> body) {
        // The call holds a pointer to this local request and a stream over body, so both must live
        // until the handler returns. They do, because the handler is run directly on the test's
        // own thread rather than sent through the ring, and its answer comes back as the return
        // value.
        chord::chord_carrier_request request;
        request.id = id;
        request.options = 56;
        carrier_call c;
        c.request = &request;
        c.message_id = query::statement_ids::select_fetch;
        c.fields = serialization::input_stream(body.data(), body.size());
        return ring->node(0).handlers().find(query::statement_ids::select_fetch)(c);
    }

    // Addressing the node itself asks for the rows of both buckets; an id made from a bucket's
    // name asks for that bucket alone.
    chord::entry_id node_id() { return ring->node(0).info().id; }
};

// Reads an answer that must be a select result, alternative 1 of node_results. It uses EXPECT
// because ASSERT cannot return from a function with a value; after a mismatch it gives an empty
// result, so the caller's own checks fail instead of std::get throwing here.
query::table_results read_back(const carrier_answer& a) {
    EXPECT_FALSE(a.error) << a.error.message();
    query::node_results results;
    serialization::input_stream in(a.content.data(), a.content.size());
    EXPECT_FALSE(serialization::read_node_results(in, results));
    EXPECT_EQ(results.index(), 1u);
    return results.index() == 1 ? std::get<1>(std::move(results)) : query::table_results{};
}

// Fills in the table and the column name and leaves the rest of the key at its defaults, which is
// how a plain column is found in the results. The name has to match the one request_of() gives for
// the index.
query::column_request_key key_of(const char* column) {
    query::column_request_key k;
    k.column.table = "t";
    k.column.column = column;
    return k;
}

TEST(SelectFetch, PlainColumnsComeAsOneSeriesPerBucket) {
    fetch_fixture f;
    const auto results = read_back(f.fetch(
        f.node_id(), 0,
        {fetch_fixture::request_of(21, 0, double_column), fetch_fixture::request_of(21, 2, int64_column)}));
    EXPECT_EQ(results.header, 3u);
    ASSERT_EQ(results.columns.size(), 2u);
    // Both buckets land in one column as separate chunks, in order of time. The base time is the
    // bucket's start in milliseconds and the offsets count nanoseconds from it, so the second
    // chunk starts at 60'000 and not at 0.
    const auto& doubles = std::get<protocol::double_chunks>(results.columns.at(key_of("d")));
    ASSERT_EQ(doubles.size(), 2u);
    EXPECT_EQ(doubles[0].base_time_ms, 0u);
    EXPECT_EQ(doubles[0].offsets, (protocol::scalable_vector<std::int64_t>{0, 2'000'000'000}));
    EXPECT_EQ(doubles[0].values, (protocol::scalable_vector<double>{1.5, 2.5}));
    EXPECT_EQ(doubles[1].base_time_ms, 60'000u);
    EXPECT_EQ(doubles[1].values, (protocol::scalable_vector<double>{3.5}));
    const auto& integers = std::get<protocol::int64_chunks>(results.columns.at(key_of("i")));
    ASSERT_EQ(integers.size(), 2u);
    EXPECT_EQ(integers[0].values, (protocol::scalable_vector<std::int64_t>{10, 20}));
    EXPECT_EQ(integers[1].values, (protocol::scalable_vector<std::int64_t>{30}));
}

// A limit counts rows across the buckets, not per bucket: 3 takes two rows from the first bucket
// and one from the second, while 1 leaves the second bucket without a series at all. A limit of 0
// means no limit, as the shard-addressed case and the other tests rely on.
TEST(SelectFetch, RowLimitAndShardAddressingNarrowTheRows) {
    fetch_fixture f;
    struct row {
        const char* what;
        bool shard_addressed;
        std::uint64_t row_limit;
        std::vector<std::vector<double>> series;
    };
    const row rows[] = {
        {"limit 2 keeps the earliest two", false, 2, {{1.5, 2.5}}},
        {"limit 1", false, 1, {{1.5}}},
        {"limit 3 reaches the second bucket", false, 3, {{1.5, 2.5}, {3.5}}},
        {"limit above the rows", false, 10, {{1.5, 2.5}, {3.5}}},
        {"addressed to the second bucket", true, 0, {{3.5}}},
    };
    for (const row& r : rows) {
        // A bucket's id is made from its name including the terminating NUL, hence size() + 1.
        // Without that byte the id would be a different one and would not name the bucket.
        const chord::entry_id id =
            r.shard_addressed ? chord::make_id(f.second.c_str(), f.second.size() + 1) : f.node_id();
        const auto results =
            read_back(f.fetch(id, r.row_limit, {fetch_fixture::request_of(21, 0, double_column)}));
        const auto& doubles = std::get<protocol::double_chunks>(results.columns.at(key_of("d")));
        std::vector<std::vector<double>> got;
        // Copied into plain vectors, one per chunk, so that a single comparison covers the number
        // of series, their order and their values.
        for (const auto& chunk : doubles) got.emplace_back(chunk.values.begin(), chunk.values.end());
        EXPECT_EQ(got, r.series) << r.what;
    }
}

TEST(SelectFetch, AggregationsComeAsSingleValuesOverEveryAddressedBucket) {
    fetch_fixture f;
    struct single_row {
        std::uint8_t code;
        std::uint8_t type;
        std::int64_t index;
        std::size_t alternative;  // of the state
        std::uint64_t count;      // the count the state carries
    };
    // The counting and summing codes, 8 and 9, carry the 3 rows of both buckets, and so do 2 and
    // 3. Codes 0 and 1 pick one row, so their state counts 1. The alternative depends on the
    // column's type as well as on the code: 9 gives 10 for the double column and 11 for the int64
    // one.
    const single_row rows[] = {
        {8, 0, double_column, 1, 3}, {9, 0, double_column, 10, 3}, {9, 2, int64_column, 11, 3},
        {2, 0, double_column, 4, 3}, {3, 2, int64_column, 5, 3},   {0, 0, double_column, 4, 1},
        {1, 2, int64_column, 5, 1},
    };
    for (const single_row& r : rows) {
        SCOPED_TRACE(int(r.code));
        const auto results =
            read_back(f.fetch(f.node_id(), 0, {fetch_fixture::request_of(r.code, r.type, r.index)}));
        ASSERT_EQ(results.columns.size(), 1u);
        const auto& state = std::get<query::aggregation_state>(results.columns.begin()->second);
        ASSERT_EQ(state.index(), r.alternative);
        // Not every alternative needs a count member, so the requires test picks the check at
        // compile time. It has to sit in a generic lambda, where the branch not taken is never
        // instantiated; the alternative's index was checked just above, so a state of the wrong
        // type has already failed.
        std::visit(
            [&](const auto& s) {
                if constexpr (requires { s.count; }) {
                    EXPECT_EQ(s.count, r.count);
                }
            },
            state);
    }
    // The sum runs over both buckets: 1.5 + 2.5 + 3.5 = 7.5, exact in binary, so EXPECT_EQ is
    // enough.
    const auto sum = read_back(f.fetch(f.node_id(), 0, {fetch_fixture::request_of(9, 0, double_column)}));
    EXPECT_EQ(std::get<query::double_sum>(std::get<query::aggregation_state>(sum.columns.begin()->second))
                  .accumulator,
              7.5);
    // Code 1 gives the latest row. It is the one in the second bucket, whose start of 60'000 ms
    // plus offset 0 makes the timestamp 60 s.
    const auto last = read_back(f.fetch(f.node_id(), 0, {fetch_fixture::request_of(1, 2, int64_column)}));
    const auto& point =
        std::get<query::int64_point>(std::get<query::aggregation_state>(last.columns.begin()->second));
    EXPECT_EQ(point.value, 30);
    EXPECT_EQ(point.timestamp, (mvl::timespec{60, 0}));
}

// A fetch of count(d) beside plain d, with the GROUP BY duration's clock part and the group map
// (none: byte 128), the keyed column slot naming int64 column "i".
std::vector<std::uint8_t> grouped_fetch_body(std::uint64_t seconds,
                                             std::optional<std::vector<query::statement_group>> groups,
                                             std::uint64_t nanoseconds = 0) {
    query::statement_payload p;
    p.head = "t";
    p.ranges = {{{0, 0}, {3600, 0}}};
    p.select.byte = 21;
    // Slot 0 names a column on purpose even when nothing is to be grouped: what decides is the
    // duration and the group map, and KeyedSlotUnderCode21GroupsNothing depends on the slot being
    // filled here.
    p.select.columns[0] = {2, static_cast<std::uint64_t>(int64_column), std::nullopt};
    p.select.columns[1] = {255, 0, std::nullopt};
    // The duration is split in two numbers: 60 and 0 are a minute, 0 and 1000 a microsecond. Both
    // 0 mean that there is no duration.
    p.select.numbers[0] = seconds;
    p.select.numbers[1] = nanoseconds;
    p.select.groups = std::move(groups);
    // The count and the plain column go in one request, so a test can check that both come back
    // with the same groups.
    p.select.aggregations = {fetch_fixture::request_of(8, 0, double_column),
                             fetch_fixture::request_of(21, 0, double_column)};
    const auto built = query::build_statement_message(query::statement_ids::select_fetch, p);
    EXPECT_FALSE(built.error);
    return {built.bytes.begin() + 3, built.bytes.end()};
}

TEST(SelectFetch, GroupedByTheGroupMapOrADurationComeAsGroupByResults) {
    fetch_fixture f;
    using groups = std::vector<query::statement_group>;
    struct group_row {
        const char* what;
        std::uint64_t seconds;  // the GROUP BY duration's clock part
        std::optional<groups> map;
        std::vector<std::uint64_t> counts;
    };
    // By column, the values 10, 20 and 30 are three groups of one row. By minute, the rows at 0 s
    // and 2 s share the first bucket and the row at 60 s opens the second, which gives 2 and 1,
    // listed sorted. An hour holds all three rows.
    const group_row rows[] = {
        {"by the int64 column", 0, groups{{"t", {{int64_column, "i"}}}}, {1, 1, 1}},
        {"by one minute", 60, std::nullopt, {1, 2}},
        {"by an hour", 3600, std::nullopt, {3}},
    };
    for (const group_row& r : rows) {
        SCOPED_TRACE(r.what);
        const carrier_answer a = f.call(f.node_id(), grouped_fetch_body(r.seconds, r.map));
        ASSERT_FALSE(a.error) << a.error.message();
        query::node_results results;
        serialization::input_stream in(a.content.data(), a.content.size());
        ASSERT_FALSE(serialization::read_node_results(in, results));
        // Alternative 2 is the group-by result; a plain select would be alternative 1.
        ASSERT_EQ(results.index(), 2u);
        const auto& grouped = std::get<2>(results);
        EXPECT_EQ(grouped.header, 3u);
        // The plain request has the same groups, each with the empty state.
        ASSERT_EQ(grouped.columns.size(), 2u);
        std::vector<std::uint64_t> counts;
        std::size_t plain_groups = 0;
        for (const auto& [request, column] : grouped.columns)
            for (const auto& [key, value] : column) {
                // A group's value is looked up by the code of its request, so the plain request is
                // read under 21 and the count under 8. Alternative 0 of the state is the empty
                // one.
                if (request.kind == 21) {
                    ++plain_groups;
                    EXPECT_EQ(value.at(21).index(), 0u);
                } else {
                    counts.push_back(std::get<query::count_state>(value.at(8)).count);
                }
            }
        // Sorted because the groups come in the order of their keys, which is not what this test
        // is about.
        std::sort(counts.begin(), counts.end());
        EXPECT_EQ(counts, r.counts);
        EXPECT_EQ(plain_groups, r.counts.size());
    }
}

// The range in grouped_fetch_body() is 3,600 seconds long, so the number of buckets is 3,600 s
// divided by the step. The check has to come before the cutting: otherwise the microsecond case
// would have to build billions of buckets just to be refused.
TEST(SelectFetch, AStepCuttingMoreThanAMillionBucketsIsRefusedBeforeAnyIsMade) {
    fetch_fixture f;
    // A microsecond over the hour: 3.6 billion buckets.
    EXPECT_EQ(f.call(f.node_id(), grouped_fetch_body(0, std::nullopt, 1000)).error,
              kernel::make_error(kernel::kernel_error::not_implemented));
    // A millisecond: 3.6 million. A second: 3,600, answered.
    EXPECT_TRUE(f.call(f.node_id(), grouped_fetch_body(0, std::nullopt, 1'000'000)).error);
    EXPECT_FALSE(f.call(f.node_id(), grouped_fetch_body(1, std::nullopt)).error);
}

TEST(SelectFetch, KeyedSlotUnderCode21GroupsNothing) {
    fetch_fixture f;
    // Without a duration or a group map the fetch is a plain one, whatever the slot names.
    const carrier_answer a = f.call(f.node_id(), grouped_fetch_body(0, std::nullopt));
    ASSERT_FALSE(a.error) << a.error.message();
    query::node_results results;
    serialization::input_stream in(a.content.data(), a.content.size());
    ASSERT_FALSE(serialization::read_node_results(in, results));
    // Alternative 1 shows that the filled slot 0 did not turn the answer into a group-by result.
    EXPECT_EQ(results.index(), 1u);
}

TEST(SelectFetch, GroupMapColumnTheTableLacksIsRefused) {
    fetch_fixture f;
    // The first member exists and the second does not: the fixture's table has the columns 1 and 2
    // only. One unknown column refuses the whole fetch instead of grouping by the rest.
    const std::vector<query::statement_group> map = {{"t", {{int64_column, "i"}, {9, "x"}}}};
    EXPECT_EQ(f.call(f.node_id(), grouped_fetch_body(0, map)).error,
              kernel::make_error(kernel::kernel_error::no_such_column));
    // A group map cut inside its members is malformed.
    auto cut = grouped_fetch_body(0, std::vector<query::statement_group>{{"t", {{int64_column, "i"}}}});
    // The shortened body goes through call(), which takes raw bytes; fetch() would build a
    // complete message again.
    cut.resize(cut.size() - 9);
    EXPECT_TRUE(f.call(f.node_id(), cut).error);
}

TEST(SelectFetch, UnansweredRequestsAreRefused) {
    fetch_fixture f;
    // A windowed function (the moving average) has no node state: it is not answered.
    EXPECT_TRUE(f.fetch(f.node_id(), 0, {fetch_fixture::request_of(23, 0, double_column)}).error);
    // A body cut inside its column requests, and one carrying a value, are malformed.
    EXPECT_TRUE(f.call(f.node_id(), {1, 't', 0, 0, 0, 0, 0, 21, 255, 0, 4, 255, 0, 4, 1, 21}).error);
    EXPECT_TRUE(f.call(f.node_id(), {1, 't', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}).error);
    // The counterpart to the two bodies above: it has the cut body's bytes up to the last count,
    // which is 0 here and not 1, so no column request has to follow. That it is answered shows
    // that the cut, and not something earlier in the body, caused the first refusal; its seventh
    // byte is 0 where the second body has 1.
    EXPECT_FALSE(f.call(f.node_id(), {1, 't', 0, 0, 0, 0, 0, 21, 255, 0, 4, 255, 0, 4, 0}).error);
}

// A count grouped over two ranges by the int64 column: each range grouped apart, named by the
// range's interval, a row pushed without that column in the NULL group.
TEST(SelectFetch, EachRangeIsGroupedApartAndARowWithoutTheGroupColumnIsTheNullGroup) {
    fetch_fixture f;
    shard_write without_i = bucket_write(f.first, 0, {4'000'000'000}, {4.5}, {});
    // The int64 column is removed altogether rather than left with no values, so the new row at 4
    // s has a double and no "i".
    without_i.columns.pop_back();
    f.ring->node(0).shards().keep(without_i);
    using groups = std::vector<query::statement_group>;
    // The cut at 3 s separates the rows at 0 s and 2 s from those at 4 s and 60 s. It also splits
    // the first bucket, so the grouping cannot simply follow the buckets.
    const std::vector<query::statement_time_range> ranges = {{{0, 0}, {3, 0}}, {{3, 0}, {3600, 0}}};
    struct grouping_row {
        const char* what;
        groups map;
        // Per group, sorted: (its range's begin, its key value or -1 for the null item, its count).
        std::vector<std::tuple<std::int64_t, std::int64_t, std::uint64_t>> groups_seen;
    };
    // The first range yields the groups 10 and 20. The second yields the null group for the row at
    // 4 s, shown as -1, and the group 30 for the row at 60 s. -1 is free to stand for null because
    // the stored integers are 10, 20 and 30.
    const grouping_row rows[] = {
        {"by the int64 column",
         {{"t", {{int64_column, "i"}}}},
         {{0, 10, 1}, {0, 20, 1}, {3, -1, 1}, {3, 30, 1}}},
    };
    for (const grouping_row& r : rows) {
        SCOPED_TRACE(r.what);
        query::statement_payload p;
        p.head = "t";
        p.ranges = ranges;
        p.select.byte = 21;
        p.select.columns[1] = {255, 0, std::nullopt};
        p.select.groups = r.map;
        p.select.aggregations = {fetch_fixture::request_of(8, 0, double_column)};
        const auto built = query::build_statement_message(query::statement_ids::select_fetch, p);
        ASSERT_FALSE(built.error);
        const carrier_answer a = f.call(f.node_id(), {built.bytes.begin() + 3, built.bytes.end()});
        ASSERT_FALSE(a.error) << a.error.message();
        query::node_results results;
        serialization::input_stream in(a.content.data(), a.content.size());
        ASSERT_FALSE(serialization::read_node_results(in, results));
        ASSERT_EQ(results.index(), 2u);
        const auto& grouped = std::get<2>(results);
        ASSERT_EQ(grouped.columns.size(), 1u);
        std::vector<std::tuple<std::int64_t, std::int64_t, std::uint64_t>> seen;
        for (const auto& [key, value] : grouped.columns.begin()->second) {
            // Item 0 is the value of the only grouping column. The range is not an item but is
            // read from the key's interval, which keeps apart equal values from different ranges.
            const query::aggregation_state item = query::group_key_value_at(key, 0);
            const auto* point = std::get_if<query::int64_point>(&item);
            seen.emplace_back(query::group_key_interval(key).begin.seconds, point ? point->value : -1,
                              std::get<query::count_state>(value.at(8)).count);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, r.groups_seen);
    }
}

// Requests whose meaning no node knows are refused, each with a line that names it, and answer
// nothing: a group map naming no column (grouping by nothing), with or without a duration, over
// one range or two.
TEST(SelectFetch, RequestsNoNodeKnowsAreRefusedWithALogLine) {
    fetch_fixture f;
    const std::vector<query::statement_time_range> one = {{{0, 0}, {3600, 0}}};
    const std::vector<query::statement_time_range> two = {{{0, 0}, {3, 0}}, {{3, 0}, {3600, 0}}};
    struct refused_row {
        const char* what;
        std::vector<query::statement_time_range> ranges;
        std::uint64_t seconds;  // the GROUP BY duration's clock part
    };
    const refused_row rows[] = {
        {"a map without columns over two ranges", two, 0},
        {"a map without columns over one range", one, 0},
        {"a map without columns by a minute", two, 60},
    };
    for (const refused_row& r : rows) {
        SCOPED_TRACE(r.what);
        // Made anew for each case, so that the expected count of 1 covers the line of this request
        // and not those of earlier cases.
        log_capture lines(log::level::warning);
        query::statement_payload p;
        p.head = "t";
        p.ranges = r.ranges;
        p.select.byte = 21;
        p.select.columns[1] = {255, 0, std::nullopt};
        p.select.numbers[0] = r.seconds;
        // The map is present and names the table but has no columns. That differs from
        // std::nullopt, which means no grouping; here the fetch is refused even with a duration of
        // one minute.
        p.select.groups = std::vector<query::statement_group>{{"t", {}}};
        p.select.aggregations = {fetch_fixture::request_of(8, 0, double_column)};
        const auto built = query::build_statement_message(query::statement_ids::select_fetch, p);
        ASSERT_FALSE(built.error);
        const carrier_answer a = f.call(f.node_id(), {built.bytes.begin() + 3, built.bytes.end()});
        EXPECT_EQ(a.error, kernel::make_error(kernel::kernel_error::not_implemented));
        EXPECT_TRUE(a.content.empty());
        EXPECT_EQ(lines.count("request 134 of table t groups by a map without columns"), 1u)
            << ::testing::PrintToString(lines.lines());
    }
}

}  // namespace
}  // namespace mvl::testing::select_fetch_test
