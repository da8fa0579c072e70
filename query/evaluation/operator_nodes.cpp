/*
 * Evaluates operator and statistic nodes over operands that are already evaluated, giving one new
 * list of elements per node. A binary node checks the element counts, walks the pairs, settles
 * placeholders and hands each pair to the pair step, which works out table and kind and sends the
 * columns through apply_by_range. A placeholder meeting a column sends control back into the
 * evaluator, with that column as partner, before the pair is computed. Statistic nodes skip the
 * pairing: they flatten two whole columns to doubles and wrap one number as a column. Left columns
 * may be moved from along the way, so the left value must not be read again afterwards.
 */
#include "query/evaluation/operator_nodes.h"

#include <xxhash.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "client/api/api_exception.h"
#include "client/api/status.h"
#include "client/wire/aggregation_finalization.h"
#include "query/evaluation/column_references.h"
#include "query/evaluation/operator_dispatch.h"
#include "query/evaluation/range_operands.h"
#include "query/tree/tree_printer.h"
#include "runtime/log/log.h"

namespace mvl::query {

namespace {

// Logs before it throws, so the failing node's text is recorded even though the exception carries
// only the status. It does not return, and callers rely on that: the code after each check indexes
// elements without testing again.
[[noreturn]] void invalid_expression(const expression& node) {
    log::log(log::level::error, "Got invalid expression at '{}'", to_string(node, true));
    throw api_exception(MVL_E_INVALID_QUERY, api::status_message(MVL_E_INVALID_QUERY));
}

bool is_placeholder(evaluated_column_kind kind) noexcept {
    return kind == evaluated_column_kind::reserved_timestamp || kind == evaluated_column_kind::reserved_table;
}

// `take_left`: a is used by this step alone, so its column is handed over (a chain of steps then
// builds on one column instead of copying it at every step).
template <class Op>
evaluated_column pair_step(evaluated_column& a, const evaluated_column& b, bool take_left) {
    // Table and kind are settled before the column is moved out of a. With 1 + x the left is a
    // constant, so the result takes the kind of x and counts as a column in the next step up.
    evaluated_column out{combine_table_names(a.table, b.table),
                         a.kind == evaluated_column_kind::constant ? b.kind : a.kind, nullptr};
    out.column =
        apply_by_range(take_left ? std::move(a.column) : a.column, b.column,
                       [](std::shared_ptr<timestamped_column> l, std::shared_ptr<timestamped_column> r) {
                           return apply_binary_operator<Op>(std::move(l), std::move(r));
                       });
    return out;
}

// The operand evaluated again with `partner` as the element its placeholders bind to; false when
// it evaluates to nothing.
bool rebind(const expression_evaluator& evaluator, const expression& operand, const evaluated_column& partner,
            evaluated_column& out) {
    // Binding on a copy keeps the partner local to this call; the caller's evaluator still has its
    // own partner for the next pair. The copy holds a bare pointer, so partner must outlive the
    // evaluation.
    expression_evaluator bound = evaluator;
    bound.current = &partner;
    evaluated_value v = bound.evaluate_expression_entry(operand);
    if (v.empty()) return false;
    out = std::move(v.front());
    return true;
}

}  // namespace

template <class Op>
evaluated_value evaluate_binary_node(const expression_evaluator& evaluator, const expression& node,
                                     evaluated_value& left, const evaluated_value& right) {
    const auto& operation = *std::get<binary_node<Op>>(node);
    const std::size_t nl = left.size();
    const std::size_t nr = right.size();
    // Sizes 2 and 3 fail, and so do 2 and 0, since neither is 1. Sizes 1 and 0 pass and leave
    // through the empty return below.
    if (nl != nr && nl != 1 && nr != 1) invalid_expression(node);
    evaluated_value out;
    if (nl == 0 || nr == 0) return out;
    const std::size_t n = std::max(nl, nr);
    // With sizes 1 and 3 this is false: left[0] is needed for all three pairs, and moving its
    // column out in the first would leave the others none. With 3 and 1, or 1 and 1, every left
    // column is used once.
    const bool take_left = nl == n;  // each left element meets one right element
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        evaluated_column& l = nl == 1 ? left[0] : left[i];
        const evaluated_column& r = nr == 1 ? right[0] : right[i];
        if (is_placeholder(l.kind)) {
            if (r.kind != evaluated_column_kind::column) {
                out.push_back(l);
                continue;
            }
            evaluated_column bound;
            // The rebound element is local to this pair, so its column can be handed over whatever
            // take_left says. If rebinding gives nothing, the pair adds no element and the result
            // is shorter than n.
            if (rebind(evaluator, operation.left, r, bound)) out.push_back(pair_step<Op>(bound, r, true));
        } else if (is_placeholder(r.kind)) {
            if (l.kind != evaluated_column_kind::column) {
                out.push_back(r);
                continue;
            }
            evaluated_column bound;
            // Here l is still the walk's element and may be broadcast, so take_left decides,
            // unlike the mirrored case above.
            if (rebind(evaluator, operation.right, l, bound))
                out.push_back(pair_step<Op>(l, bound, take_left));
        } else if (evaluator.merge_tables && evaluator.merge_by_timestamp && l.column && r.column) {
            // The right value is const, so its element is copied before its column is replaced.
            // The right side is worked out first, while l.column is still the one this pair
            // started with; the left side then reads r, not the replaced copy.
            evaluated_column right = r;
            right.column = with_buckets_of(r.column, *l.column);
            l.column = with_buckets_of(l.column, *r.column);
            out.push_back(pair_step<Op>(l, right, take_left));
        } else {
            out.push_back(pair_step<Op>(l, r, take_left));
        }
    }
    return out;
}

// The template's body is in this source file, so an operator used elsewhere needs its own
// instantiation here or the program does not link.
template evaluated_value evaluate_binary_node<plus>(const expression_evaluator&, const expression&,
                                                    evaluated_value&, const evaluated_value&);
template evaluated_value evaluate_binary_node<minus>(const expression_evaluator&, const expression&,
                                                     evaluated_value&, const evaluated_value&);
template evaluated_value evaluate_binary_node<times>(const expression_evaluator&, const expression&,
                                                     evaluated_value&, const evaluated_value&);
template evaluated_value evaluate_binary_node<divide>(const expression_evaluator&, const expression&,
                                                      evaluated_value&, const evaluated_value&);
template evaluated_value evaluate_binary_node<modulus>(const expression_evaluator&, const expression&,
                                                       evaluated_value&, const evaluated_value&);
template evaluated_value evaluate_binary_node<bitwise_and>(const expression_evaluator&, const expression&,
                                                           evaluated_value&, const evaluated_value&);
template evaluated_value evaluate_binary_node<concat>(const expression_evaluator&, const expression&,
                                                      evaluated_value&, const evaluated_value&);

evaluated_value evaluate_negation_node(const evaluated_value& operand) {
    evaluated_value out;
    out.reserve(operand.size());
    for (const evaluated_column& e : operand) {
        // The null right operand counts as given whole, so a column with rows per range is split
        // and negated range by range, and one without ranges goes straight to the operator.
        if (e.kind == evaluated_column_kind::constant || e.kind == evaluated_column_kind::column)
            out.push_back({e.table, e.kind, apply_by_range(e.column, nullptr, [](auto operand, auto) {
                               return apply_unary_operator(std::move(operand));
                           })});
        else
            out.push_back({e.table, e.kind, nullptr});
    }
    return out;
}

std::vector<double> column_to_doubles(const timestamped_column& column) {
    return std::visit(
        [](const auto& rows) {
            using value_type = typename std::decay_t<decltype(rows)>::value_type;
            std::vector<double> out;
            out.reserve(rows.values.size());
            for (const value_type& v : rows.values) {
                if constexpr (std::is_same_v<value_type, std::int64_t> ||
                              std::is_same_v<value_type, double>) {
                    out.push_back(static_cast<double>(v));
                } else if constexpr (std::is_same_v<value_type, mvl::timespec>) {
                    // A point of 2 s and 5 ns gives 2000000005. Above 2^53 ns, about 104 days, a
                    // double no longer holds every nanosecond and the sum rounds.
                    out.push_back(static_cast<double>(v.seconds) * 1e9 + static_cast<double>(v.nanoseconds));
                } else {
                    // A null is hashed as zero bytes rather than skipped, which keeps one double
                    // per row and so keeps both operands' rows aligned.
                    const std::uint64_t hash =
                        v ? XXH3_64bits(v->data(), v->size()) : XXH3_64bits(nullptr, 0);
                    out.push_back(static_cast<double>(hash));
                }
            }
            return out;
        },
        column.storage());
}

std::shared_ptr<timestamped_column> make_statistic_column(aggregation_type code, double value) {
    auto out = std::make_shared<timestamped_column>(3, 0);
    out->set_aggregation(code);
    double_rows row;
    row.times.push_back(mvl::timespec::null());
    row.values.push_back(value);
    // The state repeats the row's time and value, one state for one row.
    std::vector<stored_state> states;
    states.emplace_back(mvl::timespec::null(), double_point{mvl::timespec::null(), value, 1});
    out->take_rows(std::move(row), std::move(states));
    return out;
}

template <class Op>
evaluated_value evaluate_statistic_node(const expression& node, const evaluated_value& left,
                                        const evaluated_value& right) {
    static_assert(std::is_same_v<Op, covariance> || std::is_same_v<Op, correlation>);
    // The size tests come first, so [0] is read only when an element exists. Nothing is broadcast
    // here: a column found in two tables fails even against a single one.
    if (left.size() != 1 || right.size() != 1 || !left[0].column || !right[0].column)
        invalid_expression(node);
    const std::vector<double> x = column_to_doubles(*left[0].column);
    const std::vector<double> y = column_to_doubles(*right[0].column);
    const bool is_covariance = std::is_same_v<Op, covariance>;
    const double s = is_covariance ? compute_covariance(x, y) : compute_correlation(x, y);
    evaluated_value out;
    out.push_back({combine_table_names(left[0].table, right[0].table), evaluated_column_kind::column,
                   make_statistic_column(
                       is_covariance ? aggregation_type::covariance : aggregation_type::correlation, s)});
    return out;
}

template evaluated_value evaluate_statistic_node<covariance>(const expression&, const evaluated_value&,
                                                             const evaluated_value&);
template evaluated_value evaluate_statistic_node<correlation>(const expression&, const evaluated_value&,
                                                              const evaluated_value&);

}  // namespace mvl::query
