#include "client/api/push_symbol_codes.h"

#include <string>

namespace mvl::api {

client::symbol_name_set symbol_names_of(std::span<const mvl_string_t> rows) {
    client::symbol_name_set names;
    for (const auto& row : rows)
        if (row.length > 0) names.emplace(row.data, row.length);
    return names;
}

std::vector<std::int64_t> symbol_codes_of(std::span<const mvl_string_t> rows,
                                          const client::symbol_code_map& codes) {
    std::vector<std::int64_t> out;
    out.reserve(rows.size());
    std::string key;
    for (const auto& row : rows) {
        if (row.length == 0) {
            out.push_back(null_symbol_code);
            continue;
        }
        key.assign(row.data, row.length);
        out.push_back(codes.at(key));
    }
    return out;
}

}  // namespace mvl::api
