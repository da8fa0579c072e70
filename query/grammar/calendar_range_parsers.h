// The calendar filters written after WITH MONTHS IN, WITH DAYS IN and WITH TIME IN, and the
// DATEPART condition after WITH.
//
// - months_range_parser, weekdays_range_parser: RANGE(name, name) -> (first, second) as written,
//   unordered ((nov, feb) is November to February). Names any case, longest match, no word
//   boundary; months 1 to 12, weekdays Sunday 0 to Saturday 6.
// - hours_range_parser: RANGE(hh:mm[:ss[.f]], time of day | +d | -d), d a clock duration; plain
//   nanosecond sums (no wrap at midnight), the pair stored ascending.
//   After the optional word RANGE everything is expected; no text is recorded.
// - datepart_parser: DATEPART(part, $timestamp) relation value. Parts and weekday names in lower
//   case only; "weekday" (any case) always takes a weekday name as its value. Records "DATEPART",
//   "'('", "','", "$timestamp" and "')'" before the elements they name; once the keyword has
//   matched every mismatch fails hard.
// - calendar_filter_rules: WITH MONTHS IN, WITH DAYS IN, WITH TIME IN, each with one range or a
//   bracketed list; soft unless both keywords match.
// Built with the grammar that holds them, once per parse; not copied or moved.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/datetime_duration_parser.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/time_point_parsers.h"
#include "query/grammar/time_range_parsers.h"
#include "runtime/time/range_generator.h"

namespace mvl::query {

// The month and weekday name tables: lower-case names in their fixed order.
extern const std::span<const std::pair<std::string_view, int>> month_names;
extern const std::span<const std::pair<std::string_view, int>> weekday_names;
// The two lists as lookup tables, built once for the process and never changed.
const lex::ascii_symbols_parser<int>& month_symbols();
const lex::ascii_symbols_parser<int>& weekday_symbols();

// RANGE(name, name) over one of the two name tables.
struct name_range_parser : range_grammar::grammar<std::pair<int, int>> {
    using value_type = std::pair<int, int>;
    range_grammar::rule<std::pair<int, int>> start;
    boost::proto::terminal<lex::ascii_symbols_parser<int>>::type names;
    name_range_parser(const char* grammar_name, const lex::ascii_symbols_parser<int>& table);
    name_range_parser(const name_range_parser&) = delete;
    name_range_parser& operator=(const name_range_parser&) = delete;
};

struct months_range_parser : name_range_parser {
    months_range_parser() : name_range_parser("months range", month_symbols()) {}
};

struct weekdays_range_parser : name_range_parser {
    weekdays_range_parser() : name_range_parser("weekdays range", weekday_symbols()) {}
};

struct hours_range_parser : range_grammar::grammar<time::time_of_day_interval> {
    using value_type = time::time_of_day_interval;
    time_of_day_parser time_of_day;
    time_duration_parser clock_duration;
    range_grammar::local_rule<time::time_of_day_interval, std::int64_t> impl;  // local: the first time
    range_grammar::rule<time::time_of_day_interval> start;
    hours_range_parser();
    hours_range_parser(const hours_range_parser&) = delete;
    hours_range_parser& operator=(const hours_range_parser&) = delete;
};

struct datepart_parser : range_grammar::grammar<time::datepart_spec>, expect_parser_base {
    range_grammar::rule<time::datepart_spec> start;
    range_grammar::rule<time::datepart_spec> weekday_form;
    range_grammar::rule<time::datepart_spec> general_form;
    lex::qi::symbols<char, time::datepart> datepart_names;
    lex::qi::symbols<char, time::relationship> relationship_names;
    lex::qi::symbols<char, int> weekdays;
    explicit datepart_parser(expectation_slot* slot);
    datepart_parser(const datepart_parser&) = delete;
    datepart_parser& operator=(const datepart_parser&) = delete;
};

struct calendar_filter_rules {
    multi_ranges_parser<hours_range_parser> hours;
    multi_ranges_parser<weekdays_range_parser> weekdays;
    multi_ranges_parser<months_range_parser> months;
    range_grammar::rule<std::vector<time::time_of_day_interval>> with_time;
    range_grammar::rule<std::vector<time::weekday_range>> with_days;
    range_grammar::rule<std::vector<time::month_range>> with_months;
    calendar_filter_rules();
    calendar_filter_rules(const calendar_filter_rules&) = delete;
    calendar_filter_rules& operator=(const calendar_filter_rules&) = delete;
};

// (a, b) in ascending order; equal values as given.
time::time_of_day_interval make_time_of_day_interval(std::int64_t a, std::int64_t b) noexcept;

}  // namespace mvl::query
