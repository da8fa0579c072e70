/*
 * Turns rows of strings into symbol codes in two passes over one slot array. The first pass writes
 * each name's number, or the null code, into the slots; the names are then handed out for lookup,
 * and the second pass overwrites the numbers with codes. Slots mean something only to the object
 * that filled them.
 */
#include "client/api/push_symbol_codes.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace mvl::api {

void symbol_rows::add(std::span<const mvl_string_t> rows, std::vector<std::int64_t>& slots) {
    slots.reserve(slots.size() + rows.size());
    // Codes come once every name is known: none is looked up here.
    const auto unknown = [](std::string_view) { return std::optional<std::int64_t>(); };
    for (const mvl_string_t& row : rows) {
        const std::uint32_t slot = names_.slot_of({row.data, row.length}, unknown);
        slots.push_back(slot == client::pushed_symbol_names::null_slot ? null_symbol_code
                                                                       : static_cast<std::int64_t>(slot));
    }
}

client::symbol_name_set symbol_rows::names() const {
    client::symbol_name_set out;
    out.reserve(names_.size());
    for (std::uint32_t slot = 0; slot < names_.size(); ++slot) out.emplace(names_.name(slot));
    return out;
}

void symbol_rows::to_codes(std::span<std::int64_t> slots, const client::symbol_code_map& codes) {
    names_.fill_missing([&codes](std::string_view name) -> std::optional<std::int64_t> {
        const auto found = codes.find(std::string(name));
        if (found == codes.end()) throw std::out_of_range("a pushed symbol name without its code");
        return found->second;
    });
    // A slot must be converted once: on a second pass its code would be read as a name's number.
    for (std::int64_t& slot : slots)
        if (slot != null_symbol_code) slot = *names_.code(static_cast<std::uint32_t>(slot));
}

}  // namespace mvl::api
