/*
 * Checks how the group keys and merged groups of a GROUP BY reply are read: the time bucket and
 * plain column values taken from key bytes, and the hidden counts that supply groups when nothing
 * is aggregated. The key tests encode values with the client's own writer, cut bytes off for the
 * malformed cases and compare states as text. One test plans a whole statement offline, so that
 * the key positions come from the request builder instead of being set by hand. The last test
 * fills a reply's merged maps directly and then hands the counts' groups over.
 */
#include "query/execution/group_by_replies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/wire/group_key_writer.h"
#include "query/execution/select_execute_step.h"
#include "query/execution/select_requests.h"
#include "query/planning/offline_planning_testing.h"
#include "query/planning/planning_testing.h"

namespace mvl::query {
namespace {

// The alternative and, for the points a key value becomes, the value and count.
std::string shown(const aggregation_state& state) {
    // The variant index comes first because a blob point and a string point over the same bytes
    // would otherwise print alike. An int64 point of 7 with count 1 at the null time ends in ":7
    // c1 at null", while an alternative not handled below shows its index and colon alone.
    std::string out = std::to_string(state.index()) + ":";
    const auto point = [&](const auto& p, const std::string& value) {
        out +=
            value + " c" + std::to_string(p.count) + (p.timestamp == mvl::timespec::null() ? " at null" : "");
    };
    const auto bytes = [](const state_buffer& b) {
        return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : std::string("null");
    };
    if (const auto* p = std::get_if<int64_point>(&state)) point(*p, std::to_string(p->value));
    if (const auto* p = std::get_if<double_point>(&state)) point(*p, std::to_string(p->value));
    if (const auto* p = std::get_if<blob_point>(&state)) point(*p, bytes(p->value));
    if (const auto* p = std::get_if<string_point>(&state)) point(*p, bytes(p->value));
    return out;
}

const mvl::time::interval hour{{3600, 0}, {7200, 0}};
const mvl::time::interval null_bucket{mvl::timespec::null(), mvl::timespec::null()};

std::vector<std::uint8_t> key_bytes(const decoded_group_key& values) {
    // The encoded key is built in this arena, which ends with the function, so the bytes are
    // copied out by the size the key itself states.
    mvl::buffer_arena arena{mvl::buffer_arena::default_first_block};
    group_key key = nullptr;
    EXPECT_TRUE(encode_group_key(arena, values, key));
    return std::vector<std::uint8_t>(key, key + group_key_size(key));
}

// The key without its last `cut` bytes, its size field telling the shorter length.
std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes, std::size_t cut) {
    // At least the four bytes of the size field must remain, since the new length is copied over
    // the start of the key. Without that rewrite a reader would go by the old length and run past
    // the end of the vector.
    bytes.resize(bytes.size() - cut);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(bytes.data(), &size, sizeof size);
    return bytes;
}

column_request_key plain_key() {
    column_request_key key;
    key.column.table = "t";
    key.column.column = "g";
    return key;
}

TEST(GroupByKeys, TheBucketIsTheFirstIntervalOrTheNullBucket) {
    const state_buffer text = mvl::make_shared_buffer("abc", 3);
    struct bucket_case {
        const char* name;
        std::vector<std::uint8_t> key;
        mvl::time::interval bucket;
    };
    // The second interval of the third case lies earlier in time than hour, so the result shows
    // that position in the key decides and not time. The truncated cases still have a first item,
    // but the walk cannot get through it and must fall back to the null bucket.
    const bucket_case cases[] = {
        {"an interval alone", key_bytes({hour}), hour},
        {"an interval after a value", key_bytes({std::int64_t{7}, hour}), hour},
        {"the first of two intervals", key_bytes({hour, mvl::time::interval{{0, 0}, {1, 0}}}), hour},
        {"values only", key_bytes({std::int64_t{7}, text}), null_bucket},
        {"a truncated interval", truncated(key_bytes({hour}), 8), null_bucket},
        {"a truncated value before the interval", truncated(key_bytes({text, hour}), 35), null_bucket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mvl::time::interval got = group_time_bucket(c.key.data());
        EXPECT_EQ(got.begin, c.bucket.begin);
        EXPECT_EQ(got.end, c.bucket.end);
    }
    EXPECT_EQ(group_time_bucket(nullptr).begin, mvl::timespec::null());
}

TEST(GroupByKeys, APlainColumnTakesTheKeyValueAtItsPosition) {
    const state_buffer text = mvl::make_shared_buffer("abc", 3);
    // Left to right the items are 7, the text, the bucket and 2.5. Without the bucket the values
    // sit at positions 0, 1 and 2, so 2.5 is found at position 2 though it is the fourth item, and
    // position 3 is past the end.
    const std::vector<std::uint8_t> key = key_bytes({std::int64_t{7}, text, hour, 2.5});
    struct value_case {
        const char* name;
        std::size_t position;
        std::uint8_t type;
        const std::vector<std::uint8_t>* key;
        std::string value;  // shown() of the expected state
    };
    // The last item is the eight-byte double; losing four bytes leaves it incomplete while the
    // items before it stay whole.
    const std::vector<std::uint8_t> short_key = truncated(key, 4);
    const value_case cases[] = {
        {"an int64", 0, 2, &key, shown(int64_point{mvl::timespec::null(), 7, 1})},
        {"bytes of a blob column", 1, 1, &key, shown(blob_point{mvl::timespec::null(), text, 1})},
        {"bytes of a string column", 1, 4, &key, shown(string_point{mvl::timespec::null(), text, 1})},
        {"the bucket is not counted", 2, 0, &key, shown(double_point{mvl::timespec::null(), 2.5, 1})},
        {"past the key's values", 3, 2, &key, shown(no_partial_result{})},
        {"a truncated value", 2, 0, &short_key, shown(no_partial_result{})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reply for each case starts without key positions, so the first check meets a
        // column with no position before the second one has it registered.
        group_by_state reply(0, nullptr, nullptr);
        EXPECT_EQ(shown(group_key_value(reply, c.key->data(), plain_key())), shown(no_partial_result{}));
        reply.key_positions.insert_or_assign(plain_key(),
                                             std::pair<std::size_t, std::uint8_t>{c.position, c.type});
        EXPECT_EQ(shown(group_key_value(reply, c.key->data(), plain_key())), c.value);
    }
}

// The key positions come from the request the executor builds: GROUP BY k, sym over t1 (sym is
// column 5, k column 6) sends the group map by index, so sym's value comes first in a node's
// key and k's second, wherever the node puts the hour bucket or whether it sends one.
TEST(GroupByKeys, APlainRequestsPositionIsItsRankInTheRequestsGroupMap) {
    api::handle h;
    const ast::parsed_select select = testing::parse_select(
        "SELECT k, sym, count(a) FROM t1 IN RANGE(2020-01-01, +1d) WHERE a > 0 GROUP BY k, sym, 1h");
    query_context context(&h);
    testing::offline_planner planner(&h, select, context);
    ASSERT_EQ(plan_select(planner), MVL_SUCCESS) << ::testing::PrintToString(context.messages);
    const select_execution_view view{context, context.join.kind, context.join.lookback, select.limit,
                                     select.offset};
    context.environment.refresh(context);
    const select_plan plan = make_select_plan(view, context.environment);
    ASSERT_TRUE(groups_on_nodes(plan));
    table_select_request request;
    make_table_select_request(request, "t1", *find_table_info(plan.tables, "t1"), plan.request, true,
                              nullptr);
    // The map is dereferenced on the next line, so the test has to stop here when it is absent.
    ASSERT_TRUE(request.group_by_columns);
    // The reply is given the addresses of the request's members; request is declared first and so
    // outlives it.
    const group_by_state reply(0, &*request.group_by_columns, &request.columns);

    const auto plain_of = [&](const char* column) {
        for (const auto& [key, details] : request.columns)
            if (key.kind == column_request_key::default_kind && key.column.column == column) return key;
        ADD_FAILURE() << "no plain request of " << column;
        return column_request_key{};
    };
    const column_request_key sym = plain_of("sym");
    const column_request_key k = plain_of("k");
    // The same two values, 1 for sym and 42 for k, with the bucket absent, first, in the middle
    // and last. Reading them in SELECT order, k before sym, would swap the two results.
    const std::vector<std::uint8_t> keys[] = {
        key_bytes({std::int64_t{1}, std::int64_t{42}}),
        key_bytes({hour, std::int64_t{1}, std::int64_t{42}}),
        key_bytes({std::int64_t{1}, hour, std::int64_t{42}}),
        key_bytes({std::int64_t{1}, std::int64_t{42}, hour}),
    };
    for (const auto& bytes : keys) {
        EXPECT_EQ(shown(group_key_value(reply, bytes.data(), sym)),
                  shown(int64_point{mvl::timespec::null(), 1, 1}));
        EXPECT_EQ(shown(group_key_value(reply, bytes.data(), k)),
                  shown(int64_point{mvl::timespec::null(), 42, 1}));
    }
    // The aggregated request has no key position.
    for (const auto& [key, details] : request.columns) {
        if (key.kind == column_request_key::default_kind) continue;
        EXPECT_EQ(shown(group_key_value(reply, keys[0].data(), key)), shown(no_partial_result{}));
    }
}

// GROUP BY columns selected without aggregation: the requests get a count of every column of the
// table (none when something is aggregated), and as each node's entry merges, the counts' groups
// become the plain requests' groups and the counts leave the reply.
TEST(GroupByCounts, RequestsAggregatingNothingAskCountsThatGiveTheirGroups) {
    // Column s differs from g in type, index and symbol table, so the checks on each count's
    // details would notice values taken from the wrong column.
    table_info table;
    table.name = "t";
    table.columns = make_column_map({});
    table.columns.emplace("g", column_info{2, 1, std::nullopt});
    table.columns.emplace("s", column_info{5, 2, std::string("syms")});
    column_request_key sum = plain_key();
    sum.kind = static_cast<std::uint8_t>(aggregation_type::sum);
    struct count_row {
        const char* name;
        std::vector<column_request_key> requests;
        std::vector<std::string> counted;  // the columns counted, in name order
    };
    const count_row rows[] = {
        {"plain columns alone", {plain_key()}, {"g", "s"}},
        {"beside an aggregation", {plain_key(), sum}, {}},
    };
    for (const count_row& r : rows) {
        SCOPED_TRACE(r.name);
        column_request_map requests;
        for (const column_request_key& k : r.requests) requests.emplace(k, column_request_details{});
        const std::vector<column_request_key> counts = add_group_counts(requests, table);
        std::vector<std::string> counted;
        for (const column_request_key& k : counts) {
            EXPECT_EQ(k.kind, static_cast<std::uint8_t>(aggregation_type::count));
            EXPECT_EQ(k.column.table, "t");
            const column_request_details& d = requests.at(k);
            const column_info& c = table.columns.at(k.column.column);
            EXPECT_EQ(d.type, static_cast<std::uint8_t>(c.type));
            EXPECT_EQ(d.value, static_cast<std::uint64_t>(c.index));
            EXPECT_EQ(d.symbol_table, c.symbol_table);
            counted.push_back(k.column.column);
        }
        EXPECT_EQ(counted, r.counted);
        // The counts are added to the map itself: one plain request becomes three entries, while
        // the plain request with its sum stays at two.
        EXPECT_EQ(requests.size(), r.requests.size() + counts.size());
    }

    // Two counts, each with a group the other lacks; the plain request takes both, once each.
    column_request_map requests;
    requests.emplace(plain_key(), column_request_details{});
    const std::vector<column_request_key> counts = add_group_counts(requests, table);
    ASSERT_EQ(counts.size(), 2u);
    group_by_state reply(0, nullptr, &requests);
    const std::vector<std::uint8_t> one = key_bytes({std::int64_t{1}}), two = key_bytes({std::int64_t{2}});
    // Group keys are pointers to bytes, so the merged maps are given copies that live in the
    // reply's own pool.
    const group_key first = copy_group_key(reply.merged.pool, one.data());
    const group_key second = copy_group_key(reply.merged.pool, two.data());
    // Key 1 is in both counts and key 2 in the second alone, so three entries have to become two
    // groups of the plain request.
    reply.merged.columns[counts[0]][first] = count_state{3};
    reply.merged.columns[counts[1]][first] = count_state{1};
    reply.merged.columns[counts[1]][second] = count_state{2};
    take_hidden_groups(reply, counts);
    ASSERT_EQ(reply.merged.columns.size(), 1u);
    const merged_groups& plain = reply.merged.columns.at(plain_key());
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_TRUE(plain.contains(first));
    EXPECT_TRUE(plain.contains(second));
    // The count values 3, 1 and 2 are dropped: the plain request takes over the keys with empty
    // states, as a plain column's value is read from the key.
    for (const auto& [key, state] : plain) EXPECT_FALSE(state.has_value());
}

}  // namespace
}  // namespace mvl::query
