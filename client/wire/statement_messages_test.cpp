/*
 * Pins the byte layout of statement messages by filling a payload, building a message for an id
 * and comparing the result with hand-written bytes. One payload type serves the ids tested here,
 * and the id decides which of its fields are written and in what order, so several tests build
 * more than one message from the same payload. The expected lists share an opening: a two-byte id
 * with the low byte first, a flag, the head, the columns and their trailing varint. The last test
 * covers ids for which no message is built.
 */
#include "client/wire/statement_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using mvl::query::build_statement_message;
using mvl::query::statement_payload;
namespace ids = mvl::query::statement_ids;

// The error check is non-fatal, so a failed build is reported and the copy below still runs; the
// byte comparison in the caller then fails as well.
std::vector<std::uint8_t> bytes_of(std::uint16_t id, const statement_payload& p) {
    const auto built = build_statement_message(id, p);
    EXPECT_FALSE(built.error);
    return {built.bytes.begin(), built.bytes.end()};
}

statement_payload small_payload() {
    statement_payload p;
    p.head = "t";
    // 300 is chosen because it needs two varint bytes: the low seven bits are 44, sent as 0xAC
    // with the continuation bit, then 2, since 2 * 128 + 44 = 300.
    p.columns.push_back({"c", {2, 300, std::string("s")}});
    p.columns_trailer = 1;
    p.ranges.push_back({{1, 2}, {3, 4}});
    return p;
}

TEST(StatementMessages, DeleteAndTrimShareOneBody) {
    const statement_payload p = small_payload();
    const std::vector<std::uint8_t> expected = {
        139, 0,   0,                        // id, flag
        1,   't',                           // head
        1,   1,   'c', 2, 0xAC, 0x02, 128,  // one column: name, kind, varint 300, symbol table follows
        1,   's', 1,                        // its symbol table, the trailing varint
        1,   1,   2,   3, 4};               // one range
    EXPECT_EQ(bytes_of(ids::delete_rows, p), expected);
    std::vector<std::uint8_t> trim = expected;
    // The two messages differ in the low byte of the id alone, so the expected bytes are reused
    // with that byte replaced.
    trim[0] = 147;
    EXPECT_EQ(bytes_of(ids::trim, p), trim);
}

TEST(StatementMessages, EmptyColumnListKeepsItsTrailingVarint) {
    statement_payload p;
    p.columns_trailer = 5;
    p.numbers = {0x0102030405060708};
    // After the id (149, 0), the flag, the empty head and a column count of 0 comes the trailer 5,
    // which is written even without columns. The number list follows as a count and 8-byte
    // little-endian words, and the message ends there with no range count.
    EXPECT_EQ(bytes_of(ids::delete_transactional, p),
              (std::vector<std::uint8_t>{149, 0, 0, 0, 0, 5, 1, 8, 7, 6, 5, 4, 3, 2, 1}));
    // The analyze message: numbers then ranges.
    p.ranges.push_back({{0, 0}, {-1, 0}});
    const auto analyze = bytes_of(ids::analyze, p);
    // The range's second pair starts with -1, which goes out as the varint of its 64-bit two's
    // complement form: nine 0xFF bytes and a final 0x01, ten bytes in all.
    const std::vector<std::uint8_t> tail = {1,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0};
    // Has to be fatal: with a shorter message, stepping back from the end below would leave the
    // vector.
    ASSERT_GT(analyze.size(), tail.size());
    EXPECT_TRUE(
        std::equal(tail.begin(), tail.end(), analyze.end() - static_cast<std::ptrdiff_t>(tail.size())));
}

TEST(StatementMessages, ValuesKeysAndAssignmentsInTheirOrder) {
    statement_payload p;
    p.value = std::int64_t{-2};
    p.keys.push_back({7, "k"});
    p.assignments.push_back({9, std::string("v")});
    p.assignments.push_back({10, mvl::timespec{5, 6}});
    // Tag 1 marks the integer value, which then takes eight fixed little-endian bytes, not a
    // varint: -2 is 0xFE followed by seven 0xFF. The keys stand before the value, and the
    // assignments set above do not appear in this message.
    EXPECT_EQ(
        bytes_of(ids::delete_keyed_where, p),
        (std::vector<std::uint8_t>{142, 0,    0,    0,    0,    0,    0,  // head, columns, trailer, ranges
                                   1,   7,    1,    'k',                  // keys
                                   1,   0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The same payload as an update drops the keys and puts the assignments after the value. Each
    // assignment is its number, a type tag and the data: 9, 4, then the string "v", and 10, 3,
    // then the two varints of the timespec.
    EXPECT_EQ(bytes_of(ids::update, p),
              (std::vector<std::uint8_t>{138,  0,    0,    0, 0, 0, 0, 1,   0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 2, 9, 4, 1, 'v', 10,   3,    5,    6}));
    p.value = std::pair<std::string, std::string>("a", "b");
    EXPECT_EQ(bytes_of(ids::delete_where, p),
              (std::vector<std::uint8_t>{137, 0, 0, 0, 0, 0, 0, 5, 1, 'a', 1, 'b'}));
}

TEST(StatementMessages, SelectBodyMarksItsGroupMapWithFourAndItsAbsenceWith128) {
    statement_payload p;
    p.select_number = 3;
    auto& s = p.select;
    s.byte = 9;
    // Giving a table to the second column item alone shows both markers in one message: 4 where
    // there is no symbol table, 128 where one follows. The group map uses the same two numbers the
    // other way round.
    s.columns[1].symbol_table = "y";
    mvl::query::statement_aggregation a;
    a.kind = 4;
    a.first = "f";
    // The duration goes out under tag 1 with its -1 as a ten-byte varint, the integer under tag 0.
    // Here 8 takes a single varint byte, unlike the statement value, whose integers fill eight
    // bytes.
    a.arguments.emplace_back(std::in_place_type<mvl::time::duration>, mvl::time::duration{-1, 0, 2, 60, 0});
    a.arguments.emplace_back(std::in_place_type<std::int64_t>, 8);
    s.aggregations.push_back(a);
    s.small_numbers[0] = -1;
    const std::vector<std::uint8_t> head = {
        134,  0,    0,    0,    0,    0,    0,    3,    // ..., ranges, the 64-bit number
        0,    9,                                        // null value, the byte
        0,    0,    4,    0,    0,    128,  1,    'y',  // two column items
        1,    4,    1,    'f',  0,                      // one aggregation: kind, two strings
        2,    1,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0x01, 0,    2,    60,   0,    0,    8,  // the arguments
        0,    0,    0,    0,    4};                         // two varints, its column item
    // The first 32-bit field is -1 and still takes ten bytes, so it is widened with its sign to 64
    // bits before it is written as a varint.
    const std::vector<std::uint8_t> tail = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0x01, 0,    0,    0,    0,    0};  // three 32-bit fields, two varints, no keys
    // The optional group map sits between the aggregations and these closing fields. Keeping head
    // and tail apart lets both variants differ in that one place.
    std::vector<std::uint8_t> absent = head;
    absent.push_back(128);
    absent.insert(absent.end(), tail.begin(), tail.end());
    EXPECT_EQ(bytes_of(ids::select_fetch, p), absent);

    s.groups.emplace();
    s.groups->push_back({"g", {{0x11, "m"}}});
    std::vector<std::uint8_t> present = head;
    // Marker 4, one group, its name "g", then one member: 0x11 as an eight-byte little-endian word
    // and the string "m".
    present.insert(present.end(), {4, 1, 1, 'g', 1, 0x11, 0, 0, 0, 0, 0, 0, 0, 1, 'm'});
    present.insert(present.end(), tail.begin(), tail.end());
    EXPECT_EQ(bytes_of(ids::select_fetch, p), present);
}

TEST(StatementMessages, AConditionStandsWhereTheValueGoes) {
    statement_payload p;
    p.value = std::int64_t{1};  // ignored once a condition is set
    p.keys.push_back({7, "k"});
    p.assignments.push_back({2, 1.0});
    p.condition = std::vector<std::uint8_t>{3, 128};              // a condition as written elsewhere: true
    // Six zeros for five fields, because the first one is the high byte of the id; the loop below
    // puts the low byte in front.
    const std::vector<std::uint8_t> prefix = {0, 0, 0, 0, 0, 0};  // flag, head, columns, trailer, ranges
    struct message_case {
        std::uint16_t id;
        std::vector<std::uint8_t> after_ranges;
    };
    // The condition's bytes are copied as they are, with no length or tag of their own. They take
    // the value's place in each layout: last in the two deletes, after the keys in the keyed one,
    // and before the assignments in an update.
    const std::vector<message_case> cases = {
        {ids::delete_where, {3, 128}},
        {ids::delete_keyed_where, {1, 7, 1, 'k', 3, 128}},
        {ids::update, {3, 128, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(c.id)};
        expected.insert(expected.end(), prefix.begin(), prefix.end());
        expected.insert(expected.end(), c.after_ranges.begin(), c.after_ranges.end());
        EXPECT_EQ(bytes_of(c.id, p), expected);
    }
    // The select body opens with it too, and the rest follows unchanged.
    const std::vector<std::uint8_t> select = bytes_of(ids::select_fetch, p);
    // The expected select is derived from one without a condition, so the test states just the
    // difference between the two.
    statement_payload plain = p;
    plain.condition.reset();
    plain.select.value = std::monostate{};
    std::vector<std::uint8_t> expected = bytes_of(ids::select_fetch, plain);
    ASSERT_GT(expected.size(), 8u);
    // Offset 8 follows from seven opening bytes (two for the id, one each for flag, head, column
    // count, trailer and range count) and one byte for the select number 0. A larger select number
    // or a filled head would move it.
    expected.erase(expected.begin() + 8);  // the null value's type byte
    expected.insert(expected.begin() + 8, {3, 128});
    EXPECT_EQ(select, expected);
}

TEST(StatementMessages, OtherIdsAreRefused) {
    // These ids lie next to or between accepted ones: 133 is just below the select's 134, 150 just
    // above the 149 used for the transactional delete.
    for (std::uint16_t id : {0, 133, 140, 144, 150}) {
        const auto built = build_statement_message(id, {});
        EXPECT_TRUE(built.error) << id;
        EXPECT_EQ(built.buffer, nullptr);
    }
}

}  // namespace
