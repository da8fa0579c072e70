// Removing an entry inside a transaction, and what goes with it (DROP TABLE's road).
//
// - remove_entry_in_transaction(): one transactional request (message 12: the name with its NUL
//   and an entry type) to the entry's owner, then its tag links, then the entries that depend on
//   the type the node reported: a tag's links, a table's own buckets ("..ts.{t}.bkt." and the
//   bucket number: the dot keeps "..ts.{t}.bkt2.bkt..." of another table out). Blob and integer
//   have nothing more (0); hset, deque and stream 0xF3000011; any other type 0xE3000002.
// - Removal batches: one message-12 request per listed name (options 0x20, the transaction's
//   identities), grouped by owning node; an entry that no longer exists is not an error
//   (skip_not_found_batch_policy), every entry removed is remembered by the transaction.
// - The prefix removals of the dependants end the transaction (commit, or roll back on failure);
//   the entry's own removal and its tag links leave it to the caller. A listing that finds
//   nothing removes nothing and gives 0.
// Calling thread; the transaction is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/requests/skip_not_found_policy.h"
#include "client/requests/transaction.h"
#include "client/wire/alias_list.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

namespace entry_type_codes {
inline constexpr std::uint8_t blob = 0;
inline constexpr std::uint8_t integer = 1;
inline constexpr std::uint8_t hset = 2;
inline constexpr std::uint8_t tag = 5;
inline constexpr std::uint8_t tag_link = 7;
inline constexpr std::uint8_t deque = 8;
inline constexpr std::uint8_t stream = 17;
inline constexpr std::uint8_t table = 18;
// The storage entries of one shard: double, blob, int64, timestamp and string buckets.
inline constexpr std::uint8_t first_bucket = 20;
inline constexpr std::uint8_t last_bucket = 24;
inline constexpr std::uint8_t any = 255;
}  // namespace entry_type_codes

// Fills the state's names and requests, one per item, with client ids from 0; stops at the first
// item that cannot be converted or built and answers its error (what was built stays).
boost::system::error_code build_removal_batch(
    request_state& state, const mvl::uuid& uuid, std::uint8_t type, std::size_t count,
    const std::function<bool(std::size_t, api::entry_key&)>& convert);

mvl_error_t send_removal_batch(api::handle& h, request_state& state, transaction& t);

// The listed name without a trailing NUL, keyed by the hash of the name and its NUL.
api::entry_key entry_key_from_listed_name(const alias_record& listed);

mvl_error_t remove_entry_in_transaction(api::handle& h, transaction& t, const api::entry_key& key,
                                        std::uint8_t type);
mvl_error_t remove_table_entry(api::handle& h, transaction& t, const api::entry_key& key, std::uint8_t type);
mvl_error_t remove_entry_tag_links(api::handle& h, transaction& t, const std::string& suffix, bool flag);
mvl_error_t remove_entries_by_prefix(api::handle& h, transaction& t, const std::string& prefix,
                                     std::uint8_t type);

// The whole removal of one entry of any type in a transaction of its own: a token from the
// entry's owner, the removal with its links and dependants, then the transaction's end.
mvl_error_t remove_entry(api::handle& h, const api::entry_key& key);
mvl_error_t remove_dependent_entries(api::handle& h, transaction& t, const api::entry_key& key,
                                     std::uint8_t type);

// One bucket's storage entry alone (NUKE BUCKET), in a transaction of its own: its type read
// (message 2), then one message-12 request of that type, nothing listed or removed with it; a
// missing bucket is the node's not-found, an entry of another type 0xB1000022 with nothing
// removed. The transaction commits when the removal succeeded and is rolled back otherwise.
mvl_error_t remove_bucket(api::handle& h, const api::entry_key& bucket);

// The prefix every bucket entry of the table begins with, the dot before the bucket number included.
std::string table_bucket_prefix(const std::string& table);

}  // namespace mvl::client
