/*
 * Exercises the merge and fill functions with hand-built entries, and the two policies with
 * encoded replies. Small builders make keys, chunks and entries for table "t"; the merge tests
 * feed entries to a state and look into its maps, while the fill tests hand a column_result to a
 * column and compare times, values, type or kind word. Merging moves chunks out of an entry and a
 * consuming fill empties its series, so entries and values are built or copied anew where a test
 * needs them twice.
 */
#include "query/execution/select_reply_merges.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "client/wire/aggregation_state_testing.h"
#include "query/planner/bucket_selection.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::query {
namespace {

using testing::describe;

// Comparing boost error codes checks the category besides the number, so a kernel error cannot
// pass for a serialization error of the same value.
const boost::system::error_code unexpected_value = kernel::make_error(kernel::kernel_error::unexpected_value);
// What decode_replies() returns when a reply is of the other policy's kind.
const boost::system::error_code wrong_road = kernel::make_error(kernel::kernel_error::internal_error);
const boost::system::error_code invalid_reply =
    serialization::make_error(serialization::serialization_error::inconsistent_result);

// The kind is part of the key, so key_of(21) and key_of(8) are two separate entries for the same
// column "d". Replies meant to meet in one entry rely on the default name.
column_request_key key_of(std::uint8_t kind, std::string column = "d") {
    column_request_key key;
    key.kind = kind;
    key.column.table = "t";
    key.column.column = std::move(column);
    return key;
}

// Offsets and values are taken as given, with no check that their lengths match, which lets a fill
// test build three offsets with two values. A negative base passes through the unsigned field and
// comes back when cast to signed again.
protocol::double_column_chunk double_chunk(std::int64_t base, std::vector<std::int64_t> offsets,
                                           std::vector<double> values) {
    protocol::double_column_chunk c;
    c.base_time_ms = static_cast<std::uint64_t>(base);
    c.offsets.assign(offsets.begin(), offsets.end());
    c.values.assign(values.begin(), values.end());
    return c;
}

// One chunk per base, with a single point at offset 0 whose value is the base itself. The order is
// kept, so {120'000, 0} reaches the merge unsorted.
table_results doubles_entry(const std::vector<std::int64_t>& bases) {
    table_results entry;
    protocol::double_chunks chunks;
    for (std::int64_t b : bases) chunks.push_back(double_chunk(b, {0}, {double(b)}));
    entry.columns.emplace(key_of(21), std::move(chunks));
    return entry;
}

// The value becomes alternative 5 of the column result whatever the kind is; the clash cases use
// this to put a count under key 21, where other entries bring series.
table_results single_entry(std::uint8_t kind, aggregation_state value) {
    table_results entry;
    entry.columns.emplace(key_of(kind), std::move(value));
    return entry;
}

// Reads the chunks in the order held, without sorting, so a wrong merge order shows. at() and
// std::get throw if the key is absent or holds something other than double chunks.
std::vector<std::int64_t> bases_of(const select_merge_state& state) {
    std::vector<std::int64_t> out;
    for (const auto& c : std::get<2>(state.columns.at(key_of(21))))
        out.push_back(static_cast<std::int64_t>(c.base_time_ms));
    return out;
}

TEST(SelectReplyMerges, TwoNodesShardsOfOneColumnJoinByBaseTimeInEitherOrder) {
    // The two replies interleave, 0 and 120'000 against -60'000 and 60'000, so merely putting one
    // behind the other would fail in either order.
    for (const bool reversed : {false, true}) {
        select_merge_state state;
        // Built inside the loop, since a merge moves the chunks out of its entry.
        auto first = doubles_entry({120'000, 0});
        auto second = doubles_entry({60'000, -60'000});
        ASSERT_FALSE(merge_select_entry(state, reversed ? second : first));
        ASSERT_FALSE(merge_select_entry(state, reversed ? first : second));
        EXPECT_EQ(bases_of(state), (std::vector<std::int64_t>{-60'000, 0, 60'000, 120'000})) << reversed;
    }
}

TEST(SelectReplyMerges, ClashesAreKernelErrorSix) {
    struct clash_case {
        const char* name;
        std::vector<table_results> entries;  // merged in order; the last one fails
    };
    std::vector<clash_case> cases;
    {
        clash_case c{"a base time from two replies", {}};
        // The shared base is the second of the held ones, so the lookup has to get past a smaller
        // base time to find it.
        c.entries.push_back(doubles_entry({0, 60'000}));
        c.entries.push_back(doubles_entry({60'000}));
        cases.push_back(std::move(c));
    }
    {
        clash_case c{"a base time twice in one reply", {}};
        // Nothing is held yet, so this clash comes from comparing neighbours in the sorted reply
        // and not from the lookup in the held series.
        c.entries.push_back(doubles_entry({5, 5}));
        cases.push_back(std::move(c));
    }
    {
        clash_case c{"a single value, then a series", {}};
        // Kind 21 has an accumulator rule too, so the count is stored and ties the key to the
        // single value before the series arrives.
        c.entries.push_back(single_entry(21, count_state{1}));
        c.entries.push_back(doubles_entry({0}));
        cases.push_back(std::move(c));
    }
    {
        clash_case c{"a series, then a single value", {}};
        // The reverse order fails in merge_single_value(), which asks for alternative 5 where the
        // key already holds double chunks.
        c.entries.push_back(doubles_entry({0}));
        c.entries.push_back(single_entry(21, count_state{1}));
        cases.push_back(std::move(c));
    }
    {
        clash_case c{"double series, then int64 series", {}};
        c.entries.push_back(doubles_entry({0}));
        table_results ints;
        protocol::int64_chunks chunks(1);
        // Base 7 is not among the held ones, so the error can stem from the change of alternative
        // alone.
        chunks[0].base_time_ms = 7;
        ints.columns.emplace(key_of(21), std::move(chunks));
        c.entries.push_back(std::move(ints));
        cases.push_back(std::move(c));
    }
    {
        clash_case c{"an empty value", {}};
        table_results empty;
        // std::monostate is index 0 and lands in the default branch of merge_select_entry(), which
        // does not touch the state.
        empty.columns.emplace(key_of(21), std::monostate{});
        c.entries.push_back(std::move(empty));
        cases.push_back(std::move(c));
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        select_merge_state state;
        // A case with one entry skips this loop and goes straight to the failing merge. In the
        // others the earlier entries must succeed, so that the error is known to come from the
        // last.
        for (std::size_t i = 0; i + 1 < c.entries.size(); ++i)
            ASSERT_FALSE(merge_select_entry(state, c.entries[i]));
        EXPECT_EQ(merge_select_entry(state, c.entries.back()), unexpected_value);
    }
}

TEST(SelectReplyMerges, SingleValuesMergeUnderTheirAccumulator) {
    const std::uint8_t count = static_cast<std::uint8_t>(aggregation_type::count);
    const std::uint8_t max = static_cast<std::uint8_t>(aggregation_type::max);
    select_merge_state state;
    auto a = single_entry(count, count_state{3});
    auto b = single_entry(count, count_state{4});
    ASSERT_FALSE(merge_select_entry(state, a));
    ASSERT_FALSE(merge_select_entry(state, b));
    EXPECT_EQ(describe(std::get<5>(state.columns.at(key_of(count)))), describe(count_state{7}));

    // The higher point goes in first, so the lower one must not replace it: 9.5 and its time {2,
    // 0} stay, while the last field adds up, 1 + 1 = 2.
    auto low = single_entry(max, double_point{{1, 0}, 2.5, 1});
    auto high = single_entry(max, double_point{{2, 0}, 9.5, 1});
    ASSERT_FALSE(merge_select_entry(state, high));
    ASSERT_FALSE(merge_select_entry(state, low));
    EXPECT_EQ(describe(std::get<5>(state.columns.at(key_of(max)))), describe(double_point{{2, 0}, 9.5, 2}));

    // No accumulator for code 39: the reply is refused and nothing is stored for it.
    auto beyond = single_entry(39, count_state{1});
    EXPECT_EQ(merge_select_entry(state, beyond), invalid_reply);
    EXPECT_FALSE(state.columns.contains(key_of(39)));
}

// Grouped entries as nodes send them: one column of table "t", column "c", with the given code,
// one group holding a count of 3 under that code.
serialization::testing::bytes grouped_wire(const char* code_hex) {
    const std::string g1 = "0E 00 00 00 01 02 01 00 00 00 00 00 00 00";
    return serialization::testing::hex(std::string("02 05 01 ") + code_hex + " 01 74 01 63 00 01 " + g1 +
                                       " 01 " + code_hex + " 01 03");
}

grouped_table_results decode_grouped(const char* code_hex) {
    const auto wire = grouped_wire(code_hex);
    serialization::input_stream in(wire.data(), wire.size());
    node_results results;
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that has to return one.
    EXPECT_FALSE(serialization::read_node_results(in, results));
    // The result is a part of a local variant, which the language does not move from by itself,
    // hence the explicit move.
    return std::move(std::get<2>(results));
}

TEST(GroupByMerges, CountsAddUpPlainColumnsOnlyCountRowsAndHighCodesAreRefused) {
    group_by_state state(0, nullptr, nullptr);
    // A decoded entry carries 5 rows and one group with a count of 3, so merging two gives 10 rows
    // and still one group, with a count of 6.
    ASSERT_FALSE(merge_group_by_entry(state, decode_grouped("08")));
    ASSERT_FALSE(merge_group_by_entry(state, decode_grouped("08")));
    EXPECT_EQ(state.rows.load(), 10u);
    ASSERT_EQ(state.merged.columns.size(), 1u);
    const auto& groups = state.merged.columns.begin()->second;
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_TRUE(groups.begin()->second.has_value());
    EXPECT_EQ(describe(*groups.begin()->second), describe(count_state{6}));

    // Hex 15 is 21, the plain kind. The 5 rows count, but no group is stored and the pool has no
    // block, so the key is skipped before any group is merged.
    group_by_state plain(0, nullptr, nullptr);
    ASSERT_FALSE(merge_group_by_entry(plain, decode_grouped("15")));
    EXPECT_EQ(plain.rows.load(), 5u);
    EXPECT_TRUE(plain.merged.columns.empty());
    EXPECT_EQ(plain.merged.pool.block_count(), 0u);

    // Hex 27 is 39, the lowest code without an accumulator, and FF is the highest byte. The row
    // count of 0 shows that the refusal comes before the counter is raised.
    for (const char* code : {"27", "FF"}) {
        group_by_state refused(0, nullptr, nullptr);
        EXPECT_EQ(merge_group_by_entry(refused, decode_grouped(code)), invalid_reply) << code;
        EXPECT_EQ(refused.rows.load(), 0u);
        EXPECT_TRUE(refused.merged.columns.empty());
    }
}

TEST(GroupByState, DetailWordsForEveryRequestAndRangesForPlainColumns) {
    // Index 9 is grouped by but not requested. It still takes a rank, which is why "a" at index 60
    // ends at position 2 and not at 1.
    const group_by_column_set group_columns = {{4, "b"}, {9, "x"}, {60, "a"}};
    column_request_map requests;
    // The second word is one above the first, so a swapped pair or one taken from another request
    // would show.
    const auto with = [](std::uint32_t first, std::uint64_t value, std::uint8_t type) {
        column_request_details d;
        d.first = {first, first + 1};
        d.value = value;
        d.type = type;
        return d;
    };
    // Names and indexes run in opposite orders, "a" at 60 and "b" at 4, so positions counted by
    // name would not match the expected ranks.
    requests.emplace(key_of(21, "a"), with(1, 60, 0));
    requests.emplace(key_of(21, "b"), with(2, 4, 2));
    requests.emplace(key_of(21, "c"), with(3, 30, 0));  // not grouped by
    requests.emplace(key_of(8, "a"), with(4, 0, 0));    // aggregated: no key position
    const group_by_state state(7, &group_columns, &requests);
    EXPECT_EQ(state.flag, 7);
    ASSERT_EQ(state.detail_words.size(), 4u);
    // The aggregated "a" keeps its own pair beside the plain "a", because the two keys differ in
    // kind.
    EXPECT_EQ(state.detail_words.at(key_of(8, "a")), (std::array<std::uint32_t, 2>{4, 5}));
    EXPECT_EQ(state.detail_words.at(key_of(21, "c")), (std::array<std::uint32_t, 2>{3, 4}));
    // The rank by index among the grouped columns: b (4) first, a (60) third.
    ASSERT_EQ(state.key_positions.size(), 2u);
    EXPECT_EQ(state.key_positions.at(key_of(21, "a")), (std::pair<std::size_t, std::uint8_t>{2, 0}));
    // The pair is the rank followed by the request's type: "b" is first among the grouped columns
    // and was requested with type 2.
    EXPECT_EQ(state.key_positions.at(key_of(21, "b")), (std::pair<std::size_t, std::uint8_t>{0, 2}));
}

// Wraps encoded bytes as a node's answer, so that a policy runs its own decoding instead of being
// handed a finished entry.
chord::chord_carrier_reply reply_of(const serialization::testing::bytes& wire) {
    chord::chord_carrier_reply r;
    r.result.set_content(wire.data(), wire.size());
    return r;
}

TEST(SelectPolicies, AnEntryOfTheOtherRoadIsKernelErrorSevenAndAddsNoRows) {
    const auto plain_wire = serialization::testing::hex("01 07 00");
    const auto grouped_wire_bytes = grouped_wire("08");
    {
        select_merge_state state;
        select_batch_policy policy;
        // A policy set up for plain selects gets a grouped reply. The answer is an error code, so
        // the installed merge's std::get<1> is not reached with the wrong alternative, where it
        // would throw.
        use_select_merges(policy, state);
        const std::vector<chord::chord_carrier_reply> replies = {reply_of(grouped_wire_bytes)};
        EXPECT_EQ(policy.decode_replies({}, replies), wrong_road);
        EXPECT_EQ(policy.rows.load(), 0u);
    }
    {
        group_by_state state(0, nullptr, nullptr);
        select_batch_policy policy;
        use_group_by_merges(policy, state);
        const std::vector<chord::chord_carrier_reply> replies = {reply_of(plain_wire)};
        EXPECT_EQ(policy.decode_replies({}, replies), wrong_road);
        EXPECT_EQ(policy.rows.load(), 0u);
        // The state has a counter of its own, raised by the group-by merge itself, so it is
        // checked besides the policy's.
        EXPECT_EQ(state.rows.load(), 0u);
        // The entry of its own road merges and counts.
        const std::vector<chord::chord_carrier_reply> own = {reply_of(grouped_wire_bytes)};
        // The same policy is used again: the refusal before has not kept it from taking a proper
        // reply.
        EXPECT_FALSE(policy.decode_replies({}, own));
        EXPECT_EQ(state.rows.load(), 5u);
    }
    {
        // A refused entry adds no rows to the policy's counter either.
        select_merge_state state;
        select_batch_policy policy;
        use_select_merges(policy, state);
        // Merged directly and not through the policy, so base 0 is held while the policy's row
        // counter is still 0 when the same base arrives as a reply.
        table_results twice = doubles_entry({0});
        ASSERT_FALSE(merge_select_entry(state, twice));
        // 1 column entry, key kind 21 "t"/"d", double chunks: one chunk at base 0 again.
        const auto again = serialization::testing::hex("01 04 01 15 01 74 01 64 00 02 01 00 00 00 00");
        const std::vector<chord::chord_carrier_reply> replies = {reply_of(again)};
        EXPECT_EQ(policy.decode_replies({}, replies), unexpected_value);
        EXPECT_EQ(policy.rows.load(), 0u);
    }
}

// One fill and what the column should hold afterwards. Empty times mean that no row is expected,
// and the values are then not compared.
struct fill_case {
    const char* name;
    std::uint8_t column_type;
    column_result merged;
    // Equals column_type when the series has chunks, even if its points do not fit the storage;
    // for an empty list it is the type the column started with.
    std::int32_t type_after;
    std::vector<mvl::timespec> times;
    std::vector<double> values;
};

TEST(FillResultColumn, SeriesAppendFlooredPointsIntoTheirOwnStorageOnly) {
    // 1500 ms and 7 ns make 1 s 500'000'007 ns, while 1000 ms less 1 ns floors to 0 s 999'999'999
    // ns. Offset 9 has no value and gives no row. The later base stands first on purpose: the fill
    // keeps the order it is given and does not sort.
    protocol::double_chunks two;
    two.push_back(double_chunk(1500, {7}, {1.0}));
    two.push_back(double_chunk(1000, {-1, 5, 9}, {2.0, 3.0}));  // one offset more than values
    fill_case cases[] = {
        {"doubles into double storage",
         0,
         two,
         0,
         {{1, 500'000'007}, {0, 999'999'999}, {1, 5}},
         {1.0, 2.0, 3.0}},
        {"doubles into int64 storage", 2, two, 2, {}, {}},
        {"an empty list leaves the type", 0, protocol::double_chunks{}, 3, {}, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with type 3, which no case asks for, so a type that was set can be told from one
        // left alone.
        timestamped_column column(0, 3);
        // c.merged is an lvalue and picks the const overload, so the series is read and not
        // consumed.
        ASSERT_FALSE(fill_result_column(column, 21, c.column_type, c.merged));
        EXPECT_EQ(column.kind_word(), rows_from_nodes);
        EXPECT_EQ(column.type(), c.type_after);
        EXPECT_EQ(column.size(), c.times.size());
        // The cases without rows do not end in double storage, so rows<double_rows>() below would
        // not fit them.
        if (c.times.empty()) continue;
        const auto& rows = column.rows<double_rows>();
        EXPECT_EQ(rows.times, c.times);
        EXPECT_EQ(rows.values, c.values);
    }
}

TEST(FillResultColumn, BlobAndInt64SeriesStopAtTheShorterVector) {
    protocol::int64_chunks ints(1);
    ints[0].base_time_ms = 0;
    // Here the values are longer, 3 against 2 offsets; the blobs below have 3 offsets against 2
    // values. Both must end with two rows.
    ints[0].offsets = {1, 2};
    ints[0].values = {10, 20, 30};
    timestamped_column icol;
    ASSERT_FALSE(fill_result_column(icol, 21, 2, column_result{ints}));
    EXPECT_EQ(icol.rows<int64_rows>().values, (std::vector<std::int64_t>{10, 20}));

    protocol::blob_chunks blobs(1);
    blobs[0].offsets = {0, 1, 2};
    // Value spans refer to bytes in the chunk's own arena, so the text is copied there and stays
    // with the chunk when the list is moved.
    const std::uint8_t* kept = blobs[0].arena.copy("xy", 2);
    blobs[0].values = {{kept, kept + 2}, {}};
    timestamped_column bcol;
    // The temporary takes the consuming fill and is gone before the rows are read, so the buffers
    // must hold bytes of their own.
    ASSERT_FALSE(fill_result_column(bcol, 21, 4, column_result{std::move(blobs)}));
    EXPECT_EQ(bcol.type(), 5);
    const auto& rows = bcol.rows<buffer_rows>();
    ASSERT_EQ(rows.values.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows.values[0]->data()), rows.values[0]->size()),
              "xy");
    // The empty span gives a buffer of size 0 and not a null pointer, so this row can be
    // dereferenced like the first.
    EXPECT_EQ(rows.values[1]->size(), 0u);
}

TEST(FillResultColumn, SingleValuesTakeOneRowAndInvalidOnesAreRefused) {
    const std::uint8_t max = static_cast<std::uint8_t>(aggregation_type::max);
    timestamped_column column;
    ASSERT_FALSE(
        fill_result_column(column, max, 0, column_result{aggregation_state{double_point{{4, 2}, 8.5, 3}}}));
    EXPECT_EQ(column.kind_word(), 3);
    EXPECT_EQ(column.aggregation(), aggregation_type::max);
    ASSERT_EQ(column.size(), 1u);
    // The row's time is the point's own, 4 s 2 ns, and not the null time that a count would get.
    EXPECT_EQ(column.rows<double_rows>().times, (std::vector<mvl::timespec>{{4, 2}}));
    EXPECT_EQ(column.rows<double_rows>().values, (std::vector<double>{8.5}));

    // One column takes both refusals, so the checks below cover either: type 2 from the
    // constructor and kind word 0 are still in place.
    timestamped_column untouched(0, 2);
    EXPECT_EQ(fill_result_column(untouched, max, 0, column_result{aggregation_state{unaggregable_value{}}}),
              invalid_reply);
    EXPECT_EQ(fill_result_column(untouched, max, 0, column_result{}), unexpected_value);
    EXPECT_EQ(untouched.size(), 0u);
    EXPECT_EQ(untouched.kind_word(), 0);
    EXPECT_EQ(untouched.type(), 2);
}

// Only a point state's row has a time: the change and adjacency states carry their range's first
// time for the merge, and their row has the null time, as without a condition.
TEST(FillResultColumn, ChangeAndAdjacencyStatesTakeTheNullTime) {
    const auto code = [](aggregation_type t) { return static_cast<std::uint8_t>(t); };
    // The states with a time share {7, 5}, so whether it shows up in the row depends on the kind
    // of state alone.
    const struct {
        const char* name;
        std::uint8_t code;
        std::uint8_t column_type;
        aggregation_state state;
        mvl::timespec time;
    } cases[] = {
        {"double adjacency", code(aggregation_type::adjacent_count), 0,
         double_adjacency{4, 1.0, 2.0, {7, 5}, 3}, mvl::timespec::null()},
        {"int64 adjacency", code(aggregation_type::adjacent_count), 2, int64_adjacency{4, 1, 2, {7, 5}, 3},
         mvl::timespec::null()},
        {"double changes", code(aggregation_type::sum_of_abs_changes), 0,
         double_changes{4, 1.0, 2.0, {7, 5}, 6.5}, mvl::timespec::null()},
        {"int64 changes", code(aggregation_type::sum_of_abs_changes), 2, int64_changes{4, 1, 2, {7, 5}, 6},
         mvl::timespec::null()},
        {"a point keeps its row's time",
         code(aggregation_type::min),
         0,
         double_point{{7, 5}, 1.5, 4},
         {7, 5}},
        {"a count has none", code(aggregation_type::count), 0, count_state{4}, mvl::timespec::null()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        timestamped_column column;
        ASSERT_FALSE(fill_result_column(column, c.code, c.column_type, column_result{c.state}));
        ASSERT_EQ(column.size(), 1u);
        // The storage differs from case to case, so the times are read through a visit instead of
        // rows<T>() with a fixed type.
        const std::vector<mvl::timespec> times =
            std::visit([](const auto& rows) { return rows.times; }, column.storage());
        EXPECT_EQ(times, (std::vector<mvl::timespec>{c.time}));
    }
}

// A series given to be consumed fills the same rows as one only read, and is left empty with its
// alternative: each chunk goes once its points are in the column.
TEST(FillResultColumn, AConsumedSeriesFillsTheSameRowsAndIsLeftEmpty) {
    // NaN, the smallest int64, the null time and an empty blob are what the cells report as null,
    // so the four storages have one null row apiece.
    protocol::double_chunks doubles;
    doubles.push_back(double_chunk(1000, {0, 2}, {1.5, std::numeric_limits<double>::quiet_NaN()}));
    doubles.push_back(double_chunk(5000, {1}, {-2.0}));
    protocol::int64_chunks ints(2);
    ints[0].base_time_ms = 0;
    ints[0].offsets = {3, 4};
    ints[0].values = {7, std::numeric_limits<std::int64_t>::min()};
    ints[1].base_time_ms = 2000;
    ints[1].offsets = {0};
    ints[1].values = {9};
    protocol::timestamp_chunks stamps(1);
    stamps[0].offsets = {1, 2};
    stamps[0].values = {mvl::timespec{5, 5}, mvl::timespec::null()};
    protocol::blob_chunks blobs(2);
    blobs[0].offsets = {0};
    // The text lies in the arena of blobs[0], which goes with the chunk in a consuming fill;
    // "s:ab" still has to come out of the column afterwards.
    const std::uint8_t* text = blobs[0].arena.copy("ab", 2);
    blobs[0].values = {{text, text + 2}};
    blobs[1].base_time_ms = 1000;
    blobs[1].offsets = {0};
    blobs[1].values = {{}};
    struct consume_case {
        const char* name;
        std::uint8_t column_type;
        column_result merged;
        std::vector<std::string> cells;  // "seconds.nanoseconds=cell" per row
    };
    // The times are seconds and nanoseconds, not decimal fractions: base 1000 ms with offset 2
    // reads "1.2", that is 1 s 2 ns, and base 5000 ms with offset 1 reads "5.1".
    consume_case cases[] = {
        {"doubles with a null", 0, doubles, {"1.0=d:1.5", "1.2=null", "5.1=d:-2"}},
        {"integers with a null", 2, ints, {"0.3=i:7", "0.4=null", "2.0=i:9"}},
        {"timestamps with a null", 3, stamps, {"0.1=t:5.5", "0.2=null"}},
        {"strings with an empty one", 4, std::move(blobs), {"0.0=s:ab", "1.0=null"}},
    };
    const auto cells_of = [](const timestamped_column& column) {
        std::vector<std::string> out;
        for (std::size_t row = 0; row < column.size(); ++row) {
            const mvl_query_cell_t cell = column.cell_at(row);
            const mvl::timespec time =
                std::visit([row](const auto& r) { return r.times[row]; }, column.storage());
            std::string value;
            // As text, the cells of four storages fit one comparison, and the letter before the
            // colon keeps a double 7 apart from an int64 7.
            switch (cell.type) {
                case MVL_QUERY_CELL_NULL:
                    value = "null";
                    break;
                case MVL_QUERY_CELL_DOUBLE:
                    value = fmt::format("d:{}", cell.value.double_value);
                    break;
                case MVL_QUERY_CELL_INT64:
                    value = fmt::format("i:{}", cell.value.int64_value);
                    break;
                case MVL_QUERY_CELL_TIMESTAMP:
                    value = fmt::format("t:{}.{}", cell.value.timestamp.tv_sec, cell.value.timestamp.tv_nsec);
                    break;
                default:
                    value =
                        fmt::format("s:{}", std::string_view(static_cast<const char*>(cell.value.bytes.data),
                                                             cell.value.bytes.length));
            }
            out.push_back(fmt::format("{}.{}={}", time.seconds, time.nanoseconds, value));
        }
        return out;
    };
    for (consume_case& c : cases) {
        SCOPED_TRACE(c.name);
        timestamped_column read_only;
        // The read-only fill has to run first, as the consuming one empties c.merged.
        ASSERT_FALSE(fill_result_column(read_only, 21, c.column_type, std::as_const(c.merged)));
        EXPECT_EQ(cells_of(read_only), c.cells);

        const std::size_t alternative = c.merged.index();
        timestamped_column consumed;
        // std::move is just a cast here: the fill gets a reference and empties the chunk list in
        // place, so c.merged keeps its alternative and may be inspected below.
        ASSERT_FALSE(fill_result_column(consumed, 21, c.column_type, std::move(c.merged)));
        EXPECT_EQ(cells_of(consumed), c.cells);
        EXPECT_EQ(consumed.type(), read_only.type());
        EXPECT_EQ(consumed.kind_word(), rows_from_nodes);
        ASSERT_EQ(c.merged.index(), alternative);
        std::visit(
            [](const auto& series) {
                // The visitor must compile for alternatives without empty() as well, such as
                // std::monostate, although no case holds one.
                if constexpr (requires { series.empty(); }) {
                    EXPECT_TRUE(series.empty());
                }
            },
            c.merged);
    }
}

// Every series' times against point_time() of each point, in both fills: bases on both sides of
// the epoch, offsets that cross seconds or wrap the 64-bit sum, and one series long enough that
// its room is offered huge pages.
TEST(FillResultColumn, SeriesTimesEqualEachPointsOwnTime) {
    constexpr std::int64_t wide = std::numeric_limits<std::int64_t>::max();
    protocol::double_chunks chunks;
    // -1001 ms floors to -2 s and 999'000'000 ns, and one nanosecond less to 998'999'999 ns, so
    // rounding toward zero would show. The last offset is the largest 64-bit value.
    chunks.push_back(double_chunk(-1001, {0, -1, 999'999'999, -2'000'000'001, wide}, {1, 2, 3, 4, 5}));
    // -wide - 1 is the smallest 64-bit integer, written so that the expression itself does not
    // overflow.
    chunks.push_back(double_chunk(1'000, {1, 1'000'000'000, -wide - 1}, {6, 7, 8}));
    protocol::double_column_chunk large = double_chunk(9'000, {}, {});
    for (std::int64_t i = 0; i < 300'000; ++i) {
        // The first offset lies 1 ms before the base, at 8 s 999'000'000 ns. Steps of 7'654'321 ns
        // then cross a second about every 131 points.
        large.offsets.push_back(i * 7'654'321 - 1'000'000);
        large.values.push_back(static_cast<double>(i));
    }
    chunks.push_back(std::move(large));
    // Calling point_time() point by point gives the reference. Offsets and values are equally long
    // here, so nothing is cut off and 5 + 3 + 300'000 rows are expected.
    std::vector<mvl::timespec> want;
    for (const auto& c : chunks)
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            want.push_back(point_time(static_cast<std::int64_t>(c.base_time_ms), c.offsets[i]));
    for (const bool consume : {false, true}) {
        SCOPED_TRACE(consume ? "consumed" : "read only");
        // A fresh copy per round, so that the consuming fill does not empty the chunks the
        // expected times were taken from.
        column_result merged{chunks};
        timestamped_column column;
        ASSERT_FALSE(consume ? fill_result_column(column, 21, 0, std::move(merged))
                             : fill_result_column(column, 21, 0, std::as_const(merged)));
        const double_rows& rows = column.rows<double_rows>();
        ASSERT_EQ(rows.times.size(), want.size());
        // Mismatches are counted, so a wrong stretch gives one failure and not up to 300'008 of
        // them.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < want.size(); ++i) wrong += rows.times[i] == want[i] ? 0 : 1;
        EXPECT_EQ(wrong, 0u);
        // Row 7 is the last point of the second chunk and the final row ends the long one, so a
        // value lost or doubled at a chunk border would shift them.
        EXPECT_EQ(rows.values[7], 8.0);
        EXPECT_EQ(rows.values.back(), 299'999.0);
    }
}

TEST(FillResultColumn, ResultColumnTypes) {
    // 5 and 6 lie on either side of the last accepted type, and 255 is the end of the byte range.
    const std::pair<std::uint8_t, std::int32_t> cases[] = {{0, 0}, {1, 1}, {2, 2},  {3, 3},
                                                           {4, 5}, {5, 5}, {6, -1}, {255, -1}};
    // Converted to int for the message, because a std::uint8_t would be streamed as a character.
    for (const auto& [in, out] : cases) EXPECT_EQ(result_column_type(in), out) << int(in);
}

}  // namespace
}  // namespace mvl::query
