/*
 * Replays order events into one map of open orders per side and lists the book at each sample
 * time. replay_order_events() checks the columns, sorts the SELECT's rows by time and lets
 * for_each_sample() drive apply_order_events(), which updates the maps, and emit_event_side(),
 * which sorts, cuts and appends one side. The maps hold row handles, not copies, so the SELECT's
 * rows must be sorted before the walk and stay put until it ends.
 */
#include "query/market/order_events.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "query/market/market_rows.h"
#include "query/tree/constant_folding.h"

namespace mvl::finance {

namespace {

// Below this an order's remaining amount counts as gone.
constexpr double smallest_open_amount = 0.1;

// An order's latest row, in the SELECT's table, which stays unchanged while the replay runs.
using event_row = query::result_rows::const_row;
using open_orders = std::unordered_map<std::int64_t, event_row>;

struct event_columns {
    std::size_t timestamp, id, amount, price, event, side;

    explicit event_columns(const message_columns& columns)
        : timestamp(columns.at("$timestamp")),
          id(columns.at("order_id")),
          amount(columns.at("amount")),
          price(columns.at("price")),
          event(columns.at("event")),
          side(columns.at("side")) {}
};

// The maps carry over from batch to batch, so batches must come in time order. The row's own side
// text picks the map, and the id is looked up in that map alone.
void apply_order_events(row_iterator first, row_iterator last, open_orders& bids, open_orders& asks,
                        const event_columns& columns) {
    for (; first != last; ++first) {
        const event_row row = *first;
        open_orders& orders = parse_side(cell_text(row[columns.side])) == order_side::buy ? bids : asks;
        const std::int64_t id = cell_integer(row[columns.id]);
        const auto found = orders.find(id);
        if (found == orders.end()) {
            // Neither event nor amount is looked at here: a first row with amount 0.05 opens an
            // order too, and the next row below 0.1 removes it.
            orders.emplace(id, row);
        } else if (cell_text(row[columns.event]) == "CANCELED" ||
                   cell_number(row[columns.amount]) < smallest_open_amount) {
            // The limit itself stays open: 0.1 replaces the row, 0.05 erases it. After an erase
            // the id is unknown again, so a later event opens it anew.
            orders.erase(found);
        } else {
            found->second = row;
        }
    }
}

// Best first: descending prices for bids, ascending for asks, NaN prices last on both sides.
// Sorting by exact price first keeps the ordering strict; runs of one level (almost_equal, which
// is not transitive) are then ordered by amount and id.
void sort_event_rows(std::vector<event_row>& rows, const event_columns& columns, bool descending) {
    const auto price_of = [&](event_row r) { return cell_number(r[columns.price]); };
    const auto amount_then_id = [&](event_row a, event_row b) {
        const price_order lower;
        const double x = cell_number(a[columns.amount]);
        const double y = cell_number(b[columns.amount]);
        if (lower(x, y)) return true;
        if (lower(y, x)) return false;
        return cell_integer(a[columns.id]) < cell_integer(b[columns.id]);
    };
    std::sort(rows.begin(), rows.end(), [&](event_row a, event_row b) {
        const double x = price_of(a);
        const double y = price_of(b);
        const price_order lower;
        // The comparison is reversed for bids only when both prices are numbers. With a NaN,
        // price_order decides as it does for asks; reversing it would bring the NaN to the front.
        if (descending && !std::isnan(x) && !std::isnan(y)) {
            if (y < x) return true;
            if (x < y) return false;
        } else {
            if (lower(x, y)) return true;
            if (lower(y, x)) return false;
        }
        return amount_then_id(a, b);
    });
    // The first sort put almost equal but distinct prices in price order; this pass puts them in
    // order of amount. Ids are unique within a side's map, so no two rows tie and the map's
    // iteration order does not show.
    for (auto run = rows.begin(); run != rows.end();) {
        auto next = run + 1;
        while (next != rows.end() && query::almost_equal(price_of(*(next - 1)), price_of(*next))) ++next;
        std::sort(run, next, amount_then_id);
        run = next;
    }
}

void emit_event_side(const open_orders& orders, const event_columns& columns, bool descending,
                     const mvl::timespec& t, std::uint32_t level_limit, bool collapse,
                     query::query_result& result) {
    std::vector<event_row> rows;
    rows.reserve(orders.size());
    for (const auto& entry : orders) rows.push_back(entry.second);
    sort_event_rows(rows, columns, descending);
    const auto price_of = [&](event_row r) { return cell_number(r[columns.price]); };
    // With prices 10, 10, 9 and a limit of 1, the 9 raises the count to 2 and is erased with all
    // rows after it, leaving both rows at 10. The empty check guards begin() + 1.
    if (!rows.empty() && level_limit != 0) {
        std::uint32_t levels = 1;
        for (auto it = rows.begin() + 1; it != rows.end(); ++it) {
            if (query::almost_equal(price_of(*(it - 1)), price_of(*it))) continue;
            if (++levels > level_limit) {
                rows.erase(it, rows.end());
                break;
            }
        }
    }
    const query::result_cell sample = time_cell(t);
    if (collapse) {
        // Gathered per call, hence per side: a bid and an ask at one price stay two rows. Amounts
        // 1 and 2 at price 5 become one row of 3.
        std::vector<result_row> levels;
        for (event_row row : rows) {
            if (!levels.empty() && query::almost_equal(cell_number(levels.back()[1]), price_of(row))) {
                levels.back()[2] =
                    double_cell(cell_number(levels.back()[2]) + cell_number(row[columns.amount]));
                continue;
            }
            levels.push_back({sample, row[columns.price], double_cell(cell_number(row[columns.amount])),
                              row[columns.side]});
        }
        for (result_row& level : levels) result.rows.push_back(std::move(level));
        return;
    }
    for (event_row row : rows) {
        result_row out;
        out.reserve(row.size());
        out.push_back(sample);
        for (std::size_t i = 0; i < row.size(); ++i)
            if (i != columns.event) out.push_back(row[i]);
        result.rows.push_back(std::move(out));
    }
}

// The names must follow the cell order of emit_event_side(): both put the sample time first and
// skip the event column. The rename goes by position 0, not by name.
query::query_result make_event_result(const query::query_result& select_result, bool collapse,
                                      std::size_t event_column) {
    query::query_result result;
    if (collapse) {
        result.column_names = {"$timestamp", "price", "amount", "side"};
        return result;
    }
    result.column_names.push_back("$timestamp");
    for (std::size_t i = 0; i < select_result.column_names.size(); ++i) {
        if (i == event_column) continue;
        result.column_names.push_back(i == 0 ? "order_timestamp" : select_result.column_names[i]);
    }
    return result;
}

}  // namespace

market_outcome replay_order_events(api::handle& h, execution_mode mode, const time::interval& range,
                                   const time::duration& step, std::uint32_t max_level,
                                   query::query_result& select_result) {
    market_outcome out;
    if (!check_required_columns(h, select_result,
                                {"$timestamp", "order_id", "amount", "price", "event", "side"})) {
        out.status = MVL_E_INVALID_ARGUMENT;
        return out;
    }
    const event_columns columns(make_message_columns(select_result.column_names));
    const bool collapse = mode == execution_mode::collapsed;
    out.result = make_event_result(select_result, collapse, columns.event);
    // The replay walks the caller's rows, sorted in place; the open orders point into them.
    sort_rows_by_time(select_result.rows, columns.timestamp);
    const query::result_rows& rows = select_result.rows;

    // Rows at the end or later are left out. There is no lower cut, since events before
    // range.begin still decide which orders are open at the first sample.
    const row_iterator e = first_row_at_or_after(rows.begin(), rows.end(), columns.timestamp, range.end);
    open_orders bids;
    open_orders asks;
    const std::uint32_t level_limit = mode == execution_mode::top ? 1 : max_level;
    for_each_sample(
        rows.begin(), e, columns.timestamp, range.begin, step,
        [&](row_iterator first, row_iterator last) { apply_order_events(first, last, bids, asks, columns); },
        [&](const mvl::timespec& t) {
            emit_event_side(bids, columns, true, t, level_limit, collapse, out.result);
            emit_event_side(asks, columns, false, t, level_limit, collapse, out.result);
        });
    // Until here the copied text cells point into the SELECT's pool, so this must follow the last
    // emitted row.
    own_cell_texts(out.result);
    return out;
}

}  // namespace mvl::finance
