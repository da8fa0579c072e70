// Operators over rows per range: each range computed as that range alone (a literal given to every
// range, two aggregations paired range by range), a range left without a row holding a null one,
// and a table's own rows beside them computed whole as before.
#include "query/evaluation/range_operands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "query/evaluation/operator_dispatch.h"
#include "query/execution/range_rows.h"

namespace mvl::query {
namespace {

constexpr std::int64_t null_value = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t null_second = std::numeric_limits<std::int64_t>::min();

aggregation_state point_at(std::int64_t second, std::int64_t value) {
    return int64_point{{second, 0}, value, 1};
}

// An aggregation's column of one row per range, as the roads fill it.
std::shared_ptr<timestamped_column> per_range(aggregation_type code,
                                              const std::vector<aggregation_state>& states) {
    auto column = std::make_shared<timestamped_column>();
    append_range_rows(*column, code, states);
    return column;
}

std::shared_ptr<timestamped_column> literal(std::int64_t v) {
    return timestamped_column::from_value({MVL_QUERY_CELL_INT64, v});
}

struct row {
    std::int64_t second;
    std::int64_t value;
    std::optional<std::uint32_t> range;
    bool operator==(const row&) const = default;
};

void PrintTo(const row& r, std::ostream* os) {
    *os << "{" << r.second << ", " << r.value << ", " << (r.range ? std::to_string(*r.range) : "none") << "}";
}

std::vector<row> rows_of(const timestamped_column& column) {
    const auto& r = column.rows<int64_rows>();
    const std::vector<std::uint32_t>& ranges = column.row_ranges();
    std::vector<row> out;
    for (std::size_t n = 0; n < r.times.size(); ++n)
        out.push_back({r.times[n].seconds, r.values[n],
                       ranges.empty() ? std::nullopt : std::optional<std::uint32_t>(ranges[n])});
    return out;
}

template <class Op>
std::shared_ptr<timestamped_column> binary(std::shared_ptr<timestamped_column> l,
                                           std::shared_ptr<timestamped_column> r) {
    return apply_by_range(std::move(l), std::move(r), [](auto a, auto b) {
        return apply_binary_operator<Op>(std::move(a), std::move(b));
    });
}

std::shared_ptr<timestamped_column> negated(std::shared_ptr<timestamped_column> c) {
    return apply_by_range(std::move(c), nullptr,
                          [](auto a, auto) { return apply_unary_operator(std::move(a)); });
}

TEST(RangeOperands, EachRangeIsComputedAsThatRangeAlone) {
    const auto min_x = per_range(aggregation_type::min, {point_at(15, 4), point_at(35, 2)});
    const auto max_x = per_range(aggregation_type::max, {point_at(12, 9), point_at(31, 1)});
    const auto min_y = per_range(aggregation_type::min, {point_at(15, 4), aggregation_state{}});
    const auto min_z = per_range(aggregation_type::min, {aggregation_state{}, point_at(35, 2)});
    auto own_rows = std::make_shared<timestamped_column>(rows_from_nodes, MVL_QUERY_CELL_INT64);
    own_rows->append(mvl::timespec{15, 0}, std::int64_t{1});
    own_rows->append(mvl::timespec{35, 0}, std::int64_t{3});
    const struct {
        const char* what;
        std::shared_ptr<timestamped_column> result;
        std::vector<row> rows;
    } cases[] = {
        // The null row of the second range stays a row of its own.
        {"a literal beside, a range without a value",
         binary<times>(min_y, literal(2)),
         {{null_second, null_value, 1}, {15, 8, 0}}},
        {"the literal on the left", binary<times>(literal(3), min_x), {{15, 12, 0}, {35, 6, 1}}},
        // Each range's two values meet at the null time (their times differ), as over one range,
        // not as four rows at the union of their times.
        {"two aggregations pair range by range",
         binary<plus>(min_x, max_x),
         {{null_second, 13, 0}, {null_second, 3, 1}}},
        // A range where one operand has no value has none, whatever the other's time: its null
        // row stands at the null time, not at the time the other picked.
        {"one operand without a value in a range",
         binary<plus>(min_x, min_z),
         {{null_second, null_value, 0}, {35, 4, 1}}},
        {"the one without a value on the left",
         binary<minus>(min_y, max_x),
         {{null_second, -5, 0}, {null_second, null_value, 1}}},
        {"a negation dropping a null", negated(min_z), {{null_second, null_value, 0}, {35, -2, 1}}},
        {"beside a table's own rows",
         binary<plus>(min_x, own_rows),
         {{15, 5, std::nullopt}, {35, 5, std::nullopt}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.result) << c.what;
        EXPECT_EQ(rows_of(*c.result), c.rows) << c.what;
    }
}

// Operators over operators split and join again: every step keeps each range's row.
TEST(RangeOperands, ChainsKeepEveryRangesRow) {
    std::shared_ptr<timestamped_column> chain =
        per_range(aggregation_type::min, {aggregation_state{}, point_at(15, 4), aggregation_state{}});
    // -x + 1, five times: 4, -3, 4, -3, 4, -3; the nulls stay nulls.
    for (int i = 0; i < 5; ++i) chain = binary<plus>(negated(chain), literal(1));
    EXPECT_EQ(rows_of(*chain),
              (std::vector<row>{{null_second, null_value, 0}, {null_second, null_value, 2}, {15, -3, 1}}));
}

}  // namespace
}  // namespace mvl::query
