// The seven column families of a node's database, in slot order (also their creation order and
// the order of the descriptor list), and the data schema version record.
//
// | slot | name                        | option kind |
// |  0   | "default"                   | general     |  schema version record
// |  1   | "mvl.column.meta"           | prefixed    |  entry records, key: alias + NUL
// |  2   | "mvl.column.alias"          | general     |  key: alias + NUL
// |  3   | "mvl.column.alias_reversed" | general     |  key: reversed alias, no NUL
// |  4   | "mvl.column.blob"           | prefixed    |  directory records, column data
// |  5   | "mvl.column.int64"          | int64       |
// |  6   | "mvl.column.local"          | general     |  node-local statistics records
//
// Names are exact, case-sensitive byte strings. The schema version lives in "default" under
// "mvl.schema.version" as unsigned decimal text; the current version is 3.
#pragma once

#include <rocksdb/cache.h>
#include <rocksdb/db.h>
#include <rocksdb/persistent_cache.h>

#include <array>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "config/node_configuration.h"

namespace mvl::persistence {

class rocksdb_store;

enum class column_family : std::size_t {
    default_family = 0,
    meta,
    alias,
    alias_reversed,
    blob,
    int64,
    local
};

inline constexpr std::size_t column_family_count = 7;

inline constexpr std::array<std::string_view, column_family_count> column_family_names = {
    "default",         "mvl.column.meta",  "mvl.column.alias", "mvl.column.alias_reversed",
    "mvl.column.blob", "mvl.column.int64", "mvl.column.local"};

enum class family_option_kind { general, prefixed, int64 };

inline constexpr std::array<family_option_kind, column_family_count> column_family_kinds = {
    family_option_kind::general, family_option_kind::prefixed, family_option_kind::general,
    family_option_kind::general, family_option_kind::prefixed, family_option_kind::int64,
    family_option_kind::general};

inline constexpr std::string_view schema_version_key = "mvl.schema.version";
inline constexpr std::uint32_t current_schema_version = 3;

using family_handles = std::array<rocksdb::ColumnFamilyHandle*, column_family_count>;

// The caches every family's table options share.
struct family_caches {
    std::shared_ptr<rocksdb::Cache> block_cache;
    std::shared_ptr<rocksdb::PersistentCache> persistent_cache;
};

// A descriptor or the RocksDB status that kept it from being built.
struct descriptor_result {
    rocksdb::ColumnFamilyDescriptor descriptor;
    rocksdb::Status status;
};

// The slot of a family name, or column_family_count when the name is none of the seven.
std::size_t family_slot(std::string_view name) noexcept;

// The options of the kind that the family in `slot` uses.
std::pair<rocksdb::ColumnFamilyOptions, rocksdb::Status> family_options(std::size_t slot,
                                                                        const config::rocksdb& settings,
                                                                        bool universal,
                                                                        const family_caches& caches);

// All seven descriptors in slot order; stops at the first failure.
rocksdb::Status column_family_descriptors(const config::rocksdb& settings, bool universal,
                                          const family_caches& caches,
                                          std::vector<rocksdb::ColumnFamilyDescriptor>& out);

// The descriptor of a family listed by the database; an unknown name gets RocksDB's defaults.
descriptor_result column_family_descriptor(std::string_view name, const config::rocksdb& settings,
                                           bool universal, const family_caches& caches);

// Puts the handle into its family's slot; false when the name matches no slot (the caller deletes it).
bool assign_column_family_handle(rocksdb::ColumnFamilyHandle* handle, family_handles& slots);

// Creates the family of `slot` unless its slot already holds a handle.
boost::system::error_code create_column_family(rocksdb_store& store, std::size_t slot, bool universal);

// Reads the schema version, writing the current one first when the record is missing. A read-only
// open writes nothing: there a missing record answers success with recorded false.
boost::system::error_code read_schema_version(rocksdb_store& store, std::uint32_t& version, bool& recorded);

// Whole-text unsigned decimal of at most 32 bits: digits only, at least one.
bool parse_schema_version(std::string_view text, std::uint32_t& version) noexcept;

}  // namespace mvl::persistence
