// Stored order messages back into the book: each row of an orders result (the columns the feed
// writer gives its orders tables) decoded into a book_message and applied.
#include <string_view>

#include "query/market/market_rows.h"
#include "query/market/market_text.h"
#include "query/market/order_book.h"

namespace mvl::finance {

namespace {

// Decided by the first letter alone and case-sensitive: "canceled" gives 1, "filled" gives 0, and
// "", "Filled" or another word gives -1.
std::int8_t reason_of(std::string_view text) noexcept {
    if (text.empty()) return reason_none;
    if (text.front() == 'c') return reason_canceled;
    if (text.front() == 'f') return reason_filled;
    return reason_none;
}

// Column indexes are looked up once per apply_message() call, so rows are decoded by position
// without hashing the names again.
struct message_reader {
    std::size_t timestamp, table, type, reason, id, sequence, price, funds, size;

    // at() throws std::out_of_range for an absent column, before a row has touched the book.
    explicit message_reader(const message_columns& columns)
        : timestamp(columns.at("$timestamp")),
          table(columns.at("$table")),
          type(columns.at("type")),
          reason(columns.at("reason")),
          id(columns.at("order_id")),
          sequence(columns.at("sequence")),
          price(columns.at("price")),
          funds(columns.at("funds")),
          size(columns.at("size")) {}

    book_message read(query::result_rows::const_row row) const {
        book_message m;
        // A row without a timestamp enters the top-of-book history at the epoch.
        const mvl::timespec when = cell_time(row[timestamp]);
        m.timestamp = when.is_null() ? mvl::timespec{} : when;
        // Another last letter, or an empty name, counts as the sell side.
        const std::string_view table_name = cell_text(row[table]);
        // "orders_buy" ends in "y", "orders_sell" in "l".
        m.side = !table_name.empty() && table_name.back() == 'y' ? order_side::buy : order_side::sell;
        m.kind = message_kind_of(cell_text(row[type]));
        m.reason = reason_of(cell_text(row[reason]));
        // A throw here ends the whole apply_message() call; rows applied before it stay in the
        // book.
        m.id = parse_order_id(cell_text(row[id]));
        m.sequence = static_cast<std::uint64_t>(cell_integer(row[sequence]));
        m.price = cell_double(row[price]);
        m.size = cell_double(row[size]);
        m.funds = cell_double(row[funds]);
        return m;
    }
};

}  // namespace

book_message_kind message_kind_of(std::string_view type) noexcept {
    // The order must follow the enumerator values, because the index is cast to the kind: "done"
    // at index 2 becomes done = 2.
    static constexpr std::array<std::string_view, 9> words{"received", "open", "done",  "match", "change",
                                                           "activate", "stop", "limit", "market"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == type) return static_cast<book_message_kind>(i);
    }
    return book_message_kind::unknown;
}

message_columns make_message_columns(const std::vector<std::string>& column_names) {
    message_columns out;
    out.reserve(column_names.size());
    // emplace() leaves a present key alone, which makes the first occurrence win: {"a", "b", "a"}
    // maps "a" to 0.
    for (std::size_t i = 0; i < column_names.size(); ++i) out.emplace(column_names[i], i);
    return out;
}

std::size_t order_book::apply_message(const message_columns& columns,
                                      query::result_rows::const_iterator first,
                                      query::result_rows::const_iterator last) {
    const message_reader reader(columns);
    std::size_t applied = 0;
    for (; first != last; ++first) {
        const book_message m = reader.read(*first);
        // A rejected message is neither counted nor allowed to add a history entry under its
        // timestamp.
        if (!apply_book_message(m)) continue;
        record_top(m.timestamp);
        ++applied;
    }
    return applied;
}

}  // namespace mvl::finance
