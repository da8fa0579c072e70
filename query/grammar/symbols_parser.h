// mvl::query::symbols_parser<E>: reads one name of a closed list and yields its value.
//
// - Built from a description name and a list of at least two (name, value) pairs; the list is
//   read during construction only. Keys are the lower-case names (the first value of a repeated
//   key is kept); lookup folds ASCII case and takes the longest key, with nothing checked after
//   it ('DOUBLEX' reads DOUBLE and leaves 'X').
// - Its description text, e.g. "column_type (one of BINARY, BLOB, ... or SYMBOL)", is recorded in
//   the expectation slot before the lookup, so a hard failure right after names it. The text is a
//   member: the slot may point into it, so the object is neither copied nor moved.
// - No match is a soft failure.
#pragma once

#include <string>
#include <string_view>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/name_tables.h"

namespace mvl::query {

// "N (one of A, B or C)" for the names of `list` under the description name N.
template <class E>
std::string describe_names(std::string_view name, name_list<E> list) {
    std::string text(name);
    text += " (one of ";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) text += i + 1 == list.size() ? " or " : ", ";
        for (char c : list[i].first) text += lex::to_upper(c);
    }
    text += ')';
    return text;
}

// The aggregation and moving-function names as lookup tables, built once for the process and
// never changed.
inline const lex::ascii_symbols_parser<aggregation_type>& aggregation_symbols() {
    static const auto table = lex::symbols_of<aggregation_type>(aggregation_names);
    return table;
}
inline const lex::ascii_symbols_parser<aggregation_type>& moving_function_symbols() {
    static const auto table = lex::symbols_of<aggregation_type>(moving_function_names);
    return table;
}

template <class E>
struct symbols_parser : lex::qi::grammar<lex::iterator, E(), lex::skipper>, expect_parser_base {
    lex::qi::rule<lex::iterator, E(), lex::skipper> start;
    typename boost::proto::terminal<lex::ascii_symbols_parser<E>>::type table;
    std::string description;

    symbols_parser(std::string_view name, name_list<E> list, expectation_slot* slot)
        : symbols_parser::base_type(start, std::string(name)),
          expect_parser_base(slot),
          description(describe_names(name, list)) {
        for (const auto& entry : list) boost::proto::value(table).add(entry.first, entry.second);
        start = lex::expect_text(*this, description) >> table;
        start.name(description);
    }
    symbols_parser(const symbols_parser&) = delete;
    symbols_parser& operator=(const symbols_parser&) = delete;
};

}  // namespace mvl::query
