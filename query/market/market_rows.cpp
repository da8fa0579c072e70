/*
 * Converts between query result cells and the plain values that market code works with, and
 * prepares result tables for use in time order. The readers never fail: a cell of another type
 * gives a neutral value such as NaN, 0, an empty text or the null time. The table helpers find and
 * sort rows by a time column, check that needed columns exist and move cell texts into the
 * result's own pool.
 */
#include "query/market/market_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>

#include "client/api/handle.h"

namespace mvl::finance {

// The view points at the cell's bytes without copying, so it must not outlive them.
std::string_view cell_text(const query::result_cell& cell) noexcept {
    if (cell.type != MVL_QUERY_CELL_STRING && cell.type != MVL_QUERY_CELL_BLOB) return {};
    if (cell.value.bytes.data == nullptr) return {};
    return {static_cast<const char*>(cell.value.bytes.data), cell.value.bytes.length};
}

// Integers are not converted here and give NaN; cell_number() is the reader that takes both.
double cell_double(const query::result_cell& cell) noexcept {
    return cell.type == MVL_QUERY_CELL_DOUBLE ? cell.value.double_value
                                              : std::numeric_limits<double>::quiet_NaN();
}

double cell_number(const query::result_cell& cell) noexcept {
    // Integers beyond 2^53 in magnitude may be rounded by this conversion.
    if (cell.type == MVL_QUERY_CELL_INT64) return static_cast<double>(cell.value.int64_value);
    return cell_double(cell);
}

// A double gives 0 even when it is a whole number, so 0 does not prove that the cell held an
// integer.
std::int64_t cell_integer(const query::result_cell& cell) noexcept {
    return cell.type == MVL_QUERY_CELL_INT64 ? cell.value.int64_value : 0;
}

mvl::timespec cell_time(const query::result_cell& cell) noexcept {
    if (cell.type != MVL_QUERY_CELL_TIMESTAMP) return mvl::timespec::null();
    return {cell.value.timestamp.tv_sec, cell.value.timestamp.tv_nsec};
}

query::result_cell double_cell(double value) noexcept {
    query::result_cell cell{};
    cell.type = MVL_QUERY_CELL_DOUBLE;
    cell.value.double_value = value;
    return cell;
}

query::result_cell time_cell(const mvl::timespec& t) noexcept {
    query::result_cell cell{};
    // The null time becomes a null cell, which cell_time() turns back into the null time.
    if (t.is_null()) {
        cell.type = MVL_QUERY_CELL_NULL;
        return cell;
    }
    cell.type = MVL_QUERY_CELL_TIMESTAMP;
    cell.value.timestamp = {t.seconds, t.nanoseconds};
    return cell;
}

query::result_cell text_cell(query::byte_pool& pool, std::string_view text) {
    query::result_cell cell{};
    cell.type = MVL_QUERY_CELL_STRING;
    // The cell refers to the pool's bytes, so the pool must live as long as the cell.
    cell.value.bytes.data = pool.intern(text.data(), text.size());
    cell.value.bytes.length = static_cast<std::uint32_t>(text.size());
    return cell;
}

order_side parse_side(std::string_view text) noexcept {
    // Ignores case for ASCII letters only, whatever the locale. The word must be given in lower
    // case, as only text is folded; "Buy" matches, "buy " fails on its length.
    const auto same = [text](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c =
                text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
            if (c != word[i]) return false;
        }
        return true;
    };
    if (same("buy")) return order_side::buy;
    if (same("sell")) return order_side::sell;
    return no_side;
}

namespace {

bool at_or_after(const query::result_cell& cell, const mvl::timespec& t) noexcept {
    // The type is tested first, because cell_time() would turn any other cell into the null time.
    return cell.type == MVL_QUERY_CELL_TIMESTAMP && !(cell_time(cell) < t);
}

// Rows without a timestamp order before every timestamp, as the null time point does.
mvl::timespec sort_key(query::result_rows::const_row row, std::size_t time_column) noexcept {
    return time_column < row.size() ? cell_time(row[time_column]) : mvl::timespec::null();
}

}  // namespace

row_iterator first_row_at_or_after(row_iterator first, row_iterator last, std::size_t time_column,
                                   const mvl::timespec& t) {
    // A linear scan, so the rows need not be sorted. Rows too short for the column or without a
    // timestamp are passed over, and last is returned when none qualifies.
    return std::find_if(first, last, [&](query::result_rows::const_row row) {
        return time_column < row.size() && at_or_after(row[time_column], t);
    });
}

void sort_rows_by_time(query::result_rows& rows, std::size_t time_column) {
    const query::result_rows& table = rows;
    const auto earlier = [time_column](query::result_rows::const_row a, query::result_rows::const_row b) {
        return sort_key(a, time_column) < sort_key(b, time_column);
    };
    // Rows already in order cost one pass and no copy.
    if (std::is_sorted(table.begin(), table.end(), earlier)) return;
    // The order is sorted, then the table copied once into it.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts row indices: times 30, 10, 20 give the order 1, 2, 0. Stability keeps rows of equal
    // time in their previous order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return earlier(table[a], table[b]); });
    rows.keep_rows(order);
}

bool check_required_columns(api::handle& h, const query::query_result& result,
                            std::initializer_list<std::string_view> required) {
    const auto present = [&result](std::string_view name) {
        return std::find(result.column_names.begin(), result.column_names.end(), name) !=
               result.column_names.end();
    };
    // All missing names are gathered before reporting, so one error lists them together, as in
    // "Missing required columns: price, side."
    std::string missing;
    for (const std::string_view name : required) {
        if (present(name)) continue;
        if (!missing.empty()) missing += ", ";
        missing += name;
    }
    if (missing.empty()) return true;
    h.set_last_error(MVL_E_INVALID_ARGUMENT, fmt::format("Missing required columns: {}.", missing));
    return false;
}

std::int64_t step_nanoseconds(const time::duration& step) noexcept {
    // 54 parts of 1600 seconds make a day; a year is 584388 such parts, a month 48699.
    const __int128 parts = static_cast<__int128>(step.years) * 584388 +
                           static_cast<__int128>(step.months) * 48699 +
                           static_cast<__int128>(step.days) * 1600;
    // One part is 54 seconds, so a day is 1600 * 54 = 86400 seconds, a year 31556952 (365.2425
    // days) and a month 2629746, a twelfth of that. A month and a day make 50299 parts, or 2716146
    // seconds.
    const __int128 length =
        (parts * 54 + step.seconds) * mvl::timespec::nanoseconds_per_second + step.nanoseconds;
    constexpr __int128 most = std::numeric_limits<std::int64_t>::max();
    // The 128-bit sum is clamped before narrowing: 300 years are about 9.47e18 nanoseconds, above
    // the int64 maximum of about 9.22e18.
    if (length > most) return std::numeric_limits<std::int64_t>::max();
    // Only the sign of the total counts, and every negative length gives the same -1. A zero step
    // stays 0.
    if (length < 0) return -1;
    return static_cast<std::int64_t>(length);
}

// Repoints string and blob cells at copies in the result's pool, so that they no longer depend on
// the memory they came from. Lengths stay as they are, and null data is left alone.
void own_cell_texts(query::query_result& result) {
    for (const query::result_rows::row row : result.rows) {
        for (query::result_cell& cell : row) {
            if (cell.type != MVL_QUERY_CELL_STRING && cell.type != MVL_QUERY_CELL_BLOB) continue;
            if (cell.value.bytes.data == nullptr) continue;
            cell.value.bytes.data = result.pool.intern(cell.value.bytes.data, cell.value.bytes.length);
        }
    }
}

}  // namespace mvl::finance
