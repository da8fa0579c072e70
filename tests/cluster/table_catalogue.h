// The stand-in node's tables, entry content records and privilege masks, with the carrier
// handlers that read and change them. Like the entry store, a node answers only for names it owns
// (otherwise chord error "wrong peer").
//
//   2    name                 the content record (client/wire/entry_content.h) of an entry 141
//                             stored or a test seeded; any other name as the entry store answers
//   16, 100  alias, user, varint64, mask to revoke, mask to grant
//                             the user's mask on the entry becomes (old & ~revoke) | grant; the
//                             reply is the entry's type byte and the new mask (varint64); the
//                             entry's access list (message 17) holds the user as its number; a
//                             transactional request's change is undone by a release
//   110  table, varint64 shard size, count, per column: name, u8 type, symbol-table name
//                             creates the table (a table entry in the store too); an existing name
//                             is kernel "already exists"
//   116  table, column        shard size, u8 type, index, then the symbol-table name when there
//                             is one; kernel "no such column" for an unknown one
//   117  table                the description: version header (`header_version`, 1 unless a
//                             test sets another), first value 0, shard size, the columns (name
//                             with its NUL, type, index, symbol-table name); with `legacy` set, a
//                             body without header or symbol tables; with `reply_client_id` set,
//                             the reply carries that client id instead of the request's
//   118  table, count, per column: name, u8 type, symbol-table name
//                             appends the columns (no transaction)
//   141  content, name        stores the content record of that name
// Missing tables and entries are kernel "entry not found"; for 117 persistence "not found" instead
// once missing_as_persistence(true) is set. Columns are kept as sent, repeated
// names included. Threads: handlers run on the cluster's I/O thread; tests may seed and read
// from any thread (one mutex).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/wire/entry_content.h"

namespace mvl::testing {

class cluster;
class node;
class entry_store;

struct stored_column {
    std::string name;
    std::uint8_t type = 0;
    std::string symbol_table;
    friend bool operator==(const stored_column&, const stored_column&) = default;
};

struct stored_table {
    std::int64_t shard_size_ms = 0;
    std::vector<stored_column> columns;
    bool legacy = false;
    std::uint16_t header_version = 1;
    std::optional<std::uint64_t> reply_client_id;
    friend bool operator==(const stored_table&, const stored_table&) = default;
};

class table_catalogue {
public:
    std::optional<stored_table> find(const std::string& name) const;
    void put(const std::string& name, stored_table table);
    // Forgets a dropped table's description.
    void erase(const std::string& name);
    std::optional<client::entry_content> content(const std::string& name) const;
    void put_content(const std::string& name, client::entry_content record);
    // The user's mask on an entry (0 when none was set).
    std::uint64_t privileges(const std::string& alias, const std::string& user) const;
    // How many 110 requests were answered, successful or not.
    std::size_t creations() const;
    // Whether a 117 for a missing table answers persistence "not found" (else kernel).
    void missing_as_persistence(bool on);

    // Called, outside the catalogue's lock, with the name of each table a request created; set
    // before the node serves.
    void on_created(std::function<void(const std::string&)> created);

private:
    friend struct catalogue_handlers;
    friend void install_catalogue_handlers(cluster& ring, node& self, table_catalogue& catalogue);
    mutable std::mutex mutex_;
    std::map<std::string, stored_table> tables_;
    std::map<std::string, client::entry_content> contents_;
    const entry_store* acls_ = nullptr;  // the node's entries, whose access lists hold the masks
    std::map<std::string, std::uint32_t> users_;
    std::size_t creations_ = 0;
    std::function<void(const std::string&)> created_;
    bool missing_as_persistence_ = false;
};

// Puts the catalogue's handlers into the node's handler table, after the entry store's (message 2
// falls back to the store's handler).
void install_catalogue_handlers(cluster& ring, node& self, table_catalogue& catalogue);

}  // namespace mvl::testing
