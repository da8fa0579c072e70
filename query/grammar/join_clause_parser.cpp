/*
 * Builds the rules that read a FROM clause into one joined_keys, each semantic action storing one
 * part in the value of the rule it stands in. The clause stores the left list with an empty join,
 * then looks ahead for ASOF or a join kind. If one follows, join_parts_parser reads the join into
 * a joined_table, which set_join combines with the left list already stored. Parts joined by >>
 * may fail softly; those after > must follow.
 */
#include "query/grammar/join_clause_parser.h"

#include <utility>

#include "query/grammar/name_tables.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

using actions::value_of;

// Every rule here starts its value afresh: a rule's caller may hand in one that holds an
// earlier attempt.
template <class Value>
struct reset {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        value_of(context) = Value();
    }
};
struct set_method {
    template <class Context>
    void operator()(interpolation_type method, Context& context, bool&) const {
        value_of(context).method = method;
    }
};
struct set_direction {
    template <class Context>
    void operator()(interpolation_direction direction, Context& context, bool&) const {
        value_of(context).limit_direction = direction;
    }
};
struct set_lookback {
    template <class Context>
    void operator()(const time::duration& lookback, Context& context, bool&) const {
        value_of(context) = lookback;
    }
};
struct set_kind {
    template <class Context>
    void operator()(join_type kind, Context& context, bool&) const {
        value_of(context).kind = kind;
    }
};
struct set_right_tables {
    template <class Context>
    void operator()(const from_list& tables, Context& context, bool&) const {
        value_of(context).right_tables = tables;
    }
};
struct set_interpolation {
    template <class Context>
    void operator()(const interpolation_spec& spec, Context& context, bool&) const {
        value_of(context).interpolation = spec;
    }
};
struct set_time_join {
    template <class Context>
    void operator()(const time_ranges_spec& ranges, Context& context, bool&) const {
        // Replaces the whole value, so time_join needs no reset in front. The zero lookback stands
        // until set_join_lookback runs.
        value_of(context) = joined_table(join_type::asof_right_time, ranges, time::duration());
    }
};
struct set_join_lookback {
    template <class Context>
    void operator()(const time::duration& lookback, Context& context, bool&) const {
        value_of(context).lookback = lookback;
    }
};
struct set_left_tables {
    template <class Context>
    void operator()(const from_list& tables, Context& context, bool&) const {
        // The default joined_table is the final answer when no join follows, and assigning the
        // whole value also clears whatever the caller handed in.
        value_of(context) = joined_keys(tables, joined_table());
    }
};
struct set_join {
    template <class Context>
    void operator()(const joined_table& join, Context& context, bool&) const {
        joined_keys& keys = value_of(context);
        // Needs set_left_tables to have run first, as the left list is taken from the value
        // itself. The new joined_keys is complete before it is assigned, so moving out of its
        // target is harmless.
        keys = joined_keys(std::move(keys.left_tables), join);
    }
};

}  // namespace

// Spirit rules refer to one another by reference, so these expressions are tied to the members of
// this very object; that is why it cannot be copied.
join_parts_parser::join_parts_parser(expectation_slot* slot)
    : base_type(start, "JOIN clause"),
      expect_parser_base(slot),
      tables(slot),
      join_kinds("asof types", asof_join_type_names, slot),
      methods("interpolation methods", interpolation_type_names, slot),
      directions("interpolation limit directions", interpolation_direction_names, slot) {
    using lex::keyword;
    namespace qi = lex::qi;

    // eps matches without taking input, so the reset runs before anything is stored: with
    // (method=linear) the direction stays at the fresh value's forward. A ',' commits to
    // limit_direction, so (method=linear,) fails hard.
    interpolation = qi::eps[reset<interpolation_spec>()] >> keyword("INTERPOLATE") > '(' > keyword("method") >
                    '=' > methods.start[set_method()] >
                    -(qi::lit(',') > keyword("limit_direction") > '=' > directions.start[set_direction()]) >
                    ')';
    // Never fails softly once WITH has matched; absent, the zero duration.
    lookback = qi::eps[reset<time::duration>()] >>
               -(keyword("WITH") > keyword("LOOKBACK") > lookback_duration.start[set_lookback()]);
    typed_join = qi::eps[reset<joined_table>()] >> join_kinds.start[set_kind()] > keyword("ASOF") >
                 keyword("JOIN") > tables.start[set_right_tables()] > -interpolation[set_interpolation()] >
                 lookback[set_join_lookback()];
    time_join =
        keyword("ASOF") > keyword("JOIN") > generator.start[set_time_join()] > lookback[set_join_lookback()];
    start = time_join | typed_join;
}

// The & look-ahead takes no input, so the parts read the same words again: in "t1 LEFT ASOF JOIN
// t2" LEFT is looked up once to decide that a join follows and once more to set its kind.
join_clause_parser::join_clause_parser(expectation_slot* slot)
    : base_type(start, "JOIN clause"),
      expect_parser_base(slot),
      tables(slot),
      join_kinds("asof types", asof_join_type_names, slot),
      parts(slot) {
    using lex::keyword;
    namespace qi = lex::qi;

    // The look-ahead tries what the parts try first (ASOF, then a kind, which records its text);
    // past it the parts either match or fail hard, as the join did when built with the clause.
    start =
        tables.start[set_left_tables()] >> -(&(keyword("ASOF") | join_kinds.start) >>
                                             lex::lazy_rule(parts, &join_parts_parser::start)[set_join()]);
}

}  // namespace mvl::query
