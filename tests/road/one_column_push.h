// Pushes one table through mvl_exp_batch_push, of the given columns or of one: the shapes the road
// tests write.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "client/api.h"

namespace mvl::road_testing {

// The row count comes from `times` alone, so every column's array must hold at least
// `times.size()` values, in the same row order.
inline mvl_error_t push_columns(mvl_handle_t h, mvl_exp_batch_push_mode_t mode, std::string_view table_name,
                                std::span<const mvl_exp_batch_push_column> columns,
                                const std::vector<mvl_timespec_t>& times) {
    mvl_exp_batch_push_table table{};
    // The name goes as pointer and length, so the view needs no terminating zero.
    table.name = {table_name.data(), table_name.size()};
    table.row_count = times.size();
    table.column_count = columns.size();
    table.timestamps = times.data();
    table.columns = columns.data();
    return mvl_exp_batch_push(h, mode, &table, nullptr, 1);
}

// `values` is untyped: its elements must be of the kind `type` names, one for each entry of
// `times`.
inline mvl_error_t push_one_column(mvl_handle_t h, mvl_exp_batch_push_mode_t mode,
                                   std::string_view table_name, std::string_view column_name,
                                   mvl_ts_column_type_t type, const void* values,
                                   const std::vector<mvl_timespec_t>& times) {
    const mvl_exp_batch_push_column column{{column_name.data(), column_name.size()}, type, values};
    // The one-element span points at the local `column`, which lives until the push has returned.
    return push_columns(h, mode, table_name, {&column, 1}, times);
}

}  // namespace mvl::road_testing
