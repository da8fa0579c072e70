// The upgrade operation: the walk of database_scanner.h over a writable database, giving every
// typed column of each version an index record ("index_" + the column's key name, embedded in
// the directory). An index is built from the column's data when it is missing or unreadable,
// and for every column with --force. A directory is written back once, after all its keys, and
// only when an index changed and no key failed. The exit status is that of the first failure.
// Main thread only.
#pragma once

#include "tools/storage/database_scanner.h"

namespace mvl::dbtool {

struct upgrader {
    bool force = false;
    error_code operator()(const db::accessor& db, loaded_version& loaded) const;
};

error_code upgrade(const options& record);

}  // namespace mvl::dbtool
