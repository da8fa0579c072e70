/*
 * Checks the expression grammar from text to tree, error message and node ownership. Most tests go
 * through parse_expression_text, which wants the whole text consumed, and compare the printed tree
 * or the message; one runs the top rule directly to see where a partial match stops. The remaining
 * tests look at the interval inside sub-select nodes, at reference counts after a parse, and at
 * the nesting bound with very deep input.
 */
#include "query/grammar/expression_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/expression_text.h"
#include "query/grammar/top_rule.h"
#include "query/tree/sexpr.h"
#include "runtime/errors/layer_categories.h"

namespace {

using namespace mvl::query;

// Used for two tables: in the failure test the second member holds the expected message instead of
// a tree.
struct tree_case {
    std::string text;
    std::string tree;
};

TEST(ExpressionGrammar, TextToTree) {
    const tree_case cases[] = {
        {"1 + 2 * 3", "(plus 1 (times 2 3))"},
        {"a - b - c", "(minus (minus a b) c)"},
        {"a & b + c", "(bitwise_and a (plus b c))"},
        {"a || b + c", "(plus (concat a b) c)"},
        {"a*b/c%d", "(modulus (divide (times a b) c) d)"},
        {"a & b & c", "(bitwise_and (bitwise_and a b) c)"},
        {"(a + b) * c", "(times (plus a b) c)"},
        {"-2", "(neg 2)"},
        {"+x", "x"},
        {"--2", "(neg (neg 2))"},
        {"a - -b", "(minus a (neg b))"},
        {"(a)", "a"},
        {"12", "12"},
        {"12.", "12.0"},
        {"1e3", "1000.0"},
        {".5", "0.5"},
        {"18446744073709551615", "-1"},
        {"9223372036854775808", "-9223372036854775808"},
        {"nan", "nan"},
        {"INF", "inf"},
        {"infinity", "inf"},
        {"'it\\'s'", "'it's'"},
        {"t.x * 2", "(times t.x 2)"},
        {"\"my col\" + 1", "(plus my col 1)"},
        {"*", "*"},
        {"t.*", "t.*"},
        {"GEOHASH64(0, 0)", "-4611686018427387904"},
        {"geohash64(-90,-180) + 1", "(plus 0 1)"},
        {"cast(x AS EPOCH_MS)", "(cast 3 x)"},
        {"cast(x AS epoch_ns)", "(cast 1 x)"},
        {"cast(x AS Epoch_Us)", "(cast 2 x)"},
        {"CAST ( x + 1 as epoch_s )", "(cast 4 (plus x 1))"},
        {"cast", "cast"},
        {"CAST_1", "CAST_1"},
        {"casts + cast1", "(plus casts cast1)"},
        {"IP (x)", "(ip x)"},
        {"IP(192.168.0.1)", "3232235521"},
        {"ip( 10 . 0 . 0 . 1 ) & x", "(bitwise_and 167772161 x)"},
        {"IP(1.2.3.4) + ip(x)", "(plus 16909060 (ip x))"},
        {"ip(10.5)", "(ip 10.5)"},
        {"GEOHASH64(90, 180)", "-1"},
        {"GEOHASH64(48.8566, 2.3522)", "-3453242834907222406"},
        {"GEOHASH64(10, 20)", "-4540737002759274244"},
        {"007", "7"},
        {"1.5e-3", "0.0015"},
        {"x$ - $y", "(minus x$ $y)"},
        {"LOOKUP(x)", "(lookup -1 x)"},
        {"lookup('d', INT64)", "(lookup 2 'd')"},
        {"LOOKUP('dict', x)", "(lookup -1 (concat 'dict' x))"},
        {"LOOKUP('dict',x)", "(lookup -1 (concat 'dict' x))"},
        {"LOOKUP('dict', x, STRING)", "(lookup 4 (concat 'dict' x))"},
        {"covariance(a,b)", "(covariance a b)"},
        {"COVARIANCE(a, b)", "(covariance a b)"},
        {"CORRELATION(a, b + 1)", "(correlation a (plus b 1))"},
        {"ip(x)", "(ip x)"},
        {"ip((a & b))", "(ip (bitwise_and a b))"},
        {"ip", "ip"},
        {"sum(x)", "(agg 9 x)"},
        {"sum (x)", "(agg 9 x)"},
        {"SUM(x + 1)", "(agg 9 (plus x 1))"},
        {"summary", "summary"},
        {"max(x)", "(agg 3 x)"},
        {"avg(x)", "(agg 4 x)"},
        {"arithmetic_mean(x)", "(agg 4 x)"},
        {"abs_energy(x)", "(agg 10 x)"},
        {"sum_of_squares(x)", "(agg 10 x)"},
        {"adjacent_count(x)", "(agg 29 x)"},
        {"cumsum(x)", "(agg 24 x)"},
        {"macd(x)", "(agg 36 x)"},
        {"sum_of_abs_changes(x)", "(agg 33 x)"},
        {"ma(x, 5)", "(agg 23 x 5)"},
        {"MA(x, 5, close)", "(agg 23 x 5 \"close\")"},
        {"moving_average(x,3)", "(agg 23 x 3)"},
        {"EMA(x, 1)", "(agg 35 x 1)"},
        {"ma(x, 10s)", "(agg 23 x dur(0,0,0,10,0))"},
        {"ema(x, 1d 12h, 3)", "(agg 35 x dur(0,0,1,43200,0) 3)"},
        {"slope(t.x, \"w 1\")", "(agg 34 t.x \"w 1\")"},
        {"(SELECT sum(x) FROM t)", "(sub_select 9 x t)"},
        {"(SELECT x FROM t)", "(sub_select 21 x t)"},
        {"(select ma(x, 2) from t) + 1", "(plus (sub_select 23 x 2 t) 1)"},
        {"(SELECT x.y FROM t)", "(sub_select 21 x.y t)"},
        {" \t\r\n a \n", "a"},
        // NULL is the null literal; names that only begin with it, and a quoted "NULL", are columns.
        {"NULL - 5", "(minus null 5)"},
        {"null", "null"},
        {"5 * Null + x", "(plus (times 5 null) x)"},
        {"-NULL", "(neg null)"},
        {"sum(NULL)", "(agg 9 null)"},
        {"\"NULL\" - 5", "(minus NULL 5)"},
        {"nullable + NULL_1", "(plus nullable NULL_1)"},
        {"NULL$x", "NULL$x"},
        {"NULL.c", "NULL.c"},
        {"t.NULL", "t.NULL"},
    };
    for (const auto& c : cases) {
        // A fresh value for each row keeps a failed parse from being compared against the tree of
        // the row before.
        expression value;
        std::string message;
        auto status = parse_expression_text(c.text, value, message);
        EXPECT_FALSE(status) << c.text << ": " << message;
        EXPECT_EQ(to_sexpr(value), c.tree) << c.text;
    }
}

TEST(ExpressionGrammar, EveryFunctionNameGivesItsKind) {
    struct row {
        std::string name;
        int kind;
    };
    // The numbers are the enumerator values that to_sexpr prints, so renumbering the kinds breaks
    // these rows. Synonyms share a number, such as avg and arithmetic_mean with 4, and the RSI row
    // shows that case does not matter.
    const row aggregations[] = {
        {"first", 0},
        {"last", 1},
        {"min", 2},
        {"max", 3},
        {"arithmetic_mean", 4},
        {"avg", 4},
        {"harmonic_mean", 5},
        {"geometric_mean", 6},
        {"quadratic_mean", 7},
        {"count", 8},
        {"sum", 9},
        {"sum_of_squares", 10},
        {"abs_energy", 10},
        {"spread", 11},
        {"sample_variance", 12},
        {"sample_stddev", 13},
        {"population_variance", 14},
        {"population_stddev", 15},
        {"abs_min", 16},
        {"abs_max", 17},
        {"product", 18},
        {"skewness", 19},
        {"kurtosis", 20},
        {"adjacent_count", 29},
        {"distinct_count", 22},
        {"cumulative_sum", 24},
        {"cumsum", 24},
        {"cumulative_product", 28},
        {"cumprod", 28},
        {"sum_of_abs", 32},
        {"sum_of_abs_changes", 33},
        {"macd", 36},
        {"rsi", 37},
        {"RSI", 37},
    };
    // These names need at least one argument after the operand, which is why the loop below writes
    // "(x, 2)" and expects the 2 in the tree.
    const row windowed[] = {
        {"moving_average", 23},
        {"ma", 23},
        {"MA", 23},
        {"moving_sum", 25},
        {"moving_min", 26},
        {"moving_max", 27},
        {"exponential_moving_average", 35},
        {"ema", 35},
        {"slope", 34},
    };
    expression value;
    std::string message;
    for (const auto& r : aggregations) {
        // The value is shared by all rows, so a failed parse has to end the test here; otherwise
        // the next line could print the tree of an earlier row.
        ASSERT_FALSE(parse_expression_text(r.name + "(x)", value, message)) << r.name << ": " << message;
        EXPECT_EQ(to_sexpr(value), "(agg " + std::to_string(r.kind) + " x)") << r.name;
    }
    for (const auto& r : windowed) {
        ASSERT_FALSE(parse_expression_text(r.name + "(x, 2)", value, message)) << r.name << ": " << message;
        EXPECT_EQ(to_sexpr(value), "(agg " + std::to_string(r.kind) + " x 2)") << r.name;
    }
    // Kinds without a name: 21 (no aggregation), 30 and 31; 'none' is a column.
    ASSERT_FALSE(parse_expression_text("none", value, message));
    EXPECT_EQ(to_sexpr(value), "none");
}

TEST(ExpressionGrammar, SubSelectCarriesTheDefaultInterval) {
    expression value;
    std::string message;
    ASSERT_FALSE(parse_expression_text("(SELECT sum(x) FROM t)", value, message));
    const auto& node = std::get<mvl::variant::recursive_wrapper<sub_select>>(value);
    // Alternative 1 of an interval end is a fixed time. Both ends are checked for it before
    // std::get<1> reads them, as that would throw for another alternative.
    ASSERT_EQ(node->range.begin.index(), 1u);
    ASSERT_EQ(node->range.end.index(), 1u);
    EXPECT_EQ(std::get<1>(node->range.begin), (mvl::timespec{0, 0}));
    EXPECT_EQ(std::get<1>(node->range.end), (mvl::timespec{95617584000, 0}));
}

TEST(ExpressionGrammar, SubSelectReadsItsInRange) {
    expression value;
    std::string message;
    ASSERT_FALSE(
        parse_expression_text("(SELECT sum(x) FROM t IN RANGE(2021-01-01, +1d)) * 2", value, message))
        << message;
    // The 24 characters compared end right after the table name, so what the printed tree holds
    // behind it is left open; the interval is checked on the node below.
    EXPECT_EQ(to_sexpr(value).substr(0, 24), "(times (sub_select 9 x t") << to_sexpr(value);
    const auto& times_node = std::get<binary_node<times>>(value);
    // The reference points into value, so the checks on this node have to come before value is
    // parsed into again.
    const auto& node = std::get<mvl::variant::recursive_wrapper<sub_select>>(times_node->left);
    ASSERT_EQ(node->range.begin.index(), 1u);
    EXPECT_EQ(std::get<1>(node->range.begin), (mvl::timespec{1609459200, 0}));
    // A relative end stays a duration (alternative 2) and is not added to the begin: +1d is one in
    // the day field.
    ASSERT_EQ(node->range.end.index(), 2u);
    EXPECT_EQ(std::get<2>(node->range.end), (mvl::time::duration{0, 0, 1, 0, 0}));

    // The word RANGE may be left out. A name as begin becomes alternative 0, a column, and -1h is
    // stored as -3600 in the seconds field.
    ASSERT_FALSE(parse_expression_text("(SELECT x FROM t IN (ts, -1h))", value, message)) << message;
    const auto& column_range = std::get<mvl::variant::recursive_wrapper<sub_select>>(value)->range;
    EXPECT_EQ(std::get<0>(column_range.begin).column, "ts");
    EXPECT_EQ(std::get<2>(column_range.end), (mvl::time::duration{0, 0, 0, -3600, 0}));

    // After IN the range is required.
    EXPECT_EQ(parse_expression_text("(SELECT x FROM t IN ts)", value, message),
              mvl::query::make_error(mvl::query::query_error::malformed));
    // The message names the text for the select item, because that is the last one recorded when
    // the range after IN fails.
    EXPECT_EQ(message.substr(0, message.find('\n')), "At line 1: expected function(column_name).");
}

TEST(ExpressionGrammar, StopsSoftlyWhereNoOperandFollows) {
    struct row {
        std::string text;
        bool matches;
        std::size_t consumed;
    };
    // The consumed count shows where the match ended. For "1e" the strict real fails for lack of
    // exponent digits and the integer takes just the 1. In "a &&" the blank after a is counted,
    // giving 2, although the operator is not taken. "info" ends after 3 because the literal inf
    // matches before a column is tried. The byte 0xa0 is neither a blank nor the start of a name,
    // so "a\xa0+ b" stops after one character.
    const row rows[] = {
        {"1e", true, 1},
        {"2e+", true, 1},
        {"a &&", true, 2},
        {"a |", true, 2},
        {"info", true, 3},
        {"cum(x)", true, 3},
        {"18446744073709551616", false, 0},  // 2^64 is no number literal (and no column)
        {"(SELECT x + 1 FROM t)", false, 0},
        {"(SELECT sum(x))", false, 0},
        {"\xa0x", false, 0},
        {"a\xa0+ b", true, 1},
    };
    // The slot can hold views of texts owned by the grammar, so both live for the whole loop.
    expectation_slot slot;
    expression_parser grammar(&slot);
    for (const auto& r : rows) {
        auto out = run_top_rule<expression>(grammar.expression_, slot, r.text);
        EXPECT_EQ(out.matched, r.matches) << r.text;
        // A soft stop must not raise an expectation failure even when nothing matched, since a
        // surrounding rule may still try another alternative.
        EXPECT_FALSE(out.hard_failure) << r.text << ": " << out.message;
        if (r.matches) {
            // The count is compared for matches alone; rows that do not match carry a 0 that is
            // not checked.
            EXPECT_EQ(out.consumed, r.consumed) << r.text;
        }
    }
}

TEST(ExpressionGrammar, HardFailuresReportTheRecordedTextAndCaret) {
    const std::string cast_types = "cast_type (one of EPOCH_NS, EPOCH_US, EPOCH_MS or EPOCH_S)";
    // Messages have three parts: the line number with the expected text, the source line, and a
    // caret. In "cast(x)" the caret stands under index 6, the ')' found where AS was due. In
    // "LOOKUP('dict' x)" it stands under index 7, the first argument, because the arguments fail
    // as one group. A tab counts as one character, and a carriage return before the newline does
    // not show up in the quoted line. "sum(x" has no recorded text, so the failing parser
    // describes itself.
    const tree_case cases[] = {
        {"cast(x)", "At line 1: expected AS.\ncast(x)\n      ^"},
        // A failing keyword or character reports where the next token stands, after the blanks.
        {"cast(x  )", "At line 1: expected AS.\ncast(x  )\n        ^"},
        {"ip(x  ]", "At line 1: expected expression.\nip(x  ]\n      ^"},
        {"cast(x AS int)", "At line 1: expected " + cast_types + ".\ncast(x AS int)\n          ^"},
        {"cast(x AS EPOCH_MS",
         "At line 1: expected " + cast_types + ".\ncast(x AS EPOCH_MS\n                  ^"},
        {"LOOKUP('dict' x)", "At line 1: expected ,.\nLOOKUP('dict' x)\n       ^"},
        {"LOOKUP('d', x, int)",
         "At line 1: expected column_type (one of BINARY, BLOB, FLOAT, DOUBLE, BIGINT, INT64, "
         "STRING, TIMESTAMP or SYMBOL).\nLOOKUP('d', x, int)\n       ^"},
        {"covariance(a)", "At line 1: expected ,.\ncovariance(a)\n            ^"},
        {"ip(a & b)", "At line 1: expected expression.\nip(a & b)\n     ^"},
        {"ip()", "At line 1: expected expression.\nip()\n   ^"},
        // Not the whole address form, so the call of an operand, which stops at the second '.'.
        {"ip(1.2.3.4", "At line 1: expected expression.\nip(1.2.3.4\n      ^"},
        {"IP(1.2.3.4 + 1)", "At line 1: expected expression.\nIP(1.2.3.4 + 1)\n      ^"},
        {"sum(x", "At line 1: expected \")\".\nsum(x\n     ^"},
        {"ma(x)", "At line 1: expected \",\".\nma(x)\n    ^"},
        // Nothing recorded: the failing list describes itself as the library prints it.
        {"ma(x, )", "At line 1: expected <list><unnamed-rule>\",\".\nma(x, )\n      ^"},
        {"(SELECT +x FROM t)", "At line 1: expected function(column_name).\n(SELECT +x FROM t)\n        ^"},
        {"a +\n cast(x)", "At line 2: expected AS.\n cast(x)\n       ^"},
        {"a +\r\ncast(x)\r\n", "At line 2: expected AS.\ncast(x)\n      ^"},
        {"\tcast(x)", "At line 1: expected AS.\n\tcast(x)\n       ^"},
        {"1 + GEOHASH64(91, 0)", "At line 1: expected <real>.\n1 + GEOHASH64(91, 0)\n              ^"},
    };
    for (const auto& c : cases) {
        expression value;
        std::string message;
        auto status = parse_expression_text(c.text, value, message);
        EXPECT_EQ(status, mvl::query::make_error(mvl::query::query_error::malformed)) << c.text;
        EXPECT_EQ(message, c.tree) << c.text;
    }
    expression value;
    std::string message;
    // Here no expectation fails: the expression matches a and leaves b over, so the message is the
    // general one, without line or caret.
    EXPECT_EQ(parse_expression_text("a b", value, message),
              mvl::query::make_error(mvl::query::query_error::malformed));
    EXPECT_EQ(message, "invalid query string");
}

TEST(ExpressionGrammar, NodesAreSharedNotCopied) {
    expression value;
    std::string message;
    ASSERT_FALSE(parse_expression_text("a+b-c", value, message));
    ASSERT_EQ(value.index(), expression_index::minus);
    const auto& minus_node = std::get<binary_node<minus>>(value);
    ASSERT_EQ(minus_node->left.index(), expression_index::plus);
    // A weak pointer watches the plus node without owning it, so the counts below are those of the
    // tree itself.
    std::weak_ptr<binary_expression_operation<plus>> plus_node =
        std::get<binary_node<plus>>(minus_node->left).pointer();
    EXPECT_EQ(minus_node.pointer().use_count(), 1);  // no copy survives the parse
    EXPECT_EQ(plus_node.use_count(), 1);             // held by the minus node alone

    // Copying the expression copies the handle of the top node: the minus node gains an owner,
    // while the plus node below it still has one.
    expression copy = value;
    EXPECT_EQ(minus_node.pointer().use_count(), 2);
    EXPECT_EQ(plus_node.use_count(), 1);
    // This ends what minus_node refers to, so it is not used from here on. The copy is now the
    // sole owner and keeps the plus node alive.
    value = expression();
    EXPECT_FALSE(plus_node.expired());
    copy = std::string("replaced");
    EXPECT_TRUE(plus_node.expired());  // freed with the last owner of the minus node
    EXPECT_EQ(copy.index(), expression_index::string);
}

TEST(ExpressionGrammar, NestingIsBoundedInsteadOfOverflowingTheStack) {
    const auto malformed = mvl::query::make_error(mvl::query::query_error::malformed);
    // The x inside 99 parentheses is the 100th nested operand and is still accepted; one more
    // pair, as in the first row below, is one level too many.
    const std::string deep_parens = std::string(99, '(') + "x" + std::string(99, ')');
    expression value;
    std::string message;
    EXPECT_FALSE(parse_expression_text(deep_parens, value, message)) << message;
    EXPECT_EQ(to_sexpr(value), "x");

    const std::string too_deep[] = {
        std::string(100, '(') + "x" + std::string(100, ')'),
        std::string(200000, '('),
        std::string(200000, '-') + "1",
        std::string(100000, '+') + "1",
        [] {
            std::string s;
            for (int i = 0; i < 50000; ++i) s += "sum(";
            return s;
        }(),
    };
    // Each prefix reopens the grammar by another route, such as a cast, either lookup form, a call
    // argument or a sub-select item, so a route that bypassed the depth counter would show up here
    // as a stack overflow.
    std::string calls[] = {"cast(",        "LOOKUP(",  "LOOKUP('d', ",    "ip(", "covariance(", "ma(",
                           "(SELECT sum(", "(SELECT ", "(select (SELECT "};
    std::vector<std::string> nested_calls;
    for (const auto& call : calls) {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += call;
        nested_calls.push_back(s + "x");
    }
    std::vector<std::string> all(std::begin(too_deep), std::end(too_deep));
    all.insert(all.end(), nested_calls.begin(), nested_calls.end());
    for (const auto& text : all) {
        // Just the first 20 characters go to the failure output, as the texts run to 100000
        // characters and more.
        EXPECT_EQ(parse_expression_text(text, value, message), malformed) << text.substr(0, 20);
        EXPECT_EQ(message.substr(0, message.find('\n')),
                  "At line 1: the query nests more than 100 levels deep.");
        // The message ends with its caret, so this error is also shown with a position in the
        // text.
        EXPECT_EQ(message.back(), '^');
    }
    // The bound counts depth, not length: a long flat sum parses.
    std::string flat = "x";
    // The text has 5001 operands, but each one is finished before the next begins, so the depth
    // does not add up along the sum.
    for (int i = 0; i < 5000; ++i) flat += " + x";
    EXPECT_FALSE(parse_expression_text(flat, value, message)) << message;
}

}  // namespace
