// mvl::query::ast::parsed_create_table: CREATE TABLE [IF NOT EXISTS] name (columns)
// [SHARD_SIZE [=] duration | INFINITE] [WITH TAGS = ['tag', ...]].
//
// - columns and tags keep written order and duplicates (a tag may be empty).
// - shard_size in milliseconds: default_shard_size (one day) without the clause,
//   infinite_shard_size for INFINITE, otherwise the duration's length, always at least 1 ms.
// A plain value.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "query/tree/column_description.h"

namespace mvl::query::ast {

inline constexpr std::int64_t default_shard_size = 86'400'000;
inline constexpr std::int64_t infinite_shard_size = std::numeric_limits<std::int64_t>::max();

struct parsed_create_table {
    bool if_not_exists{false};
    std::string table_name;
    std::vector<column_description> columns;
    std::int64_t shard_size{default_shard_size};
    std::vector<std::string> tags;

    friend bool operator==(const parsed_create_table&, const parsed_create_table&) = default;
};

}  // namespace mvl::query::ast
