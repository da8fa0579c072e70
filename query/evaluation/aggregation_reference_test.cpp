// The in-place fold against the slow road it replaces: every row seeded as a one-row state and
// merged into the running state with the rules that merge node replies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_set>
#include <vector>

#include "client/wire/aggregation_merge.h"
#include "query/evaluation/aggregate_column.h"
#include "query/evaluation/aggregation_testing.h"
#include "query/execution/row_seeds.h"

namespace mvl::query::aggregation_reference_cases {
namespace {

namespace at = mvl::query::aggregation_testing;

// cell and time carry meaning only while status is MVL_SUCCESS, so a comparison has to look at
// status first.
struct final_value {
    mvl_error_t status = MVL_SUCCESS;
    mvl_query_cell_t cell{};
    mvl::timespec time = mvl::timespec::null();
};

// Turns an api_exception into a status, so that a state that can't be finalised is compared like
// any other outcome. The cell is read before the time, so when the cell throws, the time stays
// null.
final_value finalise(const aggregation_state& state, aggregation_type code) {
    final_value out;
    try {
        const mvl_query_cell_t cell = to_result_cell(state, code);
        out.cell = cell;
        out.time = aggregate_result_timestamp(state);
    } catch (const api_exception& e) {
        out.status = e.status();
    }
    return out;
}

// Folds the column the slow way, starting from a default state. An empty column, or one with
// nothing but null cells, returns that default state untouched.
aggregation_state seed_and_merge(const timestamped_column& column, aggregation_type code) {
    // A code without an accumulator kind is still merged, under the unsupported rule, so that its
    // outcome takes part in the comparison too.
    const merge_rule rule = accumulator_kind_of(code).value_or(merge_rule::unsupported);
    aggregation_state running;
    for (std::size_t row = 0; row < column.size(); ++row) {
        // Null cells never reach a kind, whether it has a rule for the type or not.
        if (column.cell_at(row).type == MVL_QUERY_CELL_NULL) continue;
        // The running state is the left argument and the new row the right one, in row order, so a
        // rule that depends on order meets the earlier row first.
        running = merge_aggregation_states(rule, running, seed_row(code, column, row));
    }
    return running;
}

// Equality as strict as the fold needs: the types must agree, and a type outside the switch counts
// as different, so an unexpected result type fails the test instead of passing unseen.
bool same_cell(const mvl_query_cell_t& a, const mvl_query_cell_t& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case MVL_QUERY_CELL_NULL:
            return true;
        case MVL_QUERY_CELL_DOUBLE:
            // Any two NaNs match whatever their bits, since NaN never compares equal. Other
            // doubles must match bit for bit, which tells -0.0 from 0.0 where == would not.
            return (std::isnan(a.value.double_value) && std::isnan(b.value.double_value)) ||
                   std::memcmp(&a.value.double_value, &b.value.double_value, sizeof(double)) == 0;
        case MVL_QUERY_CELL_INT64:
            return a.value.int64_value == b.value.int64_value;
        case MVL_QUERY_CELL_COUNT:
            return a.value.count == b.value.count;
        case MVL_QUERY_CELL_TIMESTAMP:
            return a.value.timestamp.tv_sec == b.value.timestamp.tv_sec &&
                   a.value.timestamp.tv_nsec == b.value.timestamp.tv_nsec;
        default:
            return false;
    }
}

// Random columns in time order (ties included): nulls, infinities and the int64 extremes mixed
// into small values, so that ties and repeats occur.
class random_columns {
public:
    explicit random_columns(std::uint32_t seed) : engine_(seed) {}

    // One column in four is cut to 0 or 1 rows, the others have 0 to 39, so empty and single-row
    // columns turn up in many rounds.
    std::size_t length() {
        return std::uniform_int_distribution<std::size_t>(0, 3)(engine_) == 0 ? pick(2) : pick(40);
    }

    std::shared_ptr<timestamped_column> doubles(std::size_t n) {
        const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), -0.0, 0.0};
        return column<double>(MVL_QUERY_CELL_DOUBLE, n, [&] {
            if (pick(6) == 0) return specials[pick(5)];
            // Gives -2.5 to 2.5 in steps of a quarter: a pick of 3 becomes -7 / 4 = -1.75. The
            // cast to int comes before the subtraction because an unsigned 3 - 10 would wrap.
            // Quarters are exact in binary, so sums of these finite values carry no rounding that
            // depends on order.
            return static_cast<double>(static_cast<int>(pick(21)) - 10) / 4;
        });
    }
    std::shared_ptr<timestamped_column> int64s(std::size_t n) {
        const std::int64_t specials[] = {std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max(),
                                         std::numeric_limits<std::int64_t>::min() + 1, 0};
        return column<std::int64_t>(MVL_QUERY_CELL_INT64, n, [&] {
            if (pick(6) == 0) return specials[pick(4)];
            return static_cast<std::int64_t>(pick(21)) - 10;
        });
    }
    std::shared_ptr<timestamped_column> time_points(std::size_t n) {
        return column<mvl::timespec>(MVL_QUERY_CELL_TIMESTAMP, n, [&] {
            if (pick(8) == 0) return mvl::timespec::null();
            // Seconds run from -3 to 3 and nanoseconds are 0, 400,000,000 or 800,000,000, always
            // under one second. With so few distinct values, repeats are common.
            return mvl::timespec{static_cast<std::int64_t>(pick(7)) - 3,
                                 static_cast<std::int64_t>(pick(3)) * 400'000'000};
        });
    }

private:
    // Uniform over 0 to n - 1. n must be at least 1, since 0 - 1 wraps to the largest size_t.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_); }

    template <class Value, class Make>
    std::shared_ptr<timestamped_column> column(std::int32_t type, std::size_t n, Make&& make) {
        std::vector<std::pair<mvl::timespec, Value>> rows;
        std::int64_t second = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The clock moves on by 0 or 1 second per row, so times never fall and about half the
            // rows tie with the one before: steps 1, 0, 1 give seconds 1, 1, 2.
            second += static_cast<std::int64_t>(pick(2));
            rows.emplace_back(mvl::timespec{second, 0}, make());
        }
        return at::typed_column<Value>(type, rows);
    }

    // Every draw comes from this one engine, so adding, dropping or reordering a draw changes all
    // the data after it.
    std::mt19937 engine_;
};

TEST(AggregationReference, FoldEqualsSeedAndMerge) {
    random_columns make(20260228);
    std::size_t compared = 0;
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = make.length();
        // A braced list is evaluated from left to right, which keeps the order of the draws, and
        // with it the data, fixed for the seed.
        const std::shared_ptr<timestamped_column> columns[] = {make.doubles(n), make.int64s(n),
                                                               make.time_points(n)};
        for (const auto& column : columns) {
            // Codes are tried by number, so one above 37 is compared only once this bound is
            // raised.
            for (int c = 0; c <= 37; ++c) {
                const auto code = static_cast<aggregation_type>(c);
                // Code none seeds plain points that only the no-aggregation shaping reads.
                if (code == aggregation_type::none) continue;
                const aggregation_state folded = fold_column(*column, code);
                const final_value fast = finalise(folded, code);
                const final_value slow = finalise(seed_and_merge(*column, code), code);
                SCOPED_TRACE(::testing::Message() << "round " << round << " code " << c << " type "
                                                  << column->type() << " rows " << n);
                EXPECT_EQ(fast.status, slow.status);
                ++compared;
                if (fast.status != MVL_SUCCESS) continue;  // a failure has no cell
                EXPECT_TRUE(same_cell(fast.cell, slow.cell))
                    << "types " << fast.cell.type << " and " << slow.cell.type;
                EXPECT_EQ(fast.time, slow.time);
            }
        }
    }
    // Guards against loops that compare next to nothing: 300 rounds of three columns with 30 codes
    // each make 27,000, and the count must be above that.
    EXPECT_GT(compared, 300u * 3 * 30);
}

TEST(AggregationReference, DistinctCountEqualsAHashSet) {
    random_columns make(7);
    for (int round = 0; round < 200; ++round) {
        const auto column = make.doubles(make.length());
        std::unordered_set<double> seen;
        // NaN is left out because it never equals itself and each one would enter the set anew.
        // Both zeros go in as 0.0, so NaN, -0.0, 0.0 and 1.5 count as 2.
        for (const double v : column->rows<double_rows>().values)
            if (!std::isnan(v)) seen.insert(v == 0 ? 0.0 : v);
        const at::aggregated got = at::aggregate(*column, aggregation_type::distinct_count);
        // With no countable value the aggregation is expected to give no row at all, not a row
        // holding 0.
        if (seen.empty()) {
            EXPECT_EQ(got.rows, 0u);
            continue;
        }
        // This has to stop the test, because aggregate fills the cell only when there is exactly
        // one row.
        ASSERT_EQ(got.rows, 1u);
        EXPECT_EQ(got.cell.value.count, seen.size());
    }
}

}  // namespace
}  // namespace mvl::query::aggregation_reference_cases
