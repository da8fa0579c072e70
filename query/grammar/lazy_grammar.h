// A sub-grammar built by the first parse that reaches it instead of with the grammar holding it:
// the parts a statement seldom reaches (the condition after WHERE, PREWHERE or HAVING, the
// SELECT inside ORDERBOOK) then cost a thread's grammar nothing until a statement needs them.
//
// - lazy_grammar<G> holds the arguments G is built from (its expectation slot, if G takes one);
//   it is a member of the grammar holding it, so it lives on the parsing thread as that does.
// - lazy_rule(holder, &G::rule) is the parser of that rule of G: its first parse builds G, then
//   every parse and description is the rule's own, as if the rule were referred to directly.
// - Used only behind a keyword of the statement itself, never inside the recursive rules: the
//   build then runs a few frames below the parse entry, not at the bottom of a deep nesting.
// - A build that runs out of memory leaves nothing built; the next parse tries again.
// For grammar translation units only (pulls in Qi).
#pragma once

#include <memory>
#include <type_traits>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"

namespace mvl::query {

template <class Grammar>
class lazy_grammar {
public:
    explicit lazy_grammar(expectation_slot* slot = nullptr) noexcept : slot_(slot) {}
    lazy_grammar(const lazy_grammar&) = delete;
    lazy_grammar& operator=(const lazy_grammar&) = delete;

    Grammar& get() const {
        if (!built_) {
            if constexpr (std::is_constructible_v<Grammar, expectation_slot*>)
                built_ = std::make_unique<Grammar>(slot_);
            else
                built_ = std::make_unique<Grammar>();
        }
        return *built_;
    }
    bool built() const noexcept { return built_ != nullptr; }

private:
    expectation_slot* slot_;
    mutable std::unique_ptr<Grammar> built_;
};

namespace lex {

template <class Grammar, class Rule>
struct lazy_rule_parser : qi::primitive_parser<lazy_rule_parser<Grammar, Rule>> {
    const lazy_grammar<Grammar>* grammar;
    const Rule Grammar::*rule;

    template <class Context, class Iterator>
    struct attribute {
        using type = typename Rule::attr_type;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context& context, const Skipper& skipper,
               Attribute& attr) const {
        return (grammar->get().*rule).parse(first, last, context, skipper, attr);
    }
    template <class Context>
    spirit::info what(Context& context) const {
        return (grammar->get().*rule).what(context);
    }
};

template <class Grammar, class Rule>
auto lazy_rule(const lazy_grammar<Grammar>& grammar, Rule Grammar::*rule) {
    return as_terminal(lazy_rule_parser<Grammar, Rule>{{}, &grammar, rule});
}

}  // namespace lex
}  // namespace mvl::query
