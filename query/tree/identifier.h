// mvl::query::identifier: a column reference of the syntax trees.
//
// - Fields in order: the 32-byte identity of the table the reference is bound to (all zero when
//   unbound), the qualifier text (empty when unqualified) and the column name.
// - The grammar builds a qualified reference with the ring id of its table text (the text plus its
//   NUL); the planner later rebinds identity and table together.
// - Equality compares the two texts only; the identity takes no part in it. The hash is 32-bit
//   FNV-1a of the column, mixed with a value taken from the identity when the reference is
//   qualified (so two equal qualified references hash alike only when bound to one identity).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/names/entry_id.h"

namespace mvl::query {

struct identifier {
    chord::entry_id table_identity{};
    std::string table;
    std::string column;

    identifier() = default;
    explicit identifier(std::string column_name) : column(std::move(column_name)) {}
    identifier(std::string table_name, std::string column_name)
        : table_identity(chord::make_id(table_name.c_str(), table_name.size() + 1)),
          table(std::move(table_name)),
          column(std::move(column_name)) {}

    friend bool operator==(const identifier& a, const identifier& b) noexcept {
        return a.table == b.table && a.column == b.column;
    }
};

inline std::uint32_t hash_identifier(const identifier& id) noexcept {
    std::uint32_t fnv = 0x811c9dc5u;
    for (unsigned char c : id.column) {
        fnv ^= c;
        fnv *= 16777619u;
    }
    std::uint32_t a = 0;
    if (!id.table.empty()) {
        std::uint64_t w[4];
        std::memcpy(w, id.table_identity.data(), sizeof w);
        a = static_cast<std::uint32_t>(w[0]) ^ (static_cast<std::uint32_t>(w[1]) + 0x9e3779b9u) ^
            (static_cast<std::uint32_t>(w[2]) + 0x3c6ef372u) ^
            (static_cast<std::uint32_t>(w[3]) + 0xdaa66d2bu);
    }
    return a ^ (fnv + 0x9e3779b9u + (a << 6) + (a >> 2));
}

struct identifier_hash {
    std::size_t operator()(const identifier& id) const noexcept { return hash_identifier(id); }
};

}  // namespace mvl::query
