// The tables a statement names, as its FROM list holds them (in written order).
//
// - named_identifier: a table reference with its alias: the alias (empty when no AS was
//   written), then the table as an identifier (its qualifier, `table`, is set only by the
//   qualified lists that read db.name; the name is `column`). Built from (identifier, alias).
// - as_tables_request: AS_TABLES(FIND(...)): each entry the search finds stands for a table.
// - table_source: 0 named_identifier, 1 find_request, 2 as_tables_request. The plain lists
//   never hold alternative 2.
// - from_list: the sources in written order; empty exactly when a statement has no FROM.
// FIND sources and qualifiers are resolved by the statement runners, not here. Plain values.
#pragma once

#include <list>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "client/wire/find_request.h"
#include "query/tree/identifier.h"

namespace mvl::query {

struct named_identifier {
    std::string alias;
    identifier name;

    named_identifier() = default;
    named_identifier(identifier table, std::string alias_)
        : alias(std::move(alias_)), name(std::move(table)) {}
    friend bool operator==(const named_identifier&, const named_identifier&) = default;
};

struct as_tables_request {
    find_request search;
    friend bool operator==(const as_tables_request&, const as_tables_request&) = default;
};

using table_source = std::variant<named_identifier, find_request, as_tables_request>;
using from_list = std::list<table_source>;

inline constexpr std::size_t named_source = 0;
inline constexpr std::size_t find_source = 1;
inline constexpr std::size_t as_tables_source = 2;

static_assert(std::variant_size_v<table_source> == 3);
static_assert(std::is_same_v<std::variant_alternative_t<named_source, table_source>, named_identifier>);
static_assert(std::is_same_v<std::variant_alternative_t<find_source, table_source>, find_request>);
static_assert(std::is_same_v<std::variant_alternative_t<as_tables_source, table_source>, as_tables_request>);

}  // namespace mvl::query
