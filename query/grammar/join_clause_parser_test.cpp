/*
 * Parses FROM clauses and compares the joined_keys built, the length of text taken, the
 * expectation recorded last and the wording of failures. Small builders spell the expected values,
 * and parse() gives each text a fresh slot and grammar. Two tests go without it: one keeps a
 * single grammar over several texts to watch when the join part is built, the other parses into a
 * value that already holds a join.
 */
#include "query/grammar/join_clause_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/top_rule.h"
#include "runtime/time/civil_days.h"

namespace {

using namespace mvl::query;
using mvl::timespec;
using mvl::time::duration;
using mvl::time::interval;

// These texts are compared exactly. The last three open with the labels that the grammar's
// constructors give to join_kinds, methods and directions, so a changed label or name table must
// be matched here.
const std::string list_text = "table_name or FIND(...) or AS_TABLES(FIND(...)), ...";
const std::string kinds_text = "asof types (one of LEFT, RIGHT or FULL)";
const std::string methods_text = "interpolation methods (one of CONSTANT or LINEAR)";
const std::string directions_text = "interpolation limit directions (one of FORWARD, BACKWARD, BOTH or NONE)";

struct outcome {
    top_rule_outcome<joined_keys> out;
    // Copied out of the slot, which is local to parse() and gone when it returns.
    std::string slot;  // the text recorded last
};

outcome parse(const std::string& text) {
    // Declared before the grammar, which is given its address, so that it is destroyed after it.
    expectation_slot slot;
    joined_from_parser grammar(&slot);
    auto out = run_top_rule<joined_keys>(grammar.start, slot, text);
    return {std::move(out), std::string(slot)};
}

table_source named(const std::string& name, const std::string& alias = "") {
    return named_identifier(identifier(name), alias);
}

find_request tag_search(const std::string& tag) {
    // The variant's alternative is picked by index, so the tag is stored as a literal part
    // whatever else a string might convert to.
    return {{find_request::tag{{tag_part(std::in_place_index<literal_tag_part>, tag)}}}, false};
}

// Hours, minutes and seconds all land in the seconds field: 90min is 5400. Days, months and years
// are fields of their own, which a case sets itself.
duration clock(std::int64_t seconds) {
    duration d;
    d.seconds = seconds;
    return d;
}

timespec at(int y, int m, int d) {
    // Midnight UTC as seconds since 1970: 2021-01-01 is day 18628, times 86400 gives 1609459200.
    // The cast makes the product 64 bits wide, as dates after January 2038 do not fit in 32.
    return {static_cast<std::int64_t>(mvl::time::days_from_civil(y, m, d)) * 86'400, 0};
}

// What a join holds when no INTERPOLATE is written, the time join included.
constexpr interpolation_spec constant_forward{interpolation_type::constant, interpolation_direction::forward};

// Also spells the clause without a join: kind none, an empty right list and the default arguments
// must equal what the grammar gets from a default joined_table.
joined_keys keys(join_type kind, from_list left, from_list right,
                 interpolation_spec interpolation = constant_forward, duration lookback = {}) {
    return joined_keys(std::move(left), joined_table(kind, std::move(right), interpolation, lookback));
}

struct join_case {
    std::string text;
    joined_keys expected;
    std::size_t consumed;  // npos: the whole text
};

TEST(JoinClauseGrammar, JoinsAsWritten) {
    constexpr auto all = std::string::npos;
    // 1d 12h stays one day plus 43200 s and is not folded into 129600 s.
    duration day_and_half = clock(43'200);
    day_and_half.days = 1;
    // Likewise 1y 2mon keeps one year and two months, not 14 months.
    duration year_and_months;
    year_and_months.years = 1;
    year_and_months.months = 2;
    const join_case cases[] = {
        {"t1", keys(join_type::none, {named("t1")}, {}), all},
        {"t1 LEFT ASOF JOIN t2", keys(join_type::asof_left, {named("t1")}, {named("t2")}), all},
        {"t1 LEFT ASOF JOIN t2 INTERPOLATE(method=linear) WITH LOOKBACK 1h",
         keys(join_type::asof_left, {named("t1")}, {named("t2")},
              {interpolation_type::linear, interpolation_direction::forward}, clock(3600)),
         all},
        {"t1 right asof join t2", keys(join_type::asof_right, {named("t1")}, {named("t2")}), all},
        {"t1 Full Asof Join t2", keys(join_type::asof_full, {named("t1")}, {named("t2")}), all},
        {"t1 LEFTASOF JOIN t2", keys(join_type::asof_left, {named("t1")}, {named("t2")}), all},
        {"t1 LEFT ASOF JOIN t2 INTERPOLATE ( METHOD = Constant , LIMIT_DIRECTION = both )",
         keys(join_type::asof_left, {named("t1")}, {named("t2")},
              {interpolation_type::constant, interpolation_direction::both}),
         all},
        {"t1 FULL ASOF JOIN t2 interpolate(method=LINEAR, limit_direction=none)",
         keys(join_type::asof_full, {named("t1")}, {named("t2")},
              {interpolation_type::linear, interpolation_direction::none}),
         all},
        {"t1 RIGHT ASOF JOIN t2 INTERPOLATE(method=linear,limit_direction=Backward)with lookback 90min",
         keys(join_type::asof_right, {named("t1")}, {named("t2")},
              {interpolation_type::linear, interpolation_direction::backward}, clock(5400)),
         all},
        {"t1 LEFT ASOF JOIN t2 WITH LOOKBACK 10min",
         keys(join_type::asof_left, {named("t1")}, {named("t2")}, constant_forward, clock(600)), all},
        {"t1 LEFT ASOF JOIN t2 WITH LOOKBACK 1d 12h",
         keys(join_type::asof_left, {named("t1")}, {named("t2")}, constant_forward, day_and_half), all},
        {"t1 LEFT ASOF JOIN t2 WITH LOOKBACK 1y 2mon",
         keys(join_type::asof_left, {named("t1")}, {named("t2")}, constant_forward, year_and_months), all},
        // Stored as written; planning refuses it.
        {"t1 LEFT ASOF JOIN t2 WITH LOOKBACK -5s",
         keys(join_type::asof_left, {named("t1")}, {named("t2")}, constant_forward, clock(-5)), all},
        {"t1, t2 LEFT ASOF JOIN t3, t4 AS b",
         keys(join_type::asof_left, {named("t1"), named("t2")}, {named("t3"), named("t4", "b")}), all},
        {"db.t1 AS a LEFT ASOF JOIN FIND(TAG='x'), AS_TABLES(FIND(TAG='y'))",
         keys(join_type::asof_left, {named_identifier(identifier("db", "t1"), "a")},
              {tag_search("x"), as_tables_request{tag_search("y")}}),
         all},
        // What follows the clause is the enclosing statement's.
        {"t1 OUTER ASOF JOIN t2", keys(join_type::none, {named("t1")}, {}), 3},
        {"t1 LEFT ASOF JOIN t2 RIGHT ASOF JOIN t3", keys(join_type::asof_left, {named("t1")}, {named("t2")}),
         21},
        {"t1 LEFT ASOF JOIN t2 WITH LOOKBACK 1h INTERPOLATE(method=linear)",
         keys(join_type::asof_left, {named("t1")}, {named("t2")}, constant_forward, clock(3600)), 38},
        {"t1 LEFT ASOF JOIN t2 INTERPOLATEX(method=linear)",
         keys(join_type::asof_left, {named("t1")}, {named("t2")}), 21},
        {"t1 LEFT ASOF JOIN t2 WITHLOOKBACK 1h", keys(join_type::asof_left, {named("t1")}, {named("t2")}),
         21},
        {"t1 WHERE x", keys(join_type::none, {named("t1")}, {}), 3},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.text);
        ASSERT_TRUE(r.out.matched) << c.text << ": " << r.out.message;
        EXPECT_EQ(r.out.value, c.expected) << c.text;
        // A partial count includes the blank after the clause: "t1 WHERE x" gives 3, the offset of
        // WHERE, and a second join after "t1 LEFT ASOF JOIN t2" leaves 21, the 20 characters plus
        // one blank.
        EXPECT_EQ(r.out.consumed, c.consumed == all ? c.text.size() : c.consumed) << c.text;
    }
}

TEST(JoinClauseGrammar, TimeJoinGeneratesItsRanges) {
    const std::string text = "t1 ASOF JOIN RANGE(2021-01-01, 2021-01-02, 1h) WITH LOOKBACK 10min";
    const auto r = parse(text);
    ASSERT_TRUE(r.out.matched) << r.out.message;
    EXPECT_EQ(r.out.consumed, text.size());
    const joined_keys& k = r.out.value;
    EXPECT_EQ(k.kind, join_type::asof_right_time);
    EXPECT_EQ(k.left_tables, from_list{named("t1")});
    // A time join has no right list; the generated ranges take its place.
    EXPECT_TRUE(k.right_tables.empty());
    EXPECT_EQ(k.interpolation, constant_forward);
    EXPECT_EQ(k.lookback, clock(600));
    std::vector<interval> hourly;
    // Each hour begins where the one before it ends: the first runs from 1609459200 to 1609462800,
    // and the 24th ends at 1609545600, the range's own end on 2021-01-02.
    for (int i = 0; i < 24; ++i)
        hourly.push_back(
            {{at(2021, 1, 1).seconds + i * 3600, 0}, {at(2021, 1, 1).seconds + (i + 1) * 3600, 0}});
    EXPECT_EQ(k.time_ranges.ranges, hourly);
    EXPECT_TRUE(k.time_ranges.months.empty());

    // The generator's own WITH filters come before the lookback; INTERPOLATE is no part of it.
    const std::string filtered =
        "t1 asof join RANGE(2021-01-01, 2021-01-02, 1h) WITH MONTHS IN RANGE(jan, feb) WITH LOOKBACK 1s "
        "INTERPOLATE(method=linear)";
    const auto f = parse(filtered);
    ASSERT_TRUE(f.out.matched) << f.out.message;
    // Parsing stops where INTERPOLATE begins, as the time join's rule ends with the lookback.
    EXPECT_EQ(f.out.consumed, filtered.find("INTERPOLATE"));
    EXPECT_EQ(f.out.value.kind, join_type::asof_right_time);
    EXPECT_EQ(f.out.value.time_ranges.ranges, hourly);
    // Month names are stored as numbers from 1, so jan to feb is {1, 2}.
    EXPECT_EQ(f.out.value.time_ranges.months, (std::vector<mvl::time::month_range>{{1, 2}}));
    EXPECT_EQ(f.out.value.interpolation, constant_forward);
    EXPECT_EQ(f.out.value.lookback, clock(1));
}

// The join's grammar (right list, generator, interpolation, lookback) is built by the first parse
// in which ASOF or a kind follows the left list; lists without a join leave it unbuilt, and the
// grammar then built reads the join as one built with the clause.
TEST(JoinClauseGrammar, TheJoinIsBuiltOnlyOnceAJoinFollows) {
    expectation_slot slot;
    // One grammar serves the whole test, since built() speaks of this object. The texts without a
    // join must therefore run before the one that builds the parts.
    joined_from_parser grammar(&slot);
    // ASOF is a keyword and needs a word boundary, so ASOFJOIN starts no join, whereas LEFTASOF
    // does, because kinds are looked up without one.
    const join_case without[] = {
        {"t1", keys(join_type::none, {named("t1")}, {}), 2},
        {"t1, t2 AS b WHERE x", keys(join_type::none, {named("t1"), named("t2", "b")}, {}), 12},
        {"t1 OUTER ASOF JOIN t2", keys(join_type::none, {named("t1")}, {}), 3},
        {"t1 ASOFJOIN t2", keys(join_type::none, {named("t1")}, {}), 3},
        {"t1 IN RANGE(2021-01-01, +1d) LIMIT 5", keys(join_type::none, {named("t1")}, {}), 3},
    };
    for (const auto& c : without) {
        const auto out = run_top_rule<joined_keys>(grammar.start, slot, c.text);
        ASSERT_TRUE(out.matched) << c.text << ": " << out.message;
        EXPECT_EQ(out.value, c.expected) << c.text;
        EXPECT_EQ(out.consumed, c.consumed) << c.text;
        EXPECT_EQ(std::string(slot), kinds_text) << c.text;
        // The failed look-ahead ends the optional sequence before lazy_rule is reached, so nothing
        // asks for the parts.
        EXPECT_FALSE(grammar.join.parts.built()) << c.text;
    }
    const std::string joined = "t1 LEFT ASOF JOIN t2 WITH LOOKBACK 1h";
    const auto out = run_top_rule<joined_keys>(grammar.start, slot, joined);
    ASSERT_TRUE(out.matched) << out.message;
    EXPECT_TRUE(grammar.join.parts.built());
    EXPECT_EQ(out.value,
              keys(join_type::asof_left, {named("t1")}, {named("t2")}, constant_forward, clock(3600)));
    EXPECT_EQ(out.consumed, joined.size());
}

TEST(JoinClauseGrammar, AnAbsentJoinLeavesTheKindsTextRecorded) {
    const auto r = parse("t1 OUTER ASOF JOIN t2");
    ASSERT_TRUE(r.out.matched) << r.out.message;
    // ASOF is tried first and fails, then the kind lookup records its text and fails too. The
    // optional join matches as empty, and the slot keeps that text although the parse succeeded.
    EXPECT_EQ(r.slot, kinds_text);
}

struct failure_case {
    std::string text;
    std::string expected;  // the text the report names
    std::size_t caret;     // a missing keyword is reported where the next token stands
};

TEST(JoinClauseGrammar, FailuresNameTheTextRecordedLast) {
    // Both prefixes end in a blank, so their size is the offset of the first character added. For
    // INTERPOLATE(method=cubic) that is 21, and 19 more puts the caret at 40, on the c of cubic.
    const std::string t2 = "t1 LEFT ASOF JOIN t2 ";
    const std::string range = "t1 ASOF JOIN RANGE(2021-01-01, 2021-01-02, 1h) ";
    // The named text is the last one recorded, not the token that is missing. INTERPOLATE() still
    // names the right table list, as no method was looked up yet, while a failure after
    // method=linear names the methods. In linearly the name linear matches first, so the caret
    // stands on the l after it, where ')' or ',' was due.
    const failure_case cases[] = {
        {"", list_text, 0},
        {"t1 LEFT JOIN t2", kinds_text, 8},
        {"t1 LEFT ASOF", kinds_text, 12},
        {"t1 RIGHT ASOFJOIN t2", kinds_text, 9},
        {"t1 LEFT ASOF JOIN", list_text, 17},
        {"t1 LEFT ASOF JOIN ,t2", list_text, 18},
        {"t1 ASOF JOIN t2", list_text, 13},
        {"t1 ASOF t2", list_text, 8},
        {"t1 ASOF JOIN RANGE(2021-01-01, 2021-01-02, 1h) WITH 10min", list_text, 52},
        {range + "WITH LOOKBACK", list_text, range.size() + 13},
        {t2 + "INTERPOLATE(method=cubic)", methods_text, t2.size() + 19},
        {t2 + "INTERPOLATE(method=linear,)", methods_text, t2.size() + 26},
        {t2 + "INTERPOLATE(method=linearly)", methods_text, t2.size() + 25},
        {t2 + "INTERPOLATE(method=linear", methods_text, t2.size() + 25},
        {t2 + "INTERPOLATE(method=linear, limit_direction=up)", directions_text, t2.size() + 43},
        {t2 + "INTERPOLATE(method=linear, limit_direction=both", directions_text, t2.size() + 47},
        {t2 + "INTERPOLATE(method=linear, direction=both)", methods_text, t2.size() + 27},
        {t2 + "INTERPOLATE(limit_direction=both, method=linear)", list_text, t2.size() + 12},
        {t2 + "INTERPOLATE()", list_text, t2.size() + 12},
        {t2 + "INTERPOLATE method=linear", list_text, t2.size() + 12},
        {t2 + "INTERPOLATE(method linear)", list_text, t2.size() + 19},
        {t2 + "WITH 10min", list_text, t2.size() + 5},
        {t2 + "WITH LOOKBACK 10 min", list_text, t2.size() + 14},
        {t2 + "WITH LOOKBACK", list_text, t2.size() + 13},
        {t2 + "INTERPOLATE(method=linear) WITH LOOKBACK x", methods_text, t2.size() + 41},
        {t2 + "INTERPOLATE(method=linear, limit_direction=both) WITH 1h", directions_text, t2.size() + 54},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.text);
        EXPECT_FALSE(r.out.matched) << c.text;
        // Checked apart from matched, because a soft failure is unmatched as well and would leave
        // the text to another rule.
        EXPECT_TRUE(r.out.hard_failure) << c.text;
        // Every text here is a single line, so the report is its heading, the text unchanged and a
        // caret after as many blanks as its offset; offset 0 puts the '^' under the first
        // character.
        EXPECT_EQ(r.out.message, "At line 1: expected " + c.expected + ".\n" + c.text + "\n" +
                                     std::string(c.caret, ' ') + "^")
            << c.text;
    }
}

TEST(JoinClauseGrammar, ClauseStartsAfreshInAReusedValue) {
    expectation_slot slot;
    join_clause_parser grammar(&slot);
    // Every part differs from what "t" should give: another kind, a right list, an interpolation
    // and a lookback of 9 s. Any of them left over would show in the comparison.
    joined_keys value = keys(join_type::asof_full, {named("a")}, {named("b")},
                             {interpolation_type::linear, interpolation_direction::none}, clock(9));
    const std::string text = "t";
    const char* first = text.data();
    // The clause's own rule is parsed directly into this value, which Spirit passes on by
    // reference, so old contents go only if an action overwrites them; set_left_tables does so by
    // assigning the whole joined_keys. phrase_parse moves first along the text and therefore needs
    // a variable.
    ASSERT_TRUE(
        lex::qi::phrase_parse(first, text.data() + text.size(), grammar.start, lex::skipper(), value));
    EXPECT_EQ(value, keys(join_type::none, {named("t")}, {}));
}

}  // namespace
