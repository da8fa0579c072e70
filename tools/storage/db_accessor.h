// The storage tool's handle on an opened database: the RocksDB store for the direct reads of
// the entry records, and the engine reference for the typed records and the writes.
#pragma once

#include "persistence/engine_ref.h"
#include "persistence/rocksdb_store.h"

namespace mvl::dbtool::db {

struct accessor {
    persistence::rocksdb_store* store = nullptr;
    persistence::engine_ref engine;
};

}  // namespace mvl::dbtool::db
