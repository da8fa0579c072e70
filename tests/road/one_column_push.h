// Pushes one table of one column through mvl_exp_batch_push: the shape the road tests write.
#pragma once

#include <string_view>
#include <vector>

#include "client/api.h"

namespace mvl::road_testing {

inline mvl_error_t push_one_column(mvl_handle_t h, mvl_exp_batch_push_mode_t mode,
                                   std::string_view table_name, std::string_view column_name,
                                   mvl_ts_column_type_t type, const void* values,
                                   const std::vector<mvl_timespec_t>& times) {
    const mvl_exp_batch_push_column column{{column_name.data(), column_name.size()}, type, values};
    mvl_exp_batch_push_table table{};
    table.name = {table_name.data(), table_name.size()};
    table.row_count = times.size();
    table.column_count = 1;
    table.timestamps = times.data();
    table.columns = &column;
    return mvl_exp_batch_push(h, mode, &table, nullptr, 1);
}

}  // namespace mvl::road_testing
