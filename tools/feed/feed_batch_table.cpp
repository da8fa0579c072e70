/*
 * Collects rows column by column and hands them to a push call as arrays the C interface can read.
 * init picks a layout and creates the columns, append checks a whole row before storing it, and
 * push describes the columns and decides from the status whether the rows stay. Timestamps and
 * column values share one row index, so their lengths must stay equal between calls. The
 * descriptors and text views passed to the call point into this object's own storage.
 */
#include "tools/feed/feed_batch_table.h"

#include <cstring>
#include <stdexcept>

#include "runtime/log/log.h"

namespace mvl::feed {

namespace {

struct column_layout {
    const char* name;
    mvl_ts_column_type_t type;
    // True when the cells are static_text constants, whose views are stored directly; false when
    // the texts are copied.
    bool static_texts;
};

constexpr auto text = MVL_TS_COLUMN_STRING;
constexpr auto int64 = MVL_TS_COLUMN_INT64;
constexpr auto real = MVL_TS_COLUMN_DOUBLE;

// The order here is the order of the cells that append expects, so a change must be matched in the
// code that builds the rows.
constexpr column_layout orders_columns[] = {
    {"type", text, false},   {"order_id", text, false}, {"sequence", int64, false},
    {"reason", text, false}, {"stop", text, false},     {"price", real, false},
    {"funds", real, false},  {"size", real, false},     {"old_size", real, false},
};
constexpr column_layout trades_columns[] = {
    {"trade_id", int64, false},
    {"maker_order_id", text, false},
    {"taker_order_id", text, false},
    {"sequence", int64, false},
    {"side", text, true},
    {"price", real, false},
    {"size", real, false},
};
constexpr column_layout ticker_columns[] = {
    {"trade_id", int64, false}, {"sequence", int64, false}, {"side", text, true},      {"price", real, false},
    {"last_size", real, false}, {"best_bid", real, false},  {"best_ask", real, false},
};

template <std::size_t N>
std::vector<column_layout> columns_of(const column_layout (&layout)[N]) {
    return {std::begin(layout), std::end(layout)};
}

// The variant must hold exactly the column's kind: nothing is converted, so an integer cell is
// refused for a price column.
bool fits(const feed_batch_table::column& c, const feed_cell& cell) {
    if (c.type == MVL_TS_COLUMN_DOUBLE) return std::holds_alternative<double>(cell);
    if (c.type == MVL_TS_COLUMN_INT64) return std::holds_alternative<std::int64_t>(cell);
    return c.static_texts ? std::holds_alternative<static_text>(cell)
                          : std::holds_alternative<std::string_view>(cell);
}

}  // namespace

// Starts the table again with no rows. The capacity is only reserved, and more rows can be
// appended. The held bound and the in-doubt count are left as they are.
void feed_batch_table::init(feed_table_layout layout, std::string name, std::size_t capacity) {
    name_ = std::move(name);
    const auto layouts = layout == feed_table_layout::orders   ? columns_of(orders_columns)
                         : layout == feed_table_layout::trades ? columns_of(trades_columns)
                                                               : columns_of(ticker_columns);
    columns_.clear();
    timestamps_.clear();
    timestamps_.reserve(capacity);
    for (const column_layout& l : layouts) {
        column& c = columns_.emplace_back();
        c.name = l.name;
        c.type = l.type;
        c.static_texts = l.static_texts;
        if (l.type == MVL_TS_COLUMN_DOUBLE) {
            c.doubles.reserve(capacity);
        } else if (l.type == MVL_TS_COLUMN_INT64) {
            c.integers.reserve(capacity);
        } else {
            // Static columns need no owned texts: append writes their views at once.
            if (!l.static_texts) c.texts.reserve(capacity);
            c.views.reserve(capacity);
        }
    }
    // One descriptor per column, in the same order; push fills them by index.
    descriptors_.assign(columns_.size(), mvl_exp_batch_push_column{});
}

void feed_batch_table::append(const mvl::timespec& time, std::initializer_list<feed_cell> row) {
    // Checked first, because the loop below steps through the cells by the number of columns.
    if (row.size() != columns_.size()) throw std::invalid_argument("row does not fit the table's columns");
    auto cell = row.begin();
    for (const column& c : columns_) {
        if (!fits(c, *cell++)) throw std::invalid_argument("row does not fit the table's columns");
    }
    // Nothing is stored before this point, so a refused row leaves no column longer than another.
    timestamps_.push_back({time.seconds, time.nanoseconds});
    cell = row.begin();
    for (column& c : columns_) {
        const feed_cell& value = *cell++;
        if (const auto* d = std::get_if<double>(&value)) {
            c.doubles.push_back(*d);
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            c.integers.push_back(*i);
        } else if (const auto* s = std::get_if<std::string_view>(&value)) {
            c.texts.emplace_back(*s);
        } else {
            // Only the pointer and length are kept, so the constant must outlive the rows.
            const char* constant = std::get<static_text>(value).text;
            c.views.push_back({constant, std::strlen(constant)});
        }
    }
}

mvl_error_t feed_batch_table::push(const feed_push_call& call, int mode) {
    if (timestamps_.empty()) return MVL_SUCCESS;
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        column& c = columns_[k];
        const void* data = nullptr;
        if (c.type == MVL_TS_COLUMN_DOUBLE) {
            data = c.doubles.data();
        } else if (c.type == MVL_TS_COLUMN_INT64) {
            data = c.integers.data();
        } else {
            if (!c.static_texts) {
                // Rebuilt on each push: appending can reallocate the texts and move short strings,
                // and rows kept after a failure are pushed again.
                c.views.clear();
                for (const std::string& t : c.texts) c.views.push_back({t.data(), t.size()});
            }
            data = c.views.data();
        }
        descriptors_[k] = {{c.name.data(), c.name.size()}, c.type, data};
    }
    mvl_exp_batch_push_table table{};
    table.name = {name_.data(), name_.size()};
    table.row_count = timestamps_.size();
    table.column_count = descriptors_.size();
    table.timestamps = timestamps_.data();
    table.columns = descriptors_.data();
    const mvl_error_t status = call(mode, table);
    // An error has a bit set under 0x0F000000: 0xB200002C leaves 0x02000000 and so is one. Any
    // other status drops the rows as stored.
    if (!is_error_status(status)) {
        clear();
    } else if (!keeps_rows_after(status)) {
        // Counted and logged before clear, which sets rows() to 0.
        in_doubt_ += rows();
        mvl::log::log(
            mvl::log::level::error,
            "{:L} rows of {} given up: the failed push may have written them ({:L} in doubt so far)", rows(),
            name_, in_doubt_);
        clear();
    } else if (rows() > held_bound_) {
        // The bound itself is still allowed: with the default, 1,000,000 rows are kept after a
        // failure and 1,000,001 are given up, all of them and not just the excess.
        mvl::log::log(mvl::log::level::error,
                      "{:L} rows of {} given up: more than {:L} rows held while the cluster refuses them",
                      rows(), name_, held_bound_);
        clear();
    }
    return status;
}

// Drops the rows but keeps the columns, their reserved memory and the in-doubt count, so appending
// can go on at once.
void feed_batch_table::clear() {
    timestamps_.clear();
    for (column& c : columns_) {
        c.doubles.clear();
        c.integers.clear();
        c.texts.clear();
        c.views.clear();
    }
}

}  // namespace mvl::feed
