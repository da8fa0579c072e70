#include "query/evaluation/range_operands.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace mvl::query {

namespace {

bool by_ranges(const timestamped_column* column) noexcept {
    return column != nullptr && !column->row_ranges().empty();
}

// Beside a column of rows per range, one given whole to every range.
bool given_whole(const timestamped_column* column) {
    return column == nullptr || column->size() <= 1;
}

// Each range's rows, in range order (a column of the kind word, type and aggregation of the
// whole, with the rows' states where it keeps one a row), in one pass over the rows. A range's
// null row (an aggregation's without a value there, or the null row at the null time a result
// holds for a range without one) is no row: that range alone has none, so a value beside it
// gives none either, rather than a null at the time that value picked. An aggregation's row is
// told by its state, as that range alone would finalise it: one with a value that shows as null
// (the geometric mean of negative values) is a row there, and stays one.
std::vector<std::shared_ptr<timestamped_column>> rows_by_range(const timestamped_column& column,
                                                               std::uint32_t count) {
    const std::vector<std::uint32_t>& ranges = column.row_ranges();
    const std::vector<stored_state>& states = column.state_store();
    const bool state_a_row = states.size() == ranges.size();
    const column_cell_reader cell(column);
    std::vector<std::shared_ptr<timestamped_column>> out;
    out.reserve(count);
    std::visit(
        [&](const auto& rows) {
            std::vector<std::decay_t<decltype(rows)>> parts(count);
            std::vector<std::vector<stored_state>> part_states(state_a_row ? count : 0);
            for (std::size_t n = 0; n < ranges.size(); ++n) {
                const bool null_row =
                    state_a_row
                        ? to_result_cell(states[n].second, column.aggregation()).type == MVL_QUERY_CELL_NULL
                        : rows.times[n] == mvl::timespec::null() && cell(n).type == MVL_QUERY_CELL_NULL;
                if (null_row) continue;
                parts[ranges[n]].times.push_back(rows.times[n]);
                parts[ranges[n]].values.push_back(rows.values[n]);
                if (state_a_row) part_states[ranges[n]].push_back(states[n]);
            }
            for (std::uint32_t range = 0; range < count; ++range) {
                auto part = std::make_shared<timestamped_column>(column.kind_word(), column.type());
                part->set_aggregation(column.aggregation());
                part->take_rows(std::move(parts[range]),
                                state_a_row ? std::move(part_states[range]) : std::vector<stored_state>{});
                out.push_back(std::move(part));
            }
        },
        column.storage());
    return out;
}

// The ranges' results as one column: their rows each of its range, by time, then range; a range
// without a row holds a null one at the null time.
std::shared_ptr<timestamped_column> joined_ranges(
    const std::vector<std::shared_ptr<timestamped_column>>& results) {
    const timestamped_column& first = *results.front();
    auto out = std::make_shared<timestamped_column>(first.kind_word(), first.type());
    out->set_aggregation(first.aggregation());
    std::visit(
        [&](const auto& first_rows) {
            using rows_type = std::decay_t<decltype(first_rows)>;
            using value_type = typename rows_type::value_type;
            struct row {
                mvl::timespec time;
                std::uint32_t range;
                const value_type* value;
            };
            const value_type null_value = storage_null_of<value_type>();
            std::vector<row> all;
            for (std::uint32_t range = 0; range < results.size(); ++range) {
                const auto* rows = std::get_if<rows_type>(&results[range]->storage());
                if (rows == nullptr || rows->times.empty()) {
                    all.push_back({mvl::timespec::null(), range, &null_value});
                    continue;
                }
                for (std::size_t n = 0; n < rows->times.size(); ++n)
                    all.push_back({rows->times[n], range, &rows->values[n]});
            }
            std::stable_sort(all.begin(), all.end(), [](const row& a, const row& b) {
                return a.time != b.time ? a.time < b.time : a.range < b.range;
            });
            rows_type joined;
            std::vector<std::uint32_t> ranges;
            joined.times.reserve(all.size());
            joined.values.reserve(all.size());
            ranges.reserve(all.size());
            for (const row& r : all) {
                joined.times.push_back(r.time);
                joined.values.push_back(*r.value);
                ranges.push_back(r.range);
            }
            out->take_rows(std::move(joined), {}, std::move(ranges));
        },
        first.storage());
    return out;
}

std::uint32_t range_count(const timestamped_column* column) {
    if (!by_ranges(column)) return 0;
    const std::vector<std::uint32_t>& ranges = column->row_ranges();
    return *std::max_element(ranges.begin(), ranges.end()) + 1;
}

}  // namespace

std::shared_ptr<timestamped_column> apply_by_range(std::shared_ptr<timestamped_column> left,
                                                   std::shared_ptr<timestamped_column> right,
                                                   const column_operator& apply) {
    const bool left_ranged = by_ranges(left.get());
    const bool right_ranged = by_ranges(right.get());
    if ((!left_ranged && !right_ranged) || (!left_ranged && !given_whole(left.get())) ||
        (!right_ranged && !given_whole(right.get())))
        return apply(std::move(left), std::move(right));
    const std::uint32_t ranges = std::max(range_count(left.get()), range_count(right.get()));
    std::vector<std::shared_ptr<timestamped_column>> lefts, rights;
    if (left_ranged) lefts = rows_by_range(*left, ranges);
    if (right_ranged) rights = rows_by_range(*right, ranges);
    std::vector<std::shared_ptr<timestamped_column>> results;
    results.reserve(ranges);
    for (std::uint32_t range = 0; range < ranges; ++range)
        results.push_back(apply(left_ranged ? std::move(lefts[range]) : left,
                                right_ranged ? std::move(rights[range]) : right));
    return joined_ranges(results);
}

}  // namespace mvl::query
