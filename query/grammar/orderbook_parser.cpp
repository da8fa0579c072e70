/*
 * Turns an ORDERBOOK statement into one record: mode, engine, product, nested SELECT, time
 * interval and optional level limit. Both forms of the time clause end in the same grouped
 * interval, so the statement rule stores either through a single field.
 */
#include <cstdint>

#include "query/grammar/market_statement_parsers.h"
#include "query/grammar/rule_actions.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {
namespace {

// AT t: the one nanosecond at t, in one group.
struct set_instant {
    template <class Context>
    void operator()(const timespec& t, Context& context, bool&) const {
        grouped_time_interval& interval = actions::value_of(context);
        interval.begin = t;
        interval.end = t;
        // The end is exclusive, so t = 5 s gives begin 5 s and end 5 s + 1 ns; equal bounds would
        // cover nothing.
        interval.end.add_nanoseconds(1);
        interval.step = time::duration{};
    }
};
struct set_grouped_range {
    template <class Context>
    void operator()(const grouped_time_interval& range, Context& context, bool&) const {
        actions::value_of(context) = range;
    }
};

}  // namespace

orderbook_parser::orderbook_parser(expectation_slot* slot)
    : base_type(start, "ORDERBOOK"),
      expect_parser_base(slot),
      modes("mode", finance::execution_mode_names, slot),
      engines("engine", finance::execution_engine_names, slot),
      query(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::keyword;
    using record = ast::parsed_orderbook;
    const auto text = [this](std::string_view t) { return lex::expect_text(*this, t); };
    // Takes one or more decimal digits; a value above 4294967295 fails to match instead of
    // wrapping.
    const qi::uint_parser<std::uint32_t, 10, 1, -1> level;

    // Once AT or IN has matched, the expectation operator makes a bad operand a hard failure, so
    // the other branch is not tried.
    time_clause = (keyword("AT") > point.start[set_instant()]) |
                  (keyword("IN") > grouped_range.start[set_grouped_range()]);
    // Each text(...) consumes nothing and must come just before its element, since a failure
    // reports the text recorded last. Without MAX_LEVEL the field is not assigned; with it, '='
    // and a number become mandatory.
    start =
        keyword("ORDERBOOK") > modes[set_field<&record::mode>()] > (text("'('") >> '(') >
        (text("ENGINE") >> keyword("ENGINE")) > (text("'='") >> '=') > engines[set_field<&record::engine>()] >
        (text("','") >> ',') > (text("PRODUCT") >> keyword("PRODUCT")) > (text("'='") >> '=') >
        product.start[set_field<&record::product>()] > (text("','") >> ',') >
        (text("QUERY") >> keyword("QUERY")) > (text("'='") >> '=') > (text("'('") >> '(') > text("SELECT") >
        lex::lazy_rule(query, &select_parser::start)[set_field<&record::query>()] > (text("')'") >> ')') >
        (text("')'") >> ')') > text("AT timestamp or IN RANGE(start, end, duration or $timestamp)") >
        time_clause[set_field<&record::interval>()] >
        -((text("MAX_LEVEL") >> keyword("MAX_LEVEL")) > (text("'='") >> '=') > text("positive number") >
          qi::lexeme[level][set_field<&record::max_level>()]);
}

}  // namespace mvl::query
