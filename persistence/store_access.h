// Direct reads and maintenance of a node's database: one stored value, one entry record, the
// entry records of a key range under a snapshot, compaction, the entry-count estimate, the
// engine's statistics, the checksum check of every table file and repair.
//
// Point reads: "not found" is returned silently, any other failure is logged as
// "cannot find entry {}: {}". All but repair need the store open; repair needs it closed.
// Any thread: RocksDB serialises what it needs; a visit sees its own snapshot.
#pragma once

#include <rocksdb/status.h>

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "persistence/entry_records.h"
#include "runtime/memory/buffer.h"

namespace rocksdb {
class Iterator;
}  // namespace rocksdb

namespace mvl::persistence {

class rocksdb_store;
class key_value;

struct compaction_request {
    std::string begin;  // empty: no bound
    std::string end;    // empty: no bound
    int mode = 0;       // 0: one request per family; 1: size-bounded pieces
};

struct statistics {
    std::uint64_t entries = 0;
    std::uint64_t capacity = 0;
    std::uint64_t keys_read = 0;
    std::uint64_t bytes_read = 0;
    std::uint64_t keys_written = 0;
    std::uint64_t bytes_written = 0;
    friend bool operator==(const statistics&, const statistics&) = default;
};

boost::system::error_code check_get_status(const rocksdb::Status& status, std::string_view key_text);

// The stored value of (alias, stamp) in "mvl.column.blob", copied into a new buffer.
std::pair<boost::system::error_code, shared_buffer> find_entry(rocksdb_store& store, std::string_view alias,
                                                               const kernel::version_stamp& stamp);

// The entry record under `key` (alias + NUL) in "mvl.column.meta".
boost::system::error_code read_value(rocksdb_store& store, std::string_view key, bool fill_cache,
                                     kernel::entry& entry);

// Visits the entry records from `begin` to `end` (inclusive; empty: unbounded). An end below the
// begin wraps: first up to the end, then from the begin (an empty end never wraps). True when
// every pass ran to its end.
bool for_each_key(rocksdb_store& store, std::string_view begin, std::string_view end,
                  const std::function<bool(const kernel::entry&)>& visit);

// One pass of for_each_key over an open iterator: seeks to `start` and visits up to `end`. False
// when the visit was stopped, or when the iterator failed (logged at error level).
bool visit_pass(rocksdb::Iterator& it, std::string_view start, std::string_view end,
                const std::function<bool(const kernel::entry&)>& visit);

// Compacts every family in slot order; the first family whose compaction fails is logged as
// "compaction of column '{}' failed: {}", ends the run and gives the result.
boost::system::error_code compact(rocksdb_store& store, const compaction_request& request);

std::uint64_t estimate_entry_count(rocksdb_store& store);

// All zero unless the engine is started.
statistics get_statistics(key_value& engine);

// Reads every block of every table file with its checksum; a damaged one is logged as "the
// database in {} is damaged: {}" with RocksDB's status, which names the file.
boost::system::error_code verify_checksums(rocksdb_store& store);

// Repairs the closed database directory of these settings.
boost::system::error_code repair(const rocksdb_store& store);

}  // namespace mvl::persistence
