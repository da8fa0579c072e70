// Column lookups and the per-query cache of table descriptions.
//
// - get_column_description(): with the cache enabled, the column comes from the table's cached
//   description (loaded once per table and cache through message 117); an unknown column is
//   0xB1000039 without any request. With the cache disabled, one message-116 request asks the
//   table's owner for the one column; a symbol-table name must come exactly with the symbol type
//   (otherwise 0xE3000002).
// - table_cache: a concurrent map from the table's 32-byte id to its description. Entries are
//   only added: when two threads load one table at once, the first stored description is kept and
//   both use it. Descriptions are read-only once stored and live as long as the cache.
#pragma once

#include <tbb/concurrent_hash_map.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/wire/carrier_payload.h"
#include "client/wire/table_info_body.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

inline constexpr std::uint8_t no_column_type = 255;

struct column_description {
    std::uint8_t type = no_column_type;
    std::int64_t index = 0;
    std::optional<std::string> symbol_table;
    std::int64_t shard_size = 0;
    mvl_error_t status = MVL_SUCCESS;
};

struct described_column {
    std::string name;
    std::uint8_t type = 0;
    std::int64_t index = 0;
    std::optional<std::string> symbol_table;
    friend bool operator==(const described_column&, const described_column&) = default;
};

struct column_entry {
    std::uint8_t type = 0;
    std::int64_t index = 0;
    const std::optional<std::string>* symbol_table = nullptr;  // the column record's
};

struct table_description {
    std::uint64_t first_value = 0;
    std::int64_t shard_size = 0;
    std::vector<described_column> columns;  // in the table's order
    // By name; a repeated name keeps its first record. Views the records' names, so it is built
    // (index_columns) only where the description stays: in the cache.
    std::unordered_map<std::string_view, column_entry> by_name;

    table_description() = default;
    // A copy indexes its own names when the original was indexed; a move keeps the records where
    // they are, and with them what the map views.
    table_description(const table_description& other);
    table_description& operator=(const table_description& other);
    table_description(table_description&&) noexcept = default;
    table_description& operator=(table_description&&) noexcept = default;

    static table_description from_reply(const query::table_info_reply& reply);
    void index_columns();
    // A copy without the name map.
    table_description copy_without_index() const;
};

struct table_id_hash {
    static std::size_t hash(const chord::entry_id& id) noexcept;
    static bool equal(const chord::entry_id& a, const chord::entry_id& b) noexcept { return a == b; }
};

struct table_cache {
    using map_type =
        tbb::concurrent_hash_map<chord::entry_id, std::shared_ptr<const table_description>, table_id_hash>;
    bool enabled = true;
    map_type tables;
};

struct loaded_description {
    std::shared_ptr<const table_description> description;
    mvl_error_t status = MVL_SUCCESS;
};

// Message 116: table name and column name, each with its NUL.
built_payload build_column_description_request(std::string_view table, std::string_view column);
// Its reply into `out` (type, index, shard size, symbol table; the status is left): the reply's
// failure with the remote origin, an unreadable body with the local one.
mvl_error_t read_column_description_reply(const chord::chord_carrier_reply& reply, column_description& out);

// Keeps an already cached description (and answers it); otherwise stores this one.
std::shared_ptr<const table_description> cache_table_description(table_cache& cache,
                                                                 const chord::entry_id& id,
                                                                 table_description description);
loaded_description load_table_description(api::handle& h, table_cache& cache, const api::entry_key& table);
// The whole description without its name map; with the cache disabled a fresh fetch.
mvl_error_t get_table_description(table_description& out, api::handle& h, table_cache& cache,
                                  const api::entry_key& table);
void get_column_description(column_description& out, api::handle& h, table_cache& cache,
                            const api::entry_key& table, const char* column, std::size_t length);

}  // namespace mvl::client
