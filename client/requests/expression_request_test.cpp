/*
 * Pins down the bytes that conditions and whole evaluate requests take on the wire, and the
 * scratch space used in writing them. Small builders make condition trees; write() flattens a tree
 * and reports how much scratch it took, and the tests hold the results against hand-written hex
 * and expression_scratch_bound(). Qualifier templates are held against conditions written directly
 * with the same qualifier. Chains 200,000 levels deep run on a 256 KiB stack, so stack use must
 * not grow with depth.
 */
#include "client/requests/expression_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using namespace mvl::query;
using query::testing::cbin;
using query::testing::cid;
using query::testing::cint;
using query::testing::ctext;
using query::testing::cun;
using serialization::testing::bytes;
using serialization::testing::hex;
using serialization::testing::to_hex;

using condition = v0::conditional_expression;

// A find leaf whose request also carries a prefix condition and the recursive flag. The expected
// bytes hold no trace of the prefix text: after 08 00 04 come the names and then the values, each
// behind a count. A null set is written as a zero count, so two null sets end the leaf with 00 00.
condition find_leaf(std::shared_ptr<std::set<std::string>> names,
                    std::shared_ptr<std::set<std::int64_t>> values) {
    find f;
    f.request.conditions.push_back(find_request::prefix{"ignored"});
    f.request.recursive = true;
    f.entry_names = std::move(names);
    f.values = std::move(values);
    return condition(std::move(f));
}

struct written {
    bytes wire;
    std::size_t scratch_used = 0;
};

// The bytes are flattened into the result while the scratch is still alive, so the result stands
// on its own after return. The scratch size is a parameter so that a test can hand over exactly
// the computed bound.
written write(const condition& c, std::size_t scratch_bytes = 4096) {
    std::vector<std::uint8_t> scratch(scratch_bytes);
    serialization::output_buffers out;
    serialization::write_cursor cur(scratch.data(), scratch.size());
    write_expression(out, cur, c);
    written w;
    w.wire.resize(out.total_length());
    out.flatten(w.wire.data());
    // The cursor starts at the front of the scratch, so the distance it has moved is the number of
    // scratch bytes taken.
    w.scratch_used = static_cast<std::size_t>(cur.next - scratch.data());
    return w;
}

TEST(ExpressionRequest, EveryAlternativeWritesItsIndexAndBody) {
    struct expression_case {
        const char* name;
        condition c;
        const char* wire;
    };
    // An operator writes its index before its operands, left then right: (a = 1) and not b gives
    // 09, 0B, a, 1, 11, b. Integers and doubles take eight bytes, lowest first, while the parts of
    // a time point take seven bits per byte: 300 is AC 02. A column is its qualifier and then its
    // name, each behind a length, so an unqualified a is 07 00 01 61.
    const std::vector<expression_case> cases = {
        {"a < 3.5", cbin<less>(cid("a"), condition(3.5)), "0D 07 00 01 61 02 00 00 00 00 00 00 0C 40"},
        {"null", condition(), "00"},
        {"int64 -2", cint(-2), "01 FE FF FF FF FF FF FF FF"},
        {"true", condition(true), "03 80"},
        {"false", condition(false), "03 04"},
        {"time point", condition(mvl::timespec{1, 300}), "04 01 AC 02"},
        {"string", ctext("xy"), "05 02 78 79"},
        {"case-insensitive regex", condition(regex("a.b", false)), "06 04 03 61 2E 62"},
        {"case-sensitive regex", condition(regex("a", true)), "06 80 01 61"},
        {"qualified column", cid("t", "c"), "07 01 74 01 63"},
        {"find with both sets, in set order",
         find_leaf(std::make_shared<std::set<std::string>>(std::set<std::string>{"b", "a"}),
                   std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{2, -1})),
         "08 00 04 02 01 61 01 62 02 FF FF FF FF FF FF FF FF 02 00 00 00 00 00 00 00"},
        {"find without sets", find_leaf(nullptr, nullptr), "08 00 04 00 00"},
        {"not", cun<not_>(condition(true)), "11 03 80"},
        {"a cast writes only its operand", cun<cast>(cid("x"), cast{cast_type::none}), "12 07 00 01 78"},
        {"negation", cun<negation>(cint(1)), "14 01 01 00 00 00 00 00 00 00"},
        {"(a = 1) and not b", cbin<and_>(cbin<equal>(cid("a"), cint(1)), cun<not_>(cid("b"))),
         "09 0B 07 00 01 61 01 01 00 00 00 00 00 00 00 11 07 00 01 62"},
        {"or, greater_equal", cbin<or_>(cbin<greater_equal>(cint(0), condition()), condition(false)),
         "0A 10 01 00 00 00 00 00 00 00 00 00 03 04"},
        {"in", cbin<in_>(cid("a"), ctext("")), "1F 07 00 01 61 05 00"},
        {"concat", cbin<concat>(ctext("p"), ctext("q")), "20 05 01 70 05 01 71"},
        {"plus", cbin<plus>(cint(1), cint(2)), "15 01 01 00 00 00 00 00 00 00 01 02 00 00 00 00 00 00 00"},
        {"no_insensitive_match", cbin<no_insensitive_match>(cid("s"), condition(regex("x", false))),
         "1E 07 00 01 73 06 04 01 78"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const written w = write(c.c);
        // Passing the expected text through hex() and to_hex() gives both sides the same spacing.
        // The temporaries live until the end of the full expression, so the data pointer stays
        // valid during the call.
        EXPECT_EQ(to_hex(w.wire.data(), w.wire.size()), to_hex(hex(c.wire).data(), hex(c.wire).size()));
        // The scratch that sizes the payload must hold what the writer puts there.
        EXPECT_LE(w.scratch_used, expression_scratch_bound(c.c));
    }
}

TEST(ExpressionRequest, ABoundCoversDeepAndWideTrees) {
    // Worst cases of the scratch: every leaf at its longest varints.
    condition c = condition(mvl::timespec{INT64_MIN, INT64_MIN});
    // Each round puts the tree so far on the left of a new or_, which gives 50 nested or_ nodes
    // and 101 leaves before the find is added.
    for (int i = 0; i < 50; ++i)
        c = cbin<or_>(std::move(c), cbin<less>(cint(INT64_MIN), condition(mvl::timespec{-1, -1})));
    auto names = std::make_shared<std::set<std::string>>();
    // Lengths 0 to 39 make 40 distinct names, the empty one among them, so the set drops none.
    for (int i = 0; i < 40; ++i) names->insert(std::string(static_cast<std::size_t>(i), 'n'));
    auto values = std::make_shared<std::set<std::int64_t>>();
    for (std::int64_t v = 0; v < 40; ++v) values->insert(v * 1'000'000'007);
    c = cbin<and_>(std::move(c), find_leaf(names, values));
    // Written into the default 4096 bytes rather than the bound, so a bound that is too small
    // shows up as a failed comparison. Larger loops above may need a larger scratch here.
    const written w = write(c);
    EXPECT_LE(w.scratch_used, expression_scratch_bound(c));
}

// At 200,000 levels a 256 KiB stack leaves about 1.3 bytes per level, so a writer or a bound
// computation that recursed once per level could not finish.
TEST(ExpressionRequest, LongChainsAreWrittenOnAWorkerStack) {
    constexpr std::size_t n = 200'000;
    const condition term = cbin<equal>(cid("a"), cint(1));
    const std::vector<condition> terms(n, term);
    const condition chain = query::testing::left_deep(
        terms, [](condition a, const condition& b) { return cbin<or_>(std::move(a), b); });
    condition nots = cint(7);
    for (std::size_t i = 0; i < n; ++i) nots = cun<not_>(nots);

    // Declared outside the lambda so that the results outlive the small stack and are compared
    // after it is done.
    written chain_written, nots_written;
    std::size_t chain_bound = 0;
    query::testing::run_on_stack(256 * 1024, [&] {
        chain_bound = expression_scratch_bound(chain);
        // Here the bound is the real size of the scratch, as well as the limit checked afterwards.
        chain_written = write(chain, chain_bound);
        nots_written = write(nots, expression_scratch_bound(nots));
    });
    // A left-deep chain is its n - 1 OR bytes, then the n terms in order.
    bytes expected(n - 1, 0x0A);
    // One term is 14 bytes: 0B, four for the column and nine for the integer. The whole chain is
    // therefore 199,999 + 14 * 200,000 = 2,999,999 bytes.
    const bytes one = write(term).wire;
    for (std::size_t i = 0; i < n; ++i) expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_TRUE(chain_written.wire == expected) << "a chain of " << n << " terms";
    EXPECT_LE(chain_written.scratch_used, chain_bound);
    // Nested nots have a single operand each, so all 200,000 index bytes come first and the nine
    // bytes of the integer 7 close the row.
    bytes expected_nots(n, 0x11);
    const bytes seven = write(cint(7)).wire;
    expected_nots.insert(expected_nots.end(), seven.begin(), seven.end());
    EXPECT_TRUE(nots_written.wire == expected_nots);
}

// Every alternative, column references qualified with `table` (a leaf, under a comparison, a
// match, a unary node, beside a find and texts).
condition over_every_alternative(const std::string& table) {
    // Holds five column references: a, s, b, s again and the name of 300 characters. The template
    // test counts on that number, so adding or removing a reference here means changing it there.
    return cbin<or_>(
        cbin<and_>(cbin<less>(cid(table, "a"), condition(3.5)),
                   cbin<no_insensitive_match>(cid(table, "s"), condition(regex("x.*", false)))),
        cbin<or_>(cbin<and_>(cun<not_>(cid(table, "b")),
                             find_leaf(std::make_shared<std::set<std::string>>(std::set<std::string>{"n"}),
                                       std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{4}))),
                  cbin<in_>(cbin<concat>(cid(table, "s"), ctext("p")),
                            cbin<plus>(cid(table, std::string(300, 'c')), condition(mvl::timespec{1, 2})))));
}

// One template serves every qualifier: its bytes are those written for the condition so
// qualified, whatever qualifier the template was made from; a condition without references is
// its bytes alone.
TEST(ExpressionRequest, AQualifierTemplateSpellsTheConditionForEveryQualifier) {
    // The lengths run from zero to 20,000, which no single length byte can hold, so replacing one
    // qualifier by another must also rewrite the length before it. Every qualifier is paired with
    // every other and with itself, 25 pairs in all.
    const std::vector<std::string> qualifiers = {"t", "", "u2", std::string(200, 'q'),
                                                 std::string(20'000, 'w')};
    for (const std::string& made_from : qualifiers) {
        const qualifier_template shared = qualifier_template_of(over_every_alternative(made_from));
        // Positions are counted per occurrence, not per distinct column: s appears twice and
        // counts twice.
        EXPECT_EQ(shared.qualifier_at.size(), 5u);
        for (const std::string& qualifier : qualifiers) {
            SCOPED_TRACE(std::to_string(made_from.size()) + " -> " + std::to_string(qualifier.size()));
            const bytes expected = expression_bytes(over_every_alternative(qualifier));
            const bytes spelled = qualified_bytes(shared, qualifier);
            EXPECT_EQ(to_hex(spelled.data(), spelled.size()), to_hex(expected.data(), expected.size()));
            // The length computed in advance must agree with the bytes really written.
            EXPECT_EQ(qualified_length(shared, qualifier), expected.size());
        }
    }
    const condition plain = cbin<equal>(cint(1), ctext("x"));
    const qualifier_template none = qualifier_template_of(plain);
    EXPECT_TRUE(none.qualifier_at.empty());
    EXPECT_EQ(qualified_bytes(none, "t"), expression_bytes(plain));
}

TEST(ExpressionRequest, AQualifierTemplateOfALongChainIsMadeOnAWorkerStack) {
    constexpr std::size_t n = 200'000;
    const std::vector<condition> terms(n, cbin<equal>(cid("t", "a"), cint(1)));
    const condition chain = query::testing::left_deep(
        terms, [](condition a, const condition& b) { return cbin<or_>(std::move(a), b); });
    bytes spelled;
    // Both making the template and spelling it out run on the small stack, with 200,000 references
    // to place. The expected bytes are written outside it.
    query::testing::run_on_stack(256 * 1024,
                                 [&] { spelled = qualified_bytes(qualifier_template_of(chain), "t"); });
    EXPECT_TRUE(spelled == expression_bytes(chain));
}

const std::vector<mvl::time::interval> ten_seconds = {{{0, 0}, {10, 0}}};

// The field values are chosen to be recognisable in the payload: 1000 becomes E8 07, and the range
// from second 0 to second 10 becomes 01 00 00 0A 00, a count followed by seconds and nanoseconds
// of each end.
evaluate_expression_request sample_request() {
    evaluate_expression_request r;
    r.table = "t";
    r.shard_size_ms = 1000;
    r.column_index = 2;
    r.text = "ab";
    r.ranges = ten_seconds;
    r.column_type = 0;
    r.condition = cbin<less>(cid("a"), condition(3.5));
    r.options = {1, {5, 3, "sym"}, {0, 0, std::nullopt}};
    r.names = {{7, "x"}};
    r.final_value = 9;
    return r;
}

// Uses EXPECT rather than ASSERT because a fatal assertion can't be used in a function that
// returns a value; after a failure the hex is still returned and compared.
std::string payload_hex(const evaluate_expression_request& r) {
    const built_payload p = build_evaluate_expression_request(r);
    EXPECT_FALSE(p.error);
    EXPECT_EQ(p.payload_kind, payload_reads);
    return to_hex(p.bytes.data(), p.bytes.size());
}

std::string hex_of(const char* text) {
    const bytes b = hex(text);
    return to_hex(b.data(), b.size());
}

// The table name's length counts a closing zero byte, so t is 02 74 00, whereas the text ab is 02
// 61 62 without one. An optional string is 80 and the string when present, 04 when absent.
TEST(ExpressionRequest, PayloadFieldsInOrder) {
    const char* condition_bytes = "0D 07 00 01 61 02 00 00 00 00 00 00 0C 40";
    const std::string expected =
        hex_of((std::string("7C 00 00  02 74 00  E8 07  02  02 61 62  01 00 00 0A 00  00 ") +
                condition_bytes + " 01  05 03 80 03 73 79 6D  00 00 04  01 07 00 00 00 00 00 00 00 01 78  09")
                   .c_str());
    EXPECT_EQ(payload_hex(sample_request()), expected);

    // An empty table name is a zero length and no byte; an empty names map a single zero count.
    evaluate_expression_request r = sample_request();
    r.table = {};
    r.names.clear();
    // A negative final value is written as its 64-bit pattern at seven bits per byte, so -1 takes
    // ten bytes where 9 takes one.
    r.final_value = -1;
    const std::string tail =
        hex_of((std::string("7C 00 00  00  E8 07  02  02 61 62  01 00 00 0A 00  00 ") + condition_bytes +
                " 01  05 03 80 03 73 79 6D  00 00 04  00  FF FF FF FF FF FF FF FF FF 01")
                   .c_str());
    EXPECT_EQ(payload_hex(r), tail);
}

}  // namespace
}  // namespace mvl::client
