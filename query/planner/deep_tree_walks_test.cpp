// Every walk over a syntax tree, on worker-sized stacks, over the trees that flat operator chains
// parse into: 100,000 terms of one operator make a left-deep tree 100,000 nodes deep. Each walk
// must give the same answer as over the balanced tree of the same terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/parse_query.h"
#include "query/planner/condition_dependencies.h"
#include "query/planner/planner_testing.h"
#include "query/planner/planner_visitors.h"
#include "query/planner/selection_combination.h"
#include "query/planner/sub_condition.h"
#include "query/planner/symbol_deduction.h"
#include "query/planner/table_binding.h"
#include "query/tree/constant_folding.h"
#include "query/tree/sexpr.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_copy.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_substitution.h"
#include "query/tree/tree_testing.h"
#include "runtime/errors/layer_categories.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;

// Even on purpose: terms alternate between two kinds by the parity of their index, so each kind
// gets exactly half of the chain, 50,000 terms, which the check on symbol resolutions below relies
// on.
constexpr std::size_t chain_terms = 100'000;

// Both columns the chains name exist here, so qualifying against this table succeeds; b also
// carries a symbol table, which gives the symbol walks something to find.
const table_info table_t = make_table("t", {"a", {"b", symbol_column_type, "symbols"}});

// Terms alternate a, b, a, b, so the whole chain names only two distinct columns however long it
// gets.
std::vector<expression> column_terms() {
    std::vector<expression> terms;
    for (std::size_t i = 0; i < chain_terms; ++i) terms.push_back(eid(i % 2 == 0 ? "a" : "b"));
    return terms;
}

// What the expression walks answer, in a form two groupings of one chain share.
struct expression_answers {
    // Texts are kept without parentheses because these are where a left-deep and a balanced
    // grouping of the same terms differ; the order of the terms must still agree.
    std::string printed, printed_copy, as_condition, qualified;
    std::size_t sexpr_nodes{0}, column_requests{0};
    bool constant{true}, qualified_ok{false}, qualified_is_qualified{false}, unqualified_aggregation{true};
    mvl_error_t covariance{MVL_E_INTERNAL_LOCAL}, transformations{MVL_E_INTERNAL_LOCAL};
    // The defaulted comparison takes in each field, so an answer added to the struct is compared
    // without further edits.
    friend bool operator==(const expression_answers&, const expression_answers&) = default;
};

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The answers depend on nothing but e, so results from different trees and stacks can be compared
// directly. The trees made on the way (the deep copy, the converted condition, the qualified
// expression) are also destroyed in here, which puts their teardown on the small stack as well.
expression_answers walk_expression(const expression& e) {
    expression_answers a;
    a.printed = without_parentheses(to_string(e, true));
    a.printed_copy = without_parentheses(to_string(deep_copy_expression(e), false));
    // Each operator node prints one opening parenthesis and the column names hold none, so this
    // counts the operator nodes: (plus a b) gives 1.
    a.sexpr_nodes = count_of(to_sexpr(e), "(");
    a.column_requests = collect_column_requests(e).size();
    a.constant = is_constant_expression(e);
    const auto converted = to_conditional_expression(e);
    // When the conversion gives nothing the text stays empty, and then it must be empty for both
    // groupings.
    if (converted) a.as_condition = without_parentheses(print_conditional_expression(*converted));
    const auto qualified = qualify_expression(table_t, table_t.columns, e);
    a.qualified_ok = qualified.first;
    a.qualified = without_parentheses(to_string(qualified.second, true));
    a.qualified_is_qualified = is_qualified_expression(qualified.second);
    a.unqualified_aggregation = has_unqualified_aggregation(e);
    // The report only serves the two checks; their statuses are compared, the recorded messages
    // are not.
    planner_messages report;
    a.covariance = check_covariance_operands(report, e);
    a.transformations = check_transformation_columns(report, e);
    return a;
}

// Builds the chain of Op in the wanted grouping and walks it at once on the caller's stack. The
// balanced form of 100,000 terms is only about 17 levels deep, which makes it the reference.
template <class Op>
expression_answers expected_of_chain(const std::vector<expression>& terms, bool left_deep_tree) {
    const auto combine = [](expression l, expression r) { return ebin<Op>(std::move(l), std::move(r)); };
    const expression tree = left_deep_tree ? left_deep(terms, combine) : balanced(terms, combine);
    return walk_expression(tree);
}

TEST(DeepTreeWalks, ExpressionChainsOnWorkerStacks) {
    const auto terms = column_terms();
    // The deep trees are built once, outside run_on_stack, and the lambdas below only borrow them
    // by reference; they must outlive every run.
    const auto plus_chain = left_deep(terms, [](expression l, expression r) { return ebin<plus>(l, r); });
    const auto and_chain =
        left_deep(terms, [](expression l, expression r) { return ebin<bitwise_and>(l, r); });
    const auto plus_balanced = expected_of_chain<plus>(terms, false);
    const auto and_balanced = expected_of_chain<bitwise_and>(terms, false);
    // 100,000 references to a and b collapse into one request per column.
    EXPECT_EQ(plus_balanced.column_requests, 2u);
    EXPECT_TRUE(plus_balanced.qualified_ok && plus_balanced.qualified_is_qualified);
    // Joining n terms takes n - 1 binary nodes, here 99,999.
    EXPECT_EQ(plus_balanced.sexpr_nodes, chain_terms - 1);
    for (const std::size_t stack : worker_stack_sizes) {
        run_on_stack(stack, [&] {
            EXPECT_EQ(walk_expression(plus_chain), plus_balanced) << stack;
            EXPECT_EQ(walk_expression(and_chain), and_balanced) << stack;
        });
    }
}

// What the condition walks answer; `folded` and the printed texts without their parentheses.
struct condition_answers {
    std::string printed, folded, substituted, unqualified, qualified, narrowed, bound;
    bool copy_equal{false}, fully_qualified{true};
    std::size_t symbol_references{0}, dependencies{0}, referenced{0}, resolutions{0};
    friend bool operator==(const condition_answers&, const condition_answers&) = default;
};

// Runs each condition walk on c and gathers its answer. Walks that rewrite or annotate their
// argument get a deep copy, so c is the same for every walk and every stack size.
condition_answers walk_condition(const condition& c) {
    condition_answers a;
    a.printed = without_parentheses(print_conditional_expression(c));
    const condition copy = deep_copy_condition(c);
    a.copy_equal = structurally_equal(copy, c);
    a.folded = without_parentheses(print_conditional_expression(rewrite_expression(deep_copy_condition(c))));
    // The pattern a = 1 is the term at the even positions of the AND chain; the chains of ones
    // hold no such term.
    a.substituted = without_parentheses(print_conditional_expression(
        substitute_conditional_expression(c, cbin<equal>(cid("a"), cint(1)), cid("z"))));
    // Describes the same two columns as table_t, again with a symbol table on b alone.
    std::vector<table_column_entry> columns{{"a", 2, 0, {}}, {"b", 5, 0, "symbols"}};
    const auto references = collect_symbol_references(c, columns);
    EXPECT_FALSE(references.error);
    a.symbol_references = references.references.size();
    a.unqualified =
        without_parentheses(print_conditional_expression(conditional_expression_transformer{}(c)));
    condition annotated = deep_copy_condition(c);
    a.dependencies = annotate_dependencies(annotated).size();
    a.referenced = referenced_columns(c).size();
    a.fully_qualified = is_fully_qualified(c);
    const std::vector<table_info> tables{table_t};
    a.qualified = without_parentheses(print_conditional_expression(qualify_condition(tables, c)));
    // Narrowing and binding may both come back empty; the text then stays empty and has to be
    // empty for the other grouping too.
    const auto narrowed = narrow_condition_to_table(c, table_t, table_t.columns);
    if (narrowed) a.narrowed = without_parentheses(print_conditional_expression(*narrowed));
    const auto bound = bind_condition_to_table(c, table_t, table_t.columns, {});
    if (bound) a.bound = without_parentheses(print_conditional_expression(*bound));
    condition deduced = deep_copy_condition(c);
    symbol_deduction_state state{deduced, {}, tables};
    (void)deduce_symbol_tables(state);
    // The returned value of the deduction is dropped above; what is compared is how many
    // resolutions it left in the state.
    a.resolutions = state.resolutions.size();
    return a;
}

// One row of the table of chains. The name labels a failure, and a plain function pointer lets
// chains of different operators share one array.
struct condition_chain {
    const char* name;
    std::vector<condition> terms;
    condition (*combine)(condition, condition);
};

// A function template and not a lambda, so that each operator's instance has an address that fits
// condition_chain::combine.
template <class Op>
condition combine_with(condition l, condition r) {
    return cbin<Op>(std::move(l), std::move(r));
}

TEST(DeepTreeWalks, ConditionChainsOnWorkerStacks) {
    std::vector<condition> comparisons, ones;
    // Even terms are a = 1 and odd ones b = 'x', so the AND chain mixes a plain column with a
    // symbol column. The constant ones feed the chains that fold to a single value.
    for (std::size_t i = 0; i < chain_terms; ++i) {
        comparisons.push_back(i % 2 == 0 ? cbin<equal>(cid("a"), cint(1))
                                         : cbin<equal>(cid("b"), ctext("x")));
        ones.push_back(cint(1));
    }
    // The vectors are copied into the rows, so comparisons and ones are still whole for the checks
    // after the loop.
    const condition_chain chains[] = {
        {"AND", comparisons, combine_with<and_>},
        {"+", ones, combine_with<plus>},
        {"&", ones, combine_with<bitwise_and>},
    };
    for (const auto& chain : chains) {
        const condition deep = left_deep(chain.terms, chain.combine);
        // The reference is computed once per chain, on the test's own stack, before any small
        // stack is tried.
        const condition_answers expected = walk_condition(balanced(chain.terms, chain.combine));
        for (const std::size_t stack : worker_stack_sizes)
            run_on_stack(stack,
                         [&] { EXPECT_EQ(walk_condition(deep), expected) << chain.name << " " << stack; });
    }
    // The folds come out as the chains' values.
    const condition_answers sum = walk_condition(balanced(ones, combine_with<plus>));
    // 100,000 ones add up to "100000", while 1 & 1 & ... stays 1; this pins the values themselves,
    // which comparing two groupings would not.
    EXPECT_EQ(sum.folded, std::to_string(chain_terms));
    EXPECT_EQ(walk_condition(balanced(ones, combine_with<bitwise_and>)).folded, "1");
    // Every b = 'x' yields its own resolution although the terms are alike, and a = 1 yields none:
    // 50,000 of 100,000.
    EXPECT_EQ(walk_condition(balanced(comparisons, combine_with<and_>)).resolutions, chain_terms / 2);
}

// The split files one restriction per column, so its chain names a column per term; the
// dependency lists it reads grow with the chain, which keeps this one shorter.
TEST(DeepTreeWalks, SplitProjectionAndEvaluationOnWorkerStacks) {
    constexpr std::size_t terms_count = 3'000;
    std::vector<condition> terms;
    for (std::size_t i = 0; i < terms_count; ++i) {
        // Names falling left to right: the split, right operand first, files them in order.
        const std::string number = std::to_string(terms_count - i);
        // Pads to six characters so that text order equals number order: 3000 becomes "c03000" and
        // 1 becomes "c00001". The number may have at most five digits, as front() needs at least
        // one padding character to overwrite.
        std::string name(6 - number.size(), '0');
        name.front() = 'c';
        name += number;
        terms.push_back(cbin<equal>(cid("t", name), cint(1)));
    }
    // Takes a condition through the planner's steps in their order: annotate, split, project onto
    // t, evaluate. Annotation comes first because the split reads the dependency lists it writes,
    // and it works on a copy so the shared tree stays unannotated between runs.
    const auto split = [](const condition& c) {
        condition annotated = deep_copy_condition(c);
        annotate_dependencies(annotated);
        column_restrictions restrictions;
        const auto residual = split_condition(annotated, restrictions);
        const auto projected = project_sub_condition(residual, from_table{{}, "t"});
        const column_selections selections;
        const range_selection range;
        const auto evaluated = evaluate_sub_condition({&range, &selections}, projected.condition);
        return std::make_pair(restrictions.size(), evaluated.size());
    };
    const auto expected = split(balanced(terms, combine_with<or_>));
    // Each term names a column of its own, so 3,000 terms leave 3,000 restrictions.
    EXPECT_EQ(expected.first, terms_count);
    const condition deep = left_deep(terms, combine_with<or_>);
    for (const std::size_t stack : worker_stack_sizes)
        run_on_stack(stack, [&] { EXPECT_EQ(split(deep), expected) << stack; });
}

// The parse of the chains as text, on the same stacks, and the walks over what it gives.
TEST(DeepTreeWalks, ParsedChainsOnWorkerStacks) {
    // Each text already holds term 0, so the loop starts at 1 and the parity matches column_terms:
    // a+b+a+b and so on.
    std::string sum = "SELECT a", bits = "SELECT a", where = "SELECT a FROM t WHERE a = 1";
    for (std::size_t i = 1; i < chain_terms; ++i) {
        sum += i % 2 == 0 ? "+a" : "+b";
        bits += i % 2 == 0 ? "&a" : "&b";
        where += i % 2 == 0 ? " AND a = 1" : " AND b = 'x'";
    }
    sum += " FROM t";
    bits += " FROM t";
    const auto terms = column_terms();
    // The expected answers come from trees built in code, so the parsed trees must hold the same
    // terms in the same order.
    const auto plus_expected = expected_of_chain<plus>(terms, false);
    const auto and_expected = expected_of_chain<bitwise_and>(terms, false);
    for (const std::size_t stack : parse_stack_sizes) {
        run_on_stack(stack, [&] {
            for (const auto* text : {&sum, &bits, &where}) {
                // Declared inside the loop, so each parsed tree is also destroyed on the small
                // stack before the next text is parsed.
                ast::parsed_statement statement;
                std::string message;
                const auto status =
                    parse_query(text->data(), text->data() + text->size(), statement, message);
                // A failure here leaves only the lambda, so the remaining stack sizes still run.
                // The message is cut to 200 characters to keep the output short.
                ASSERT_FALSE(status) << stack << ": " << message.substr(0, 200);
                const auto& select = std::get<ast::parsed_select>(statement);
                // The address tells which text is being parsed. All condition walks run over the
                // parsed WHERE, and the count of 2 stands for its two columns, a and b.
                if (text == &where) {
                    EXPECT_EQ(walk_condition(select.where).dependencies, 2u);
                } else {
                    EXPECT_EQ(walk_expression(select.select_list.front().value),
                              text == &sum ? plus_expected : and_expected);
                }
            }
        });
    }
}

}  // namespace
