// How a node's `rocksdb` settings become RocksDB options: the database options, the three
// column-family option kinds (general: ZSTD; prefixed: LZ4, prefix extractor, optional SST
// partitioner, hash index; int64: ZSTD, prefix extractor, hash index), the block-based table
// options, the compaction style and the directories of a store.
//
// Option strings are parsed with unknown options treated as errors. Options of the RocksDB tree
// the settings were written for that this RocksDB lacks (`disable_manifest_sync`) are accepted
// and have no effect. Pure functions apart from their log lines; any thread.
#pragma once

#include <rocksdb/options.h>
#include <rocksdb/statistics.h>
#include <rocksdb/table.h>

#include <boost/system/error_code.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "config/node_configuration.h"
#include "persistence/column_families.h"

namespace mvl::persistence {

// "leveled" or "universal", compared exactly; anything else throws std::runtime_error
// "unknown RocksDB compaction style".
rocksdb::CompactionStyle parse_compaction_style(const std::string& text);

// log2 of the hardware thread count, truncated, when positive; else -1 (RocksDB's own choice).
int select_shard_bits(unsigned hardware_threads) noexcept;
int select_shard_bits() noexcept;

std::filesystem::path database_directory(const config::rocksdb& settings);
std::filesystem::path wal_directory(const config::rocksdb& settings);

// The cloud bucket path: path_prefix / root, each element trimmed of ": \t\n\\/" at both ends,
// the non-empty ones joined with a leading "/", lower case.
std::string make_bucket_path(const std::string& path_prefix, const std::filesystem::path& root);

struct db_options_result {
    rocksdb::Options options;
    std::shared_ptr<rocksdb::Statistics> statistics;
    boost::system::error_code error;
};

db_options_result make_db_options(const config::rocksdb& settings,
                                  const std::filesystem::path& log_directory);

// Blob-file settings of the column-family part (blob compression LZ4).
void apply_blob_settings(rocksdb::ColumnFamilyOptions& options, const config::rocksdb& settings);

using family_options_result = std::pair<rocksdb::ColumnFamilyOptions, rocksdb::Status>;

family_options_result make_family_options_general(const config::rocksdb& settings, bool universal,
                                                  const family_caches& caches);
family_options_result make_family_options_prefixed_lz4(const config::rocksdb& settings, bool universal,
                                                       const family_caches& caches);
family_options_result make_family_options_int64(const config::rocksdb& settings, bool universal,
                                                const family_caches& caches);

// Table options; `hash_index` selects the hash index and the binary-and-hash data block index.
std::pair<rocksdb::BlockBasedTableOptions, rocksdb::Status> make_table_options(
    const config::rocksdb& settings, bool hash_index, const family_caches& caches);

}  // namespace mvl::persistence
