/*
 * Computes a binary operator, a negation or a column's own times over timestamped columns. A call
 * replaces a null operand with an empty column where the operand is a pointer, settles the result
 * type from the type codes, then picks a row kernel from the storages and stamps the kind word on
 * the kernel's column. The type rules throw their refusal themselves, while kernels hand back a
 * status that the apply functions turn into a throw. Shape, type and kind are all worked out from
 * the operands before a kernel runs, because a concatenation may use up a left column that nobody
 * else holds.
 */
#include "query/evaluation/operator_dispatch.h"

#include <type_traits>
#include <utility>

#include "query/evaluation/concatenation_kernels.h"
#include "query/evaluation/series_arithmetic.h"
#include "query/evaluation/timestamp_kernels.h"

namespace mvl::query {

namespace {

// Timestamp (3) has no name here because no rule singles it out: it passes arithmetic as one of
// two equal codes or beside a none, and is otherwise refused.
constexpr std::int32_t none_type = -1;
constexpr std::int32_t double_type = 0;
constexpr std::int32_t blob_type = 1;
constexpr std::int32_t int64_type = 2;
constexpr std::int32_t count_type = 4;
constexpr std::int32_t string_type = 5;

// Being noreturn lets the rules below end in a call to it without a return value after it.
[[noreturn]] void refuse() {
    throw column_type_mismatch;
}

bool is_text(std::int32_t type) noexcept {
    return type == blob_type || type == string_type;
}

// A single operand applies to the whole other side, so the kernel has to know which side it is: a
// literal with a three-row column gives single_series, the reverse series_single.
series::shape_pair shape_of(const timestamped_column& l, const timestamped_column& r) noexcept {
    const bool ls = is_single_value(l);
    const bool rs = is_single_value(r);
    if (ls) return rs ? series::shape_pair::single_single : series::shape_pair::single_series;
    return rs ? series::shape_pair::series_single : series::shape_pair::series_series;
}

// One series operand makes the result a series, even if it has one row. Two literals stay a
// literal (1 with 1 gives 1), and an aggregate on either side makes 3.
std::int32_t result_kind(const timestamped_column& l, const timestamped_column& r) noexcept {
    if (!is_single_value(l) || !is_single_value(r)) return 2;
    return l.kind_word() == 1 && r.kind_word() == 1 ? 1 : 3;
}

using storage = storage_kind;

// Leaves out concat and bitwise_and, which have branches of their own in select_kernel. The
// static_assert there stops an unlisted operator tag at compile time.
template <class Op>
inline constexpr bool is_numeric_operator =
    std::is_same_v<Op, plus> || std::is_same_v<Op, minus> || std::is_same_v<Op, times> ||
    std::is_same_v<Op, divide> || std::is_same_v<Op, modulus>;

// The kernel of Op for the storages (left, right); status 0xB1000022 and no column when the
// table has none.
// `owned_left`: no one else holds l, whose texts a concatenation may then extend in place.
template <class Op>
kernel_result select_kernel(series::shape_pair shape, std::int32_t type, const timestamped_column& l,
                            const timestamped_column& r, bool owned_left) {
    using std::int64_t;
    using buffer = mvl::shared_buffer;
    // Storage and not type code decides from here on, so a count column takes the int64 kernels
    // and the result type is only passed through.
    const storage ls = l.kind();
    const storage rs = r.kind();
    if constexpr (std::is_same_v<Op, concat>) {
        switch (rs) {
            case storage::buffers:
                // Must stand before the plain buffers test, which would match the same storages
                // and lose the in-place variant.
                if (ls == storage::buffers && owned_left)
                    return series::apply_shape<series::concat_rule<buffer, buffer>, true>(shape, type, l, r);
                if (ls == storage::buffers)
                    return series::apply_shape<series::concat_rule<buffer, buffer>>(shape, type, l, r);
                // An int64 left has no buffer to extend, so ownership makes no difference here.
                if (ls == storage::int64)
                    return series::apply_shape<series::concat_rule<int64_t, buffer>>(shape, type, l, r);
                break;
            case storage::int64:
                if (ls == storage::buffers && owned_left)
                    return series::apply_shape<series::concat_rule<buffer, int64_t>, true>(shape, type, l, r);
                if (ls == storage::buffers)
                    return series::apply_shape<series::concat_rule<buffer, int64_t>>(shape, type, l, r);
                if (ls == storage::int64)
                    return series::apply_shape<series::concat_rule<int64_t, int64_t>>(shape, type, l, r);
                break;
            default:
                break;
        }
    } else if constexpr (std::is_same_v<Op, bitwise_and>) {
        // Both sides need int64 storage. Two doubles pass the type rule with code 0 and fall
        // through to the mismatch below.
        if (rs == storage::int64 && ls == storage::int64)
            return series::apply_shape<series::numeric_rule<Op, int64_t, int64_t>>(shape, type, l, r);
    } else {
        static_assert(is_numeric_operator<Op>);
        switch (rs) {
            case storage::int64:
                if (ls == storage::int64)
                    return series::apply_shape<series::numeric_rule<Op, int64_t, int64_t>>(shape, type, l, r);
                if (ls == storage::real)
                    return series::apply_shape<series::numeric_rule<Op, double, int64_t>>(shape, type, l, r);
                break;
            case storage::real:
                if (ls == storage::real)
                    return series::apply_shape<series::numeric_rule<Op, double, double>>(shape, type, l, r);
                if (ls == storage::int64)
                    return series::apply_shape<series::numeric_rule<Op, int64_t, double>>(shape, type, l, r);
                break;
            case storage::timestamps:
                // Decided at compile time, so times, divide and modulus never instantiate a
                // timestamp rule; two timestamps under them reach the mismatch below.
                if constexpr (arithmetic::is_additive<Op>) {
                    if (ls == storage::timestamps)
                        return series::apply_shape<series::timestamp_rule<Op>>(shape, type, l, r);
                }
                break;
            default:
                break;
        }
    }
    // Reached by each pair of storages without a kernel. The column is null here, so the caller
    // has to look at the status first.
    return {column_type_mismatch, nullptr};
}

}  // namespace

// The row count matters as much as the kind word: an aggregate with two rows, or a literal column
// still without its row, is treated as a series.
bool is_single_value(const timestamped_column& column) noexcept {
    const std::int32_t kind = column.kind_word();
    return (kind == 1 || kind == 3) && column.size() == 1;
}

// Equality is tested first, so count with count stays count (4) while count with int64 gives int64
// (2). A none beside a string gives none and is left to the kernel table to refuse.
std::int32_t arithmetic_result_type(std::int32_t left, std::int32_t right) {
    if (left == right) return left;
    if (left == none_type || right == none_type) return none_type;
    const auto either = [&](std::int32_t a, std::int32_t b) {
        return (left == a && right == b) || (left == b && right == a);
    };
    if (either(double_type, int64_type) || either(double_type, count_type)) return double_type;
    if (either(int64_type, count_type)) return int64_type;
    refuse();
}

// Has no general shortcut for equal codes, since double with double must be refused and int64 with
// int64 must give string.
std::int32_t concat_result_type(std::int32_t left, std::int32_t right) {
    if (left == none_type || right == none_type) return none_type;
    // Has to precede the wider test below, which would turn blob with blob into string instead of
    // keeping blob.
    if (is_text(left) && is_text(right)) return left == right ? left : string_type;
    if ((is_text(left) || left == int64_type) && (is_text(right) || right == int64_type)) return string_type;
    refuse();
}

std::int32_t negation_result_type(std::int32_t type) {
    switch (type) {
        case none_type:
        case double_type:
        case int64_type:
            return type;
        case count_type:
            return int64_type;
        default:
            refuse();
    }
}

template <class Op>
std::shared_ptr<timestamped_column> apply_binary_operator(std::shared_ptr<timestamped_column> left,
                                                          std::shared_ptr<timestamped_column> right) {
    // Done before the references below are bound, so the rest of the function needs no null case.
    if (!left) left = make_timestamped_column();
    if (!right) right = make_timestamped_column();
    const timestamped_column& l = *left;
    const timestamped_column& r = *right;
    // Throws on a refused pair, so no kernel is looked up for it.
    const std::int32_t type = std::is_same_v<Op, concat> ? concat_result_type(l.type(), r.type())
                                                         : arithmetic_result_type(l.type(), r.type());
    const std::int32_t kind = result_kind(l, r);
    // Held here alone (an intermediate value handed over), the left column may be used up.
    const bool owned_left = left.use_count() == 1 && left != right;
    kernel_result result = select_kernel<Op>(shape_of(l, r), type, l, r, owned_left);
    // A failed result may carry no column, so the status is checked before the column is touched.
    if (result.status != MVL_SUCCESS) throw result.status;
    result.column->set_kind_word(kind);
    // The column is a member of a local, which a plain return would copy; the move hands over the
    // only reference.
    return std::move(result.column);
}

// The template body is visible only in this unit, so other units link against these seven
// instantiations. A new operator needs its own line here.
template std::shared_ptr<timestamped_column> apply_binary_operator<plus>(std::shared_ptr<timestamped_column>,
                                                                         std::shared_ptr<timestamped_column>);
template std::shared_ptr<timestamped_column> apply_binary_operator<minus>(
    std::shared_ptr<timestamped_column>, std::shared_ptr<timestamped_column>);
template std::shared_ptr<timestamped_column> apply_binary_operator<times>(
    std::shared_ptr<timestamped_column>, std::shared_ptr<timestamped_column>);
template std::shared_ptr<timestamped_column> apply_binary_operator<divide>(
    std::shared_ptr<timestamped_column>, std::shared_ptr<timestamped_column>);
template std::shared_ptr<timestamped_column> apply_binary_operator<modulus>(
    std::shared_ptr<timestamped_column>, std::shared_ptr<timestamped_column>);
template std::shared_ptr<timestamped_column> apply_binary_operator<bitwise_and>(
    std::shared_ptr<timestamped_column>, std::shared_ptr<timestamped_column>);
template std::shared_ptr<timestamped_column> apply_binary_operator<concat>(
    std::shared_ptr<timestamped_column>, std::shared_ptr<timestamped_column>);

std::shared_ptr<timestamped_column> apply_unary_operator(std::shared_ptr<timestamped_column> operand) {
    if (!operand) operand = make_timestamped_column();
    const std::int32_t type = negation_result_type(operand->type());
    const storage s = operand->kind();
    // The type rule lets none through whatever its storage, so buffers or time points under code
    // none are stopped here.
    if (s != storage::int64 && s != storage::real) throw column_type_mismatch;
    kernel_result result = negate_series(type, *operand);
    if (result.status != MVL_SUCCESS) throw result.status;
    result.column->set_kind_word(operand->kind_word());
    return std::move(result.column);
}

// Works for every storage and therefore has no type rule. The operand comes by reference, so there
// is no null case as in the other two.
std::shared_ptr<timestamped_column> apply_timestamps_as_values(const timestamped_column& operand) {
    kernel_result result = timestamps_as_values(operand);
    if (result.status != MVL_SUCCESS) throw result.status;
    result.column->set_kind_word(operand.kind_word());
    return std::move(result.column);
}

kernel_result negate_series(std::int32_t type, const timestamped_column& operand) {
    return std::visit(
        [&](const auto& rows) -> kernel_result {
            using value_type = typename std::decay_t<decltype(rows)>::value_type;
            if constexpr (std::is_same_v<value_type, std::int64_t> || std::is_same_v<value_type, double>) {
                auto out = series::reserved_rows<value_type>(rows.times.size(), 0);
                const std::size_t n = rows.times.size();
                for (std::size_t i = 0; i < n; ++i) {
                    const value_type v = rows.values[i];
                    // Null rows are dropped, not copied, so the result can be shorter than the
                    // operand: 5, null, -2 becomes -5, 2. Time and value are pushed together to
                    // keep the two vectors parallel.
                    if (series::numeric_side<value_type>::is_null(v)) continue;
                    out.times.push_back(rows.times[i]);
                    // Doubles use unary minus because 0 - v would turn 0.0 into 0.0 and not -0.0.
                    // Integers go through wrap_sub because plain signed negation that overflows is
                    // undefined.
                    if constexpr (std::is_same_v<value_type, double>)
                        out.values.push_back(-v);
                    else
                        out.values.push_back(arithmetic::wrap_sub(0, v));
                }
                // The type comes from the caller and not from the operand, which is how a negated
                // count ends up as int64.
                return {MVL_SUCCESS, series::finish(type, std::move(out))};
            } else {
                return {column_type_mismatch, nullptr};
            }
        },
        operand.storage());
}

// Reads only the times, never the values, so a row with a null value or a null time still yields a
// row and the row count stays the same.
kernel_result timestamps_as_values(const timestamped_column& operand) {
    return std::visit(
        [](const auto& rows) -> kernel_result {
            auto out = series::reserved_rows<mvl::timespec>(rows.times.size(), 0);
            out.times = rows.times;
            out.values = rows.times;
            return {MVL_SUCCESS, series::finish(3, std::move(out))};
        },
        operand.storage());
}

}  // namespace mvl::query
