// backup, restore and verify-backup: a node's database to and from a backup directory through
// RocksDB's backup engine (shared table files named by checksum, default environment). Every
// backup carries the metadata "morvalen 2.0 backup"; a backup keeps the 32 newest.
//
// The results are RocksDB status code numbers (0 for success). Restore refuses to replace the
// files of a database that a running node or tool holds open (its lock file is held).
// verify-backup checks every file of every backup against its recorded checksum, reports each
// backup, then exits with the code of the first damaged one.
// Main thread only.
#pragma once

#include <rocksdb/utilities/backup_engine.h>

#include <string>

#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

inline constexpr const char* backup_metadata = "morvalen 2.0 backup";
inline constexpr std::uint32_t backups_kept = 32;

rocksdb::BackupEngineOptions backup_engine_options(const options& record);

int backup(const options& record);
int restore(const options& record);
int verify_backup(const options& record);

}  // namespace mvl::dbtool
