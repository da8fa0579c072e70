// Test support: a fake cluster for the feed's batch tables, recording every push as plain values.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/feed/feed_batch_table.h"
#include "tools/feed/feed_messages.h"

namespace mvl::feed::testing {

// Each cell as text: numbers with fmt's shortest form ("nan" for NaN), texts quoted.
struct pushed_table {
    // -1 marks a record no push has filled; call() stores the mode it was given.
    int mode = -1;
    std::string name;
    std::vector<std::string> column_names;
    std::vector<int> column_types;
    std::vector<std::vector<std::string>> rows;  // the timestamp "s.ns" first, then the columns
};

// Copies the column-wise batch into row-wise text, so the record stays valid after the feed reuses
// its buffers. A row with trade_id 7 and side buy at 5 s and 20 ns starts "5.20", "7" and "'buy'"
// if those are its first columns. The nanoseconds are not padded, so "5.20" is not a decimal
// fraction.
inline std::vector<std::vector<std::string>> rows_of(const mvl_exp_batch_push_table& t) {
    std::vector<std::vector<std::string>> rows(t.row_count);
    for (std::size_t r = 0; r < t.row_count; ++r) {
        rows[r].push_back(fmt::format("{}.{}", t.timestamps[r].tv_sec, t.timestamps[r].tv_nsec));
        for (std::size_t c = 0; c < t.column_count; ++c) {
            const auto& column = t.columns[c];
            if (column.data_type == MVL_TS_COLUMN_DOUBLE) {
                rows[r].push_back(fmt::format("{}", static_cast<const double*>(column.data)[r]));
            } else if (column.data_type == MVL_TS_COLUMN_INT64) {
                rows[r].push_back(fmt::format("{}", static_cast<const std::int64_t*>(column.data)[r]));
            } else {
                // Every type other than double and int64 is read as a string here; a column of a
                // new type needs its own branch above.
                const mvl_string_t s = static_cast<const mvl_string_t*>(column.data)[r];
                // Built from pointer and length, so the text need not end in a null character. An
                // empty cell becomes two quotes.
                std::string quoted = "'";
                rows[r].push_back(quoted.append(s.data, s.length).append("'"));
            }
        }
    }
    return rows;
}

class fake_cluster {
public:
    // Answers `status` to the next pushes of tables named `name` (any table while `name` is empty).
    void fail(std::string name, mvl_error_t status) {
        // The refusal lasts until heal(), however many pushes arrive.
        failing_ = std::move(name);
        status_ = status;
    }
    void heal() { status_ = MVL_SUCCESS; }

    feed_push_call call() {
        // Captures this: the fake must outlive the returned call and stay at the same address.
        return [this](int mode, const mvl_exp_batch_push_table& t) {
            const std::string name(t.name.data, t.name.length);
            // Counted before the refusal check, so calls minus pushes.size() is the number of
            // refused pushes.
            ++calls;
            if (status_ != MVL_SUCCESS && (failing_.empty() || failing_ == name)) return status_;
            pushed_table p{mode, name, {}, {}, rows_of(t)};
            for (std::size_t c = 0; c < t.column_count; ++c) {
                p.column_names.emplace_back(t.columns[c].name.data, t.columns[c].name.length);
                p.column_types.push_back(static_cast<int>(t.columns[c].data_type));
            }
            pushes.push_back(std::move(p));
            return MVL_SUCCESS;
        };
    }

    int calls = 0;
    std::vector<pushed_table> pushes;

private:
    std::string failing_;
    mvl_error_t status_ = MVL_SUCCESS;
};

// Room for 16 rows per table keeps a full table within easy reach of a test. The names are bare
// kinds, without the product path, and are what fail() has to be given.
inline void init_feed_tables(feed_tables& tables) {
    tables.orders_buy.init(feed_table_layout::orders, "orders_buy", 16);
    tables.orders_sell.init(feed_table_layout::orders, "orders_sell", 16);
    tables.trades.init(feed_table_layout::trades, "trades", 16);
    tables.ticker.init(feed_table_layout::ticker, "ticker", 16);
}

}  // namespace mvl::feed::testing
