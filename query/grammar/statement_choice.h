// One alternative of the statement choice: lazy_statement, the statement of a grammar built by
// the first text that starts with its first word, and the action that moves the record its
// statement grammar filled into the statement variant, replacing what it held. For the
// translation units of the choice only.
#pragma once

#include <utility>

#include "query/grammar/lazy_grammar.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {

// The statement of a lazily built grammar whose start rule begins with `first_word`: the word is
// looked at, not read, so a text that does not start with it fails here as it would fail at the
// start rule's first element, before the grammar is built; one that does is read by the grammar.
template <class Word, class Grammar>
auto lazy_statement(const Word& first_word, const lazy_grammar<Grammar>& grammar) {
    return boost::proto::deep_copy(&first_word >> lex::lazy_rule(grammar, &Grammar::start));
}

}  // namespace mvl::query

namespace mvl::query::actions {

struct store_statement {
    template <class Record, class Context>
    void operator()(Record& record, Context& context, bool&) const {
        value_of(context) = std::move(record);
    }
};

}  // namespace mvl::query::actions
