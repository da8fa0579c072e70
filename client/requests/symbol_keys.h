// The entries a symbol table T is made of, and the operation records that read and write them:
//
//   "$mvl.symbols.index.T"        integer   how many codes were handed out (codes 0 .. value - 1)
//   "$mvl.symbols.sym.T.<name>"   integer   the code of that name
//   "$mvl.symbols.code.T.<code>"  blob      the name's bytes; the code in signed decimal
//
// Names are byte strings without NUL. Key vectors follow the iteration order of the set they are
// built from; make_operations() gives one record per key, status preset to 0xC300FFFF, which
// points into the keys (they must outlive the records).
#pragma once

#include <fmt/format.h>
#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/requests/batch_operation.h"

namespace mvl::client {

using symbol_code_set = tsl::robin_set<std::int64_t>;
using symbol_name_set = tsl::robin_set<std::string>;
using symbol_name_map = tsl::robin_map<std::int64_t, std::string>;
using symbol_code_map = tsl::robin_map<std::string, std::int64_t>;

inline constexpr std::string_view symbols_prefix = "$mvl.symbols.";
inline constexpr std::string_view symbol_index_prefix = "$mvl.symbols.index.";

std::string symbol_index_key(std::string_view table);
// "$mvl.symbols.sym.T." and "$mvl.symbols.code.T.".
std::string symbol_sym_prefix(std::string_view table);
std::string symbol_code_prefix(std::string_view table);
// The longest name whose key "$mvl.symbols.sym.T.<name>" fits an alias (1024 bytes): a longer
// text is no symbol of the table.
std::size_t longest_symbol(std::string_view table);

std::vector<std::string> symbol_code_keys(std::string_view table, const symbol_code_set& codes);
std::vector<std::string> symbol_sym_keys(std::string_view table, const symbol_name_set& names);
std::vector<batch_operation> make_operations(const std::vector<std::string>& keys, std::int32_t kind);

// The code a code key's rest names: optional sign, digits, all of it, within 64 bits.
std::optional<std::int64_t> parse_symbol_code(std::string_view text) noexcept;

// A name as log lines show it: bytes 0x20..0x7E as they are, every other byte as a backslash and
// its value read as a signed 8-bit number ("a\0b", 0xFF as "\-1").
struct escaped_symbol_name {
    std::string_view bytes;
};

}  // namespace mvl::client

template <>
struct fmt::formatter<mvl::client::escaped_symbol_name> {
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == 's') ++it;
        if (it != ctx.end() && *it != '}') throw fmt::format_error("invalid type specifier");
        return it;
    }
    template <class Context>
    auto format(const mvl::client::escaped_symbol_name& name, Context& ctx) const {
        auto out = ctx.out();
        for (const char c : name.bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte <= 0x7E)
                *out++ = c;
            else
                out = fmt::format_to(out, "\\{}", static_cast<int>(static_cast<signed char>(c)));
        }
        return out;
    }
};
