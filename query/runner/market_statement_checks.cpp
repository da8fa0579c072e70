/*
 * Refuses bad ORDERBOOK and SLIPPAGE arguments and appends one message per refusal. The calendar
 * step is turned into a width in seconds, and the length of the range divided by that width gives
 * the sample count to compare with the bound. The slippage check runs the orderbook check on its
 * nested statement and looks at the quantity once that passes.
 */
#include "query/runner/market_statement_checks.h"

#include <fmt/format.h>

#include <cmath>

namespace mvl::query {

namespace {

constexpr long double seconds_per_day = 86'400.0L;

// The shortest the step can be, in seconds.
long double shortest_step(const time::duration& d) {
    // Each part is converted before it is multiplied, so a large count cannot overflow integer
    // arithmetic. One month gives 28 * 86'400 = 2'419'200.
    return static_cast<long double>(d.years) * 365 * seconds_per_day +
           static_cast<long double>(d.months) * 28 * seconds_per_day +
           static_cast<long double>(d.days) * seconds_per_day + static_cast<long double>(d.seconds) +
           static_cast<long double>(d.nanoseconds) / 1e9L;
}

long double seconds_between(const mvl::timespec& a, const mvl::timespec& b) {
    // The nanosecond term may be negative: from 1.9 s to 2.1 s is 1 + (-0.8) = 0.2.
    return (static_cast<long double>(b.seconds) - static_cast<long double>(a.seconds)) +
           (static_cast<long double>(b.nanoseconds) - static_cast<long double>(a.nanoseconds)) / 1e9L;
}

}  // namespace

mvl_error_t check_orderbook_arguments(const ast::parsed_orderbook& statement, message_list& messages) {
    const time::duration& step = statement.interval.step;
    // Signs are tested part by part, because a sum would hide a negative part behind a larger
    // positive one.
    if (step.years < 0 || step.months < 0 || step.days < 0 || step.seconds < 0 || step.nanoseconds < 0) {
        messages.push_back("The step of the ORDERBOOK range must not be negative.");
        return MVL_E_INVALID_ARGUMENT;
    }
    const long double width = shortest_step(step);
    // Must come before the division below.
    if (width == 0) return MVL_SUCCESS;
    const long double samples = seconds_between(statement.interval.begin, statement.interval.end) / width;
    // A range that ends before it begins gives a negative count and passes.
    if (samples > static_cast<long double>(max_market_samples)) {
        messages.push_back(
            fmt::format("The step of the ORDERBOOK range makes more than {} samples.", max_market_samples));
        return MVL_E_INVALID_ARGUMENT;
    }
    return MVL_SUCCESS;
}

mvl_error_t check_slippage_arguments(const ast::parsed_slippage& statement, message_list& messages) {
    const mvl_error_t status = check_orderbook_arguments(statement.orderbook, messages);
    if (MVL_FAILED(status)) return status;
    if (!std::isfinite(statement.quantity) || !(statement.quantity > 0)) {
        messages.push_back(fmt::format("The SLIPPAGE quantity must be a finite number above 0, not {}.",
                                       statement.quantity));
        return MVL_E_INVALID_ARGUMENT;
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
