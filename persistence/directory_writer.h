// The writing side of the directory record of entry_records.h:
//   varint64 N, bytes name, N x (bytes name, u8 type, varint64 size, u64 stamp word, varint32
//   stamp counter), varint64 M, M x (bytes name, bytes data)
// Detached keys go out in the order given (a directory read back holds them sorted by name);
// embedded keys in the order given, or in the map's order for a whole directory. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "persistence/entry_records.h"

namespace mvl::persistence {

using embedded_value = std::pair<std::string_view, std::string_view>;  // name, data

std::string marshal_directory(std::string_view name, std::span<const kernel::detached_key> detached,
                              std::span<const embedded_value> embedded);
std::string marshal_directory(const kernel::entry_directory& directory);

}  // namespace mvl::persistence
