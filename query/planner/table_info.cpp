#include "query/planner/table_info.h"

namespace mvl::query {

column_map make_column_map(const std::vector<column_record>& records) {
    column_map map;
    map.reserve(records.size());
    for (const auto& r : records) {
        std::string_view name = r.name;
        if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        column_info info{r.type, r.value, std::nullopt};
        if (r.type == symbol_column_type) info.symbol_table.emplace(r.symbol_table);
        map.emplace(std::string(name), std::move(info));  // keeps the first of a name
    }
    return map;
}

}  // namespace mvl::query
