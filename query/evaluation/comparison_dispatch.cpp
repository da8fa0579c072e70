// The switches of the six comparison operators, for all 20 right alternatives: each reduces both
// operands to what a comparison reads of them (a number, a time point, a text, a pattern, a FIND
// literal, a run of rows, the NULL literal or a truth) and picks the scalar rule, the kernel or
// the null truth from that pair alone, so every cell of one operator follows the same rules.
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "query/evaluation/binary_dispatch.h"
#include "query/evaluation/comparison_kernels.h"
#include "query/tree/tree_substitution.h"

namespace mvl::query {

namespace kernels {

value_slot& less_double_col_double(value_slot& out, const double* first, std::size_t n, const double& right) {
    return compare_rows_scalar<less>(out, first, n, right);
}

value_slot& equal_double_col_double(value_slot& out, const double* first, std::size_t n,
                                    const double& right) {
    return compare_rows_scalar<equal>(out, first, n, right);
}

}  // namespace kernels

namespace comparison {

namespace vi = value_index;

// A truth record or row bytes: compared with nothing but the NULL literal.
struct truth_operand {};
struct null_operand {};

template <class T>
struct rows {
    const T* first;
    std::size_t count;
};

using operand = std::variant<truth_operand, null_operand, std::int64_t, double, mvl::timespec,
                             std::string_view, const regex*, const find*, rows<std::int64_t>, rows<double>,
                             rows<mvl::timespec>, rows<std::string>, rows<blob_element>>;

template <class T>
rows<T> rows_in(const condition_value& v) {
    const std::span<const T> r = rows_of<T>(v);
    return {r.data(), r.size()};
}

operand operand_of(const condition_value& v) {
    switch (v.index()) {
        case vi::truth:
        case vi::bool_bytes:
            return truth_operand{};
        case vi::null:
            return null_operand{};
        case vi::boolean:
            // A bool meets numbers as 0 or 1.
            return std::int64_t{std::get<vi::boolean>(v) ? 1 : 0};
        case vi::int64:
            return std::get<vi::int64>(v);
        case vi::double_:
            return std::get<vi::double_>(v);
        case vi::timespec:
            return std::get<vi::timespec>(v);
        case vi::string:
            return std::string_view(std::get<vi::string>(v));
        case vi::string_ref:
            return std::string_view(*std::get<vi::string_ref>(v));
        case vi::regex_ref:
            return std::get<vi::regex_ref>(v);
        case vi::find_ref:
            return std::get<vi::find_ref>(v);
        case vi::int64_col:
        case vi::int64_span:
            return rows_in<std::int64_t>(v);
        case vi::double_col:
        case vi::double_span:
            return rows_in<double>(v);
        case vi::ts_col:
        case vi::ts_span:
            return rows_in<mvl::timespec>(v);
        case vi::str_col:
        case vi::str_span:
            return rows_in<std::string>(v);
        default: {
            const auto& blobs = std::get<vi::blob_view>(v);
            return rows<blob_element>{blobs.data(), blobs.size()};
        }
    }
}

template <class T>
struct is_rows : std::false_type {};
template <class T>
struct is_rows<rows<T>> : std::true_type {};

// 1 numbers, 2 time points, 3 texts and bytes; 0 compared with no other value.
template <class T>
constexpr int domain_of() {
    if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                  std::is_same_v<T, rows<std::int64_t>> || std::is_same_v<T, rows<double>>)
        return 1;
    else if constexpr (std::is_same_v<T, mvl::timespec> || std::is_same_v<T, rows<mvl::timespec>>)
        return 2;
    else if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, rows<std::string>> ||
                       std::is_same_v<T, rows<blob_element>>)
        return 3;
    else
        return 0;
}

// A single value as the NULL test reads it: truths, patterns and FIND literals are never null.
template <class T>
bool single_is_null(const T& v) {
    if constexpr (std::is_same_v<T, null_operand>)
        return true;
    else if constexpr (domain_of<T>() != 0)
        return holds_null_marker(v);
    else
        return false;
}

void give_bool(value_slot& out, bool b) {
    out.emplace(std::in_place_index<vi::boolean>, b);
}

void give_null_truth(value_slot& out) {
    out.emplace(null_truth());
}

template <class Op, class L, class R>
void compare_pair(value_slot& out, const L& l, const R& r) {
    constexpr bool l_rows = is_rows<L>::value, r_rows = is_rows<R>::value;
    if constexpr (std::is_same_v<L, null_operand>) {
        if constexpr (r_rows)
            kernels::null_test_rows<Op>(out, r.first, r.count);
        else
            give_bool(out, null_literal_relation<Op>(single_is_null(r)));
    } else if constexpr (std::is_same_v<R, null_operand>) {
        if constexpr (l_rows)
            kernels::null_test_rows<Op>(out, l.first, l.count);
        else
            give_bool(out, null_literal_relation<Op>(single_is_null(l)));
    } else if constexpr (domain_of<L>() != 0 && domain_of<L>() == domain_of<R>()) {
        if constexpr (l_rows && r_rows)
            kernels::compare_rows_rows<Op>(out, l.first, l.count, r.first, r.count);
        else if constexpr (l_rows)
            kernels::compare_rows_scalar<Op>(out, l.first, l.count, r);
        else if constexpr (r_rows)
            kernels::compare_scalar_rows<Op>(out, l, r.first, r.count);
        else
            give_bool(out, relation<Op>(compared_as(l), compared_as(r)));
    } else if constexpr (std::is_same_v<L, const regex*> && std::is_same_v<R, const regex*>) {
        // = and <> read the case option too; the orderings only the pattern texts.
        if constexpr (std::is_same_v<Op, equal>)
            give_bool(out, *l == *r);
        else if constexpr (std::is_same_v<Op, not_equal>)
            give_bool(out, !(*l == *r));
        else
            give_bool(out, plain_relation<Op>(std::string_view(l->pattern), std::string_view(r->pattern)));
    } else if constexpr (std::is_same_v<L, const find*> && std::is_same_v<R, const find*> &&
                         (std::is_same_v<Op, equal> || std::is_same_v<Op, not_equal>)) {
        give_bool(out, (*l == *r) == std::is_same_v<Op, equal>);
    } else {
        give_null_truth(out);
    }
}

// One jump table per operator, shared by its 20 cells.
template <class Op>
void compare_operands(value_slot& out, const operand& left, const operand& right) {
    std::visit([&out](const auto& l, const auto& r) { compare_pair<Op>(out, l, r); }, left, right);
}

template <class Op, std::size_t RightIndex>
value_slot& comparison_cell(value_slot& out, const operand_binding& operands, const condition_value& left) {
    // A bool_bytes operand stands for its bitmap truth, built first; the locals free it on every
    // path out, the thrown ones included.
    std::optional<condition_result> left_bits, right_bits;
    if (const auto* bytes = std::get_if<vi::bool_bytes>(&left))
        left_bits = bytes_to_bitmap(bytes->data(), bytes->size());
    if constexpr (RightIndex == vi::bool_bytes) {
        const auto& bytes = std::get<vi::bool_bytes>(operands.right);
        right_bits = bytes_to_bitmap(bytes.data(), bytes.size());
    }
    compare_operands<Op>(out, operand_of(left), operand_of(operands.right));
    return out;
}

using cell_table = std::array<condition_switch, vi::count>;

template <class Op, std::size_t... I>
constexpr cell_table cells_of(std::index_sequence<I...>) {
    return {comparison_cell<Op, I>...};
}

template <class Op>
constexpr cell_table comparison_cells = cells_of<Op>(std::make_index_sequence<vi::count>());

template <class Op>
value_slot& dispatch(value_slot& out, const node_binding& node, const condition_value& right) {
    // A value always holds an alternative: the index is below 20.
    return comparison_cells<Op>[right.index()](out, operand_binding{node, right}, node.left);
}

}  // namespace comparison

value_slot& dispatch_equal(value_slot& out, const node_binding& node, const condition_value& right) {
    return comparison::dispatch<equal>(out, node, right);
}
value_slot& dispatch_not_equal(value_slot& out, const node_binding& node, const condition_value& right) {
    return comparison::dispatch<not_equal>(out, node, right);
}
value_slot& dispatch_less(value_slot& out, const node_binding& node, const condition_value& right) {
    return comparison::dispatch<less>(out, node, right);
}
value_slot& dispatch_less_equal(value_slot& out, const node_binding& node, const condition_value& right) {
    return comparison::dispatch<less_equal>(out, node, right);
}
value_slot& dispatch_greater(value_slot& out, const node_binding& node, const condition_value& right) {
    return comparison::dispatch<greater>(out, node, right);
}
value_slot& dispatch_greater_equal(value_slot& out, const node_binding& node, const condition_value& right) {
    return comparison::dispatch<greater_equal>(out, node, right);
}

}  // namespace mvl::query
