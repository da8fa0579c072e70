#include "query/execution/moving_windows.h"

#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "client/wire/aggregation_type.h"
#include "query/execution/column_values.h"
#include "runtime/time/nominal_lengths.h"

namespace mvl::query {
namespace {

// Floor division by 10^9: the whole seconds and the nanoseconds left (0 to 999,999,999).
std::pair<std::int64_t, std::int64_t> split_nanoseconds(std::int64_t nanoseconds) noexcept {
    std::int64_t seconds = nanoseconds / timespec::nanoseconds_per_second;
    nanoseconds %= timespec::nanoseconds_per_second;
    if (nanoseconds < 0) {
        nanoseconds += timespec::nanoseconds_per_second;
        --seconds;
    }
    return {seconds, nanoseconds};
}

// A valid row of a window with its value as it was before the kernel overwrote it.
template <class Value>
struct window_row {
    std::size_t position = 0;
    Value value{};
};

// The rows of a window, oldest first: a ring that doubles when full, so that a window costs
// what it holds and pushes and pops at either end stay cheap at any window length.
template <class Row>
class window_rows {
public:
    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    const Row& front() const noexcept { return slots_[head_]; }
    const Row& back() const noexcept { return slots_[(head_ + size_ - 1) & mask_]; }
    void pop_front() noexcept {
        head_ = (head_ + 1) & mask_;
        --size_;
    }
    void pop_back() noexcept { --size_; }
    void push_back(const Row& row) {
        if (size_ == slots_.size()) grow();
        slots_[(head_ + size_) & mask_] = row;
        ++size_;
    }

private:
    void grow() {
        std::vector<Row> larger(slots_.empty() ? 16 : 2 * slots_.size());
        for (std::size_t i = 0; i < size_; ++i) larger[i] = slots_[(head_ + i) & mask_];
        slots_.swap(larger);
        head_ = 0;
        mask_ = slots_.size() - 1;
    }

    std::vector<Row> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
};

// Sample windows: the row at `position` has left the window of row `now` N rows later.
struct sample_window {
    std::uint64_t samples;
    bool operator()(std::size_t position, std::size_t now) const noexcept {
        return now - position >= samples;
    }
};

struct duration_window {
    const std::vector<timespec>& times;
    window_reach reach;
    bool operator()(std::size_t position, std::size_t now) const noexcept {
        return left_window(times[position], reach, times[now]);
    }
};

// Average (Mean) or sum of the valid values of every row's window.
template <bool Mean, class Value, class Left>
void window_totals(std::span<Value> values, Left left) {
    window_rows<window_row<Value>> window;
    Value total{};
    for (std::size_t i = first_valid_position<Value>(values); i < values.size(); ++i) {
        while (!window.empty() && left(window.front().position, i)) {
            total = subtract_values(total, window.front().value);
            window.pop_front();
        }
        const Value x = values[i];
        if (!is_null_value(x)) {
            // A window that starts afresh starts from its value, so no drift of the rows that
            // left carries over and a lone -0.0 keeps its sign.
            total = window.empty() ? x : add_values(total, x);
            window.push_back({i, x});
        }
        if (window.empty()) continue;
        if constexpr (Mean)
            values[i] = divide_values(total, static_cast<Value>(window.size()));
        else
            values[i] = total;
    }
}

// The moving maximum or minimum. `candidates` holds, oldest first, every valid row of the window
// that no newer row equals or beats: its front is the newest best row of the window, which is
// what a scan of the window from newest to oldest would find. The extreme given out changes only
// when a strictly better value arrives or when it leaves the window.
template <extremum_kind Kind, class Value, class Left>
void window_extremes(std::span<Value> values, Left left) {
    if (values.size() < 2) return;
    window_rows<window_row<Value>> candidates;
    window_row<Value> extreme{0, null_value_of<Value>()};
    for (std::size_t i = first_valid_position<Value>(values); i < values.size(); ++i) {
        while (!candidates.empty() && left(candidates.front().position, i)) candidates.pop_front();
        const Value x = values[i];
        if (!is_null_value(x)) {
            while (!candidates.empty() && !improves<Kind>(candidates.back().value, x)) candidates.pop_back();
            candidates.push_back({i, x});
        }
        if (improves<Kind>(x, extreme.value))
            extreme = {i, x};
        else if (!is_null_value(extreme.value) && left(extreme.position, i))
            extreme = candidates.empty() ? window_row<Value>{i, null_value_of<Value>()} : candidates.front();
        values[i] = extreme.value;
    }
}

template <class Value>
void exponential_average(std::span<Value> values, std::uint64_t samples) {
    const double alpha = 2.0 / (static_cast<double>(samples) + 1.0);
    std::size_t i = first_valid_position<Value>(values);
    if (i == values.size()) return;
    double e = static_cast<double>(values[i]);
    if constexpr (std::is_same_v<Value, std::int64_t>) values[i] = to_int64_truncated(e);
    for (++i; i < values.size(); ++i) {
        if constexpr (std::is_same_v<Value, double>) {
            if (!is_null_value(values[i])) e = (1 - alpha) * e + values[i] * alpha;
            values[i] = e;
        } else {
            if (!is_null_value(values[i])) e = static_cast<double>(values[i]) * alpha + (1 - alpha) * e;
            values[i] = to_int64_truncated(e);
        }
    }
}

// The kernel of a kind for a window of samples (std::uint64_t) or of time (time::duration);
// the exponential moving average weighs samples only.
template <class Value, class Window>
mvl_error_t run_window_kernel(column_rows<Value>& column, aggregation_type kind, const Window& window) {
    switch (kind) {
        case aggregation_type::moving_average:
            moving_average(column, window);
            return MVL_SUCCESS;
        case aggregation_type::moving_sum:
            moving_sum(column, window);
            return MVL_SUCCESS;
        case aggregation_type::moving_min:
            moving_min(column, window);
            return MVL_SUCCESS;
        case aggregation_type::moving_max:
            moving_max(column, window);
            return MVL_SUCCESS;
        case aggregation_type::exponential_moving_average:
            if constexpr (std::is_same_v<Window, std::uint64_t>) {
                exponential_moving_average(column, window);
                return MVL_SUCCESS;
            }
            return MVL_E_INTERNAL_LOCAL;
        default:
            return MVL_E_INTERNAL_LOCAL;
    }
}

bool valid_duration_window(const time::duration& span) noexcept {
    if (!span.has_calendar_part() && !span.has_clock_part()) return false;
    return calendar_seconds(span) >= 0 && timespec{span.seconds, span.nanoseconds} >= timespec{0, 0};
}

template <class Value>
mvl_error_t window_function(column_rows<Value>& column, const column_request_key& item) {
    if (item.arguments.size() != 1) return MVL_E_INTERNAL_LOCAL;
    const auto kind = static_cast<aggregation_type>(item.kind);
    const request_argument& window = item.arguments.front();
    if (const auto* count = std::get_if<std::int64_t>(&window)) {
        const auto samples = static_cast<std::uint64_t>(*count);
        if (samples == 0) return MVL_E_INVALID_ARGUMENT;
        return column.times.empty() ? MVL_SUCCESS : run_window_kernel(column, kind, samples);
    }
    if (const auto* span = std::get_if<time::duration>(&window)) {
        if (!valid_duration_window(*span)) return MVL_E_INVALID_ARGUMENT;
        return column.times.empty() ? MVL_SUCCESS : run_window_kernel(column, kind, *span);
    }
    return MVL_E_INTERNAL_LOCAL;
}

template <class Value>
duration_window duration_window_of(const column_rows<Value>& column, const time::duration& span) {
    return {column.times, reach_of(span)};
}

// The duration kernels read one time per value; a column is never shorter in one than the other,
// but a view of the common length keeps a broken one from reading past its times.
template <class Value>
std::span<Value> timed_values(column_rows<Value>& column) {
    return {column.values.data(), std::min(column.values.size(), column.times.size())};
}

}  // namespace

std::int64_t calendar_seconds(const time::duration& d) noexcept {
    // |years| x 584388 + ... stays below 2^51 and x 54 below 2^57: no 64-bit overflow.
    return (std::int64_t{d.years} * time::year_units + std::int64_t{d.months} * time::month_units +
            std::int64_t{d.days} * time::day_units) *
           time::unit_seconds;
}

window_reach reach_of(const time::duration& d) noexcept {
    const auto [carry, nanoseconds] = split_nanoseconds(d.nanoseconds);
    return {time::wrap_add(time::wrap_add(calendar_seconds(d), d.seconds), carry), nanoseconds};
}

bool left_window(const timespec& t, const window_reach& reach, const timespec& now) noexcept {
    // Time points outside the normal form (nulls among them) are normalised first.
    auto [seconds, nanoseconds] = split_nanoseconds(t.nanoseconds);
    seconds = time::wrap_add(time::wrap_add(seconds, t.seconds), reach.seconds);
    nanoseconds += reach.nanoseconds;
    if (nanoseconds >= timespec::nanoseconds_per_second) {
        nanoseconds -= timespec::nanoseconds_per_second;
        seconds = time::wrap_add(seconds, 1);
    }
    return timespec{seconds, nanoseconds} <= now;
}

mvl_error_t apply_window_function(double_rows& column, const column_request_key& item) {
    return window_function(column, item);
}
mvl_error_t apply_window_function(int64_rows& column, const column_request_key& item) {
    return window_function(column, item);
}

void moving_average(double_rows& column, std::uint64_t samples) {
    window_totals<true, double>(column.values, sample_window{samples});
}
void moving_average(int64_rows& column, std::uint64_t samples) {
    window_totals<true, std::int64_t>(column.values, sample_window{samples});
}
void moving_average(double_rows& column, const time::duration& span) {
    window_totals<true>(timed_values(column), duration_window_of(column, span));
}
void moving_average(int64_rows& column, const time::duration& span) {
    window_totals<true>(timed_values(column), duration_window_of(column, span));
}

void moving_sum(double_rows& column, std::uint64_t samples) {
    window_totals<false, double>(column.values, sample_window{samples});
}
void moving_sum(int64_rows& column, std::uint64_t samples) {
    window_totals<false, std::int64_t>(column.values, sample_window{samples});
}
void moving_sum(double_rows& column, const time::duration& span) {
    window_totals<false>(timed_values(column), duration_window_of(column, span));
}
void moving_sum(int64_rows& column, const time::duration& span) {
    window_totals<false>(timed_values(column), duration_window_of(column, span));
}

void moving_max(double_rows& column, std::uint64_t samples) {
    window_extremes<extremum_kind::maximum, double>(column.values, sample_window{samples});
}
void moving_max(int64_rows& column, std::uint64_t samples) {
    window_extremes<extremum_kind::maximum, std::int64_t>(column.values, sample_window{samples});
}
void moving_max(double_rows& column, const time::duration& span) {
    window_extremes<extremum_kind::maximum>(timed_values(column), duration_window_of(column, span));
}
void moving_max(int64_rows& column, const time::duration& span) {
    window_extremes<extremum_kind::maximum>(timed_values(column), duration_window_of(column, span));
}

void moving_min(double_rows& column, std::uint64_t samples) {
    window_extremes<extremum_kind::minimum, double>(column.values, sample_window{samples});
}
void moving_min(int64_rows& column, std::uint64_t samples) {
    window_extremes<extremum_kind::minimum, std::int64_t>(column.values, sample_window{samples});
}
void moving_min(double_rows& column, const time::duration& span) {
    window_extremes<extremum_kind::minimum>(timed_values(column), duration_window_of(column, span));
}
void moving_min(int64_rows& column, const time::duration& span) {
    window_extremes<extremum_kind::minimum>(timed_values(column), duration_window_of(column, span));
}

void exponential_moving_average(double_rows& column, std::uint64_t samples) {
    exponential_average<double>(column.values, samples);
}
void exponential_moving_average(int64_rows& column, std::uint64_t samples) {
    exponential_average<std::int64_t>(column.values, samples);
}

}  // namespace mvl::query
