// Concatenation, pattern match and IN FIND: their switches over every operand pair and their
// kernels against per-row references, with texts holding zero bytes and bytes of 0x80 and above.
#include "query/evaluation/text_operators.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <locale>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/evaluation/binary_dispatch.h"
#include "query/evaluation/condition_evaluator.h"
#include "query/evaluation/evaluation_testing.h"
#include "query/evaluation/text_join.h"
#include "query/tree/constant_folding.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

namespace vi = value_index;
using testing::bits_of;
using testing::int64_min;
using testing::is_null_truth;
using condition = v0::conditional_expression;

// Case folding follows the global locale: the tests run in the "C" one.
class TextOperators : public ::testing::Test {
protected:
    void SetUp() override {
        // std::locale::global returns the locale it replaces, so this one call both installs the
        // classic locale and keeps the earlier one for TearDown. Patterns are built inside the
        // test bodies, after this has run, so a case-insensitive pattern is compiled under the "C"
        // locale too.
        saved_ = std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
    // The locale is process-wide, so it is put back after each test; otherwise the classic one
    // would stay in force for whatever runs next in the same binary.
    void TearDown() override { std::locale::global(saved_); }

private:
    std::locale saved_;
};

// Gives the dispatcher a fresh, empty slot and moves the answer out. An empty slot is recorded as
// a failure first and only then replaced by the null truth, so a test that expects the null truth
// cannot pass because nothing was written. An mvl_error_t is not caught here; tests that expect a
// refusal call the dispatcher themselves.
condition_value run(condition_dispatcher dispatcher, const condition_value& left,
                    const condition_value& right) {
    value_slot out;
    dispatcher(out, node_binding{left}, right);
    EXPECT_TRUE(out.has_value());
    return out ? std::move(*out) : null_truth();
}

// EXPECT_EQ does not end the function, so a result of another kind must still return something.
// The placeholder text lets the caller's comparison run and fail with a readable message instead
// of reading a null pointer.
std::string text_of(const condition_value& v) {
    EXPECT_EQ(v.index(), vi::string);
    const auto* s = std::get_if<vi::string>(&v);
    return s != nullptr ? *s : std::string("<not a text>");
}

std::vector<std::string> texts_of(const condition_value& v) {
    EXPECT_EQ(v.index(), vi::str_col);
    const auto* s = std::get_if<vi::str_col>(&v);
    return s != nullptr ? *s : std::vector<std::string>{"<not a text column>"};
}

// A result that is no bool gives false, which may well be the value the caller expects; the index
// check above it is what marks the test as failed then.
bool bool_of(const condition_value& v) {
    EXPECT_EQ(v.index(), vi::boolean);
    const auto* b = std::get_if<vi::boolean>(&v);
    return b != nullptr && *b;
}

// A view, not a copy: it is valid as long as the bytes under the range are. The length comes from
// the two pointers, so zero bytes inside the range are kept.
std::string_view bytes_of(const blob_element& b) {
    return {reinterpret_cast<const char*>(b.begin), static_cast<std::size_t>(b.end - b.begin)};
}

// Texts of 0 to 5 bytes over a small alphabet with a zero byte and bytes of 0x80 and above; empty
// ones often.
std::vector<std::string> random_byte_texts(std::size_t n, std::mt19937_64& rng) {
    // A brace list of characters, not a string literal, so no terminator is added: sizeof gives
    // exactly the 9 listed characters, and the zero byte is drawn only as often as any other.
    static constexpr char alphabet[] = {'a', 'b', 'c', 'A', '\0', '\x80', '\xff', '-', '7'};
    std::vector<std::string> out(n);
    for (auto& s : out) {
        // The remainder is 0 to 5, so about one text in six is empty. The generator's raw output
        // is used rather than a standard distribution, whose results differ between library
        // implementations; a fixed seed thus gives the same texts everywhere.
        const std::size_t length = rng() % 6;
        for (std::size_t i = 0; i < length; ++i) s += alphabet[rng() % sizeof alphabet];
    }
    return out;
}

// Blob ranges over the bytes of `texts`, which must outlive them.
std::vector<blob_element> blobs_over(std::vector<std::string>&&) = delete;
std::vector<blob_element> blobs_over(const std::vector<std::string>& texts) {
    // A temporary would leave the ranges dangling.
    std::vector<blob_element> out;
    // The ranges point into each string's own buffer. Short strings usually keep their bytes
    // inside the string object, so growing the vector or changing a text after this call would
    // invalidate them. An empty text gives a range whose begin equals its end.
    for (const auto& s : texts) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        out.push_back({p, p + s.size()});
    }
    return out;
}

// The decimal text by another road than the one under test.
std::string reference_decimal(std::int64_t x) {
    // The longest result is "-9223372036854775808", 20 characters and a terminator, so 32 bytes
    // are enough for every int64.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId64, x);
    return buffer;
}

// ---- concat ----

TEST_F(TextOperators, ConcatJoinsTextsOfSingleValues) {
    // The string_ref operands below hold the addresses of these two, so they must be declared
    // before the rows and outlive them.
    const std::string ab = "ab", empty;
    struct row {
        condition_value left, right;
        std::string joined;
    };
    // Nothing is put between the two texts: 12 and -3 give "12-3", and -7 and 5 give "-75". The
    // int64 minimum has its own rows because its magnitude does not fit an int64, so a conversion
    // that simply negates would overflow. The text with a zero byte is built with an explicit
    // length, since the plain constructor would stop at that byte and keep only "a".
    const row rows[] = {
        {make_value<vi::string_ref>(&ab), make_value<vi::int64>(42), "ab42"},
        {make_value<vi::int64>(42), make_value<vi::string>("ab"), "42ab"},
        {make_value<vi::int64>(-7), make_value<vi::int64>(5), "-75"},
        {make_value<vi::int64>(12), make_value<vi::int64>(-3), "12-3"},
        {make_value<vi::int64>(0), make_value<vi::int64>(0), "00"},
        {make_value<vi::int64>(0), make_value<vi::string_ref>(&empty), "0"},
        {make_value<vi::int64>(int64_min), make_value<vi::string>(""), "-9223372036854775808"},
        {make_value<vi::int64>(int64_min), make_value<vi::int64>(7), "-92233720368547758087"},
        {make_value<vi::string>(""), make_value<vi::string_ref>(&empty), ""},
        {make_value<vi::string>(std::string("a\0b", 3)), make_value<vi::string>("\xff"),
         std::string("a\0b\xff", 4)},
    };
    for (const row& r : rows) EXPECT_EQ(text_of(run(dispatch_concat, r.left, r.right)), r.joined) << r.joined;
    // Calls the joining function for two integers directly, without the dispatcher, and with a
    // negative right side behind the longest possible left one: 20 characters and then 2.
    EXPECT_EQ(concat_int64_texts(int64_min, -1), "-9223372036854775808-1");
}

TEST_F(TextOperators, ConcatWithRowsGivesOneTextPerRow) {
    const std::vector<std::string> x_empty = {"x", ""}, a_b = {"a", "b"}, v = {"v"};
    // The length 2 is needed because the literal begins with a zero byte; without it the string
    // would be empty. The blob rows below rest on a chain of borrowed storage: the span refers to
    // the vector of ranges, and the ranges to the bytes held here.
    const std::vector<std::string> blob_bytes = {std::string("\x00\xff", 2)}, k = {"k"};
    const std::vector<blob_element> zero_ff = blobs_over(blob_bytes);
    const std::vector<blob_element> k_blob = blobs_over(k);
    const std::vector<std::int64_t> ints = {int64_min, 0, -12};
    struct row {
        const char* name;
        condition_value left, right;
        std::vector<std::string> joined;
    };
    // A single value is repeated for every row of the other side, so 7 and {"a", "b"} give {"7a",
    // "7b"}. A blob view counts as rows even when it holds one range, so its result is a column of
    // one text. Zero rows give an empty column, not the null truth. The first row of the two
    // integer forms joins two 20-character numbers, the longest integer pair there is.
    const row rows[] = {
        {"str_col || 1", make_value<vi::str_col>(x_empty), make_value<vi::int64>(1), {"x1", "1"}},
        {"7 || str_col", make_value<vi::int64>(7), make_value<vi::str_col>(a_b), {"7a", "7b"}},
        {"7 || str_span", make_value<vi::int64>(7), make_value<vi::str_span>(std::span(a_b)), {"7a", "7b"}},
        {"blob || str_col", make_value<vi::blob_view>(std::span(k_blob)), make_value<vi::str_col>(v), {"kv"}},
        {"blob || 'z'",
         make_value<vi::blob_view>(std::span(zero_ff)),
         make_value<vi::string>("z"),
         {std::string("\x00\xffz", 3)}},
        {"'z' || blob",
         make_value<vi::string>("z"),
         make_value<vi::blob_view>(std::span(zero_ff)),
         {std::string("z\x00\xff", 3)}},
        {"int64_span || int64_col",
         make_value<vi::int64_span>(std::span(ints)),
         make_value<vi::int64_col>(ints),
         {"-9223372036854775808-9223372036854775808", "00", "-12-12"}},
        {"str_col 0 rows || 5", make_value<vi::str_col>(), make_value<vi::int64>(5), {}},
    };
    for (const row& r : rows) EXPECT_EQ(texts_of(run(dispatch_concat, r.left, r.right)), r.joined) << r.name;
}

TEST_F(TextOperators, ConcatWithoutATextFormIsTheNullTruth) {
    const std::vector<double> doubles = {1.0};
    // A double is refused here although IN accepts it, and NULL gives the null truth rather than
    // acting as an empty text. Each of these is tried on both sides, as the left and the right
    // operand are told apart in separate steps.
    const condition_value others[] = {
        make_value<vi::null>(), make_value<vi::double_>(1.5), make_value<vi::boolean>(true),
        make_value<vi::timespec>(mvl::timespec{1, 0}), make_value<vi::double_col>(doubles)};
    const condition_value texts[] = {make_value<vi::string>("ab"), make_value<vi::int64>(3)};
    for (const auto& other : others) {
        for (const auto& text : texts) {
            EXPECT_TRUE(is_null_truth(run(dispatch_concat, other, text)))
                << other.index() << "/" << text.index();
            EXPECT_TRUE(is_null_truth(run(dispatch_concat, text, other)))
                << text.index() << "/" << other.index();
        }
    }
}

TEST_F(TextOperators, ConcatKernelsMatchAReferenceAtEveryRowCount) {
    // The fixed seed makes every run draw the same data, so a failure can be repeated.
    std::mt19937_64 rng(65);
    for (const std::size_t n : testing::edge_row_counts) {
        const auto texts = random_byte_texts(n, rng);
        // A second, independent set of texts feeds the blobs, so a blob row normally differs from
        // the text row at the same index. Joining a column with a blob in the wrong order, or
        // reading one side twice, then shows in the result.
        const auto other_texts = random_byte_texts(n, rng);
        const auto ints = testing::random_int64s(n, rng);
        const auto blobs = blobs_over(other_texts);
        // Each row form as a column and as a view, with the text of its row i.
        struct form {
            // Pairs an operand with a function that gives the text of its row i. The functions
            // capture the data of this pass of the loop by reference, so a form must not be kept
            // beyond it. The two single values ignore i and give the same text for every row.
            condition_value value;
            std::function<std::string(std::size_t)> text;
        };
        const std::string single = std::string("s\0\x90", 3);
        const form forms[] = {
            {make_value<vi::str_col>(texts), [&](std::size_t i) { return texts[i]; }},
            {make_value<vi::str_span>(std::span(texts)), [&](std::size_t i) { return texts[i]; }},
            {make_value<vi::int64_col>(ints), [&](std::size_t i) { return reference_decimal(ints[i]); }},
            {make_value<vi::int64_span>(std::span(ints)),
             [&](std::size_t i) { return reference_decimal(ints[i]); }},
            {make_value<vi::blob_view>(std::span(blobs)),
             [&](std::size_t i) { return std::string(bytes_of(blobs[i])); }},
            {make_value<vi::string_ref>(&single), [&](std::size_t) { return single; }},
            {make_value<vi::int64>(int64_min), [&](std::size_t) { return reference_decimal(int64_min); }},
        };
        for (std::size_t l = 0; l < std::size(forms); ++l) {
            for (std::size_t r = 0; r < std::size(forms); ++r) {
                // Two single values join to one text instead of a column, which texts_of would
                // report as a failure. Of the 49 pairs of the 7 forms, the 4 made of single values
                // only are skipped; each of the other 45 has at least one side with n rows.
                if (forms[l].value.index() == vi::string_ref || forms[l].value.index() == vi::int64) {
                    if (forms[r].value.index() == vi::string_ref || forms[r].value.index() == vi::int64)
                        continue;
                }
                std::vector<std::string> expected;
                for (std::size_t i = 0; i < n; ++i) expected.push_back(forms[l].text(i) + forms[r].text(i));
                EXPECT_EQ(texts_of(run(dispatch_concat, forms[l].value, forms[r].value)), expected)
                    << n << " rows, " << forms[l].value.index() << " || " << forms[r].value.index();
            }
        }
    }
}

TEST_F(TextOperators, RowsPairedWithFewerRowsAreRefusedUnread) {
    const std::vector<std::string> three = {"a", "b", "c"}, two = {"a", "b"};
    const std::vector<std::int64_t> ints_two = {1, 2};
    const std::vector<blob_element> blobs_two = blobs_over(two);
    // The left side has three rows and each of these has two, so reading the right side by the
    // left side's count would run past its end. A text view, an integer column and a blob view are
    // tried because they are different pairings for the dispatcher.
    const condition_value shorter[] = {make_value<vi::str_span>(std::span(two)),
                                       make_value<vi::int64_col>(ints_two),
                                       make_value<vi::blob_view>(std::span(blobs_two))};
    for (const auto& right : shorter) {
        // The dispatcher is called directly because run expects a filled slot. The slot is made
        // anew for each pair, so the last check proves that this very refusal left it empty.
        value_slot out;
        const condition_value left = make_value<vi::str_col>(three);
        try {
            dispatch_concat(out, node_binding{left}, right);
            ADD_FAILURE() << right.index() << " answered";
        } catch (mvl_error_t status) {
            EXPECT_EQ(status, MVL_E_INVALID_QUERY);
        }
        EXPECT_FALSE(out.has_value());
    }
}

// ---- match ----

TEST_F(TextOperators, MatchIsOfTheWholeValue) {
    struct row {
        std::string text;
        const char* pattern;
        bool case_sensitive;
        bool matches;
    };
    // The pattern must cover the whole text: "ab" does not match "xab", while ".*ab.*" does. The
    // empty pattern matches nothing, not even the empty text, though "a*" does match that one; an
    // ordinary regex engine would accept both. The dot takes a zero byte, and 0xff counts as one
    // character for "[^a]".
    const row rows[] = {
        {"ab", "ab", true, true},
        {"xab", "ab", true, false},
        {"abc", "ab", true, false},
        {"ab", ".*ab.*", true, true},
        {"xab", ".*ab.*", true, true},
        {"abc", ".*ab.*", true, true},
        {"", "a*", true, true},
        {"", "", true, false},
        {"ab", "", true, false},
        {"ABC", "abc", false, true},
        {"aBc", "abc", false, true},
        {"ABC", "abc", true, false},
        {"aaa", "a+|b{2}", true, true},
        {"bb", "a+|b{2}", true, true},
        {"abab", "(ab)+", true, true},
        {"a-c", "a.c", true, true},
        {"ac", "a.c", true, false},
        {"abcd", "a.c", true, false},
        {std::string("a\0c", 3), "a.c", true, true},
        {"\xff", "[^a]", true, true},
    };
    for (const row& r : rows) {
        // The literal holds only the address of this pattern, so the pattern must live until the
        // last check of the row.
        const regex pattern(r.pattern, r.case_sensitive);
        const condition_value literal = make_value<vi::regex_ref>(&pattern);
        // The same text is asked in all its forms: as a single value, as a column or span of one
        // row, and as a blob range over that column's bytes. The column must therefore stay
        // unchanged while the blob is in use.
        const std::vector<std::string> column = {r.text};
        const std::vector<blob_element> blob = blobs_over(column);
        const std::string where = r.text + " ~ " + r.pattern;
        EXPECT_EQ(bool_of(run(dispatch_match, make_value<vi::string>(r.text), literal)), r.matches) << where;
        EXPECT_EQ(bool_of(run(dispatch_no_match, make_value<vi::string_ref>(&r.text), literal)), !r.matches)
            << where;
        const std::vector<bool> bit = {r.matches}, cleared = {!r.matches};
        EXPECT_EQ(bits_of(testing::truth_in(run(dispatch_match, make_value<vi::str_col>(column), literal))),
                  bit)
            << where;
        EXPECT_EQ(bits_of(testing::truth_in(
                      run(dispatch_no_match, make_value<vi::str_span>(std::span(column)), literal))),
                  cleared)
            << where;
        EXPECT_EQ(bits_of(testing::truth_in(
                      run(dispatch_match, make_value<vi::blob_view>(std::span(blob)), literal))),
                  bit)
            << where;
        EXPECT_EQ(bits_of(testing::truth_in(
                      run(dispatch_no_match, make_value<vi::blob_view>(std::span(blob)), literal))),
                  cleared)
            << where;
    }
}

TEST_F(TextOperators, MatchOfWhatIsNoTextIsTheNullTruth) {
    const regex pattern("a.*", true);
    const std::string text = "a";
    const condition_value literal = make_value<vi::regex_ref>(&pattern);
    // An int64 has a text form for concatenation but is not matched as its decimal text. Both
    // operators give the null truth for these operands, so no_match is the negation of match only
    // where match has an answer.
    const condition_value lefts[] = {make_value<vi::null>(), make_value<vi::int64>(1),
                                     make_value<vi::timespec>(mvl::timespec{1, 0})};
    for (const auto& left : lefts) {
        EXPECT_TRUE(is_null_truth(run(dispatch_match, left, literal))) << left.index();
        EXPECT_TRUE(is_null_truth(run(dispatch_no_match, left, literal))) << left.index();
    }
    // A text on the right is no pattern.
    EXPECT_TRUE(
        is_null_truth(run(dispatch_match, make_value<vi::string>("a"), make_value<vi::string_ref>(&text))));
    // Even two equal texts are not compared here: the kind of the right operand decides, not its
    // content.
    EXPECT_TRUE(
        is_null_truth(run(dispatch_no_match, make_value<vi::string>("a"), make_value<vi::string>("a"))));
}

TEST_F(TextOperators, MatchKernelsMatchAReferenceAtEveryRowCount) {
    std::mt19937_64 rng(122);
    // The empty pattern makes match clear every bit and no_match set every one. "(..)*" takes the
    // texts of even length, 0, 2 or 4 bytes here, so its answer depends on the exact length, zero
    // bytes included.
    const regex patterns[] = {regex("a.*", true), regex("[^a]*", true), regex("", true), regex("a|b|", false),
                              regex("(..)*", true)};
    for (const std::size_t n : testing::edge_row_counts) {
        const auto texts = random_byte_texts(n, rng);
        const auto blobs = blobs_over(texts);
        for (const regex& pattern : patterns) {
            std::vector<bool> expected(n), negated(n);
            for (std::size_t i = 0; i < n; ++i) {
                // The reference asks boost about the same compiled expression one row at a time,
                // so it checks how rows are walked and bits are packed, not how patterns are
                // compiled. An empty expression is answered as no match without calling boost, the
                // same rule as in the table of whole-value matches.
                expected[i] = !pattern.compiled.empty() && boost::regex_match(texts[i], pattern.compiled);
                negated[i] = !expected[i];
            }
            const condition_value literal = make_value<vi::regex_ref>(&pattern);
            const std::string where = std::to_string(n) + " rows ~ '" + pattern.pattern + "'";
            for (const condition_value& rows :
                 {make_value<vi::str_col>(texts), make_value<vi::str_span>(std::span(texts)),
                  make_value<vi::blob_view>(std::span(blobs))}) {
                EXPECT_EQ(bits_of(testing::truth_in(run(dispatch_match, rows, literal))), expected) << where;
                EXPECT_EQ(bits_of(testing::truth_in(run(dispatch_no_match, rows, literal))), negated)
                    << where;
            }
        }
    }
}

TEST_F(TextOperators, LongTextsAnswerAndAnAbandonedMatchIsAStatus) {
    // Just over a million characters, with a "b" at 1, 4, 7 and so on: "abaabaaba...". Both
    // branches of "(a|b)*" are taken over and over, so an engine that recursed once per character
    // would need a very deep stack.
    std::string long_text(1 << 20, 'a');
    for (std::size_t i = 1; i < long_text.size(); i += 3) long_text[i] = 'b';
    // The last pattern ends in "c", and the text it is given holds only "a". No match exists, yet
    // the nested stars can split the text in a vast number of ways, and the engine gives up before
    // it has tried them all.
    const regex any(".*", true), alternation("(a|b)*", true), pathological("(a*)*(b*)*(a*)*(b*)*c", true);
    // The truth of a one-row match, or the status it was refused with; on a worker's stack.
    const auto outcome = [&](const regex& pattern, const std::string& text) {
        std::string said;
        testing::run_on_stack(testing::worker_stack_sizes[1], [&] {
            // The text under test is row 1, behind a short one, so the kernel has to get past a
            // first row before it reaches the long text, and bit 1 is the one read back.
            const std::vector<std::string> column = {"a", text};
            const condition_value left = make_value<vi::str_col>(column);
            value_slot out;
            // The status is caught inside the callable and turned into a text, so no exception has
            // to leave the function that runs on the other stack. The slot must still be empty
            // then: row 0 had already been answered, and no partial bitmap may be left behind.
            try {
                dispatch_match(out, node_binding{left}, make_value<vi::regex_ref>(&pattern));
                said = bits_of(testing::truth_in(*out))[1] ? "match" : "no match";
            } catch (mvl_error_t status) {
                said = "status " + std::to_string(status);
                EXPECT_FALSE(out.has_value());
            }
        });
        return said;
    };
    EXPECT_EQ(outcome(any, long_text), "match");
    EXPECT_EQ(outcome(alternation, long_text), "match");
    // The expected answer is the status, not "no match", although no match exists: the engine
    // stopped before it could prove that.
    EXPECT_EQ(outcome(pathological, std::string(4096, 'a')), "status " + std::to_string(MVL_E_INVALID_REGEX));
}

TEST_F(TextOperators, TheFoldAndTheEvaluatorMatchAlike) {
    struct row {
        const char* text;
        const char* pattern;
    };
    const row rows[] = {{"abc", "b"}, {"abc", ".b."}, {"abc", ""}, {"", "a*"}, {"ABC", "abc"}};
    for (const row& r : rows) {
        for (const bool case_sensitive : {true, false}) {
            // Each text and pattern is tried with both case settings; only "ABC" against "abc"
            // changes its answer between them.
            const condition tree =
                testing::cbin<match>(testing::ctext(r.text), condition(regex(r.pattern, case_sensitive)));
            const int folded = truth_value(rewrite_expression(tree));
            // An assertion that ends the test, because an unknown truth means the fold gave no
            // answer, and comparing the evaluator with it would say nothing about the match.
            ASSERT_NE(folded, truth_unknown) << r.text << " ~ " << r.pattern;
            // Evaluates the tree as it was built, not the folded one, so the two answers come from
            // separate paths.
            EXPECT_EQ(evaluate_condition(tree), folded) << r.text << " ~ " << r.pattern;
        }
    }
}

// ---- IN FIND ----

find find_of(std::set<std::string>* names, std::set<std::int64_t>* values) {
    // A null pointer leaves that set absent, while a pointer to an empty set gives a set that is
    // present and empty; the tests need both, and both hold nothing. The sets are copied, so the
    // find does not depend on the caller's.
    find f;
    if (names != nullptr) f.entry_names = std::make_shared<std::set<std::string>>(*names);
    if (values != nullptr) f.values = std::make_shared<std::set<std::int64_t>>(*values);
    return f;
}

TEST_F(TextOperators, InLooksRowsUpInTheSetOfTheirKind) {
    std::set<std::string> ab = {"a", "b"}, none;
    std::set<std::int64_t> twos = {2, -2};
    const find names_and_twos = find_of(&ab, &twos), no_integers = find_of(&ab, nullptr),
               emptied_names = find_of(&none, &twos);
    const std::vector<std::string> texts = {"a", "c", "", "b"};
    const std::vector<double> doubles = {2.9, -2.9, std::nan("")};
    const std::vector<std::int64_t> ints = {2, -2, 3};
    const std::vector<std::string> a = {"a"};
    const std::vector<blob_element> blob_a = blobs_over(a);
    struct row {
        const char* name;
        condition_value left;
        const find* set;
        std::vector<bool> bits;
    };
    // The kind of the left operand picks the set, so texts still find their names when the integer
    // set is absent. For {2, -2}, 2.9 becomes 2 and -2.9 becomes -2, both members, and NaN becomes
    // the int64 minimum, which is not. An absent or empty set gives a bitmap of zeros with one bit
    // per row, not the null truth.
    const row rows[] = {
        {"str_col IN names", make_value<vi::str_col>(texts), &names_and_twos, {1, 0, 0, 1}},
        {"str_span IN names", make_value<vi::str_span>(std::span(texts)), &names_and_twos, {1, 0, 0, 1}},
        {"double_col IN integers", make_value<vi::double_col>(doubles), &names_and_twos, {1, 1, 0}},
        {"double_span IN integers",
         make_value<vi::double_span>(std::span(doubles)),
         &names_and_twos,
         {1, 1, 0}},
        {"int64_col IN integers", make_value<vi::int64_col>(ints), &names_and_twos, {1, 1, 0}},
        {"int64_span, no integer set", make_value<vi::int64_span>(std::span(ints)), &no_integers, {0, 0, 0}},
        {"double_col, no integer set", make_value<vi::double_col>(doubles), &no_integers, {0, 0, 0}},
        {"texts, names emptied", make_value<vi::str_col>(texts), &emptied_names, {0, 0, 0, 0}},
        {"texts, no integer set still", make_value<vi::str_col>(texts), &no_integers, {1, 0, 0, 1}},
        {"blob 'a' IN {a}", make_value<vi::blob_view>(std::span(blob_a)), &names_and_twos, {1}},
        {"0 rows", make_value<vi::int64_col>(), &names_and_twos, {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(bits_of(testing::truth_in(run(dispatch_in, r.left, make_value<vi::find_ref>(r.set)))),
                  r.bits)
            << r.name;
}

TEST_F(TextOperators, InOfSingleValuesTruncatesDoublesTowardZero) {
    // The int64 minimum is a member here, so NaN, 1e19 and -1e19 are all found: each of them
    // truncates to it. 3.9 and -3.9 become 3 and -3 and are found, while 2.9 becomes 2 and is not.
    // The names hold the empty text, so it is a member like any other, and "X" is not found by
    // "x".
    std::set<std::int64_t> values = {3, -3, int64_min};
    std::set<std::string> names = {"", "x"};
    const find set = find_of(&names, &values), empty_find;
    const std::string x = "x";
    struct row {
        condition_value left;
        bool member;
    };
    const row rows[] = {
        {make_value<vi::double_>(3.9), true},
        {make_value<vi::double_>(-3.9), true},
        {make_value<vi::double_>(std::nan("")), true},
        {make_value<vi::double_>(1e19), true},
        {make_value<vi::double_>(-1e19), true},
        {make_value<vi::double_>(2.9), false},
        {make_value<vi::int64>(3), true},
        {make_value<vi::int64>(4), false},
        {make_value<vi::string>(""), true},
        {make_value<vi::string_ref>(&x), true},
        {make_value<vi::string>("X"), false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(bool_of(run(dispatch_in, r.left, make_value<vi::find_ref>(&set))), r.member)
            << r.left.index();
        // The same operands against a find with no sets give a plain false, not the null truth.
        EXPECT_FALSE(bool_of(run(dispatch_in, r.left, make_value<vi::find_ref>(&empty_find))))
            << r.left.index();
    }
    // This is 2^63 - 1024, the largest double below 2^63, as doubles lie 1024 apart there; it must
    // convert exactly and not fall under the out-of-range rule. The next line takes -2^63, which
    // is itself in range, and -0.5 must give 0, where rounding down would give -1.
    EXPECT_EQ(truncate_to_int64(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(truncate_to_int64(-9223372036854775808.0), int64_min);
    EXPECT_EQ(truncate_to_int64(-0.5), 0);
}

TEST_F(TextOperators, InOfWhatHasNoSetIsTheNullTruth) {
    // The set holds the int64 minimum, the value that stands for a double with no int64 form, so
    // an operand of another kind that was mistakenly converted that way would come out as a member
    // instead of the null truth.
    std::set<std::int64_t> values = {int64_min};
    const find set = find_of(nullptr, &values);
    const std::string x = "x";
    const condition_value lefts[] = {make_value<vi::null>(), make_value<vi::timespec>(mvl::timespec::null()),
                                     make_value<vi::boolean>(true)};
    for (const auto& left : lefts)
        EXPECT_TRUE(is_null_truth(run(dispatch_in, left, make_value<vi::find_ref>(&set))));
    EXPECT_TRUE(is_null_truth(run(dispatch_in, make_value<vi::string>("x"), make_value<vi::string_ref>(&x))));
}

TEST_F(TextOperators, InKernelsMatchAReferenceAtEveryRowCount) {
    std::mt19937_64 rng(123);
    for (const std::size_t n : testing::edge_row_counts) {
        const auto ints = testing::random_int64s(n, rng);
        const auto doubles = testing::random_doubles(n, rng);
        const auto texts = random_byte_texts(n, rng);
        const auto blobs = blobs_over(texts);
        // Every second integer row and every third text row is put into the sets, so members and
        // non-members alternate within the bitmap. The fixed entries catch special rows: the int64
        // minimum for NaN, 0 for doubles between -1 and 1, and, among the names, the empty text
        // beside a text of one zero byte, which must stay distinct.
        std::set<std::int64_t> values = {0, int64_min, 1};
        for (std::size_t i = 0; i < n; i += 2) values.insert(ints[i]);
        std::set<std::string> names = {"", std::string("\0", 1), "\xff"};
        for (std::size_t i = 0; i < n; i += 3) names.insert(texts[i]);
        const find set = find_of(&names, &values);
        std::vector<bool> int_bits(n), double_bits(n), text_bits(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Membership is looked up for every row rather than taken from the insertion step,
            // because the short random texts repeat and a row that was not inserted can equal one
            // that was.
            int_bits[i] = values.count(ints[i]) != 0;
            const double d = doubles[i];
            // d != d holds only for NaN. It must be sorted out before the cast, since converting a
            // NaN to an integer is undefined in C++.
            const std::int64_t k = (d != d || d >= 9.3e18 || d <= -9.3e18)
                                       ? int64_min
                                       : static_cast<std::int64_t>(std::trunc(d));
            double_bits[i] = values.count(k) != 0;
            text_bits[i] = names.count(texts[i]) != 0;
        }
        const condition_value literal = make_value<vi::find_ref>(&set);
        // The same rows are asked as a column and as a view, and the blobs cover the same bytes as
        // the texts, so all forms of one kind must give the same bits.
        const auto bits = [&](const condition_value& left) {
            return bits_of(testing::truth_in(run(dispatch_in, left, literal)));
        };
        EXPECT_EQ(bits(make_value<vi::int64_col>(ints)), int_bits) << n;
        EXPECT_EQ(bits(make_value<vi::int64_span>(std::span(ints))), int_bits) << n;
        EXPECT_EQ(bits(make_value<vi::double_col>(doubles)), double_bits) << n;
        EXPECT_EQ(bits(make_value<vi::double_span>(std::span(doubles))), double_bits) << n;
        EXPECT_EQ(bits(make_value<vi::str_col>(texts)), text_bits) << n;
        EXPECT_EQ(bits(make_value<vi::str_span>(std::span(texts))), text_bits) << n;
        EXPECT_EQ(bits(make_value<vi::blob_view>(std::span(blobs))), text_bits) << n;
    }
}

// ---- every cell ----

bool has_text_form(std::size_t i) {
    return i == vi::int64 || i == vi::string || i == vi::string_ref || i == vi::int64_col ||
           i == vi::int64_span || i == vi::str_col || i == vi::str_span || i == vi::blob_view;
}
bool is_single_text(std::size_t i) {
    // An int64 counts as a single text because concatenation uses its decimal form. Every kind
    // listed here also has a text form; the other kinds that have one are rows.
    return i == vi::int64 || i == vi::string || i == vi::string_ref;
}

TEST_F(TextOperators, EveryCellAnswersByItsKinds) {
    // The storage object is kept in a variable of its own so that it outlives the values taken
    // from it, some of which are references or views.
    const testing::every_alternative storage;
    const auto values = storage.values();
    // IN takes integers, doubles and texts, while match takes only texts and blobs; that is why
    // int64 and double appear in the first two sets but not in the last two.
    const std::set<std::size_t> in_single = {vi::int64, vi::double_, vi::string, vi::string_ref},
                                in_rows = {vi::int64_col, vi::int64_span, vi::double_col, vi::double_span,
                                           vi::str_col,   vi::str_span,   vi::blob_view},
                                match_single = {vi::string, vi::string_ref},
                                match_rows = {vi::str_col, vi::str_span, vi::blob_view};
    // The kind of a result: the alternative, or 20 for the null truth.
    const auto kind = [](const condition_value& v) { return is_null_truth(v) ? vi::count : v.index(); };
    for (std::size_t right = 0; right < vi::count; ++right) {
        for (std::size_t left = 0; left < vi::count; ++left) {
            const auto& l = values[left];
            const auto& r = values[right];
            // All three start as the null truth, and only the listed pairs change them, so a pair
            // that gains an answer without being added here fails the test.
            std::size_t concat_kind = vi::count, in_kind = vi::count, match_kind = vi::count;
            // Concatenation gives one text only when both sides are single; one side with rows is
            // enough to make the result a column.
            if (has_text_form(left) && has_text_form(right))
                concat_kind = is_single_text(left) && is_single_text(right) ? vi::string : vi::str_col;
            if (right == vi::find_ref && in_single.count(left)) in_kind = vi::boolean;
            if (right == vi::find_ref && in_rows.count(left)) in_kind = vi::truth;
            if (right == vi::regex_ref && match_single.count(left)) match_kind = vi::boolean;
            if (right == vi::regex_ref && match_rows.count(left)) match_kind = vi::truth;
            const std::string where = std::to_string(left) + "/" + std::to_string(right);
            EXPECT_EQ(kind(run(dispatch_concat, l, r)), concat_kind) << "concat " << where;
            EXPECT_EQ(kind(run(dispatch_in, l, r)), in_kind) << "in " << where;
            EXPECT_EQ(kind(run(dispatch_match, l, r)), match_kind) << "match " << where;
            // match and no_match must agree on the kind for every pair, the null truth included.
            // Only kinds are compared here; the answers themselves are covered by the tests above.
            EXPECT_EQ(kind(run(dispatch_no_match, l, r)), match_kind) << "no_match " << where;
        }
    }
}

}  // namespace
}  // namespace mvl::query
