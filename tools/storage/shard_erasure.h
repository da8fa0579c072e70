// The erase-shard operation: removes one table shard from a stopped node's storage, offline:
// its entry record (with its two alias keys), the directory record of each version and the
// data record of every detached key of those directories.
//
// Every deletion of a run goes into one write batch that is written last, with the store's write
// options: a run that stops early (a directory that cannot be read, without force) or whose
// write fails leaves the shard as it was. With force a version whose directory cannot be read is
// skipped and its records stay. Main thread only.
#pragma once

#include <rocksdb/write_batch.h>

#include <boost/system/error_code.hpp>
#include <string_view>

#include "persistence/entry_records.h"
#include "persistence/key_value.h"
#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

// The exit status: 0, or the value of the open, read or write error.
int erase_shard(const options& record);

// `alias` is the entry's key: its alias bytes with their NUL.
boost::system::error_code erase_entry(persistence::key_value& service, std::string_view alias, bool force);

// Adds to `batch` the deletion of the blob record "{name}.{stamp}".
boost::system::error_code remove_record(persistence::rocksdb_store& store, rocksdb::WriteBatch& batch,
                                        std::string_view name, const kernel::version_stamp& stamp);
// Adds to `batch` the deletion of the entry's three keys: the alias bytes (with their NUL) in the
// meta and alias families, the alias without its NUL reversed in the reversed-alias family.
boost::system::error_code remove_entry(persistence::rocksdb_store& store, rocksdb::WriteBatch& batch,
                                       std::string_view alias);

}  // namespace mvl::dbtool
