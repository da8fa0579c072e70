// The actions of the value grammars of INSERT and UPDATE around the literal grammar, for a number
// no cell holds as written (number_range.h). Each grammar says where its value stands, through
// `place` (" for column c", or nothing), and where the texts go, through `message` (held in the
// grammar, so that the slot may point into it) and `note` (a wide integer's text).
//
// - take_point: either branch's value as the rule's (an alternative over a variant attribute
//   would look for the branch's type among the variant's alternatives instead).
// - check_range: passes (so that the guard after it fails hard) only for a number beyond every
//   cell, after recording "a number within the range of a double<place>, not <text>".
// - read_wide_integer: passes for an integer beyond int64 that a double holds, whose nearest
//   double becomes the value and whose text goes to `note`.
#pragma once

#include <optional>
#include <string>

#include "query/grammar/expect_parser_base.h"
#include "query/grammar/number_range.h"
#include "query/grammar/rule_actions.h"
#include "query/tree/point_value.h"

namespace mvl::query::actions {

struct take_point {
    template <class Context>
    void operator()(const point_value& v, Context& context, bool&) const {
        value_of(context) = v;
    }
};

template <class Grammar>
struct check_range {
    Grammar* grammar;
    std::string Grammar::*message;
    std::string (*place)(const Grammar&);

    template <class Context>
    void operator()(const std::string& text, Context&, bool& pass) const {
        pass = beyond_every_cell(text);
        if (!pass) return;
        grammar->*message = "a number within the range of a double" + place(*grammar) + ", not " + text;
        record_expectation(*grammar, grammar->*message);
    }
};

template <class Grammar>
struct read_wide_integer {
    Grammar* grammar;
    void (*note)(Grammar&, const std::string&);

    template <class Context>
    void operator()(const std::string& text, Context& context, bool& pass) const {
        const std::optional<double> value = wide_integer_value(text);
        pass = value.has_value();
        if (!pass) return;
        value_of(context) = point_value(*value);
        note(*grammar, text);
    }
};

}  // namespace mvl::query::actions
