// Test support for the order book: order ids and their texts, rows of an orders result, and the
// check that a side's two indexes hold exactly its live orders (used by the tests and the
// snapshot fuzz target, so it reports instead of asserting).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "query/market/order_book.h"

namespace mvl::finance::testing {

// A distinct non-zero id per n (and per `salt`, for books of many orders).
inline order_id test_id(std::uint32_t n, std::uint32_t salt = 0) {
    order_id id{};
    for (std::size_t i = 0; i < 4; ++i) {
        id[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
        id[4 + i] = static_cast<std::uint8_t>(salt >> (24 - 8 * i));
    }
    for (std::size_t i = 8; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
    return id;
}

// The 8-4-4-4-12 text of an id, lower case.
inline std::string id_text(const order_id& id) {
    std::string out;
    char hex[3];
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        std::snprintf(hex, sizeof hex, "%02x", id[i]);
        out.append(hex);
    }
    return out;
}

// Empty when both indexes hold exactly the live orders of the side (each once, the price entry
// under the order's own price); otherwise what is wrong.
inline std::string index_fault(const book_side& side) {
    std::vector<std::uint32_t> price_entries(side.orders.size());
    for (const auto& [price, slot] : side.prices) {
        if (slot >= side.orders.size() || side.orders[slot].removed())
            return "the price index holds a removed slot";
        const double stored = side.orders[slot].price;
        const bool both_nan = price != price && stored != stored;
        if (price != stored && !both_nan) return "slot " + std::to_string(slot) + " under another price";
        ++price_entries[slot];
    }
    std::size_t live = 0;
    for (order_slot slot = 0; slot < side.orders.size(); ++slot) {
        const book_order& order = side.orders[slot];
        if (order.removed()) continue;
        ++live;
        const auto found = side.ids.find(order.id);
        if (found == side.ids.end() || found->second != slot)
            return "slot " + std::to_string(slot) + " not indexed by id";
        if (price_entries[slot] != 1) return "slot " + std::to_string(slot) + " not once in the price index";
    }
    if (side.ids.size() != live) return "the id index holds removed or foreign slots";
    return {};
}

// Rows of an orders result with the columns apply_message() reads, strings in the result's pool.
class message_rows {
public:
    message_rows() {
        result_.column_names = {"$timestamp", "$table", "type",  "reason", "order_id",
                                "sequence",   "price",  "funds", "size"};
    }

    struct row {
        mvl::timespec timestamp;
        std::string table;
        std::string type;
        std::string reason;
        std::string id;
        std::int64_t sequence = 0;
        double price = 0;
        double size = 0;
        double funds = 0;
    };

    message_rows& add(const row& r) {
        std::vector<query::result_cell> cells(9);
        cells[0].type = MVL_QUERY_CELL_TIMESTAMP;
        cells[0].value.timestamp = {r.timestamp.seconds, r.timestamp.nanoseconds};
        text(cells[1], r.table);
        text(cells[2], r.type);
        text(cells[3], r.reason);
        text(cells[4], r.id);
        cells[5].type = MVL_QUERY_CELL_INT64;
        cells[5].value.int64_value = r.sequence;
        number(cells[6], r.price);
        number(cells[7], r.funds);
        number(cells[8], r.size);
        result_.rows.push_back(std::move(cells));
        return *this;
    }

    const query::query_result& result() const noexcept { return result_; }
    query::query_result& result() noexcept { return result_; }
    message_columns columns() const { return make_message_columns(result_.column_names); }
    std::size_t apply_to(order_book& book) const {
        return book.apply_message(columns(), result_.rows.begin(), result_.rows.end());
    }

private:
    void text(query::result_cell& cell, const std::string& s) {
        cell.type = MVL_QUERY_CELL_STRING;
        cell.value.bytes.data = result_.pool.intern(s.data(), s.size());
        cell.value.bytes.length = static_cast<std::uint32_t>(s.size());
    }
    static void number(query::result_cell& cell, double v) {
        cell.type = MVL_QUERY_CELL_DOUBLE;
        cell.value.double_value = v;
    }

    query::query_result result_;
};

}  // namespace mvl::finance::testing
