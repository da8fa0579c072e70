// mvl::query::identifier: a column reference of the syntax trees.
//
// - Fields in order: the 32-byte identity of the table the reference is bound to (all zero when
//   unbound), the qualifier text (empty when unqualified) and the column name.
// - The grammar builds a qualified reference with the ring id of its table text (the text plus its
//   NUL); the planner later rebinds identity and table together.
// - Equality and order compare the two texts only; the identity takes no part in them. The hash
//   is 32-bit FNV-1a of the column, mixed with the FNV-1a of the qualifier when there is one, so
//   that equal references hash alike however they were bound (a reference the planner bound and
//   one written t.x meet in one hash-map slot).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

    // By table text, then column text, each as bytes.
    static bool less(const identifier& a, const identifier& b) noexcept {
        const int t = a.table.compare(b.table);
        return t != 0 ? t < 0 : a.column < b.column;
    }
    static bool equals(const identifier& a, const identifier& b) noexcept { return a == b; }
};

// 32-bit FNV-1a (offset basis 0x811c9dc5, prime 16777619).
inline std::uint32_t fnv1a_32(std::string_view bytes) noexcept {
    std::uint32_t h = 0x811c9dc5u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

inline std::uint32_t hash_identifier(const identifier& id) noexcept {
    const std::uint32_t fnv = fnv1a_32(id.column);
    const std::uint32_t a = id.table.empty() ? 0u : fnv1a_32(id.table);
    return a ^ (fnv + 0x9e3779b9u + (a << 6) + (a >> 2));
}

struct identifier_hash {
    std::size_t operator()(const identifier& id) const noexcept { return hash_identifier(id); }
};
struct identifier_equal {
    bool operator()(const identifier& a, const identifier& b) const noexcept { return a == b; }
};
struct identifier_less {
    bool operator()(const identifier& a, const identifier& b) const noexcept {
        return identifier::less(a, b);
    }
};

}  // namespace mvl::query
