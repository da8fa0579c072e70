// Grouped table aggregations against stand-in nodes: the request every node sees, the merge of
// their answers, and the symbol resolution of the merged result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/aggregation_support.h"
#include "client/requests/grouped_symbols.h"
#include "client/requests/symbol_keys.h"
#include "client/requests/table_aggregation.h"
#include "client/wire/group_key_writer.h"
#include "runtime/serialization/serialization_testing.h"
#include "tests/cluster/column_rows.h"
#include "tests/requests/connected_cluster_testing.h"

namespace table_aggregation_cluster_test {

using mvl::client::table_aggregation_results;
using mvl::network::testing::log_capture;
using bytes = std::vector<std::uint8_t>;
using mvl::serialization::testing::put_varint;

// Grown first, then copied into: GCC 12 with the thread sanitizer takes an insert of a range
// into a vector of one byte for a write past its end (-Warray-bounds).
template <class T>
void put_raw(bytes& out, const T& v) {
    // The old size is taken before the resize, because it is where the new value begins. The write
    // address is computed after it, since growing may move the buffer. The bytes are copied in the
    // host's own order.
    const std::size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

// A key item is one tag byte followed by eight raw bytes, so an integer and a double both take 9
// bytes and differ in the tag alone. The key sizes written by reply() depend on this length.
bytes int_item(std::int64_t v) {
    bytes out{2};
    put_raw(out, v);
    return out;
}
bytes double_item(double v) {
    bytes out{3};
    put_raw(out, v);
    return out;
}

// Tagged states.
bytes count_state(std::uint64_t n) {
    bytes out{1};
    put_varint(out, n);
    return out;
}
// Only the last eight bytes vary. For a symbol column the value is a code, and the renaming step
// replaces it with the code's name.
bytes int64_point(std::int64_t value) {
    bytes out{5};
    put_raw(out, std::int64_t{1});
    put_raw(out, std::int64_t{0});
    put_raw(out, std::uint64_t{1});
    put_raw(out, value);
    return out;
}
// Starts with the same three words as int64_point but has its own tag, and carries the text with
// its length in front. It serves for columns whose values are strings already.
bytes blob_point(const std::string& text) {
    bytes out{3};
    put_raw(out, std::int64_t{1});
    put_raw(out, std::int64_t{0});
    put_raw(out, std::uint64_t{1});
    out.push_back(0x80);
    put_varint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}
// The count is followed by a single byte and no text. The relabelling of string columns has to
// cope with this short form and keep the count.
bytes counted_without_buffer(std::uint64_t n) {
    bytes out{9};
    put_varint(out, n);
    out.push_back(0x80);
    return out;
}

// The spec types nest in the order in which reply() writes them, so the braces in a test mirror
// the reply: entry, column, group, then the key and its states.
struct group_spec {
    std::vector<bytes> key;
    std::vector<std::pair<std::uint8_t, bytes>> states;  // request type -> tagged state
};
struct column_spec {
    std::uint64_t index;
    std::vector<group_spec> groups;
};
struct entry_spec {
    std::vector<std::uint64_t> group_by;
    std::vector<column_spec> columns;
};

// reply() writes these same four numbers into each entry by hand, and groups_of looks results up
// by this interval. Changing one without the other makes the lookup fail.
const mvl::time::interval ten_seconds{{0, 0}, {10, 0}};

// Builds one node's answer from the specs, byte by byte. Nothing is checked, which lets the tests
// also write replies that the client must refuse.
bytes reply(const std::vector<entry_spec>& entries) {
    bytes out;
    put_varint(out, entries.size());
    for (const entry_spec& e : entries) {
        for (std::uint64_t v : {0, 0, 10, 0}) put_varint(out, v);
        put_varint(out, e.group_by.size());
        for (std::uint64_t g : e.group_by) put_raw(out, g);
        put_varint(out, e.columns.size());
        for (const column_spec& c : e.columns) {
            put_varint(out, c.index);
            put_varint(out, c.groups.size());
            for (const group_spec& g : c.groups) {
                // The size covers the whole key: four bytes for the size itself, one for the
                // number of items, and the items. A key of one integer is 5 + 9 = 14. An empty key
                // is 5.
                std::uint32_t size = 5;
                for (const bytes& item : g.key) size += static_cast<std::uint32_t>(item.size());
                put_raw(out, size);
                out.push_back(static_cast<std::uint8_t>(g.key.size()));
                for (const bytes& item : g.key) out.insert(out.end(), item.begin(), item.end());
            }
            // A column's keys all come first and its states follow in the same group order, so
            // this loop cannot be merged into the one above.
            for (const group_spec& g : c.groups) {
                put_varint(out, g.states.size());
                for (const auto& [type, state] : g.states) {
                    // Two numbers lead each state: the request type it is filed under, written
                    // here, and the kind tag at the start of the state's own bytes. They are
                    // independent, and the tests read results back by the first.
                    out.push_back(type);
                    out.insert(out.end(), state.begin(), state.end());
                }
            }
        }
    }
    return out;
}

// Table "t": 0 "a" int64, 1 "s" string, 2 "y" symbol of "S", 3 "d" double.
// Symbol table "S": 7 "seven", 9 "nine".
struct table_fixture {
    // Sets up what a call needs from the nodes: the description of "t" on the node owning that
    // name, the entries of symbol table "S", and a handler on each node that records the payload
    // and gives the canned answer.
    explicit table_fixture(std::size_t n) : c(n) {
        mvl::testing::stored_table t;
        t.shard_size_ms = 1000;
        t.columns = {{"a", 2, ""}, {"s", 4, ""}, {"y", 5, "S"}, {"d", 0, ""}};
        c.nodes->node(c.owner("t")).tables().put("t", t);
        // The index of 12 is larger than the two named codes require. Codes without a name are
        // part of the setup, and code 13, used by one test, lies beyond the index.
        c.seed_integer(mvl::client::symbol_index_key("S"), 12);
        for (const auto& [code, name] : std::map<std::int64_t, std::string>{{7, "seven"}, {9, "nine"}})
            c.seed_blob(mvl::client::symbol_code_prefix("S") + std::to_string(code), name);
        // The entries in the other direction, name to code. seed_blob above wrote code to name,
        // the direction needed to turn codes into names.
        c.seed_integer(mvl::client::symbol_sym_prefix("S") + "seven", 7);
        c.seed_integer(mvl::client::symbol_sym_prefix("S") + "nine", 9);
        for (std::size_t i = 0; i < c.nodes->size(); ++i)
            for (std::uint16_t id : {127, 130})
                c.nodes->node(i).handlers().set(id, [this, i](mvl::testing::carrier_call& call) {
                    // The nodes may answer at the same time, and all handlers share `payloads`.
                    // Its order within one call is therefore not tied to the node numbers.
                    std::lock_guard lock(mutex);
                    const auto& p = call.request->payload;
                    payloads.push_back(mvl::serialization::testing::to_hex(p.data(), p.size()));
                    mvl::testing::carrier_answer a;
                    const auto found = answers.find(i);
                    // A node without a canned answer sends a single zero byte, which reads as a
                    // count of zero entries. That is a valid reply that adds nothing to the merge.
                    a.content = found == answers.end() ? bytes{0} : found->second;
                    return a;
                });
    }

    mvl_error_t aggregate(table_aggregation_results& out, std::uint16_t id = 127) {
        return mvl::client::ts_table_aggregate(c.handle(), {}, tables, mvl::api::entry_key("t"), &shard_size,
                                               request, out, id);
    }

    mvl::testing::connected_cluster c;
    // The cache outlives a single call: the first aggregate() loads the description of "t", and
    // later ones find it here. Tests that count requests or take a node down make one call
    // beforehand for this reason.
    mvl::client::table_cache tables;
    std::int64_t shard_size = 1000;
    mvl::client::table_aggregation_request request;
    std::mutex mutex;
    std::vector<std::string> payloads;
    // Keyed by node number. Tests fill it before the call and without the lock, so it must not be
    // changed while requests are under way.
    std::map<std::size_t, bytes> answers;
};

// A missing entry or column throws from at() and fails the test on the spot. The returned
// reference points into `r`, which must outlive it.
const mvl::query::group_map& groups_of(const table_aggregation_results& r,
                                       std::vector<std::uint64_t> group_by, std::uint64_t column) {
    return r.entries.at(mvl::client::result_group_key{ten_seconds, std::move(group_by)}).columns.at(column);
}

std::string text(const std::shared_ptr<mvl::buffer>& b) {
    // A missing buffer and an empty text are kept apart, since null symbols have to come out as an
    // empty name and not as no buffer.
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "(none)";
}

// Group key -> its first value as text ("i:5", "s:seven", "d:2.5").
std::map<std::string, const mvl::query::group_value*> by_key(const mvl::query::group_map& groups) {
    std::map<std::string, const mvl::query::group_value*> out;
    for (const auto& [key, value] : groups) {
        mvl::query::decoded_group_key values;
        EXPECT_TRUE(mvl::query::decode_group_key(key, values));
        std::string name = "?";
        if (const auto* i = std::get_if<std::int64_t>(&values.at(0))) name = "i:" + std::to_string(*i);
        if (const auto* b = std::get_if<std::shared_ptr<mvl::buffer>>(&values.at(0))) name = "s:" + text(*b);
        out[name] = &value;
    }
    return out;
}

// The default 8 is the type under which the canned replies file their counts. Both steps throw
// when things do not fit: at() for an absent type and std::get for a state of another kind.
std::uint64_t count_in(const mvl::query::group_value* value, std::uint8_t type = 8) {
    return std::get<mvl::query::count_state>(value->at(type)).count;
}

TEST(TableAggregation, NodesMergeAndAResultWithoutSymbolsOrStringsStaysAsItCame) {
    table_fixture f(3);
    // The key names the interval and the group-by columns, here column 0, and the value lists what
    // to compute: a count over column 3. The reply must use the same column numbers, or groups_of
    // will not find the result.
    f.request[{ten_seconds, {0}}] = {{3, mvl::aggregation_type::count, std::nullopt}};
    const auto answer = [](std::uint64_t n) {
        return reply({{{0}, {{3, {{{int_item(5)}, {{8, count_state(n)}}}}}}}});
    };
    f.answers[0] = answer(2);
    f.answers[1] = answer(3);
    table_aggregation_results first;
    ASSERT_EQ(f.aggregate(first), MVL_SUCCESS);  // loads the description into the cache

    // Taken after the first call, so the loading of the description is not counted. An increase of
    // three then proves that no symbol table was consulted for this result.
    const std::size_t in = f.c.requests_in();
    table_aggregation_results out;
    ASSERT_EQ(f.aggregate(out), MVL_SUCCESS);
    EXPECT_EQ(f.c.requests_in(), in + 3);  // the three node requests, nothing else
    const auto groups = by_key(groups_of(out, {0}, 3));
    ASSERT_EQ(groups.size(), 1u);
    // Nodes 0 and 1 report the same key with counts of 2 and 3, which merge to 5. Node 2 has no
    // canned answer and adds nothing.
    EXPECT_EQ(count_in(groups.at("i:5")), 5u);

    // 127 and 130 carry one payload but for the id.
    table_aggregation_results twin;
    ASSERT_EQ(f.aggregate(twin, 130), MVL_SUCCESS);
    // Three calls on three nodes leave nine payloads: 0 to 2 from the first call, 3 to 5 from the
    // second and 6 to 8 from the one with id 130.
    ASSERT_EQ(f.payloads.size(), 9u);
    EXPECT_EQ(f.payloads[3].substr(0, 5), "7F 00");
    EXPECT_EQ(f.payloads[6].substr(0, 5), "82 00");
    // Five characters are two bytes in hex with the space between them, which is the message id.
    // From there on the two payloads have to agree.
    EXPECT_EQ(f.payloads[3].substr(5), f.payloads[6].substr(5));
    EXPECT_EQ(f.payloads[3], "7F 00 00 02 74 00 E8 07 01 00 00 0A 00 01 00 00 00 00 00 00 00 00 01 03 08 04");
}

TEST(TableAggregation, SymbolKeysBecomeNamesAndKeysOfOneNameKeepTheFirstGroup) {
    table_fixture f(3);
    f.request[{ten_seconds, {2}}] = {{0, mvl::aggregation_type::count, std::nullopt}};
    // The counts are powers of two, so each sum shows which groups went into it: 17 can only be 1
    // + 16.
    f.answers[0] = reply({{{2},
                           {{0,
                             {{{int_item(7)}, {{8, count_state(1)}}},
                              {{int_item(INT64_MIN)}, {{8, count_state(2)}}},
                              {{int_item(13)}, {{8, count_state(4)}}},  // unknown: the empty name too
                              {{int_item(9)}, {{8, count_state(8)}}}}}}}});
    f.answers[2] = reply({{{2}, {{0, {{{int_item(7)}, {{8, count_state(16)}}}}}}}});
    table_aggregation_results out;
    ASSERT_EQ(f.aggregate(out), MVL_SUCCESS);
    const auto groups = by_key(groups_of(out, {2}, 0));
    // Five groups arrive. The two for code 7 merge, and INT64_MIN and 13 both map to the empty
    // name, where one of them survives, so three are left.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(count_in(groups.at("s:seven")), 17u);  // merged from two nodes
    EXPECT_EQ(count_in(groups.at("s:nine")), 8u);
    EXPECT_EQ(count_in(groups.at("s:")), 2u);  // the null code's group came first; 13's is dropped
}

TEST(TableAggregation, StatesOfStringAndSymbolColumnsAreRelabelledAndRenamed) {
    table_fixture f(1);
    // The request names column 1, but the reply also brings column 2. The treatment of states
    // follows the columns found in the result and their types in the description.
    f.request[{ten_seconds, {}}] = {{1, mvl::aggregation_type::first, std::nullopt}};
    f.answers[0] =
        reply({{{},
                {{1, {{{int_item(1)}, {{0, blob_point("x")}, {8, counted_without_buffer(3)}, {1, {2}}}}}},
                 {2, {{{int_item(1)}, {{0, int64_point(9)}, {1, int64_point(INT64_MIN)}}}}}}}});
    table_aggregation_results out;
    ASSERT_EQ(f.aggregate(out), MVL_SUCCESS);
    const mvl::query::group_value& strings = groups_of(out, {}, 1).begin()->second;
    // The kind changes on the way: the state was sent with tag 3 and must now sit at variant index
    // 7, the one for strings. In the same way the counted state goes from 9 to 12.
    ASSERT_EQ(strings.at(0).index(), 7u);
    EXPECT_EQ(text(std::get<7>(strings.at(0)).value), "x");
    ASSERT_EQ(strings.at(8).index(), 12u);
    EXPECT_EQ(std::get<12>(strings.at(8)).count, 3u);
    // This state was sent as the bare tag 2 with no data and keeps its index: the relabelling must
    // leave alone what has no string form.
    EXPECT_EQ(strings.at(1).index(), 2u);
    const mvl::query::group_value& symbols = groups_of(out, {}, 2).begin()->second;
    // An integer point, sent with tag 5, turns into index 8 once its code has been replaced by a
    // name. Code 9 gives "nine", and the null code below gives an empty text.
    ASSERT_EQ(symbols.at(0).index(), 8u);
    EXPECT_EQ(text(std::get<8>(symbols.at(0)).value), "nine");
    EXPECT_EQ(text(std::get<8>(symbols.at(1)).value), "");
}

TEST(TableAggregation, ASymbolPositionWithoutIntegerOrACodeWithoutKindIsAnInvalidReply) {
    struct bad_case {
        const char* name;
        bytes body;
        const char* logged;
    };
    const std::vector<bad_case> cases = {
        {"a double at the symbol position",
         reply({{{2}, {{0, {{{double_item(2.5)}, {{8, count_state(1)}}}}}}}}), nullptr},
        {"no value at the symbol position", reply({{{2}, {{0, {{{}, {{8, count_state(1)}}}}}}}}), nullptr},
        {"code 39", reply({{{2}, {{0, {{{int_item(7)}, {{39, count_state(1)}}}}}}}}),
         "could not deserialize entry: "},
    };
    for (const bad_case& b : cases) {
        SCOPED_TRACE(b.name);
        table_fixture f(3);
        // Only node 1 misbehaves; the others send valid empty replies. One bad answer must be
        // enough to fail the call.
        f.answers[1] = b.body;
        log_capture logs;
        table_aggregation_results out;
        EXPECT_EQ(f.aggregate(out), MVL_E_INVALID_REPLY);
        // A null pointer means that this case makes no statement about the log, so only the status
        // is checked.
        if (b.logged != nullptr) {
            EXPECT_TRUE(logs.contains(b.logged));
        }
    }
}

TEST(TableAggregation, AConnectionFailureFailsTheCallAndClearsTheRingView) {
    table_fixture f(3);
    f.request[{ten_seconds, {0}}] = {{3, mvl::aggregation_type::count, std::nullopt}};
    table_aggregation_results first;
    // Without this call the next one would first have to load the description, and its failure
    // could come from there instead of from the aggregation.
    ASSERT_EQ(f.aggregate(first), MVL_SUCCESS);  // the description is cached now
    // The owner of "t" stays up and the node after it goes down, for example node 0 when the owner
    // is node 2. Clearing the pools forces new connections, so the loss is met while connecting
    // and not on a connection kept from before.
    f.c.nodes->node((f.c.owner("t") + 1) % 3).go_down();
    f.c.handle().broker().clear_pools();
    table_aggregation_results out;
    const mvl_error_t status = f.aggregate(out);
    EXPECT_TRUE(MVL_FAILED(status));
    EXPECT_EQ(MVL_ORIGIN(status), MVL_ORIGIN_CONNECTION) << std::hex << status;
    mvl::chord::ring_state::mutex_type::scoped_lock lock(f.c.handle().ring().mutex(), false);
    // An empty view makes the client learn the ring anew on its next use, instead of sending to
    // the failed node again.
    EXPECT_TRUE(f.c.handle().ring().arcs().empty());
}

TEST(GroupedSymbols, AnUndecodableKeyIsLoggedOncePerColumnAndKept) {
    table_fixture f(1);
    mvl::client::table_description description;
    // "y" has column number 2 and names symbol table "S". Grouping by 2 is what makes the first
    // value of each key a symbol code.
    description.columns = {{"a", 2, 0, std::nullopt}, {"y", 5, 2, std::string("S")}};
    table_aggregation_results results;
    // Two keys with an unknown tag (9), then one good key; in two columns.
    const auto bad = [&](std::uint8_t n) {
        // Written by hand because the encoder would not make such a key: a size of 7 in four
        // bytes, the item count 1, the unknown tag 9 and one byte that makes the two keys differ.
        std::uint8_t raw[7] = {7, 0, 0, 0, 1, 9, n};
        // The map stores a pointer to the key, so the bytes have to be copied into the arena of
        // the results; the local array is gone when the lambda returns.
        return results.arena.copy(raw, sizeof raw);
    };
    const std::uint8_t* bad_one = bad(1);
    const std::uint8_t* bad_two = bad(2);
    mvl::query::group_key good = nullptr;
    ASSERT_TRUE(mvl::query::encode_group_key(results.arena, {std::int64_t{9}}, good));
    auto& entry = results.entries[mvl::client::result_group_key{ten_seconds, {2}}];
    for (std::uint64_t column : {0, 3}) {
        auto& groups = entry.columns[column];
        groups.try_emplace(bad_one);
        groups.try_emplace(bad_two);
        groups.try_emplace(good);
    }
    log_capture logs;
    ASSERT_EQ(mvl::client::resolve_grouped_symbols(f.c.handle(), description, results), MVL_SUCCESS);
    // Four bad keys are met, two in each of two columns, but the message appears once per column.
    // The call itself still succeeds.
    EXPECT_EQ(logs.count("Could not decode a symbol aggregation from a grouped_table_results."), 2u);
    for (std::uint64_t column : {0, 3}) {
        const auto& groups = entry.columns.at(column);
        // The good key was replaced and not added beside its new form, so the size stays at three:
        // two untouched bad keys and one renamed.
        ASSERT_EQ(groups.size(), 3u);
        EXPECT_NE(groups.find(bad_one), groups.end());
        EXPECT_NE(groups.find(bad_two), groups.end());
        mvl::query::group_key named = nullptr;
        const std::string nine = "nine";
        ASSERT_TRUE(mvl::query::encode_group_key(results.arena,
                                                 {mvl::make_shared_buffer(nine.data(), nine.size())}, named));
        // `named` is encoded separately and has an address of its own, so finding it shows that
        // the map compares keys by content.
        EXPECT_NE(groups.find(named), groups.end());
    }
}

TEST(GroupedSymbols, SeveralTablesResolveInOrderAndAFailureStops) {
    table_fixture f(3);
    // Puts one group with symbol code 9 into the result, as it would be after a merge. Its key
    // reads "i:9" before resolution and "s:nine" after, which tells at the end how far the call
    // got.
    const auto grouped_by_symbol = [](table_aggregation_results& r) {
        mvl::query::group_key key = nullptr;
        ASSERT_TRUE(mvl::query::encode_group_key(r.arena, {std::int64_t{9}}, key));
        r.entries[mvl::client::result_group_key{ten_seconds, {2}}].columns[0].try_emplace(key);
    };
    table_aggregation_results first, missing, last;
    grouped_by_symbol(first);
    grouped_by_symbol(missing);
    grouped_by_symbol(last);
    const mvl::api::entry_key t("t"), u("u");
    // No node has a description of "u", so the second item fails. The items before and after it
    // belong to the same good table, so only their position can explain a different outcome.
    const mvl::client::table_grouped_results all[] = {{&t, &first}, {&u, &missing}, {&t, &last}};
    const mvl_error_t status = mvl::client::resolve_aggregation_symbols(f.c.handle(), f.tables, all);
    EXPECT_TRUE(MVL_FAILED(status)) << std::hex << status;
    // What was resolved before the failure is kept and not undone; a caller that gets an error may
    // hold a mix of named and unnamed results.
    EXPECT_EQ(by_key(groups_of(first, {2}, 0)).count("s:nine"), 1u);
    EXPECT_EQ(by_key(groups_of(last, {2}, 0)).count("i:9"), 1u);  // not reached
}

}  // namespace table_aggregation_cluster_test

namespace table_aggregation_cluster_test {

// No canned answer: the nodes aggregate the rows they keep. Table "t" of one bucket holding, at
// 1 s to 4 s, a = 5, 5, 6, 5 and d = 1, 2, 3, 4; the row at 12 s is outside the range.
struct stored_rows_fixture {
    explicit stored_rows_fixture(std::size_t n) : c(n) {
        mvl::testing::stored_table t;
        t.shard_size_ms = 60'000;
        t.columns = {{"a", 2, ""}, {"s", 4, ""}, {"y", 5, "S"}, {"d", 0, ""}};
        c.nodes->node(c.owner("t")).tables().put("t", t);
        mvl::testing::shard_write w;
        w.message_id = 144;
        w.table = "t";
        // The bucket has a name of its own, built from the table's prefix and its number. Its rows
        // belong on the node that owns this name, which need not be the node holding the table's
        // description.
        w.bucket = mvl::testing::bucket_prefix_of("t") + "0";
        w.shard_size_ms = 60'000;
        // Nanoseconds from the start of the bucket. The fourth row, at 12 s, is beyond the ten
        // seconds asked for although it lies in the same bucket, so the nodes have to filter by
        // time and not just by bucket.
        w.offsets = {1'000'000'000, 2'000'000'000, 3'000'000'000, 12'000'000'000};
        // The values line up with the offsets by position: the second row is at 2 s with a = 5
        // here and d = 2 in the next column. Both lists need as many values as there are offsets.
        mvl::testing::shard_column a{0, "a", 0, {}, std::vector<std::int64_t>{5, 5, 6, 5}};
        mvl::testing::shard_column d{3, "d", 0, {}, std::vector<double>{1.0, 2.0, 3.0, 4.0}};
        w.columns = {a, d};
        c.nodes->node(c.owner(w.bucket)).shards().keep(w);
    }

    mvl_error_t aggregate(table_aggregation_results& out, std::uint16_t id = 127) {
        return mvl::client::ts_table_aggregate(c.handle(), {}, tables, mvl::api::entry_key("t"), &shard_size,
                                               request, out, id);
    }

    mvl::testing::connected_cluster c;
    mvl::client::table_cache tables;
    std::int64_t shard_size = 60'000;
    mvl::client::table_aggregation_request request;
};

TEST(TableAggregation, NodesGroupTheRowsTheyKeepByTheGroupByColumns) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        stored_rows_fixture f(nodes);
        f.request[{ten_seconds, {0}}] = {{3, mvl::aggregation_type::count, std::nullopt},
                                         {3, mvl::aggregation_type::sum, std::nullopt}};
        table_aggregation_results out;
        ASSERT_EQ(f.aggregate(out), MVL_SUCCESS);
        const auto groups = by_key(groups_of(out, {0}, 3));
        ASSERT_EQ(groups.size(), 2u);
        // Within the range a = 5 occurs at 1 s and 2 s, and a = 6 at 3 s. Had the row at 12 s been
        // included, the count for 5 would be 3.
        EXPECT_EQ(count_in(groups.at("i:5")), 2u);
        EXPECT_EQ(count_in(groups.at("i:6")), 1u);
        // The sums are filed under type 9: 1 + 2 = 3 for a = 5 and the single 3 for a = 6. The two
        // agree by chance of the data, so the counts above are what tells the groups apart.
        EXPECT_EQ(std::get<mvl::query::double_sum>(groups.at("i:5")->at(9)).accumulator, 3.0);
        EXPECT_EQ(std::get<mvl::query::double_sum>(groups.at("i:6")->at(9)).accumulator, 3.0);
    }
}

// 130 with a selection: only the rows whose bit is set (rows 0 and 2 of the bucket) count.
TEST(TableAggregation, NodesAggregateOnlyTheSelectedRowsOfABucket) {
    stored_rows_fixture f(3);
    mvl::client::bucket_rows rows;
    rows.rows.shard = {1};
    rows.rows.rows = 4;
    // Bit 0 is the lowest and stands for the first row. Binary 0101 selects rows 0 and 2 of the
    // four, with a = 5 and a = 6, and skips row 1.
    rows.rows.words = {0b0101};
    rows.bucket = 0;
    std::vector<mvl::client::bucket_selection> selection{{ten_seconds, {rows}}};
    // The selection takes the place of the empty optional used elsewhere; without one, all rows in
    // the range are aggregated.
    f.request[{ten_seconds, {0}}] = {{3, mvl::aggregation_type::count, selection}};
    table_aggregation_results out;
    ASSERT_EQ(f.aggregate(out, 130), MVL_SUCCESS);
    const auto groups = by_key(groups_of(out, {0}, 3));
    ASSERT_EQ(groups.size(), 2u);
    // Two rows with a = 5 lie in the range, but the selection holds one of them, so the count
    // drops from 2 to 1.
    EXPECT_EQ(count_in(groups.at("i:5")), 1u);
    EXPECT_EQ(count_in(groups.at("i:6")), 1u);
}

// Each node's reply, its symbols named, reaches the consumer on its own; what the consumer sees
// over the calls is what the merged call would give.
TEST(TableAggregation, EachNodeReplyReachesTheConsumerAloneWithItsSymbolsNamed) {
    table_fixture f(3);
    f.request[{ten_seconds, {2}}] = {{0, mvl::aggregation_type::count, std::nullopt}};
    f.answers[0] = reply(
        {{{2}, {{0, {{{int_item(7)}, {{8, count_state(1)}}}, {{int_item(9)}, {{8, count_state(8)}}}}}}}});
    f.answers[2] = reply({{{2}, {{0, {{{int_item(7)}, {{8, count_state(16)}}}}}}}});
    std::vector<std::map<std::string, std::uint64_t>> seen;
    const auto collect = [&](table_aggregation_results& node) {
        // An element is added for each call, also when the reply has no entries. This is how the
        // silent node 1 shows up as an empty map in the expected result.
        std::map<std::string, std::uint64_t>& counts = seen.emplace_back();
        for (const auto& [key, entry] : node.entries)
            for (const auto& [column, groups] : entry.columns)
                for (const auto& [name, value] : by_key(groups)) counts[name] += count_in(value);
        return MVL_SUCCESS;
    };
    ASSERT_EQ(mvl::client::ts_table_aggregate_each(f.c.handle(), {}, f.tables, mvl::api::entry_key("t"),
                                                   &f.shard_size, f.request, collect),
              MVL_SUCCESS);
    // The replies can arrive in any order, so they are sorted before the comparison. The empty map
    // comes first, and then "s:seven" with 1 before "s:seven" with 16.
    std::sort(seen.begin(), seen.end());
    const std::vector<std::map<std::string, std::uint64_t>> expected = {
        {}, {{"s:seven", 1}, {"s:nine", 8}}, {{"s:seven", 16}}};
    EXPECT_EQ(seen, expected);

    table_aggregation_results merged;
    ASSERT_EQ(f.aggregate(merged), MVL_SUCCESS);
    std::map<std::string, std::uint64_t> summed;
    // Adding up the single replies gives 1 + 16 = 17 for "s:seven" and 8 for "s:nine", which must
    // equal what the merged call reports.
    for (const auto& counts : seen)
        for (const auto& [name, n] : counts) summed[name] += n;
    std::map<std::string, std::uint64_t> whole;
    for (const auto& [name, value] : by_key(groups_of(merged, {2}, 0))) whole[name] = count_in(value);
    EXPECT_EQ(summed, whole);
}

TEST(TableAggregation, TheFirstFailureOfAReplyOrOfTheConsumerEndsTheCallForEachNode) {
    struct failure_case {
        const char* name;
        bytes bad_reply;  // node 1's answer; empty for a good one
        mvl_error_t consumer;
        mvl_error_t expected;
        // An upper bound, since the order of the replies is not fixed. When node 1 sends the bad
        // reply, none, one or both of the good ones may have been consumed before it.
        std::size_t most_calls;
    };
    const bytes good = reply({{{0}, {{3, {{{int_item(5)}, {{8, count_state(2)}}}}}}}});
    const std::vector<failure_case> cases = {
        {"every reply good", {}, MVL_SUCCESS, MVL_SUCCESS, 3},
        {"the consumer fails", {}, MVL_E_NO_MEMORY_LOCAL, MVL_E_NO_MEMORY_LOCAL, 1},
        {"a code without kind", reply({{{0}, {{3, {{{int_item(5)}, {{39, count_state(1)}}}}}}}}), MVL_SUCCESS,
         MVL_E_INVALID_REPLY, 2},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        table_fixture f(3);
        f.request[{ten_seconds, {0}}] = {{3, mvl::aggregation_type::count, std::nullopt}};
        for (std::size_t node = 0; node < 3; ++node) f.answers[node] = good;
        // An empty vector means that node 1 keeps the good answer given to all nodes in the line
        // above.
        if (!c.bad_reply.empty()) f.answers[1] = c.bad_reply;
        std::size_t calls = 0;
        const auto consume = [&](table_aggregation_results&) {
            ++calls;
            // The status returned here decides whether the call goes on. The consumer's own error
            // must come out unchanged, and after it no further reply may be passed on.
            return c.consumer;
        };
        EXPECT_EQ(mvl::client::ts_table_aggregate_each(f.c.handle(), {}, f.tables, mvl::api::entry_key("t"),
                                                       &f.shard_size, f.request, consume),
                  c.expected);
        EXPECT_LE(calls, c.most_calls);
        if (c.expected == MVL_SUCCESS) {
            // With no failure the bound becomes exact: each of the three replies has to reach the
            // consumer once.
            EXPECT_EQ(calls, 3u);
        }
    }
}

}  // namespace table_aggregation_cluster_test
