// The stand-in node's time-series shards: the decoders of the shard messages and the rows they
// leave per bucket entry, at the node that owns the bucket.
//
//   144 shard_push, 145 shard_truncate_push, 146 shard_async_push   a batch push's shard of one
//       table (client/batch/shard_messages.h has the layouts)
//   128 table_shard_push                                            one block of a batch table
// Each message is decoded in full and checked: counts within the bytes left, one value per row
// in every block, as many names and indexes as blocks, no byte left over; a malformed message is
// answered with a serialization error, a bucket another node owns with chord "wrong peer".
// - A message with the transactional option (0x20) and a non-zero uuid is staged until message 8
//   ends the transaction for its bucket: commit (2 or 4) keeps it, abort (3) drops it. Others are
//   kept at once. The store's own handler of message 8 still runs (it records the steps).
// - Faults, each answered with generic error 11 (resource unavailable): the k-th shard message
//   the node reads (from 0), or every shard message of the node's next n frames that carry any;
//   fail_precommits(n) answers the next n precommits of staged buckets with an error, and
//   fail_commits(n) the next n commits (2) of staged buckets with a conflict, leaving them
//   staged (precommitted). A whole
//   reply carrying the error is the fault script's error_result (faults.h).
// - Discarding: every shard message is answered with success unread (for benchmarks).
// Threads: handlers on the cluster's I/O thread; tests read and script from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "runtime/names/entry_id.h"
#include "runtime/time/time_point.h"
#include "tests/cluster/carrier_handlers.h"

namespace mvl::testing {

class cluster;
class node;
struct bucket_rows;
struct firehose_change;

using shard_values = std::variant<std::vector<std::int64_t>, std::vector<double>, std::vector<std::string>,
                                  std::vector<mvl::timespec>>;

struct shard_column {
    std::int64_t index = 0;
    std::string name;
    std::uint8_t kind = 0;              // as the message numbers it
    std::vector<std::int64_t> offsets;  // 128 only: each column carries its own
    shard_values values;
};

struct truncate_piece {
    mvl::timespec begin;
    mvl::timespec end;
    friend bool operator==(const truncate_piece&, const truncate_piece&) = default;
};

// One decoded shard message.
struct shard_write {
    std::uint16_t message_id = 0;
    bool fast = false;
    std::uint8_t options = 0;
    std::string table;  // as sent (a 128's without its NUL)
    std::string bucket;
    std::int64_t shard_size_ms = 0;
    std::int64_t shard_start_ms = 0;
    bool block_present = true;  // 128 only
    std::vector<std::int64_t> offsets;
    std::vector<shard_column> columns;
    std::vector<std::int64_t> where_duplicate;
    std::vector<truncate_piece> pieces;
    std::uint8_t flag = 0;  // 128 only
};

// What a precommit made to fail answers.
serialization::error_code precommit_failure();

// Decodes the fields after the envelope of message 128, 144, 145 or 146.
serialization::error_code decode_shard_write(std::uint16_t message_id, serialization::input_stream& in,
                                             shard_write& out);

class shard_store {
public:
    // The writes kept for a bucket, in arrival order.
    std::vector<shard_write> bucket(const std::string& name) const;
    std::vector<std::string> buckets() const;
    // Writes staged under some transaction, all buckets.
    std::size_t staged_count() const;
    // The transactions that still hold staged writes here (neither committed nor rolled back).
    std::size_t open_transactions() const;
    std::size_t messages_read() const;
    // Keeps a write as a push would (tests seed the rows that range reads answer from).
    void keep(shard_write w);
    // The kept writes of a table (compared without a trailing NUL), bucket by bucket in name
    // order, each bucket's in arrival order.
    std::vector<shard_write> table_writes(std::string_view table) const;

    // Appends a write to a bucket's kept writes as if a message had brought it.
    void keep(const std::string& bucket, shard_write write);

    // The rows reads see (bucket_rows.h): every kept write merged in, changed by the statements
    // committed since. The kept writes above stay as they arrived.
    std::shared_ptr<const bucket_rows> rows(const std::string& bucket) const;
    // The buckets of the table the node holds rows of, in shard start order.
    std::vector<std::shared_ptr<const bucket_rows>> table_rows(std::string_view table) const;
    // The rows of the table's bucket whose entry id (of its name with the NUL) is `id`, found
    // by an index of the ids; null when the node holds no such bucket of the table.
    std::shared_ptr<const bucket_rows> table_bucket_at(std::string_view table,
                                                       const chord::entry_id& id) const;
    // Those rows as writes (bucket_rows::as_writes()), bucket by bucket: for the readers that
    // number a bucket's rows across its writes.
    std::vector<shard_write> table_state_writes(std::string_view table) const;
    // Changes the rows of each bucket of the table in place.
    void change_rows(std::string_view table, const std::function<void(bucket_rows&)>& change);
    // Forgets the table: its rows, its kept and staged writes.
    void drop_table(std::string_view table);
    // Whether the node holds rows or writes of the bucket, and forgetting them (NUKE BUCKET).
    bool holds_bucket(const std::string& bucket) const;
    void drop_bucket(const std::string& bucket);
    // Work of a statement made under a transaction, done when the transaction's step on this
    // node commits it (2 or 4) and forgotten when it releases it (3).
    void stage(const mvl::uuid& transaction, std::function<void()> apply);
    void end_staged(const mvl::uuid& transaction, bool commit);
    // Drops every write and statement the transaction staged here, as its step 3 would: a node
    // ending a transaction it no longer hears of (transaction_timeouts.h).
    void release_transaction(const mvl::uuid& transaction);
    std::size_t staged_statements() const;

    // Called, outside the store's lock, with the firehose changes of the writes a message or a
    // commit step kept; set before the node serves.
    void on_kept(std::function<void(const std::vector<firehose_change>&)> kept);

    void fail_message(std::uint64_t k);
    void fail_frames(std::uint64_t n);
    void fail_precommits(std::uint64_t n);
    void fail_commits(std::uint64_t n);
    void discard(bool on);

private:
    friend struct shard_handlers;
    // Keeps a write and merges its rows; under the mutex.
    void keep_locked(const std::string& bucket, shard_write write);
    // The names of rows_'s buckets of the table, in name order; under the mutex.
    std::vector<std::string> table_buckets_locked(std::string_view table) const;
    // Forgets a bucket's rows and its places in the indexes; under the mutex.
    void forget_rows_locked(const std::string& bucket);
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<shard_write>> kept_;
    // Shared with readers that took them; copied before a change while a reader holds one.
    std::map<std::string, std::shared_ptr<bucket_rows>> rows_;
    // The name of each bucket of rows_ by its entry id, so that a request addressed to a bucket
    // finds it without hashing every bucket name.
    std::map<chord::entry_id, std::string> names_by_id_;
    // The buckets of rows_ by the table their first write named (without its NUL), so that a read
    // of one table does not test every bucket of every table.
    std::map<std::string, std::set<std::string>, std::less<>> buckets_by_table_;
    using transaction_key = std::tuple<std::uint64_t, std::uint64_t, chord::entry_id, std::uint32_t>;
    std::map<std::pair<transaction_key, std::string>, std::vector<shard_write>> staged_;
    std::map<transaction_key, std::vector<std::function<void()>>> staged_statements_;
    std::vector<std::uint64_t> failing_messages_;
    std::uint64_t failing_frames_ = 0;
    std::uint64_t failing_precommits_ = 0;
    std::uint64_t failing_commits_ = 0;
    std::uint64_t messages_read_ = 0;
    std::size_t last_frame_ = 0;
    bool frame_failing_ = false;
    bool discard_ = false;
    std::function<void(const std::vector<firehose_change>&)> kept_hook_;
};

// Puts the shard handlers (128, 144, 145, 146, and 8 around the entry store's) into the node's
// table; call after install_store_handlers.
void install_shard_handlers(cluster& ring, node& self, shard_store& store);

}  // namespace mvl::testing
