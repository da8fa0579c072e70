/*
 * Builds the rules of the FIND grammar and the small actions that fill the request. Each action
 * writes through value_of into the attribute of the rule it stands in, so values climb from pieces
 * to a tag, from there to a condition, and at last into the request of the start rule. Rules
 * assigned with plain '=' that carry actions get no automatic attribute, so a part without an
 * action would be parsed and lost. Along the way expect_text records what should come next, and a
 * hard failure is reported with the text recorded last.
 */
#include "query/grammar/find_parser.h"

#include <string>
#include <utility>

#include "query/grammar/name_tables.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using actions::value_of;

// A literal piece joins the literal before it, so a tag without `$table` is one literal.
struct append_literal {
    template <class Context>
    void operator()(const std::string& text, Context& context, bool&) const {
        std::vector<tag_part>& parts = value_of(context);
        if (!parts.empty() && parts.back().index() == literal_tag_part) {
            std::get<literal_tag_part>(parts.back()) += text;
        } else {
            parts.emplace_back(std::in_place_index<literal_tag_part>, text);
        }
    }
};
// Of the names, only `$table` (as written, in this case) is a piece.
struct append_table_reference {
    template <class Context>
    void operator()(const std::string& name, Context& context, bool& pass) const {
        // A false pass makes the identifier count as not matched, so a name such as $other fails
        // the piece instead of being dropped silently.
        pass = name == "$table";
        if (pass) value_of(context).emplace_back(std::in_place_index<table_tag_part>);
    }
};
struct set_parts {
    template <class Context>
    void operator()(const std::vector<tag_part>& parts, Context& context, bool&) const {
        value_of(context).parts = parts;
    }
};
struct set_text {
    template <class Context>
    void operator()(const std::string& text, Context& context, bool&) const {
        value_of(context).text = text;
    }
};
struct set_type {
    template <class Context>
    void operator()(std::uint8_t type, Context& context, bool&) const {
        value_of(context).type = type;
    }
};
// Index is the position of the term in the condition variant; the numbers used in the condition
// rule must follow any reordering of its alternatives.
template <std::size_t Index>
struct set_condition {
    template <class Attribute, class Context>
    void operator()(const Attribute& term, Context& context, bool&) const {
        value_of(context).template emplace<Index>(term);
    }
};
struct set_negation {
    template <class Context>
    void operator()(const find_request::tag& tag, Context& context, bool&) const {
        value_of(context) = find_request::negation{tag};
    }
};
template <bool Value>
struct set_flag {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        value_of(context) = Value;
    }
};
// The owner may hand in a request that holds an earlier one.
struct reset_request {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        value_of(context) = find_request();
    }
};
struct append_condition {
    template <class Context>
    void operator()(const find_request::condition& condition, Context& context, bool&) const {
        value_of(context).conditions.push_back(condition);
    }
};
struct set_recursive {
    template <class Context>
    void operator()(bool recursive, Context& context, bool&) const {
        value_of(context).recursive = recursive;
    }
};

}  // namespace

// Rules hold their sibling rules by reference, which ties them to this object's address.
find_parser::find_parser(expectation_slot* slot)
    : base_type(start, "find"),
      expect_parser_base(slot),
      entry_type_names("entry_type", mvl::query::entry_type_names, slot) {
    using lex::expect_text;
    using lex::word;

    // The loop uses soft sequences throughout, and the append runs only after a piece has matched,
    // so giving back a dangling "||" leaves no half-added part behind.
    tag_name = (quoted_string.start[append_literal()] | identifier.start[append_table_reference()]) >>
               *(expect_text(*this, "'||'") >> qi::lit("||") >>
                 (quoted_string.start[append_literal()] | identifier.start[append_table_reference()]));
    // ">>" binds tighter than ">", so the keyword and the recording form the first, soft element,
    // and a failure from '=' onwards is hard. The text is recorded ahead of the element it
    // describes, because nothing after a failed element runs.
    tag = word("TAG") >> expect_text(*this, "'='") > '=' > expect_text(*this, "quoted_tag_name") >
          tag_name[set_parts()];
    prefix = word("PREFIX") >> expect_text(*this, "'='") > '=' > expect_text(*this, "quoted_prefix_name") >
             quoted_string.start[set_text()];
    suffix = word("SUFFIX") >> expect_text(*this, "'='") > '=' > expect_text(*this, "quoted_suffix_name") >
             quoted_string.start[set_text()];
    // No expect_text before the name: entry_type_names has the slot and records its own
    // description.
    type = word("TYPE") >> expect_text(*this, "'='") > '=' > entry_type_names.start[set_type()];
    condition = tag[set_condition<0>()] | prefix[set_condition<3>()] | suffix[set_condition<4>()] |
                type[set_condition<2>()];
    not_tag = word("NOT") >> expect_text(*this, "TAG") > tag[set_negation()];
    recursive_option = word("RECURSIVE") >> expect_text(*this, "'='") > '=' >
                       expect_text(*this, "TRUE or FALSE") >
                       (word("true")[set_flag<true>()] | word("false")[set_flag<false>()]);
    // The reset runs before FIND is tried, so the request is emptied even when the keyword does
    // not match. "AND or ')'" is recorded after each condition to replace the texts left by its
    // value and by the attempt at "||".
    start = qi::eps[reset_request()] >> word("FIND") >> expect_text(*this, "(find_expression AND ...)") >
            '(' > expect_text(*this, "TYPE, PREFIX, TAG or NOT TAG") >
            (condition | not_tag)[append_condition()] > expect_text(*this, "AND or ')'") >
            *(word("AND") > expect_text(*this, "TYPE, PREFIX, TAG or NOT TAG") >
              (condition | not_tag)[append_condition()] > expect_text(*this, "AND or ')'")) >
            -(qi::lit(',') > expect_text(*this, "RECURSIVE") > recursive_option[set_recursive()]) > ')';
}

}  // namespace mvl::query
