// How a column merged across the FROM tables is named, in one place: the pseudo table
// "$multitables", a key or column reference moved under it, and a table's aggregation kept apart
// beside the same one merged.
//
// - multitables_table(): the entry id of "$multitables" and the name.
// - merged_key() / merged_reference(): the key, or a tree's column reference, under
//   "$multitables", its column as it is.
// - kept_apart_name(): the name "t.c" of table t's column c kept apart.
// - kept_apart_key() / kept_apart_reference(): "t.c" under "$multitables", where table t's
//   aggregation of c kept apart from the same one unqualified stands (the one block's column of
//   that table's rows); a reference without a table is not kept apart and stays as it is.
// - kept_apart_table(): of a key under "$multitables" named "t.c", the t (the text before the
//   first dot); empty for any other key.
// Process-wide constants and pure functions: any thread.
#pragma once

#include <string>
#include <string_view>

#include "client/wire/column_request_key.h"
#include "query/tree/identifier.h"

namespace mvl::query {

const table_column_id& multitables_table();

column_request_key merged_key(column_request_key key);
identifier merged_reference(identifier column);

std::string kept_apart_name(std::string_view table, std::string_view column);
column_request_key kept_apart_key(const column_request_key& key);
identifier kept_apart_reference(const identifier& column);

std::string_view kept_apart_table(const column_request_key& key);

}  // namespace mvl::query
