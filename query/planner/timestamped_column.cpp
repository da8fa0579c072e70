#include "query/planner/timestamped_column.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>
#include <stdexcept>

#include "client/api/api_exception.h"
#include "client/api/status.h"
#include "client/api/translate_error.h"
#include "client/wire/aggregation_finalization.h"

namespace mvl::query {

namespace {

[[noreturn]] void throw_status(mvl_error_t status) {
    throw api_exception(status, api::status_message(status));
}

// A state of rows whose cell is null still merges with another table's (or node's) rows into a
// value: the sample moments of one row, the harmonic mean of values whose reciprocals cancel
// (-25 and 25), the geometric mean of negative values.
bool holds_rows_without_a_value(const aggregation_state& state) {
    return std::visit(
        [](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, double_sum> || std::is_same_v<T, int64_sum> ||
                          std::is_same_v<T, geometric_state> || std::is_same_v<T, second_moments> ||
                          std::is_same_v<T, third_moments> || std::is_same_v<T, fourth_moments>)
                return s.count != 0;
            else
                return false;
        },
        state);
}

// Every byte zero, the union's beyond its first member too (braces zero only that member for
// clang), so that equal cells compare equal byte for byte and no stale bytes reach a caller.
mvl_query_cell_t blank_cell() noexcept {
    mvl_query_cell_t cell;
    std::memset(&cell, 0, sizeof cell);
    return cell;
}

mvl_query_cell_t null_cell() noexcept {
    mvl_query_cell_t cell = blank_cell();
    cell.type = MVL_QUERY_CELL_NULL;
    return cell;
}

template <std::size_t Index>
mvl_query_cell_t bytes_cell(std::int32_t type, const shared_bytes_value<Index>& v) noexcept {
    mvl_query_cell_t cell = blank_cell();
    cell.type = type;
    if (v.buffer) {
        cell.value.bytes.data = v.buffer->data();
        cell.value.bytes.length = static_cast<std::uint32_t>(v.buffer->size());
    }
    return cell;
}

std::uint32_t upper_index(const std::vector<mvl::timespec>& times, const mvl::timespec& t) {
    return static_cast<std::uint32_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
}

}  // namespace

mvl_query_cell_t to_result_cell(const aggregation_state& state, aggregation_type code) {
    aggregation_result result(code);
    if (const auto ec = finalize_aggregation(state, code, result))
        throw_status(api::translate_error(ec, MVL_ORIGIN_OPERATION));
    return std::visit(
        [](const auto& v) -> mvl_query_cell_t {
            using V = std::decay_t<decltype(v)>;
            mvl_query_cell_t cell = blank_cell();
            if constexpr (std::is_same_v<V, std::monostate>) {
                return null_cell();
            } else if constexpr (std::is_same_v<V, std::uint64_t>) {
                cell.type = MVL_QUERY_CELL_COUNT;
                cell.value.count = static_cast<std::uint64_t>(v);
            } else if constexpr (std::is_same_v<V, blob_value>) {
                return bytes_cell(MVL_QUERY_CELL_BLOB, v);
            } else if constexpr (std::is_same_v<V, double>) {
                cell.type = MVL_QUERY_CELL_DOUBLE;
                cell.value.double_value = v;
            } else if constexpr (std::is_same_v<V, integer_value>) {
                cell.type = MVL_QUERY_CELL_INT64;
                cell.value.int64_value = v.integer;
            } else if constexpr (std::is_same_v<V, mvl::timespec>) {
                cell.type = MVL_QUERY_CELL_TIMESTAMP;
                cell.value.timestamp = {v.seconds, v.nanoseconds};
            } else {
                return bytes_cell(MVL_QUERY_CELL_STRING, v);
            }
            return cell;
        },
        result.value);
}

std::uint64_t aggregate_result_count(const aggregation_state& state) {
    return std::visit(
        [](const auto& s) -> std::uint64_t {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, no_partial_result>) {
                return 0;
            } else if constexpr (std::is_same_v<S, unaggregable_value>) {
                throw std::bad_variant_access();
            } else if constexpr (requires { s.values.size(); }) {
                return static_cast<std::uint32_t>(s.values.size());
            } else {
                return s.count;
            }
        },
        state);
}

mvl::timespec aggregate_result_timestamp(const aggregation_state& state) noexcept {
    // Only the point states (3 to 8) carry both a time and a value.
    return std::visit(
        [](const auto& s) -> mvl::timespec {
            if constexpr (requires {
                              s.value;
                              s.timestamp;
                          })
                return s.timestamp;
            else
                return mvl::timespec::null();
        },
        state);
}

std::uint64_t timestamped_column::append_result(const aggregation_state& state, const mvl::timespec& time,
                                                std::uint32_t expected_rows, bool keep_null,
                                                std::optional<std::uint32_t> range) {
    const mvl_query_cell_t cell = to_result_cell(state, aggregation_);
    const bool null_row = cell.type == MVL_QUERY_CELL_NULL;
    // Every row keeps its state beside it: grown by doubling, a million groups' states would
    // briefly take twice their room.
    if (expected_rows > 0) states_.reserve(std::max<std::size_t>(expected_rows, states_.size()));
    const auto states_at =
        std::upper_bound(states_.begin(), states_.end(), time,
                         [](const mvl::timespec& t, const stored_state& s) { return t < s.first; });
    if (null_row && !keep_null) {
        // Its state stays for a merge with other rows, without a row.
        if (holds_rows_without_a_value(state)) states_.emplace(states_at, time, state);
        return 0;
    }
    if (!null_row && cell.type != type_) {
        if (size() != 0 && !only_null_rows()) throw_status(column_type_mismatch);
        // Null rows kept for groups without a value go over to the new type, with their ranges.
        const std::vector<mvl::timespec> nulls = std::visit([](const auto& r) { return r.times; }, storage_);
        std::vector<std::uint32_t> ranges = std::move(ranges_);
        set_type(cell.type);
        ranges_ = std::move(ranges);
        std::visit(
            [&](auto& r) {
                using value_type = typename std::decay_t<decltype(r)>::value_type;
                r.times = nulls;
                r.values.assign(nulls.size(), storage_null_of<value_type>());
            },
            storage_);
    }
    if (expected_rows > 0) reserve(std::max<std::size_t>(expected_rows, size()));
    std::visit(
        [&](auto& r) {
            using value_type = typename std::decay_t<decltype(r)>::value_type;
            value_type value{};
            if (null_row) {
                value = storage_null_of<value_type>();
            } else if constexpr (std::is_same_v<value_type, std::int64_t>) {
                value = cell.type == MVL_QUERY_CELL_COUNT ? static_cast<std::int64_t>(cell.value.count)
                                                          : cell.value.int64_value;
            } else if constexpr (std::is_same_v<value_type, double>) {
                value = cell.type == MVL_QUERY_CELL_DOUBLE ? cell.value.double_value : null_double;
            } else if constexpr (std::is_same_v<value_type, mvl::shared_buffer>) {
                value = mvl::make_shared_buffer(cell.value.bytes.data, cell.value.bytes.length);
            } else {
                value = mvl::timespec{cell.value.timestamp.tv_sec, cell.value.timestamp.tv_nsec};
            }
            const std::uint32_t at = upper_index(r.times, time);
            // Rows per range only while every row has its range.
            const bool ranged = range && ranges_.size() == r.times.size();
            if (ranged)
                ranges_.insert(ranges_.begin() + at, *range);
            else
                ranges_.clear();
            r.times.insert(r.times.begin() + at, time);
            try {
                r.values.insert(r.values.begin() + at, std::move(value));
            } catch (...) {
                r.times.erase(r.times.begin() + at);
                if (ranged) ranges_.erase(ranges_.begin() + at);
                throw;
            }
        },
        storage_);
    states_.emplace(states_at, time, state);
    return aggregate_result_count(state);
}

std::uint64_t timestamped_column::append_aggregate(const aggregation_state& state,
                                                   const mvl::timespec& bucket,
                                                   const group_by_shape& group_by,
                                                   std::uint32_t expected_rows) {
    mvl::timespec time = mvl::timespec::null();
    if (group_by.has_duration())
        time = bucket;
    else if (group_by.columns == 0)
        time = aggregate_result_timestamp(state);
    return append_result(state, time, expected_rows, group_by.columns != 0);
}

void timestamped_column::sort_by_timestamp() {
    std::visit(
        [this](auto& rows) {
            using rows_type = std::decay_t<decltype(rows)>;
            if (std::is_sorted(rows.times.begin(), rows.times.end())) return;
            std::vector<std::size_t> order(rows.times.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return rows.times[a] < rows.times[b]; });
            rows_type sorted;
            sorted.times.reserve(order.size());
            sorted.values.reserve(order.size());
            std::vector<std::uint32_t> ranges;
            ranges.reserve(ranges_.size());
            for (const std::size_t i : order) {
                sorted.times.push_back(rows.times[i]);
                sorted.values.push_back(rows.values[i]);
                if (!ranges_.empty()) ranges.push_back(ranges_[i]);
            }
            rows = std::move(sorted);
            ranges_ = std::move(ranges);
        },
        storage_);
}

void timestamped_column::merge_sorted_rows(timestamped_column&& other) {
    if (other.size() == 0) return;
    ranges_.clear();
    if (size() == 0) {
        type_ = other.type_;
        storage_ = std::move(other.storage_);
    } else {
        if (other.type_ != type_ || other.storage_.index() != storage_.index())
            throw_status(column_type_mismatch);
        std::visit(
            [&](auto& rows) {
                using rows_type = std::decay_t<decltype(rows)>;
                auto& extra = std::get<rows_type>(other.storage_);
                rows_type merged;
                merged.times.reserve(rows.times.size() + extra.times.size());
                merged.values.reserve(rows.times.size() + extra.times.size());
                std::size_t i = 0, j = 0;
                while (i < rows.times.size() || j < extra.times.size()) {
                    const bool ours = j == extra.times.size() ||
                                      (i < rows.times.size() && !(extra.times[j] < rows.times[i]));
                    auto& from = ours ? rows : extra;
                    std::size_t& k = ours ? i : j;
                    merged.times.push_back(from.times[k]);
                    merged.values.push_back(std::move(from.values[k]));
                    ++k;
                }
                rows = std::move(merged);
            },
            storage_);
    }
    std::vector<stored_state> states;
    states.reserve(states_.size() + other.states_.size());
    std::merge(std::make_move_iterator(states_.begin()), std::make_move_iterator(states_.end()),
               std::make_move_iterator(other.states_.begin()), std::make_move_iterator(other.states_.end()),
               std::back_inserter(states),
               [](const stored_state& a, const stored_state& b) { return a.first < b.first; });
    states_ = std::move(states);
    other.clear();
    other.states_.clear();
}

std::shared_ptr<timestamped_column> rows_where(const timestamped_column& column,
                                               const std::vector<bool>& kept) {
    auto out = std::make_shared<timestamped_column>(column);
    const std::vector<stored_state>& states = column.state_store();
    const std::vector<std::uint32_t>& ranges = column.row_ranges();
    const bool state_a_row = states.size() == kept.size();
    std::vector<stored_state> kept_states;
    if (!state_a_row) kept_states = states;
    std::vector<std::uint32_t> kept_ranges;
    std::visit(
        [&](const auto& rows) {
            std::decay_t<decltype(rows)> narrowed;
            for (std::size_t n = 0; n < kept.size(); ++n) {
                if (!kept[n]) continue;
                narrowed.times.push_back(rows.times[n]);
                narrowed.values.push_back(rows.values[n]);
                if (state_a_row) kept_states.push_back(states[n]);
                if (!ranges.empty()) kept_ranges.push_back(ranges[n]);
            }
            out->take_rows(std::move(narrowed), std::move(kept_states), std::move(kept_ranges));
        },
        column.storage());
    return out;
}

bool timestamped_column::only_null_rows() const {
    for (std::size_t row = 0; row < size(); ++row)
        if (cell_at(row).type != MVL_QUERY_CELL_NULL) return false;
    return true;
}

mvl_query_cell_t timestamped_column::cell_at(std::size_t row) const {
    if (row >= size()) throw std::out_of_range("timestamped_column::cell_at");
    return column_cell_reader(*this)(row);
}

std::shared_ptr<timestamped_column> timestamped_column::from_value(const single_value& value) {
    auto column = std::make_shared<timestamped_column>(1, value.type);
    const mvl::timespec at = mvl::timespec::null();
    const auto& content = value.content;
    // A value of no type carries nothing, whatever its content says.
    const bool empty = value.type == no_column_type || std::holds_alternative<std::monostate>(content);
    switch (column->kind()) {
        case storage_kind::real: {
            // Only a double value counts: every other type is a missing number here.
            const double* real = std::get_if<double>(&content);
            column->append(at, value.type == 0 && real != nullptr ? *real : null_double);
            break;
        }
        case storage_kind::int64:
            if (!empty && !std::holds_alternative<std::int64_t>(content)) throw_status(column_type_mismatch);
            column->append(at, empty ? int64_null : std::get<std::int64_t>(content));
            break;
        case storage_kind::buffers:
            if (!empty && !std::holds_alternative<mvl::shared_buffer>(content))
                throw_status(column_type_mismatch);
            column->append(at, empty ? mvl::shared_buffer{} : std::get<mvl::shared_buffer>(content));
            break;
        case storage_kind::timestamps:
            if (!empty && !std::holds_alternative<mvl::timespec>(content)) throw_status(column_type_mismatch);
            column->append(at, empty ? mvl::timespec::null() : std::get<mvl::timespec>(content));
            break;
    }
    return column;
}

}  // namespace mvl::query
