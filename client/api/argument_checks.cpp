/*
 * Implements the string checks as a chain: make_entry_key calls check_alias, which calls
 * check_string, and the first rule broken throws. The entry-type lookups scan one shared table
 * from the front and compare names exactly, so the table's order decides which name a type gets.
 */
#include "client/api/argument_checks.h"

#include <cstring>
#include <string>

namespace mvl::api {

std::string_view check_string(const char* text, std::string_view label, std::size_t max_length) {
    if (text == nullptr) throw api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {}", label);
    // Looking one character beyond the limit is enough to tell "just fits" from "too big": with a
    // limit of 5, a longer text yields 6 however long it is.
    const std::size_t length = ::strnlen(text, max_length + 1);
    if (length == 0) throw api_exception(MVL_E_INVALID_ARGUMENT, "Got empty {}", label);
    if (length > max_length) {
        throw api_exception(MVL_E_ALIAS_TOO_LONG, "Got too big {} (max {} characters)", label, max_length);
    }
    return {text, length};
}

std::string_view check_alias(const char* text, std::string_view label, std::size_t max_length) {
    const std::string_view alias = check_string(text, label, max_length);
    if (alias.size() >= 2 && alias[0] == '.' && alias[1] == '.') {
        throw api_exception(MVL_E_RESERVED_ALIAS, "Got {} with reserved alias name", label);
    }
    return alias;
}

entry_key make_entry_key(const char* text, std::string_view label) {
    return entry_key(std::string(check_alias(text, label, max_alias_length)));
}

std::span<const entry_type_name> entry_type_names() noexcept {
    return kernel::entry_type_name_table;
}

std::optional<std::uint8_t> entry_type_of(std::string_view name) noexcept {
    for (const auto& row : kernel::entry_type_name_table) {
        if (row.name == name) return row.type;
    }
    return std::nullopt;
}

std::optional<std::string_view> entry_type_name_of(std::uint8_t type) noexcept {
    for (const auto& row : kernel::entry_type_name_table) {
        if (row.type == type) return row.name;
    }
    return std::nullopt;
}

}  // namespace mvl::api
