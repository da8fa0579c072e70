/*
 * Walks the descriptions once, testing each through a single chain of conditions whose first match
 * decides the status. Accepted ones are copied into owned strings, so the result does not depend
 * on the caller's memory. The first refusal ends the walk.
 */
#include "client/api/column_descriptions.h"

#include <fmt/format.h>

#include <set>
#include <string_view>

namespace mvl::api {

namespace {
bool reserved(std::string_view text) noexcept {
    return text.starts_with("..");
}
}  // namespace

converted_columns validate_column_descriptions(const mvl_ts_column_info_ex* columns, std::size_t count,
                                               std::vector<std::string>& messages) {
    converted_columns out;
    // Views of the caller's names, which must stay unchanged during the call.
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < count; ++i) {
        const mvl_ts_column_info_ex& c = columns[i];
        // Higher bits are ignored: 0x102 counts as type 2.
        const auto type = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.type) & 0xFFu);
        const std::string_view name = c.name == nullptr ? std::string_view() : std::string_view(c.name);
        const std::string_view table =
            c.symtable == nullptr ? std::string_view() : std::string_view(c.symtable);
        mvl_error_t status = MVL_SUCCESS;
        if (type > MVL_TS_COLUMN_SYMBOL) {
            status = MVL_E_INVALID_ARGUMENT;
        } else if (name.starts_with("$") || reserved(name)) {
            messages.push_back(fmt::format("Got reserved column '{}'.", name));
            status = MVL_E_RESERVED_ALIAS;
        } else if (name.empty()) {
            status = MVL_E_INVALID_ARGUMENT;
        } else if (!table.empty() && (table.starts_with("$") || reserved(table))) {
            status = MVL_E_RESERVED_ALIAS;
        } else if (table.size() == 1) {
            status = MVL_E_INVALID_ARGUMENT;
        } else if (table.empty() != (type != MVL_TS_COLUMN_SYMBOL)) {
            // Catches both mismatches: a symbol column without a table, and another type with one.
            status = MVL_E_INVALID_ARGUMENT;
        } else if (!names.insert(name).second) {
            status = MVL_E_INVALID_ARGUMENT;
        }
        // Drops the columns already converted, so a failure never comes with a partial list.
        if (status != MVL_SUCCESS) return {status, {}};
        out.columns.push_back({std::string(name), type, std::string(table)});
    }
    return out;
}

}  // namespace mvl::api
