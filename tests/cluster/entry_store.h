// The stand-in node's in-memory entries, and the carrier message handlers that read and change
// them. Each node holds the entries whose id (the hash of the alias and its NUL) it owns; a
// request about an entry another node owns is answered with chord error "wrong peer".
//
// Requests (fields after the envelope) and what the node answers:
//   1    alias, varint64, varint64, u8 kind   kind 0: the blob as content; 1: the integer as value;
//                                              255: a tagged value (1 + 8-byte integer, or
//                                              2 + boolean "present" + blob), any type
//   2    name                                 the entry's metadata record as content; with option
//                                              0x04 (a tag test) no content, only the outcome
//   8    alias, u8 operation                  a transaction step of the request's uuid for the
//                                              entry: 1 precommit, 2 commit, 3 release (undoes the
//                                              transaction's changes to the entry), 4 commit
//   10   affix, u8 kind (1 prefix, 2 suffix), varint64, varint64, boolean    alias records
//   12   name, u8 type                        removes the entry (or a bucket of rows); its type
//                                              byte as content
//   15   affix, u8 kind, varint64 limit, boolean, boolean   the count as value
//   17   name                                 the entry's access-control list as content
//   18   u8 type, varint64, varint64 maximum, boolean        alias records of that type
//   30 / 31  alias, content, expiry            put (exists: "already exists") / update (value 1
//                                              when it created the entry)
//   32   alias, content, u8, expiry           replace; the old content
//   34   alias, content, comparand, expiry    replace when the content equals the comparand; the
//                                              old content either way ("content mismatch" if not)
//   70 / 71  alias, 8-byte value, expiry       put / update of an integer
//   72   alias, 8-byte addend, expiry          adds; the new value
//   91   name                                 creates a tag link (exists: "already tagged")
//   102  prefix, suffix, u8, varint64, varint64 maximum, boolean           alias records
//   150  name, u8 type                        creates an entry of that type (exists: "already
//                                              exists")
// Names and aliases are blobs of the text and its NUL. Missing entries are kernel "entry not
// found", an entry of another type kernel "incompatible type".
// Records: metadata as client/wire/entry_metadata.h writes it (the name without its NUL, a zero
// modification descriptor, the expiry as the second descriptor); alias records a counted vector
// of (blob name, u8 type);
// an access-control list a varint64 count of (varint32 user, varint64, varint64).
// A change made by a request with flag 0x20 and a non-zero uuid is kept with the entry's earlier
// state until message 8 commits or releases it.
// Threads: the handlers run on the cluster's I/O thread; tests may read and seed the store from
// any thread (one mutex).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/time/time_point.h"
#include "tests/cluster/carrier_handlers.h"

namespace mvl::testing {

class cluster;
class node;

namespace entry_types {
inline constexpr std::uint8_t blob = 0;
inline constexpr std::uint8_t integer = 1;
inline constexpr std::uint8_t tag = 5;
inline constexpr std::uint8_t tag_link = 7;
inline constexpr std::uint8_t table = 18;
}  // namespace entry_types

struct acl_record {
    std::uint32_t user = 0;
    std::uint64_t privileges = 0;
    std::uint64_t inherited = 0;
    friend bool operator==(const acl_record&, const acl_record&) = default;
};

struct stored_entry {
    std::uint8_t type = entry_types::blob;
    std::vector<std::uint8_t> content;  // as the client sent it (packed or raw)
    std::int64_t value = 0;
    mvl::timespec expiry;
    std::vector<acl_record> acl;
    friend bool operator==(const stored_entry&, const stored_entry&) = default;
};

// One transaction step a node received, in order.
struct transaction_step {
    mvl::uuid transaction;
    std::string alias;
    std::uint8_t operation = 0;
};

class entry_store {
public:
    std::optional<stored_entry> find(const std::string& alias) const;
    void put(const std::string& alias, stored_entry entry);
    bool erase(const std::string& alias);
    std::vector<std::string> aliases() const;
    std::vector<transaction_step> transaction_steps() const;
    // The transactions that changed an entry and were neither committed nor released.
    std::size_t open_transactions() const;
    // Releases what the transaction holds here, as its step 3 would: a node ending a transaction
    // it no longer hears of (transaction_timeouts.h).
    void release_transaction(const mvl::uuid& transaction);
    // Edits an existing entry under the store's lock (false when there is none); the change of a
    // transactional request is undone when its transaction is released, as the store's own are.
    // The edit must not call back into the store.
    bool change(const carrier_call& call, const std::string& alias,
                const std::function<void(stored_entry&)>& edit);
    // Called, outside the store's lock, with the name of each table entry once its removal holds
    // (at once, or when the removing transaction commits): the node drops what it holds of it.
    void on_table_removed(std::function<void(const std::string&)> dropped);
    // Buckets are no entries of the store: the node's rows say whether one is there (`holds`,
    // under the store's lock), and `dropped` forgets it once its removal holds, outside the lock.
    void on_bucket_removed(std::function<bool(const std::string&)> holds,
                           std::function<void(const std::string&)> dropped);

private:
    friend struct store_handlers;
    // With the lock held: the entry's state before the first change of the call's transaction.
    void keep_state_before(const carrier_call& call, const std::string& alias);
    // With the lock held: the entry back as it was before its transaction changed it.
    void restore(const std::string& alias, const std::optional<stored_entry>& before);
    // With the lock held: the entry under `alias`, made when missing; and its removal. They keep
    // the names' suffix index in step with the entries.
    stored_entry& entry_at(const std::string& alias);
    bool drop(const std::string& alias);
    mutable std::mutex mutex_;
    std::map<std::string, stored_entry> entries_;
    // Every alias of entries_ spelt backwards: a suffix listing (the tags of one entry) reads the
    // names that end with it, not every entry of the node.
    std::set<std::string> reversed_names_;
    // The state an entry had before a transaction first changed it (nullopt: it did not exist).
    std::map<std::pair<std::string, std::string>, std::optional<stored_entry>> undo_;
    std::vector<transaction_step> steps_;
    std::function<void(const std::string&)> table_removed_;
    std::vector<std::string> removed_tables_;  // since the handler began
    std::function<bool(const std::string&)> holds_bucket_;
    std::function<void(const std::string&)> bucket_removed_;
    std::set<std::pair<std::string, std::string>> staged_bucket_removals_;  // (transaction, bucket)
    std::vector<std::string> removed_buckets_;                              // since the handler began
};

// Puts the store's handlers into the node's handler table.
void install_store_handlers(cluster& ring, node& self, entry_store& store);

}  // namespace mvl::testing
