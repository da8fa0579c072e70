// mvl::query::point_value: one constant cell value of a row, as INSERT and UPDATE write it.
//
// Index order (a contract; the statements switch on it): 0 NULL, 1 a signed 64-bit integer (an
// IPv4 address too, zero-extended), 2 a double, 3 a time point, 4 a string with its escapes
// resolved. A plain value.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "runtime/time/time_point.h"

namespace mvl::query {

using point_value = std::variant<std::monostate, std::int64_t, double, mvl::timespec, std::string>;

static_assert(std::is_same_v<std::variant_alternative_t<0, point_value>, std::monostate>);
static_assert(std::is_same_v<std::variant_alternative_t<1, point_value>, std::int64_t>);
static_assert(std::is_same_v<std::variant_alternative_t<2, point_value>, double>);
static_assert(std::is_same_v<std::variant_alternative_t<3, point_value>, mvl::timespec>);
static_assert(std::is_same_v<std::variant_alternative_t<4, point_value>, std::string>);

}  // namespace mvl::query
