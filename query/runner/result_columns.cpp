#include "query/runner/result_columns.h"

#include <string>

namespace mvl::query {

timestamped_column& add_result_column(statement_environment& environment, const api::entry_key& table,
                                      std::string_view column, std::int32_t type) {
    column_request_key key;
    key.column = {table.id, table.alias, std::string(column)};
    // Made before the insert, so that a failed allocation leaves no key without a column.
    auto fresh = make_timestamped_column();
    timestamped_column& held =
        *environment.columns.try_emplace(std::move(key), std::move(fresh)).first->second;
    held.set_kind_word(statement_column_kind);
    held.set_type(type);
    return held;
}

}  // namespace mvl::query
