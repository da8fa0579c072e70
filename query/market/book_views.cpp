#include "query/market/book_views.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "query/market/market_rows.h"
#include "query/tree/constant_folding.h"

namespace mvl::finance {

namespace {

enum class level_rule {
    // A new level where an order's price is not the same level as the previous order's.
    previous_order,
    // A new level where an order's price is not the same level as the level's first price.
    level_start,
};

// price_order's equivalence: equal numbers, or both NaN.
bool same_key(double a, double b) noexcept {
    return !price_order{}(a, b) && !price_order{}(b, a);
}

// The orders of a side's best levels, in the order of a walk from the best end of the side's
// ascending (price, size, id) list: ascending for asks, descending for bids. Stops before the
// first order of level max_level + 1 (no limit for 0).
std::vector<const book_order*> walk_best_levels(const book_side& side, bool from_highest,
                                                std::uint32_t max_level, level_rule rule) {
    std::vector<const book_order*> walked;
    std::vector<const book_order*> run;
    std::uint32_t levels = 0;
    double level_price = 0;
    double previous_price = 0;
    const auto by_size_then_id = [](const book_order* a, const book_order* b) {
        const price_order lower;
        if (lower(a->size, b->size)) return true;
        if (lower(b->size, a->size)) return false;
        return a->id < b->id;
    };
    // One run of exactly one price at a time: it is one level, so it is kept or dropped whole.
    const auto take_run = [&]() -> bool {
        if (run.empty()) return true;
        const double price = run.front()->price;
        const bool new_level =
            levels == 0 ||
            !query::almost_equal(rule == level_rule::previous_order ? previous_price : level_price, price);
        if (new_level) {
            if (max_level != 0 && levels == max_level) return false;
            ++levels;
            level_price = price;
        }
        std::sort(run.begin(), run.end(), by_size_then_id);
        if (from_highest) std::reverse(run.begin(), run.end());
        walked.insert(walked.end(), run.begin(), run.end());
        previous_price = price;
        run.clear();
        return true;
    };
    const auto walk = [&](auto first, auto last) {
        for (; first != last; ++first) {
            const book_order& order = side.orders[first->second];
            if (order.removed()) continue;
            if (!run.empty() && !same_key(run.front()->price, order.price) && !take_run()) return;
            run.push_back(&order);
        }
        take_run();
    };
    if (from_highest) {
        walk(side.prices.rbegin(), side.prices.rend());
    } else {
        walk(side.prices.begin(), side.prices.end());
    }
    return walked;
}

void emit_full_side(const book_side& side, bool from_highest, const mvl::timespec& t, std::uint32_t max_level,
                    query::query_result& result) {
    std::vector<const book_order*> orders =
        walk_best_levels(side, from_highest, max_level, level_rule::previous_order);
    if (from_highest) std::reverse(orders.begin(), orders.end());
    for (const book_order* order : orders) append_book_row(result, t, order->price, order->size, side.side);
}

void emit_collapsed_side(const book_side& side, bool from_highest, const mvl::timespec& t,
                         std::uint32_t max_level, query::query_result& result) {
    std::vector<book_level> levels;
    for (const book_order* order : walk_best_levels(side, from_highest, max_level, level_rule::level_start)) {
        if (!levels.empty() && query::almost_equal(levels.back().price, order->price)) {
            levels.back().amount += order->size;
        } else {
            levels.push_back({order->price, order->size});
        }
    }
    if (from_highest) std::reverse(levels.begin(), levels.end());
    for (const book_level& level : levels) append_book_row(result, t, level.price, level.amount, side.side);
}

}  // namespace

query::query_result make_book_result() {
    query::query_result result;
    result.column_names = {"$timestamp", "price", "amount", "side"};
    return result;
}

void append_book_row(query::query_result& result, const mvl::timespec& t, double price, double amount,
                     order_side side) {
    result.rows.push_back({time_cell(t), double_cell(price), double_cell(amount),
                           text_cell(result.pool, side == order_side::buy ? "BUY" : "SELL")});
}

void emit_book_view(const order_book& book, const mvl::timespec& t, execution_mode mode,
                    std::uint32_t max_level, query::query_result& result) {
    switch (mode) {
        case execution_mode::top: {
            const price_amount bid = book.best_bid();
            if (!std::isnan(bid.price)) append_book_row(result, t, bid.price, bid.amount, order_side::buy);
            const price_amount ask = book.best_ask();
            if (!std::isnan(ask.price)) append_book_row(result, t, ask.price, ask.amount, order_side::sell);
            return;
        }
        case execution_mode::full:
            emit_full_side(book.bids, true, t, max_level, result);
            emit_full_side(book.asks, false, t, max_level, result);
            return;
        case execution_mode::collapsed:
            emit_collapsed_side(book.bids, true, t, max_level, result);
            emit_collapsed_side(book.asks, false, t, max_level, result);
            return;
    }
}

}  // namespace mvl::finance
