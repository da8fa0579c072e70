// The pseudo-table "$none": the blobs and integers that FIND sources found, laid out as a table.
//
// - One row per alias prefix (the text before the last "/"; none for an alias without "/"), a new
//   row each time the prefix changes from one found entry to the next; one column per last alias
//   component, plus "$key" holding each row's prefix. Columns are sorted by name.
// - A column holds one kind: integers (null: INT64_MIN), strings ("$key"; null: empty) or blobs
//   (null: two null pointers). A value goes to its own row: a column that had no value in the
//   rows before is padded with its null first, and at the end every column is padded to the
//   number of rows.
// - A group whose FIND has a PREFIX condition drops that prefix's length from its row keys; a key
//   shorter than the prefix (an alias without "/") is kept as it is.
// - A blob meeting an integer column, or the reverse, is "entry '{}' of type '{}' is incompatible
//   with previous elements of column '{}' (of type '...')", any other type "entry '{}' is of
//   unsupported type '{}'", both 0xB1000022; a failed read answers its status. The first failure
//   ends the call and nothing is kept.
// - The rows own the blob contents their views point into.
// Calling thread only: one blocking read per entry.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "client/api.h"
#include "client/wire/find_request.h"
#include "query/planner/table_info.h"
#include "query/runner/find_results.h"
#include "query/runner/statement_messages.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

inline constexpr mvl_error_t entry_type_mismatch = static_cast<mvl_error_t>(0xB1000022u);

using blob_view = std::pair<const std::uint8_t*, const std::uint8_t*>;

struct entry_column {
    std::string name;
    std::variant<std::vector<std::int64_t>, std::vector<std::string>, std::vector<blob_view>> values;
    std::size_t size() const noexcept;
};

struct entry_rows {
    mvl::timespec read_time{};
    std::vector<entry_column> columns;
    std::vector<std::vector<std::uint8_t>> blobs;
};

// The non-table entries of each FIND, in the order the statement's sources give them.
using find_groups = std::vector<std::pair<find_request, find_results>>;

struct entries_result {
    entry_rows rows;
    mvl_error_t status = MVL_SUCCESS;
};

entries_result entries_to_columns(message_list& messages, api::handle& h, const find_groups& groups);
column_map describe_entry_columns(const std::vector<entry_column>& columns);

}  // namespace mvl::query
