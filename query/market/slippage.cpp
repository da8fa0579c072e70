/*
 * Works out at which prices and amounts an order would fill against a returned order book.
 * compute_slippage checks the request and turns the order's side into the opposite book side,
 * read_book_levels reduces the last sample to sorted levels, walk_levels spends the quantity on
 * them, and make_slippage_result turns the fills into a table. The walk depends on the ascending
 * order that the reading step leaves, because it picks its starting end by side. Nothing is kept
 * between calls, and the book is only read.
 */
#include "query/market/slippage.h"

#include <algorithm>
#include <cmath>

#include "query/market/market_rows.h"
#include "runtime/log/log.h"

namespace mvl::finance {

namespace {

// A strict ordering only without NaN, which is why read_book_levels drops such rows before it
// sorts.
bool price_then_amount(const book_level& a, const book_level& b) noexcept {
    return a.price < b.price || (a.price == b.price && a.amount < b.amount);
}

// Two nulls are equal, and timestamps are compared to the nanosecond. Cells of another type never
// match, even with themselves, so a "$timestamp" column of such cells makes the last row a sample
// of its own.
bool same_cell(const query::result_cell& a, const query::result_cell& b) noexcept {
    if (a.type != b.type) return false;
    if (a.type != MVL_QUERY_CELL_TIMESTAMP) return a.type == MVL_QUERY_CELL_NULL;
    return a.value.timestamp.tv_sec == b.value.timestamp.tv_sec &&
           a.value.timestamp.tv_nsec == b.value.timestamp.tv_nsec;
}

// The first row of the last sample.
query::result_rows::const_iterator last_sample(const query::query_result& book) {
    const auto column = std::find(book.column_names.begin(), book.column_names.end(), "$timestamp");
    if (column == book.column_names.end()) return book.rows.begin();
    const auto index = static_cast<std::size_t>(column - book.column_names.begin());
    // Needs at least one row; read_book_levels returns early for an empty book.
    const query::result_cell& last = book.rows.back()[index];
    // Steps back while the row before has the same time: for times 1, 2, 2, 2 it stops at the
    // second row. This relies on the rows of a sample being adjacent.
    auto first = book.rows.end() - 1;
    while (first != book.rows.begin() && same_cell((*(first - 1))[index], last)) --first;
    return first;
}

}  // namespace

levels_outcome read_book_levels(const query::query_result& book, order_side book_side) {
    levels_outcome out;
    if (book.rows.empty() || book.message_only) return out;
    const auto index_of = [&book](std::string_view name) {
        return static_cast<std::size_t>(std::find(book.column_names.begin(), book.column_names.end(), name) -
                                        book.column_names.begin());
    };
    const std::size_t price = index_of("price");
    const std::size_t amount = index_of("amount");
    const std::size_t side = index_of("side");
    // The position that index_of gives for a name it does not find.
    const std::size_t count = book.column_names.size();
    if (price == count || amount == count || side == count) {
        log::log(log::level::error, "the order book does not contain the appropriate column for slippage");
        out.status = MVL_E_COLUMN_NOT_FOUND;
        return out;
    }
    for (auto row = last_sample(book); row != book.rows.end(); ++row) {
        const query::result_cell& side_cell = (*row)[side];
        if (side_cell.type != MVL_QUERY_CELL_STRING || parse_side(cell_text(side_cell)) != book_side)
            continue;
        const double p = cell_number((*row)[price]);
        const double a = cell_number((*row)[amount]);
        // A price of 0 would divide the rest of the quantity by zero.
        if (std::isnan(p) || std::isnan(a) || !(p > 0)) continue;
        out.levels.push_back({p, a});
    }
    // walk_levels takes the best ask from the front and the best bid from the back.
    std::sort(out.levels.begin(), out.levels.end(), price_then_amount);
    return out;
}

// Asks (100, 5) and (101, 10) with quantity 1000: the first level is worth 500 and is taken whole,
// and the remaining 500 is below 1010, so the last fill is (101, 500 / 101), about 4.95.
std::vector<book_level> walk_levels(const std::vector<book_level>& levels, order_side book_side,
                                    double quantity) {
    std::vector<book_level> fills;
    const auto fill = [&](const book_level& level) {
        const double value = level.price * level.amount;
        // Equality ends the walk too: 500 against a level worth 500 gives 500 / 100 = 5. With a
        // plain less-than, the next level would add a fill of amount 0.
        if (quantity <= value) {
            fills.push_back({level.price, quantity / level.price});
            return false;
        }
        fills.push_back(level);
        quantity -= value;
        return true;
    };
    if (book_side == order_side::sell) {
        // The loop body is empty because the condition does the filling and stops at the first
        // false.
        for (auto it = levels.begin(); it != levels.end() && fill(*it); ++it) {
        }
    } else {
        for (auto it = levels.rbegin(); it != levels.rend() && fill(*it); ++it) {
        }
    }
    // Bids were taken from the highest down, so their fills need turning round.
    std::sort(fills.begin(), fills.end(), price_then_amount);
    return fills;
}

query::query_result make_slippage_result(const std::vector<book_level>& fills, order_side order) {
    query::query_result result;
    result.column_names = {"price", "amount", "side"};
    // The columns stay set, but the flag makes query::make_query_result give no object.
    if (fills.empty()) {
        result.message_only = true;
        return result;
    }
    const std::string_view side = order == order_side::buy ? "buy" : "sell";
    for (const book_level& f : fills)
        result.rows.push_back({double_cell(f.price), double_cell(f.amount), text_cell(result.pool, side)});
    return result;
}

market_outcome compute_slippage(const query::query_result& book, order_side order, double quantity) {
    market_outcome out;
    // NaN passes this check; no comparison with it holds, so the walk takes each level whole.
    if (!(quantity > 0) && !std::isnan(quantity)) {
        out.status = MVL_E_INVALID_ARGUMENT;
        return out;
    }
    // Has to come before the flip below, which would treat any other side as a sell order.
    if (order != order_side::buy && order != order_side::sell) {
        out.status = MVL_E_INVALID_ARGUMENT;
        return out;
    }
    const order_side book_side = order == order_side::buy ? order_side::sell : order_side::buy;
    levels_outcome levels = read_book_levels(book, book_side);
    if (MVL_FAILED(levels.status)) {
        out.status = levels.status;
        return out;
    }
    out.result = make_slippage_result(walk_levels(levels.levels, book_side, quantity), order);
    return out;
}

}  // namespace mvl::finance
