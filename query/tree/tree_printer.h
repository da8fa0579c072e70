// The syntax trees printed back as query text. Unaliased select items are named with these texts,
// and error messages quote them, so the texts are stable; nothing parses them back.
//
// - Value expressions print column references qualified or not as the caller asks; conditions
//   always print the table of a qualified reference.
// - Every binary node keeps its own parentheses: (1+2)*3 prints as ((1+2)*3).
#pragma once

#include <fmt/format.h>

#include <ostream>
#include <string>

#include "client/wire/column_request_key.h"
#include "client/wire/find_request.h"
#include "query/tree/condition.h"
#include "query/tree/expression.h"

namespace mvl::query {

std::string format_cast_type(cast_type type);
std::string format_column_type(std::int8_t type);
std::string identifier_text(const identifier& id);
std::string print_identifier(const identifier& id, bool qualified);

// " AND " before every condition but the first; `first` is cleared once one is written.
void print_find_conditions(std::ostream& out, const find_request& request, bool& first);

// "unknown" for kinds above 37, "" for 21 (no aggregation).
const char* aggregation_name(std::uint8_t kind);
std::string aggregation_to_string(const aggregation_op& aggregation);
std::string print_aggregated_column(const column_request_key& key, bool qualified);

// "+Yyears, +Mmonths, +Ddays, +Hhours, +Mminutes, +Sseconds.N"; a negative clock part prints
// its hours, minutes and seconds negative.
std::string format_duration(const time::duration& d);
// YYYY-MM-DDTHH:MM:SS.nnnnnnnnn
std::string format_time_point(const timespec& t);

std::string to_string(const expression& e, bool qualified);
std::string print_conditional_expression(const v0::conditional_expression& c);

}  // namespace mvl::query

template <>
struct fmt::formatter<mvl::time::duration> : fmt::formatter<std::string> {
    auto format(const mvl::time::duration& d, format_context& ctx) const {
        return fmt::formatter<std::string>::format(mvl::query::format_duration(d), ctx);
    }
};

template <>
struct fmt::formatter<mvl::query::column_request_key> : fmt::formatter<std::string> {
    auto format(const mvl::query::column_request_key& k, format_context& ctx) const {
        return fmt::formatter<std::string>::format(mvl::query::print_aggregated_column(k, false), ctx);
    }
};

template <>
struct fmt::formatter<mvl::query::identifier> : fmt::formatter<std::string> {
    auto format(const mvl::query::identifier& id, format_context& ctx) const {
        return fmt::formatter<std::string>::format(mvl::query::identifier_text(id), ctx);
    }
};
