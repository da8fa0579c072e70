/*
 * Builds the key texts of a symbol table's entries and the batch records that point into them, and
 * reads a code back from the text after a key's prefix. Writers append to the text of the two
 * prefix functions and readers cut a key by its length, so a change of layout there reaches both
 * directions.
 */
#include "client/requests/symbol_keys.h"

#include <charconv>

#include "runtime/util/bounded_strlen.h"

namespace mvl::client {

std::string symbol_index_key(std::string_view table) {
    return fmt::format("{}{}", symbol_index_prefix, table);
}

std::string symbol_sym_prefix(std::string_view table) {
    return fmt::format("{}{}{}.", symbols_prefix, "sym.", table);
}

// The sizes are unsigned, so a table name that fills the alias by itself has to give 0 instead of
// wrapping round. For "T" the prefix takes 19 bytes, which leaves 1005 of 1024.
std::size_t longest_symbol(std::string_view table) {
    const std::size_t prefix = symbol_sym_prefix(table).size();
    return prefix < util::max_name_length ? util::max_name_length - prefix : 0;
}

std::string symbol_code_prefix(std::string_view table) {
    return fmt::format("{}{}{}.", symbols_prefix, "code.", table);
}

std::vector<std::string> symbol_code_keys(std::string_view table, const symbol_code_set& codes) {
    const std::string prefix = symbol_code_prefix(table);
    std::vector<std::string> keys;
    keys.reserve(codes.size());
    for (const std::int64_t code : codes) keys.push_back(fmt::format("{}{}", prefix, code));
    return keys;
}

std::vector<std::string> symbol_sym_keys(std::string_view table, const symbol_name_set& names) {
    const std::string prefix = symbol_sym_prefix(table);
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) {
        std::string key;
        key.reserve(prefix.size() + name.size());
        key.append(prefix).append(name);
        keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<batch_operation> make_operations(const std::vector<std::string>& keys, std::int32_t kind) {
    std::vector<batch_operation> ops(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ops[i] = batch_operation{};
        ops[i].type = kind;
        ops[i].alias = keys[i].c_str();
        ops[i].error = MVL_E_UNINITIALIZED;
    }
    return ops;
}

std::optional<std::int64_t> parse_symbol_code(std::string_view text) noexcept {
    // from_chars takes a '-' but no '+'; a '+' followed by another sign is no number.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12x". Overflow arrives through ec, so
    // 9223372036854775808 gives no code rather than the nearest one that fits.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace mvl::client
