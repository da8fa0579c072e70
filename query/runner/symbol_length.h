// The refusal of a symbol longer than a SYMBOL column takes: a symbol is kept as an entry of its
// symbol table whose key ("$mvl.symbols.sym.<table>.<symbol>") must fit an alias (1024 bytes), so
// the bound (client::longest_symbol()) depends on the symbol table's name. Checked before anything
// is sent, so that a refusal names the symbol and the bound instead of ending as a bare 0xC2000018
// from the symbol's creation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mvl::query {

// The sentence of a symbol beyond the bound, `place` naming where it stands ("column 's' in row
// 2"); nothing for one that fits.
std::optional<std::string> symbol_length_refusal(std::string_view symbol, std::string_view symbol_table,
                                                 std::string_view place);

}  // namespace mvl::query
