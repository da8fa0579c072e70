/*
 * Table-driven tests of the two argument checks, run on statements built in memory. Each row pairs
 * an input with the status it must give, and refusals are also checked for a single message
 * containing the word for the refused argument. The range rows sit on both sides of the sample
 * bound.
 */
#include "query/runner/market_statement_checks.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace mvl::query;

// Fixes the beginning of the range, so the sample count of a row is its seconds divided by its
// step.
ast::parsed_orderbook over(std::int64_t seconds, mvl::time::duration step) {
    ast::parsed_orderbook o;
    o.interval.begin = {1'600'000'000, 0};
    o.interval.end = {1'600'000'000 + seconds, 0};
    o.interval.step = step;
    return o;
}

TEST(MarketStatementChecks, StepOfTheRange) {
    struct row {
        const char* what;
        std::int64_t seconds;
        mvl::time::duration step;
        mvl_error_t status;
    };
    // The duration lists years, months, days, seconds and nanoseconds. A minute over a day makes
    // 1'440 samples, a month over ten years about 130 (3650 / 28), and a nanosecond over a day
    // 8.64e13, far past the bound. With the end before the beginning the count is negative, so
    // even a nanosecond step passes.
    const row rows[] = {
        {"each row's own time", 86'400 * 365, {}, MVL_SUCCESS},
        {"a minute over a day", 86'400, {0, 0, 0, 60, 0}, MVL_SUCCESS},
        {"exactly the bound", 1'000'000, {0, 0, 0, 1, 0}, MVL_SUCCESS},
        {"one sample past the bound", 1'000'001, {0, 0, 0, 1, 0}, MVL_E_INVALID_ARGUMENT},
        {"a nanosecond over a day", 86'400, {0, 0, 0, 0, 1}, MVL_E_INVALID_ARGUMENT},
        {"negative seconds", 60, {0, 0, 0, -1, 0}, MVL_E_INVALID_ARGUMENT},
        {"negative months", 60, {0, -1, 0, 0, 0}, MVL_E_INVALID_ARGUMENT},
        {"negative part beside a positive one", 60, {0, 0, 1, 0, -5}, MVL_E_INVALID_ARGUMENT},
        {"a month over ten years", 86'400 * 3650, {0, 1, 0, 0, 0}, MVL_SUCCESS},
        {"end before begin", -86'400, {0, 0, 0, 0, 1}, MVL_SUCCESS},
    };
    for (const row& r : rows) {
        message_list messages;
        EXPECT_EQ(check_orderbook_arguments(over(r.seconds, r.step), messages), r.status) << r.what;
        EXPECT_EQ(messages.size(), r.status == MVL_SUCCESS ? 0u : 1u) << r.what;
        if (!messages.empty()) {
            EXPECT_NE(messages[0].find("step"), std::string::npos) << r.what;
        }
    }
}

TEST(MarketStatementChecks, SlippageQuantity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double quantity;
        mvl_error_t status;
    } rows[] = {{1.5, MVL_SUCCESS},
                {1e-9, MVL_SUCCESS},
                {0.0, MVL_E_INVALID_ARGUMENT},
                {-2.0, MVL_E_INVALID_ARGUMENT},
                {nan, MVL_E_INVALID_ARGUMENT},
                {inf, MVL_E_INVALID_ARGUMENT},
                {-inf, MVL_E_INVALID_ARGUMENT}};
    for (const auto& r : rows) {
        ast::parsed_slippage s;
        // The all-zero step passes the range check, which leaves the quantity to decide the
        // status.
        s.orderbook = over(60, {});
        s.quantity = r.quantity;
        message_list messages;
        EXPECT_EQ(check_slippage_arguments(s, messages), r.status) << r.quantity;
        if (r.status != MVL_SUCCESS) {
            // ASSERT ends the test here if there is no message, so messages[0] is not read from an
            // empty list.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find("quantity"), std::string::npos);
        }
    }
    // The range is checked first.
    ast::parsed_slippage s;
    // The quantity of 1 is valid, so the single message has to come from the nested orderbook
    // check.
    s.orderbook = over(60, {0, 0, 0, -1, 0});
    s.quantity = 1;
    message_list messages;
    EXPECT_EQ(check_slippage_arguments(s, messages), MVL_E_INVALID_ARGUMENT);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("step"), std::string::npos);
}

}  // namespace
