/*
 * Computes running totals, macd and rsi in one forward pass, reading each value before its row is
 * overwritten. The overloads at the end fix the value type and forward to templates, so double and
 * int64 columns share the same loops and differ mainly through the helpers of column_values.h.
 * transform() picks the kernel by the item's kind and leaves other kinds to
 * apply_window_function(). The kernels here keep their running state in locals, so nothing carries
 * over between calls.
 */
#include "query/execution/column_transformations.h"

#include <cmath>
#include <limits>
#include <span>

#include "client/wire/aggregation_type.h"
#include "query/execution/column_values.h"
#include "query/execution/moving_windows.h"

namespace mvl::query {
namespace {

enum class running_operation { sum, product };

template <running_operation Operation, class Value>
void running_total(std::span<Value> values) {
    // Value is spelled out because a span of mutable values does not deduce the helper's span of
    // const values. An empty column gives position 0, which equals the size and returns before
    // values[i] is read.
    std::size_t i = first_valid_position<Value>(values);
    if (i == values.size()) return;
    Value v = values[i];
    // The running sum starts from 0.0 + V: a first -0.0 becomes +0.0, in its row and after it.
    if constexpr (Operation == running_operation::sum && std::is_same_v<Value, double>)
        values[i] = v = v + 0.0;
    for (++i; i < values.size(); ++i) {
        const Value x = values[i];
        // A null leaves the total alone but its row still receives it: a sum over 2, null, 3
        // writes 2, 2, 5.
        if (!is_null_value(x))
            v = Operation == running_operation::sum ? add_values(v, x) : multiply_values(v, x);
        values[i] = v;
    }
}

template <class Value>
Value macd_output(double difference) {
    if constexpr (std::is_same_v<Value, double>)
        return difference;
    else
        return to_int64_truncated(difference);
}

template <class Value>
void macd(std::span<Value> values) {
    std::size_t i = first_valid_position<Value>(values);
    if (i == values.size()) return;
    double fast = static_cast<double>(values[i]);
    double slow = fast;
    values[i] = macd_output<Value>(fast - slow);
    for (++i; i < values.size(); ++i) {
        if (!is_null_value(values[i])) {
            // The averages stay in double for int64 columns too, so truncation touches only the
            // written row: 0, 13, -13 gives differences of 0, about 1.04 and about -0.24, written
            // as 0, 1, 0.
            const auto x = static_cast<double>(values[i]);
            fast = x * (2.0 / 13.0) + fast * (11.0 / 13.0);
            slow = x * (2.0 / 27.0) + slow * (25.0 / 27.0);
        }
        values[i] = macd_output<Value>(fast - slow);
    }
}

// Wilder's relative strength index over 14 changes; see the header for the two arithmetics.
template <class Value>
void relative_strength(std::span<Value> values) {
    constexpr std::size_t period = 14;
    std::size_t i = first_valid_position<Value>(values);
    if (i == values.size()) return;
    Value previous = values[i];
    Value gains{};
    Value losses{};
    Value index = null_value_of<Value>();
    values[i] = index;
    const auto recompute = [&] {
        if constexpr (std::is_same_v<Value, double>) {
            if (std::abs(losses) >= std::numeric_limits<double>::epsilon())
                index = 100 - 100 / (gains / -losses + 1);
        } else {
            if (losses == 0) return;
            // losses is zero or negative, hence the subtraction: gains 35 and losses -15 give a
            // quotient of -2, a divisor of 3 and an index of 100 - 33 = 67.
            const std::int64_t divisor = subtract_values(std::int64_t{1}, divide_values(gains, losses));
            if (divisor != 0) index = 100 - divide_values(std::int64_t{100}, divisor);
        }
    };
    std::size_t changes = 0;
    for (++i; i < values.size(); ++i) {
        const Value x = values[i];
        if (!is_null_value(x)) {
            // previous is the last valid value, so a change spans any nulls in between.
            const Value change = subtract_values(x, previous);
            const Value gain = change < 0 ? Value{} : change;
            const Value loss = change < 0 ? change : Value{};
            if (changes < period) {
                gains = add_values(gains, gain);
                losses = add_values(losses, loss);
            } else {
                // This runs once, turning the sums into averages before the first smoothing step.
                // In int64, sums of 120 and -40 become 8 and -2; a change of -10 then gives 104 /
                // 14 = 7 and -36 / 14 = -2.
                if (changes == period) {
                    gains = divide_values(gains, Value{period});
                    losses = divide_values(losses, Value{period});
                }
                gains =
                    divide_values(add_values(multiply_values(Value{period - 1}, gains), gain), Value{period});
                losses = divide_values(add_values(multiply_values(Value{period - 1}, losses), loss),
                                       Value{period});
            }
            ++changes;
            recompute();
            previous = x;
        }
        values[i] = index;
    }
}

template <class Value>
mvl_error_t transform(column_rows<Value>& column, const column_request_key& item) {
    switch (static_cast<aggregation_type>(item.kind)) {
        case aggregation_type::cumulative_sum:
            // The span parameter cannot be deduced from the column's container, so Value is passed
            // explicitly. The two cumulative kinds do not look at the item's arguments.
            running_total<running_operation::sum, Value>(column.values);
            return MVL_SUCCESS;
        case aggregation_type::cumulative_product:
            running_total<running_operation::product, Value>(column.values);
            return MVL_SUCCESS;
        case aggregation_type::macd:
            if (!item.arguments.empty()) return MVL_E_INVALID_QUERY;
            macd<Value>(column.values);
            return MVL_SUCCESS;
        case aggregation_type::rsi:
            if (!item.arguments.empty()) return MVL_E_INVALID_QUERY;
            rsi(column);
            return MVL_SUCCESS;
        default:
            if (item.arguments.size() != 1) return MVL_E_INTERNAL_LOCAL;
            return apply_window_function(column, item);
    }
}

}  // namespace

mvl_error_t transform_column(double_rows& column, const column_request_key& item) {
    return transform(column, item);
}
mvl_error_t transform_column(int64_rows& column, const column_request_key& item) {
    return transform(column, item);
}

void rsi(double_rows& column) {
    relative_strength<double>(column.values);
}
void rsi(int64_rows& column) {
    relative_strength<std::int64_t>(column.values);
}

}  // namespace mvl::query
