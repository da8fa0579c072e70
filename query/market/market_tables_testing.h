// Test support for the market engines: small hand-made query_result tables and readers of the
// rows the engines return.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "query/market/market_rows.h"
#include "query/shaping/query_result.h"

namespace mvl::finance::testing {

struct null_value {};
struct text_value {
    std::string text;
};
// One cell of a hand-made table: a double, a 64-bit integer, a time point, a text or null.
using cell_value = std::variant<double, std::int64_t, mvl::timespec, text_value, null_value>;

inline text_value text(std::string s) {
    return {std::move(s)};
}
inline mvl::timespec at_second(std::int64_t s) {
    return {s, 0};
}
// The range of AT t: [t, t + 1 ns).
inline time::interval at_instant(std::int64_t seconds) {
    return {{seconds, 0}, {seconds, 1}};
}

// A table whose texts live in its own pool.
class table_builder {
public:
    explicit table_builder(std::vector<std::string> columns) { result_.column_names = std::move(columns); }

    table_builder& row(std::initializer_list<cell_value> values) {
        result_row cells;
        for (const cell_value& v : values) cells.push_back(make(v));
        result_.rows.push_back(std::move(cells));
        return *this;
    }

    query::query_result& result() noexcept { return result_; }
    query::query_result take() { return std::move(result_); }

private:
    query::result_cell make(const cell_value& v) {
        if (const auto* d = std::get_if<double>(&v)) return double_cell(*d);
        if (const auto* t = std::get_if<mvl::timespec>(&v)) return time_cell(*t);
        if (const auto* s = std::get_if<text_value>(&v)) return text_cell(result_.pool, s->text);
        query::result_cell cell{};
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            cell.type = MVL_QUERY_CELL_INT64;
            cell.value.int64_value = *i;
            return cell;
        }
        cell.type = MVL_QUERY_CELL_NULL;
        return cell;
    }

    query::query_result result_;
};

// A row of a book result: ($timestamp seconds, price, amount, side text).
struct book_row {
    std::int64_t seconds;
    double price;
    double amount;
    std::string side;
    friend bool operator==(const book_row&, const book_row&) = default;
};

inline std::vector<book_row> book_rows(const query::query_result& r) {
    std::vector<book_row> out;
    for (const auto& row : r.rows)
        out.push_back({cell_time(row[0]).seconds, cell_number(row[1]), cell_number(row[2]),
                       std::string(cell_text(row[3]))});
    return out;
}

inline std::ostream& operator<<(std::ostream& os, const book_row& r) {
    return os << "(" << r.seconds << ", " << r.price << ", " << r.amount << ", " << r.side << ")";
}

}  // namespace mvl::finance::testing
