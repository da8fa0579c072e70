/*
 * Feeds hand-written wire bytes to the readers of node results, columns, group maps, group values
 * and request arguments, then checks the error, the bytes left and what the destination holds.
 * Tests spell the input in hex, join pieces with cat, wrap the bytes in an input_stream and
 * compare states as text through describe. Destinations often start with old content, to show what
 * a read keeps, resets or leaves alone. Tests with inflated counts also bound the memory reserved.
 */
#include "client/wire/grouped_table_results.h"

#include <gtest/gtest.h>

#include <string>

#include "client/wire/aggregation_state_testing.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::serialization {
namespace {

using query::testing::describe;
using testing::bytes;
using testing::cat;
using testing::hex;

using testing::bad_byte;
using testing::inconsistent;
using testing::ok;
using testing::short_input;

// Column key: kind 9, table "t", column "c", arguments (integer 5, text "x").
constexpr const char* key_t_c = "09 01 74 01 63 02 00 05 02 01 78";
// The leading little-endian size counts its own four bytes: 0E is 14, the length of the whole key.
// Tests that damage a key do so by changing this size or by cutting the bytes after it.
constexpr const char* group_key_1 = "0E 00 00 00 01 02 01 00 00 00 00 00 00 00";
// Differs from the first key in one payload byte, so the two have equal size but must form
// separate groups.
constexpr const char* group_key_2 = "0E 00 00 00 01 02 02 00 00 00 00 00 00 00";
// The little-endian bytes of the IEEE double 4.5, whose bit pattern is 0x4012000000000000.
constexpr const char* d_4_5 = "00 00 00 00 00 00 12 40";

// Looks a group up by key content: the probe is a local buffer, while the stored keys are arena
// copies at other addresses. The pointer returned leads into the map's flat storage, so it is good
// only until the map grows or is changed.
const query::group_value* find_group(const query::group_map& groups, const char* key_hex) {
    const bytes key = hex(key_hex);
    const auto it = groups.find(key.data());
    return it == groups.end() ? nullptr : &it->second;
}

// Sorts the rendered entries so that the text does not depend on the order in the map. The order
// is that of strings, not numbers: an entry starting with "10" would come before one starting with
// "8".
std::string describe(const query::group_value& value) {
    std::vector<std::string> entries;
    for (const auto& [type, state] : value) entries.push_back(std::to_string(type) + ": " + describe(state));
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& e : entries) out += (out.empty() ? "" : "; ") + e;
    return out;
}

TEST(ReadNodeResults, GoldenGroupedResults) {
    // Tag 2, header 1 and one column, then two keys followed by their two values. The first value
    // is one entry, type 8 with state tag 1 and count 5; the second has two, type 8 with count 6
    // and type 9 with state tag 0A, count 2 and the double 4.5.
    const bytes wire = hex(cat(
        {"02 01 01", key_t_c, "02", group_key_1, group_key_2, "01 08 01 05", "02 08 01 06 09 0A 02", d_4_5}));
    input_stream in(wire.data(), wire.size());
    query::node_results results;
    ASSERT_EQ(read_node_results(in, results), ok);
    EXPECT_EQ(in.left, 0u);
    const auto& grouped = std::get<query::grouped_table_results>(results);
    EXPECT_EQ(grouped.header, 1u);
    ASSERT_EQ(grouped.columns.size(), 1u);

    const auto& [key, groups] = *grouped.columns.begin();
    EXPECT_EQ(key.kind, 9);
    EXPECT_EQ(key.column.table, "t");
    // The identity is computed over the name and its terminating zero, hence length 2 for a
    // one-letter table.
    EXPECT_EQ(key.column.table_id, chord::make_id("t", 2));
    EXPECT_EQ(key.column.column, "c");
    ASSERT_EQ(key.arguments.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(key.arguments[0]), 5);
    EXPECT_EQ(std::get<std::string>(key.arguments[1]), "x");

    ASSERT_EQ(groups.size(), 2u);
    const auto* first = find_group(groups, group_key_1);
    const auto* second = find_group(groups, group_key_2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(describe(*first), "8: count 5");
    EXPECT_EQ(describe(*second), "8: count 6; 9: double_sum c2 4.5");
    // The keys are copies in the result's own arena.
    for (const auto& [group, value] : groups) {
        EXPECT_FALSE(group >= wire.data() && group < wire.data() + wire.size());
    }
    // Both 14-byte copies fit in the arena's first block.
    EXPECT_EQ(grouped.arena.block_count(), 1u);
}

struct node_case {
    const char* name;
    std::size_t preset;  // alternative held before the read
    const char* wire;
    error_code error;
    // Also checked after a failure, because a known tag switches the alternative before anything
    // behind it is read.
    std::size_t index_after;
    std::uint32_t left;
};

TEST(ReadNodeResults, TagsSelectOrKeepTheAlternative) {
    // With tag 3 over an empty result there is no body to read, so the byte 07 stays in the
    // stream. Tag 4 is refused before the destination is touched, which leaves alternative 1. In
    // the last case tag 2 has already installed empty grouped results when the header fails, and
    // the unfinished varint byte 80 is not consumed.
    const node_case cases[] = {
        {"none", 2, "00", ok, 0, 0},
        {"empty grouped results", 0, "02 07 00", ok, 2, 0},
        {"tag 3 keeps grouped results and reads a new body", 2, "03 07 00", ok, 2, 0},
        {"tag 3 keeps none", 0, "03 07", ok, 0, 1},
        {"empty table results", 0, "01 07 00", ok, 1, 0},
        {"tag 4", 1, "04", inconsistent, 1, 0},
        {"no tag", 1, "", short_input, 1, 0},
        {"grouped header cut short", 0, "02 80", short_input, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        query::node_results results;
        if (c.preset == 1) results.emplace<1>().header = 99;
        // Old header, arena block and column give tag 3 something to clear; without them a read
        // that forgot to reset the kept alternative would pass unnoticed.
        if (c.preset == 2) {
            auto& grouped = results.emplace<2>();
            grouped.header = 99;
            grouped.arena.allocate(10);
            grouped.columns[query::column_request_key{}];
        }
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        EXPECT_EQ(read_node_results(in, results), c.error);
        ASSERT_EQ(results.index(), c.index_after);
        EXPECT_EQ(in.left, c.left);
        // The outcome must be the same whether the alternative was built anew or kept: new header,
        // no columns, and no arena block, since an empty body allocates no keys.
        if (c.error == ok && c.index_after == 2) {
            const auto& grouped = std::get<2>(results);
            EXPECT_EQ(grouped.header, 7u);
            EXPECT_TRUE(grouped.columns.empty());
            EXPECT_EQ(grouped.arena.block_count(), 0u);
        }
        if (c.error == ok && c.index_after == 1) {
            EXPECT_EQ(std::get<1>(results).header, 7u);
        }
    }
}

struct column_result_case {
    const char* name;
    const char* wire;
    error_code error;
    std::size_t index_after;
    // Null where the case ends in another alternative and there is no state to compare.
    const char* state;  // for alternative 5
};

TEST(ReadColumnResult, TagsSelectChunksOrATaggedState) {
    // In 06 1F 05 the outer tag 6 keeps the column's alternative, the inner tag 31 (1F) keeps the
    // count state inside it, and 05 is the new count. Tag 7 fails without changing the count of 1
    // set before the read.
    const column_result_case cases[] = {
        {"none", "00", ok, 0, nullptr},
        {"byte-string chunks", "01 00", ok, 1, nullptr},
        {"double chunks", "02 00", ok, 2, nullptr},
        {"int64 chunks", "03 00", ok, 3, nullptr},
        {"timestamp chunks", "04 00", ok, 4, nullptr},
        {"a single value is a tagged state", "05 01 09", ok, 5, "count 9"},
        {"tag 6 keeps the state, tag 31 keeps its alternative", "06 1F 05", ok, 5, "count 5"},
        {"tag 7", "07", inconsistent, 5, "count 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        // Starts as a tagged state, so that the keep tags have something to keep and a refused tag
        // can be seen to leave it alone.
        query::column_result result = query::aggregation_state{query::count_state{1}};
        EXPECT_EQ(read_column_result(in, result), c.error);
        ASSERT_EQ(result.index(), c.index_after);
        if (c.state != nullptr) {
            EXPECT_EQ(describe(std::get<5>(result)), c.state);
        }
    }
}

TEST(ReadNodeResults, TableResultsHoldChunksOrStatesPerColumn) {
    // Two columns: double chunks for kind 9, a tagged state for kind 10; a repeated key keeps
    // the first.
    const bytes wire = hex(
        cat({"01 05 03", key_t_c, "02 01 00 00 00 01", d_4_5, "0A 01 74 01 63 00 05 01 09", key_t_c, "00"}));
    input_stream in(wire.data(), wire.size());
    query::node_results results;
    ASSERT_EQ(read_node_results(in, results), ok);
    const auto& table = std::get<query::table_results>(results);
    EXPECT_EQ(table.header, 5u);
    ASSERT_EQ(table.columns.size(), 2u);
    for (const auto& [key, result] : table.columns) {
        if (key.kind == 9) {
            // The repeated key came with tag 00, an empty result. Had it replaced the first, this
            // get would throw.
            const auto& chunks = std::get<protocol::double_chunks>(result);
            ASSERT_EQ(chunks.size(), 1u);
            EXPECT_EQ(chunks[0].values, (protocol::scalable_vector<double>{4.5}));
        } else {
            EXPECT_EQ(key.kind, 10);
            EXPECT_TRUE(key.arguments.empty());
            EXPECT_EQ(describe(std::get<query::aggregation_state>(result)), "count 9");
        }
    }

    // An unknown tag inside a column must surface as the error of the whole node read.
    const bytes bad = hex(cat({"01 05 01", key_t_c, "07"}));
    input_stream bad_in(bad.data(), bad.size());
    EXPECT_EQ(read_node_results(bad_in, results), inconsistent);
}

TEST(ReadNodeResults, ACountOfColumnsTheBytesCannotHoldFailsBeforeAnyIsRead) {
    // 1000 entries announced with 20 bytes left (more than ten per byte), the first one whole.
    const bytes wire = hex(cat({"01 05 E8 07", key_t_c, "02 00 00 00 00 00 00 00 00"}));
    input_stream in(wire.data(), wire.size());
    // Of the 24 bytes, tag and header take two and the count another two (E8 07 is 104 + 7 * 128 =
    // 1000). The 20 left allow at most 200 entries, so the count itself is refused.
    ASSERT_EQ(in.left, 24u);
    query::node_results results;
    EXPECT_EQ(read_node_results(in, results), short_input);
    EXPECT_EQ(in.left, 20u);  // nothing read past the count
    if (const auto* table = std::get_if<query::table_results>(&results)) {
        EXPECT_TRUE(table->columns.empty());
    }
}

// One group map read: the input, the error, how many groups remain, and the first group's value
// where it matters. A null value means that it is not compared.
struct group_map_case {
    const char* name;
    std::string wire;
    error_code error;
    std::size_t groups;
    const char* first_group;  // the value of group_key_1 after the read
};

TEST(ReadGroupMap, KeysFirstThenValuesAndFirstEntriesWin) {
    // A failing key empties the map, whereas a failing value keeps the groups completed before it,
    // so the expected sizes differ. Size 0D makes a key end one byte before its item does: the
    // byte is in the input but outside the key, hence a bad byte and not a short input. The varint
    // 80 80 80 80 10 is 2^32, refused before clearing. The value count 0B asks for 11 entries with
    // one byte left, where 10 is the limit.
    const group_map_case cases[] = {
        {"no groups", "00", ok, 0, nullptr},
        {"identical keys keep the first value",
         cat({"02", group_key_1, group_key_1, "01 08 01 05 01 08 01 06"}), ok, 1, "8: count 5"},
        {"a repeated request type keeps the first state", cat({"01", group_key_1, "02 08 01 05 08 01 06"}),
         ok, 1, "8: count 5"},
        {"the key without items is a group too", cat({"01 05 00 00 00 00 01 08 01 02"}), ok, 1, nullptr},
        {"second key's size passes the input", cat({"02", group_key_1, "0F 00 00 00 01 02"}), short_input, 0,
         nullptr},
        {"fewer than four bytes for a key", cat({"02", group_key_1, "0E 00"}), short_input, 0, nullptr},
        {"a key walks off its own size", cat({"01 0D 00 00 00 01 02 01 00 00 00 00 00 00 00"}), bad_byte, 0,
         nullptr},
        {"count with high bits fails before the map is emptied", "80 80 80 80 10", short_input, 1, nullptr},
        {"value count beyond 10 per byte", cat({"01", group_key_1, "0B 08"}), short_input, 0, nullptr},
        {"a failing value keeps the groups before it",
         cat({"02", group_key_1, group_key_2, "01 08 01 05 01 08"}), short_input, 1, "8: count 5"},
        {"a failing repeated key's value keeps both groups",
         cat({"03", group_key_1, group_key_2, group_key_1, "01 08 01 05 01 08 01 06 01 08"}), short_input, 2,
         "8: count 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        // Declared before the map because the map's keys point into it; the map is then destroyed
        // first.
        mvl::buffer_arena arena;
        query::group_map groups;
        // This entry also tells the failures apart: size 1 without a first group means the read
        // stopped before clearing, size 0 that it cleared the map.
        groups[nullptr];  // emptied by the read
        EXPECT_EQ(read_group_map(in, arena, groups), c.error);
        EXPECT_EQ(groups.size(), c.groups);
        if (c.first_group != nullptr) {
            const auto* value = find_group(groups, group_key_1);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(describe(*value), c.first_group);
        }
    }
}

TEST(ReadGroupMap, ALyingGroupCountReservesWithinTheInput) {
    // 2^31 - 1 groups announced, one key present.
    const bytes wire = hex(cat({"FF FF FF FF 07", group_key_1}));
    input_stream in(wire.data(), wire.size());
    mvl::buffer_arena arena;
    query::group_map groups;
    EXPECT_EQ(read_group_map(in, arena, groups), short_input);
    // The 14 bytes after the count could hold two groups at most, at five bytes for a key and one
    // for a value. The reservation follows that figure, not the announced count.
    EXPECT_LE(groups.bucket_count(), 16u);
}

TEST(ReadGroupMap, RepeatedKeysReserveWithinTenTimesTheInput) {
    // A thousand groups announced and sent, all with the key without items: one group results,
    // and the table may not cost more than ten times the bytes.
    std::string wire_text = "E8 07";
    // Each key is its 5-byte header alone, the shortest form that is accepted.
    for (int i = 0; i < 1000; ++i) wire_text += " 05 00 00 00 00";
    // Each value is a zero entry count. The values of the 999 repeated keys must still be read, or
    // the stream would not end where the input does.
    for (int i = 0; i < 1000; ++i) wire_text += " 00";
    const bytes wire = hex(wire_text);
    input_stream in(wire.data(), wire.size());
    mvl::buffer_arena arena;
    query::group_map groups;
    ASSERT_EQ(read_group_map(in, arena, groups), ok);
    EXPECT_EQ(groups.size(), 1u);
    // The input is 2 + 5000 + 1000 = 6002 bytes, so the limit is 60020. The reservation is made
    // before the keys turn out to be the same, which is why it needs a bound in memory as well as
    // in entries.
    EXPECT_LE(groups.reserved_bytes(), 10 * wire.size());
}

// The count is 2^57 - 1 with three bytes behind it, less than the five that the smallest column
// takes, so the count gives no ground for reserving anything.
TEST(ReadGroupedTableResults, ALyingColumnCountReservesWithinTheInput) {
    const bytes wire = hex("00 FF FF FF FF FF FF FF FF 01 09 01 74");
    input_stream in(wire.data(), wire.size());
    query::grouped_table_results results;
    EXPECT_EQ(read_grouped_table_results(in, results), short_input);
    EXPECT_LE(results.columns.bucket_count(), 16u);
}

TEST(ReadGroupedTableResults, AFailingColumnKeepsTheColumnsBeforeIt) {
    // The first column has an empty group map. The second, of kind 10, announces one group but has
    // just two bytes where a key's four size bytes should be.
    const bytes wire = hex(cat({"01 02", key_t_c, "00", "0A 01 74 01 63 00 01 0E 00"}));
    input_stream in(wire.data(), wire.size());
    query::grouped_table_results results;
    EXPECT_EQ(read_grouped_table_results(in, results), short_input);
    // A column enters the map after its groups were read in full, so the half-read second one
    // leaves no trace here.
    ASSERT_EQ(results.columns.size(), 1u);
    EXPECT_EQ(results.columns.begin()->first.kind, 9);
}

// The second group map is decoded to its end before its column key proves to be a repeat, so the
// stream is used up, yet its group must not be merged into the first map. Its key copy stays in
// the arena until the next reset.
TEST(ReadGroupedTableResults, ARepeatedColumnKeyKeepsItsFirstGroupMap) {
    const bytes wire = hex(
        cat({"01 02", key_t_c, "01", group_key_1, "01 08 01 05", key_t_c, "01", group_key_2, "01 08 01 06"}));
    input_stream in(wire.data(), wire.size());
    query::grouped_table_results results;
    ASSERT_EQ(read_grouped_table_results(in, results), ok);
    EXPECT_EQ(in.left, 0u);
    ASSERT_EQ(results.columns.size(), 1u);
    const query::group_map& groups = results.columns.begin()->second;
    ASSERT_EQ(groups.size(), 1u);
    const auto* first = find_group(groups, group_key_1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(describe(*first), "8: count 5");
}

TEST(ReadGroupedTableResults, GroupMapsStayInPlaceWhileColumnsAreAdded) {
    const bytes wire = hex(cat({"01 01", key_t_c, "01", group_key_1, "01 08 01 05"}));
    input_stream in(wire.data(), wire.size());
    query::grouped_table_results results;
    ASSERT_EQ(read_grouped_table_results(in, results), ok);
    const query::column_request_key key = results.columns.begin()->first;
    // Points at the value inside the map's node. Rehashing relinks nodes without moving them, so
    // the address has to survive the insertions below.
    const query::group_map* held = &results.columns.begin()->second;
    // Merging node results adds columns while references to earlier group maps are held.
    for (std::uint8_t kind = 0; kind < 200; ++kind) {
        query::column_request_key other = key;
        other.kind = kind;
        // Kind 9 is already present, so 199 columns are added and the total is 200.
        if (kind != key.kind) results.columns.try_emplace(std::move(other));
    }
    ASSERT_EQ(results.columns.size(), 200u);
    EXPECT_EQ(&results.columns.at(key), held);
    EXPECT_EQ(describe(*find_group(*held, group_key_1)), "8: count 5");
}

TEST(LyingCounts, ReserveNoMoreThanTheBytesLeftCanHold) {
    {
        // 200 entries pass the 10-per-byte bound with 20 bytes left; ten 2-byte entries fit.
        const bytes wire = hex(cat({"C8 01", "08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00 08 00"}));
        input_stream in(wire.data(), wire.size());
        query::group_value value;
        EXPECT_EQ(read_group_value(in, value), short_input);
        // The ten pairs share request type 8, so the first state is kept and nine are dropped
        // before the input ends.
        EXPECT_EQ(value.size(), 1u);
        EXPECT_LE(value.capacity(), 10u);
    }
    {
        // 50 columns with 5 bytes left: one empty column fits.
        const bytes wire = hex("01 07 32 00 00 00 00 00");
        input_stream in(wire.data(), wire.size());
        query::node_results results;
        EXPECT_EQ(read_node_results(in, results), short_input);
        // The smallest column is a kind byte, two empty names, an empty argument list and a result
        // tag, five bytes in all. A count of 50 equals the limit of ten per byte and passes, but
        // one column is all that can be reserved for.
        EXPECT_LE(std::get<query::table_results>(results).columns.bucket_count(), 16u);
    }
}

struct argument_case {
    const char* name;
    const char* wire;
    error_code error;
    std::string expected;
};

// Ends with an unconditional get: once integer and text are ruled out, duration is the alternative
// left.
std::string describe(const query::request_argument& a) {
    if (const auto* i = std::get_if<std::int64_t>(&a)) return "int " + std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&a)) return "text " + *s;
    const auto& d = std::get<mvl::time::duration>(a);
    return fmt::format("duration {} {} {} {} {}", d.years, d.months, d.days, d.seconds, d.nanoseconds);
}

TEST(ReadRequestArgument, ThreeAlternativesAndTheKeepTag) {
    // Integers are plain two's complement varints, so -1 takes ten bytes. The first duration
    // field, 83 80 80 80 10, is 2^32 + 3 and is cut to 3; FF FF FF FF 0F is 2^32 - 1 and becomes
    // -1. The cut duration shows that the alternative is switched and filled field by field,
    // leaving zeros for what did not arrive.
    const argument_case cases[] = {
        {"integer", "00 2A", ok, "int 42"},
        {"negative integer", "00 FF FF FF FF FF FF FF FF FF 01", ok, "int -1"},
        {"duration; calendar fields keep their low 32 bits", "01 83 80 80 80 10 02 FF FF FF FF 0F 04 05", ok,
         "duration 3 2 -1 4 5"},
        {"text", "02 02 61 62", ok, "text ab"},
        {"tag 3 keeps the text and reads into it", "03 01 7A", ok, "text z"},
        {"tag 4", "04 00", inconsistent, "text old"},
        {"duration cut short keeps the fields read", "01 01 02", short_input, "duration 1 2 0 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        // Starts as text so that tag 3 has a string to read into, and so that the refused tag 4
        // can be seen to leave it unchanged.
        query::request_argument argument = std::string("old");
        EXPECT_EQ(read_request_argument(in, argument), c.error);
        EXPECT_EQ(describe(argument), c.expected);
    }
}

TEST(ReadTableColumnId, AnEmptyTableNameStillGetsItsIdentity) {
    const bytes wire = hex("00 03 63 6F 6C");
    input_stream in(wire.data(), wire.size());
    query::table_column_id column;
    ASSERT_EQ(read_table_column_id(in, column), ok);
    EXPECT_EQ(column.table, "");
    EXPECT_EQ(column.column, "col");
    // Length 1 covers just the terminating zero, so even an empty name gives an identity that
    // differs from a default one.
    EXPECT_EQ(column.table_id, chord::make_id("", 1));
    EXPECT_NE(column.table_id, chord::entry_id{});
}

TEST(ReadRequestArguments, ALyingCountReservesWithinTheInput) {
    // 40 arguments pass the 10-per-byte bound with 4 bytes left; two 2-byte arguments fit.
    const bytes wire = hex("28 00 01 00 02");
    input_stream in(wire.data(), wire.size());
    query::request_arguments arguments;
    // The count 28 is 40, exactly ten times the four bytes left, so it passes the count check and
    // the read fails at the third argument.
    EXPECT_EQ(read_request_arguments(in, arguments), short_input);
    EXPECT_LE(arguments.capacity(), 3u);
}

TEST(ColumnRequestKey, EqualKeysHashAlike) {
    // Three keys read back to back from one stream; the last has the same kind and names but one
    // argument instead of two.
    const bytes wire = hex(cat({key_t_c, key_t_c, "09 01 74 01 63 01 00 05"}));
    input_stream in(wire.data(), wire.size());
    query::column_request_key a;
    query::column_request_key b;
    query::column_request_key c;
    ASSERT_EQ(read_column_request_key(in, a), ok);
    ASSERT_EQ(read_column_request_key(in, b), ok);
    ASSERT_EQ(read_column_request_key(in, c), ok);
    EXPECT_EQ(a, b);
    EXPECT_EQ(query::column_request_key_hash{}(a), query::column_request_key_hash{}(b));
    // The hashes of unequal keys are not compared here, as a collision would be allowed.
    EXPECT_NE(a, c);
    EXPECT_EQ(query::column_request_key{}.kind, 21);
}

// A key planned from a reference not bound to its table has no identity yet; the reply's key has
// one computed from the name. Both are one key.
TEST(ColumnRequestKey, NamesDecideNotTheIdentity) {
    // The kind byte 15 is 21, the default of a new key, so the planned key below needs no kind set
    // to match.
    const bytes wire = hex("15 01 74 01 78 00");
    input_stream in(wire.data(), wire.size());
    query::column_request_key received;
    ASSERT_EQ(read_column_request_key(in, received), ok);
    ASSERT_NE(received.column.table_id, chord::entry_id{});
    query::column_request_key planned;
    planned.column.table = "t";
    planned.column.column = "x";
    EXPECT_EQ(planned, received);
    EXPECT_EQ(query::column_request_key_hash{}(planned), query::column_request_key_hash{}(received));
    // The split between table and column name still tells keys apart.
    query::column_request_key moved = planned;
    // "tx" with an empty column joins to the same letters as "t" with "x", so a hash over the bare
    // concatenation could not tell the two apart.
    moved.column.table = "tx";
    moved.column.column = "";
    EXPECT_NE(moved, planned);
    EXPECT_NE(query::column_request_key_hash{}(moved), query::column_request_key_hash{}(planned));
}

}  // namespace
}  // namespace mvl::serialization

namespace mvl::serialization {
namespace {

TEST(ReadGroupValue, AFailingStateIsNotKept) {
    using testing::hex;
    // Request type 8 with a count of 5, then type 9 whose count is cut off; then the same with
    // type 9 repeated, whose second state is read and dropped.
    const testing::bytes cut = hex("02 08 01 05 09 01");
    input_stream in(cut.data(), cut.size());
    query::group_value value;
    // The entry for type 9 is inserted before its state is read and has to be erased again when
    // the read fails.
    EXPECT_EQ(read_group_value(in, value), testing::short_input);
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(value.begin()->first, 8u);
    EXPECT_EQ(std::get<query::count_state>(value.begin()->second).count, 5u);

    const testing::bytes repeated = hex("02 09 01 05 09 01 06");
    input_stream again(repeated.data(), repeated.size());
    query::group_value kept;
    ASSERT_FALSE(read_group_value(again, kept));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::get<query::count_state>(kept.begin()->second).count, 5u);
    // The dropped state was read to its end; otherwise whatever follows in a longer input would be
    // decoded from the wrong byte.
    EXPECT_TRUE(again.empty());
}

}  // namespace
}  // namespace mvl::serialization
