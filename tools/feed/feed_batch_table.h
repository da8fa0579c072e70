// One table of rows the feed writer holds for the cluster, in the column layout of its kind.
//
// - Rows are appended with copies of their texts (static-text columns keep a view of a constant
//   text). The C interface's views are built only at push time.
// - push hands the rows to a push call (mvl_exp_batch_push in the writer, a fake in tests). After
//   success the rows are dropped. After a failure that stored nothing (every failure but
//   0xB200002C) they are kept and go again with the next push, the rows appended meanwhile after
//   them; past the bound of held rows they are given up with a log line, so that a lost cluster
//   does not take all the memory. A push that may have stored part of its rows (0xB200002C) gives
//   them up and counts them in doubt: sending them again could store them twice. With no rows
//   nothing is called and the status is 0.
// Used by one thread at a time (the writing thread while the writer runs).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/api.h"
#include "runtime/time/time_point.h"

namespace mvl::feed {

enum class feed_table_layout { orders, trades, ticker };

// A constant text that rows reference without copying (the side names).
struct static_text {
    const char* text;
};
using feed_cell = std::variant<double, std::int64_t, std::string_view, static_text>;

// Returns a status of the C interface for the pushed table; `mode` is the batch-push mode.
using feed_push_call = std::function<mvl_error_t(int mode, const mvl_exp_batch_push_table& table)>;

inline bool is_error_status(std::uint32_t status) noexcept {
    return (status & 0x0F000000u) != 0;
}

class feed_batch_table {
public:
    void init(feed_table_layout layout, std::string name, std::size_t capacity);
    // One value per column in table order, of the column's kind; throws std::invalid_argument
    // (and appends nothing) when the row does not fit the layout.
    void append(const mvl::timespec& time, std::initializer_list<feed_cell> row);
    mvl_error_t push(const feed_push_call& call, int mode);
    // Whether a push that failed with `status` leaves its rows to be sent again.
    static bool keeps_rows_after(mvl_error_t status) noexcept {
        return status != MVL_E_TRANSACTION_PARTIAL_FAILURE;
    }
    void hold_at_most(std::size_t rows) noexcept { held_bound_ = rows; }
    void clear();

    // Rows given up after pushes that may have stored them.
    std::uint64_t rows_in_doubt() const noexcept { return in_doubt_; }
    static constexpr std::size_t default_held_bound = 1'000'000;

    std::size_t rows() const noexcept { return timestamps_.size(); }
    const std::string& name() const noexcept { return name_; }

    struct column {
        std::string name;
        mvl_ts_column_type_t type;
        bool static_texts = false;
        std::vector<double> doubles;
        std::vector<std::int64_t> integers;
        std::vector<std::string> texts;
        std::vector<mvl_string_t> views;  // static texts, or the owned texts' views at push time
    };
    const std::vector<column>& columns() const noexcept { return columns_; }

private:
    std::string name_;
    std::vector<mvl_timespec_t> timestamps_;
    std::vector<column> columns_;
    std::vector<mvl_exp_batch_push_column> descriptors_;
    std::size_t held_bound_ = default_held_bound;
    std::uint64_t in_doubt_ = 0;
};

}  // namespace mvl::feed
