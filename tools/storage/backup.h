// backup, restore and verify-backup: a node's database to and from a backup directory through
// RocksDB's backup engine (shared table files named by checksum, default environment). Every
// backup carries the metadata "morvalen 2.0 backup"; a backup keeps the 32 newest.
//
// The results are RocksDB status code numbers (0 for success). Restore refuses to replace the
// files of a database that a running node or tool holds open, and holds that database's lock
// until it is done; it restores beside the database and swaps the copy in only when RocksDB
// copied and checked every file, so a damaged backup leaves the database as it was.
// verify-backup checks every file of every backup against its recorded checksum, reports each
// backup and each metadata file the engine could not load, then exits with the code of the first
// damaged one. Backup refuses a directory holding a backup the engine cannot load, which its
// garbage collection would otherwise delete.
// Main thread only.
#pragma once

#include <rocksdb/utilities/backup_engine.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

inline constexpr const char* backup_metadata = "morvalen 2.0 backup";
inline constexpr std::uint32_t backups_kept = 32;

rocksdb::BackupEngineOptions backup_engine_options(const options& record);

// A backup whose metadata file the engine could not load and so left out of its listing.
struct set_aside_backup {
    rocksdb::BackupID id = 0;
    std::string metadata;  // the metadata file
    std::string error;     // why the engine dropped it
};
// The metadata files of `backup_directory` that `listed` lacks, by id; `reason` gives the
// engine's error for an id text (empty: unknown).
std::vector<set_aside_backup> set_aside_backups(const std::filesystem::path& backup_directory,
                                                const std::vector<rocksdb::BackupInfo>& listed,
                                                const std::function<std::string(std::string_view)>& reason);

int backup(const options& record);
// `before_swap` (tests) runs once the backup is copied and checked beside the database, while
// the database's lock is still held.
int restore(const options& record, const std::function<void()>& before_swap);
int restore(const options& record);
int verify_backup(const options& record);

}  // namespace mvl::dbtool
