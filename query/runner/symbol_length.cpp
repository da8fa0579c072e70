#include "query/runner/symbol_length.h"

#include <fmt/format.h>

#include "client/requests/symbol_keys.h"

namespace mvl::query {

std::optional<std::string> symbol_length_refusal(std::string_view symbol, std::string_view symbol_table,
                                                 std::string_view place) {
    const std::size_t longest = client::longest_symbol(symbol_table);
    if (symbol.size() <= longest) return std::nullopt;
    // The first bytes are enough to find the value; a symbol may be a hundred thousand long.
    constexpr std::size_t shown = 32;
    return fmt::format(
        "The symbol '{}{}' for {} is {} bytes long; symbol table '{}' holds symbols of at most {} bytes.",
        symbol.substr(0, shown), symbol.size() > shown ? "..." : "", place, symbol.size(), symbol_table,
        longest);
}

}  // namespace mvl::query
