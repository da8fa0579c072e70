// mvl::client::fetch_table_columns: every column of each of a set of tables, as a batch table
// binds them. One table-description request (117) per table, client id = its position in the
// set's order, grouped per owning node and sent on the grouped road in one pass.
//
// - Columns keep the order the node lists them in; a column name loses one trailing NUL, a
//   symbol column (type 5) keeps its symbol table's name (one trailing NUL dropped).
// - A reply carrying an error fails the fetch with it; a body that cannot be decoded is logged
//   ("could not deserialize entry: {}") and fails it with 0xA3000031, so that a table the node
//   described is never reported as missing; a client id the fetch did not send is kernel error 7.
//   Every failure is translated with the local origin and leaves the map empty.
// - A table listed twice keeps the first list.
// The replies are decoded on the event loop one node at a time; the caller reads the result after.
#pragma once

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/api/handle.h"
#include "client/batch/timeseries_table.h"

namespace mvl::client {

struct table_columns_result {
    mvl_error_t status = MVL_SUCCESS;
    tsl::robin_map<std::string, std::vector<batch_column_info>> tables;
};

table_columns_result fetch_table_columns(api::handle& h, const tsl::robin_set<std::string_view>& names);

}  // namespace mvl::client
