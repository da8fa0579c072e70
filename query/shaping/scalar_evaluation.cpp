/*
 * Computes one value from an expression tree by folding it from the leaves up. Each entry point
 * hands evaluate() two callables, one for identifiers and one for lookups, and these are all that
 * differs between the table and the timestamp form. The tree walk asks `leaf` first and, where
 * that gives no value, computes the operands and passes them to `node`, which picks the operator's
 * rule by type. A rule that cannot combine its operands throws a bare status, and the entry point
 * turns it into an exception naming the whole expression. Rules may consume their operands, moving
 * a text out to become the result.
 */
#include "query/shaping/scalar_evaluation.h"

#include <fmt/format.h>

#include <bit>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "client/api/api_exception.h"
#include "query/evaluation/arithmetic_rules.h"
#include "query/evaluation/incompatible_types.h"
#include "query/evaluation/text_join.h"
#include "query/planning/expression_equality.h"
#include "query/tree/constant_folding.h"
#include "query/tree/epoch_cast.h"
#include "query/tree/tree_walk.h"
#include "runtime/time/nominal_lengths.h"

namespace mvl::query {
// Named, so that no other file of the library can meet these helpers in a unity batch.
namespace scalar_rules {
namespace {

using std::int64_t;

// A rule sees its operands but not the expression around them, so only the status is thrown here
// and evaluate_scalar_expression() adds the sentence. Being noreturn, it can end a rule that has
// no value to return.
[[noreturn]] void refuse() {
    throw incompatible_type_status;
}

// True for the empty alternative alone. A lookup's null cell is a result_cell whose type is NULL,
// so it is not none here and the rules treat it as a cell.
bool is_none(const scalar_value& v) noexcept {
    return v.index() == scalar_index::none;
}

// Both numbers (int64 or double), at least one of them a double: computed in double.
bool mixed_numbers(const scalar_value& a, const scalar_value& b) noexcept {
    // Two doubles pass as well as a double beside an int64; two int64 values do not, so they keep
    // their integer arithmetic.
    const auto number = [](const scalar_value& v) {
        return v.index() == scalar_index::int64 || v.index() == scalar_index::double_;
    };
    return number(a) && number(b) &&
           (a.index() == scalar_index::double_ || b.index() == scalar_index::double_);
}

// The value must be an int64 or a double: std::get throws for any other alternative, and leaving a
// noexcept function that way ends the program. Callers test mixed_numbers() first. An int64 beyond
// 2^53 may be rounded.
double as_double(const scalar_value& v) noexcept {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    return std::get<double>(v);
}

// Answers for both operands at once: the left one as a pointer into `a`, valid as long as `a` is,
// and the right one in `right`. When either is not an int64 the result is null and `right` keeps
// its old value.
const int64_t* ints(const scalar_value& a, const scalar_value& b, int64_t& right) noexcept {
    const auto* x = std::get_if<int64_t>(&a);
    const auto* y = std::get_if<int64_t>(&b);
    if (x == nullptr || y == nullptr) return nullptr;
    right = *y;
    return x;
}

// Only a time point can be cast. A NULL operand is refused like a number or a text, unlike the
// null time point, which gives NULL.
scalar_value cast_rule(cast_type type, const scalar_value& operand) {
    const auto* t = std::get_if<mvl::timespec>(&operand);
    if (t == nullptr) refuse();
    // The range test below relies on the epoch kinds standing together in cast_type, from epoch_ns
    // to epoch_s.
    if (t->is_null()) {
        // A row without a time (GROUP BY columns without a duration) has no epoch count; the
        // type is still checked, as for any other time point.
        if (type < cast_type::epoch_ns || type > cast_type::epoch_s) refuse();
        return std::monostate{};
    }
    return timespec_to_epoch(type, *t);
}

scalar_value ip_rule(const scalar_value& operand) {
    const auto* i = std::get_if<int64_t>(&operand);
    if (i == nullptr) refuse();
    return format_ipv4(*i);
}

// Read through pointers: GCC 12 at -O3 otherwise warns that the moved-from alternative may be
// read uninitialised.
scalar_value negation_rule(const scalar_value& operand) {
    // The wrapping subtraction gives INT64_MIN for INT64_MIN, where a plain minus would overflow,
    // which is undefined.
    if (const auto* i = std::get_if<int64_t>(&operand)) return arithmetic::wrap_sub(0, *i);
    // Flipping the top bit changes the sign of every double, zero and NaN included: 0.0 becomes
    // -0.0, where 0 - 0.0 would stay 0.0.
    if (const auto* d = std::get_if<double>(&operand))
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(*d) ^ (std::uint64_t{1} << 63));
    if (const auto* t = std::get_if<mvl::timespec>(&operand)) return mvl::timespec::negate(*t);
    if (operand.index() == scalar_index::none) return operand;
    refuse();
}

// An additive operator with one NULL side gives the other side unchanged (NULL - 5 is 5).
template <class Op>
scalar_value additive_rule(scalar_value& a, scalar_value& b) {
    constexpr bool is_plus = std::is_same_v<Op, plus>;
    // These tests come before any look at types, so a text beside a NULL passes through, even
    // under minus. With both sides NULL the first test returns `a`, itself NULL.
    if (is_none(b)) return std::move(a);
    if (is_none(a)) return std::move(b);
    int64_t y = 0;
    if (const int64_t* x = ints(a, b, y))
        return is_plus ? mvl::time::wrap_add(*x, y) : arithmetic::wrap_sub(*x, y);
    if (mixed_numbers(a, b)) return is_plus ? as_double(a) + as_double(b) : as_double(a) - as_double(b);
    // Both sides must be time points: one beside an integer or a double matches no branch and is
    // refused.
    const auto* s = std::get_if<mvl::timespec>(&a);
    const auto* u = std::get_if<mvl::timespec>(&b);
    if (s != nullptr && u != nullptr)
        return is_plus ? arithmetic::time_plus(*s, *u) : arithmetic::time_minus(*s, *u);
    // Text can be added but not subtracted, so for minus this branch is not compiled and two texts
    // reach the refusal. The right text is appended to the left one's own buffer, which then moves
    // into the result.
    if constexpr (is_plus) {
        auto* l = std::get_if<std::string>(&a);
        const auto* r = std::get_if<std::string>(&b);
        if (l != nullptr && r != nullptr) {
            *l += *r;
            return std::move(*l);
        }
    }
    refuse();
}

// The factor of a time point product, none when the double has no int64 value.
std::optional<int64_t> time_factor(const scalar_value& b) noexcept {
    // The operand must be an int64 or a double, which times_rule() checks before calling.
    if (const auto* i = std::get_if<int64_t>(&b)) return *i;
    const double d = std::get<double>(b);
    constexpr double limit = 9223372036854775808.0;  // 2^63, exact; NaN fails both tests
    // The test has to precede the conversion, because converting a double outside int64 is
    // undefined. Inside the range the fraction is cut towards zero: 2.7 gives 2 and -2.7 gives -2.
    if (!(d > -limit && d < limit)) return std::nullopt;
    return static_cast<int64_t>(d);
}

scalar_value times_rule(const scalar_value& a, const scalar_value& b) {
    if (is_none(a) || is_none(b)) return std::monostate{};
    int64_t y = 0;
    if (const int64_t* x = ints(a, b, y)) return mvl::time::wrap_mul(*x, y);
    if (mixed_numbers(a, b)) return as_double(a) * as_double(b);
    const auto* t = std::get_if<mvl::timespec>(&a);
    // Only the left operand is looked at as a time point, so an integer times a time point falls
    // through to the refusal.
    if (t != nullptr && (b.index() == scalar_index::int64 || b.index() == scalar_index::double_)) {
        const std::optional<int64_t> factor = time_factor(b);
        if (!factor) return std::monostate{};
        return arithmetic::time_times(*t, *factor);
    }
    refuse();
}

scalar_value divide_rule(const scalar_value& a, const scalar_value& b) {
    if (is_none(a) || is_none(b)) return std::monostate{};
    int64_t y = 0;
    if (const int64_t* x = ints(a, b, y)) return arithmetic::int_divide(*x, y);
    if (!mixed_numbers(a, b)) refuse();
    // Two doubles also count as mixed numbers, so they are taken out first: their rule turns a
    // zero divisor into NaN, while the plain division below does not.
    if (a.index() == scalar_index::double_ && b.index() == scalar_index::double_)
        return arithmetic::double_divide(std::get<double>(a), std::get<double>(b));
    return as_double(a) / as_double(b);  // an integer side: no zero test, 7 / 0.0 is +inf
}

scalar_value modulus_rule(const scalar_value& a, const scalar_value& b) {
    if (is_none(a) || is_none(b)) return std::monostate{};
    int64_t y = 0;
    if (const int64_t* x = ints(a, b, y)) return arithmetic::int_modulus(*x, y);
    // Unlike division, an int64 beside a double is not converted: 7 / 2.0 is computed, 7 % 2.0 is
    // refused.
    if (a.index() == scalar_index::double_ && b.index() == scalar_index::double_)
        return arithmetic::double_modulus(std::get<double>(a), std::get<double>(b));
    refuse();
}

scalar_value bitwise_and_rule(const scalar_value& a, const scalar_value& b) {
    // NULL is tested before the types, so NULL & 'x' gives NULL although 1 & 'x' is refused.
    if (is_none(a) || is_none(b)) return std::monostate{};
    int64_t y = 0;
    if (const int64_t* x = ints(a, b, y)) return *x & y;
    refuse();
}

// Takes int64 values and texts in any pairing: 12 with 'ab' gives '12ab'. A double, a time point,
// a cell or a NULL matches none of the pointers and ends in the refusal. A left text is extended
// in place and moved out, hence the non-const `a`.
scalar_value concat_rule(scalar_value& a, const scalar_value& b) {
    const auto* x = std::get_if<int64_t>(&a);
    const auto* y = std::get_if<int64_t>(&b);
    auto* s = std::get_if<std::string>(&a);
    const auto* t = std::get_if<std::string>(&b);
    if (x != nullptr && y != nullptr) return concat_int64_texts(*x, *y);
    if (x != nullptr && t != nullptr) {
        std::string joined(decimal_text(*x).view());
        joined += *t;
        return joined;
    }
    if (s != nullptr && (y != nullptr || t != nullptr)) {
        *s += y != nullptr ? std::string_view(decimal_text(*y).view()) : std::string_view(*t);
        return std::move(*s);
    }
    refuse();
}

// The operator is a type, so its rule is chosen at compile time. The operands stay non-const for
// the rules that move a text out of them.
template <class Op>
scalar_value binary_rule(scalar_value& a, scalar_value& b) {
    if constexpr (std::is_same_v<Op, plus> || std::is_same_v<Op, minus>)
        return additive_rule<Op>(a, b);
    else if constexpr (std::is_same_v<Op, times>)
        return times_rule(a, b);
    else if constexpr (std::is_same_v<Op, divide>)
        return divide_rule(a, b);
    else if constexpr (std::is_same_v<Op, modulus>)
        return modulus_rule(a, b);
    else if constexpr (std::is_same_v<Op, bitwise_and>)
        return bitwise_and_rule(a, b);
    else if constexpr (std::is_same_v<Op, concat>)
        return concat_rule(a, b);
    else
        refuse();  // covariance, correlation: aggregations, no single value
}

// `identifier_value()` answers an identifier; `lookup_leaf(node)` answers a lookup node without
// evaluating its argument, or nothing to evaluate the argument and refuse the node.
template <class IdentifierValue, class LookupLeaf>
scalar_value evaluate(const expression& root, IdentifierValue&& identifier_value, LookupLeaf&& lookup_leaf) {
    // An empty optional tells the walk to evaluate the node's operands; an empty scalar_value, as
    // for a NULL literal, is a finished value. The two must not be confused.
    const auto leaf = [&](const expression& e) -> std::optional<scalar_value> {
        switch (e.index()) {
            case expression_index::null_value:
                return scalar_value{};
            case expression_index::int64:
                return scalar_value{std::get<int64_t>(e)};
            case expression_index::double_:
                return scalar_value{std::get<double>(e)};
            case expression_index::string:
                return scalar_value{std::get<std::string>(e)};
            case expression_index::identifier:
                return identifier_value();
            case expression_index::lookup:
                // The table form gives a value here for every lookup, so the argument is compared
                // as an expression and never evaluated. The timestamp form gives nothing, so the
                // argument is evaluated and `node` then refuses the lookup.
                return lookup_leaf(*std::get<unary_node<lookup>>(e));
            case expression_index::sub_select:
                refuse();  // never passed: sub-select cells are made elsewhere
            default:
                return std::nullopt;
        }
    };
    const auto node = [](const expression&, const auto& handle,
                         std::span<scalar_value> operands) -> scalar_value {
        using N = typename std::decay_t<decltype(handle)>::node_type;
        if constexpr (std::is_same_v<N, sub_select>) {
            // This branch comes before those that ask for N::op, so the operator tests are not
            // made for a sub-select handle.
            refuse();  // cut off as a leaf already
        } else if constexpr (requires(const N& n) { n.left; }) {
            // A node with a `left` member is a binary one; its operands arrive with the left at 0
            // and the right at 1.
            return binary_rule<decltype(N::op)>(operands[0], operands[1]);
        } else if constexpr (std::is_same_v<decltype(N::op), cast>) {
            return cast_rule(handle->op.type, operands[0]);
        } else if constexpr (std::is_same_v<decltype(N::op), ip>) {
            return ip_rule(operands[0]);
        } else if constexpr (std::is_same_v<decltype(N::op), negation>) {
            return negation_rule(operands[0]);
        } else {
            refuse();  // aggregation_op, and lookup in the timestamp form
        }
    };
    return tree_walk::rebuild<scalar_value>(root, leaf, node);
}

}  // namespace
}  // namespace scalar_rules

scalar_value evaluate_scalar_expression(const table_scalar_context& context, const expression& e) {
    try {
        return scalar_rules::evaluate(
            e,
            [&] {
                // The name is copied into a string of its own, because the value may outlive the
                // views in the context and a rule may append to it.
                return scalar_value{std::string(context.alternative_name.empty() ? context.table_name
                                                                                 : context.alternative_name)};
            },
            [&](const unary_expression_operation<lookup>& node) -> std::optional<scalar_value> {
                // The record is found by the table's own name, never by its alternative name.
                return find_table_lookup_value(context.lookups, context.table_name, node.operand);
            });
    } catch (mvl_error_t status) {
        // Only the status thrown by a rule is translated; other exceptions, such as a failed
        // allocation, pass through as they are. `e` is the root, so the sentence quotes the whole
        // expression even when a node deep inside it refused.
        throw api_exception(status, incompatible_types_message(e));
    }
}

scalar_value evaluate_scalar_expression(const timestamp_scalar_context& context, const expression& e) {
    try {
        // The time point is read only when the walk meets an identifier, so the pointer must be
        // set for any expression that has one.
        return scalar_rules::evaluate(
            e, [&] { return scalar_value{*context.timestamp}; },
            [](const unary_expression_operation<lookup>&) -> std::optional<scalar_value> {
                return std::nullopt;
            });
    } catch (mvl_error_t status) {
        throw api_exception(status, incompatible_types_message(e));
    }
}

std::string format_ipv4(std::int64_t value) {
    // Going through the unsigned type keeps the low 32 bits of any value, negative ones included:
    // -1 gives four times 255, and 2^32 + 5 gives the same text as 5.
    const auto v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
    return fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 0xFFu, (v >> 8) & 0xFFu, v & 0xFFu);
}

scalar_value find_table_lookup_value(const std::vector<table_lookup_record>* records,
                                     std::string_view table_name, const expression& argument) {
    if (records == nullptr) return std::monostate{};
    for (const table_lookup_record& record : *records) {
        // Keys are compared as expressions, record by record. The first match settles the result
        // even when it has no row for this table; later records are not tried.
        if (!expressions_equal(record.key, argument)) continue;
        const auto row = record.rows.find(std::string(table_name));
        // The order of the tests matters: the row number may be read only once the table is known
        // to be in the map, and the size only once there are values.
        if (row == record.rows.end() || record.values == nullptr || row->second >= record.values->size()) {
            result_cell null_cell{};
            null_cell.type = MVL_QUERY_CELL_NULL;
            return null_cell;
        }
        return record.values->cell_at(row->second);
    }
    // No record matched, which gives the empty alternative, not the null cell of a matched record
    // without a row. Callers can tell the two apart by index.
    return std::monostate{};
}

}  // namespace mvl::query
