// Operator tags of the syntax-tree nodes. Each is the template argument that makes a node type
// distinct; only cast, lookup and aggregation_op carry data. The same tags serve value
// expressions and conditions.
#pragma once

#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "query/tree/value_kinds.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

// An extra argument of an aggregation call: a count, a calendar duration or a name.
using aggregation_parameter = std::variant<std::uint64_t, time::duration, std::string>;
// Zero or one parameter stays inside the node; more move to the heap.
using aggregation_parameters = boost::container::small_vector<aggregation_parameter, 1>;

struct cast {
    cast_type type{cast_type::none};
    friend bool operator==(const cast&, const cast&) = default;
};
struct lookup {
    kernel::column_type column_type{kernel::column_type::uninitialized};
    friend bool operator==(const lookup&, const lookup&) = default;
};
struct aggregation_op {
    aggregation_type kind{aggregation_type::none};
    aggregation_parameters parameters;
    friend bool operator==(const aggregation_op&, const aggregation_op&) = default;
};

#define MVL_EMPTY_TAG(name)                                         \
    struct name {                                                   \
        friend bool operator==(const name&, const name&) = default; \
    };
MVL_EMPTY_TAG(ip)
MVL_EMPTY_TAG(negation)
MVL_EMPTY_TAG(covariance)
MVL_EMPTY_TAG(correlation)
MVL_EMPTY_TAG(plus)
MVL_EMPTY_TAG(minus)
MVL_EMPTY_TAG(times)
MVL_EMPTY_TAG(divide)
MVL_EMPTY_TAG(modulus)
MVL_EMPTY_TAG(bitwise_and)
MVL_EMPTY_TAG(concat)
MVL_EMPTY_TAG(and_)
MVL_EMPTY_TAG(or_)
MVL_EMPTY_TAG(equal)
MVL_EMPTY_TAG(not_equal)
MVL_EMPTY_TAG(less)
MVL_EMPTY_TAG(less_equal)
MVL_EMPTY_TAG(greater)
MVL_EMPTY_TAG(greater_equal)
MVL_EMPTY_TAG(not_)
MVL_EMPTY_TAG(match)
MVL_EMPTY_TAG(no_match)
MVL_EMPTY_TAG(insensitive_match)
MVL_EMPTY_TAG(no_insensitive_match)
MVL_EMPTY_TAG(in_)
#undef MVL_EMPTY_TAG

// AND and OR: the connectives that condition walks descend through.
template <class Op>
inline constexpr bool is_connective = std::is_same_v<Op, and_> || std::is_same_v<Op, or_>;

}  // namespace mvl::query
