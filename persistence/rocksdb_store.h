// The RocksDB database of one node's storage directory: the options built from the `rocksdb`
// settings, the shared caches, the SST file manager (which holds the disk limit), the database
// (local open; the cloud open fails, this RocksDB has no cloud back end) and the handles of the
// seven column families in slot order.
//
// A named service "<name> db": start opens (open_rocksdb), stop flushes and closes
// (close_rocksdb); a failed open closes again, releasing whatever it had built. A store can be
// opened again after a close. A read-only open creates nothing: without a database it fails
// (check_database_present). Accessors may be used from any thread while the store is open;
// opening and closing are serialised by the service.
#pragma once

#include <rocksdb/cache.h>
#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/options.h>
#include <rocksdb/persistent_cache.h>
#include <rocksdb/sst_file_manager.h>
#include <rocksdb/statistics.h>
#include <rocksdb/utilities/stackable_db.h>

#include <boost/system/error_code.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/node_configuration.h"
#include "persistence/column_families.h"
#include "runtime/util/service.h"

namespace mvl::persistence {

// Discards every message; a persistent cache requires a logger.
class null_rocksdb_logger : public rocksdb::Logger {
public:
    null_rocksdb_logger() : rocksdb::Logger(rocksdb::InfoLogLevel::INFO_LEVEL) {}
    using rocksdb::Logger::Logv;
    void Logv(const char*, va_list) override {}
};

class rocksdb_store : public util::service<rocksdb_store> {
public:
    rocksdb_store(std::string name, std::filesystem::path log_directory, const config::rocksdb& settings);
    ~rocksdb_store();

    const config::rocksdb& settings() const noexcept { return *settings_; }
    const std::filesystem::path& log_directory() const noexcept { return log_directory_; }

    // Null while closed.
    rocksdb::DB* db() const noexcept { return db_.get(); }
    rocksdb::ColumnFamilyHandle* family(column_family f) const noexcept {
        return handles_[static_cast<std::size_t>(f)];
    }
    family_handles& handles() noexcept { return handles_; }
    const family_handles& handles() const noexcept { return handles_; }

    const std::shared_ptr<rocksdb::Statistics>& statistics() const noexcept { return statistics_; }
    const std::shared_ptr<rocksdb::SstFileManager>& sst_file_manager() const noexcept {
        return sst_file_manager_;
    }
    family_caches caches() const { return {block_cache_, persistent_cache_}; }

    // Total size of the table files the SST file manager tracks (0 without a manager); for a
    // read-only open, the size of the live table files.
    std::uint64_t disk_usage() const;

    // The descriptors of the families that the database directory lists, each with the options of
    // its kind, as the open builds them; "default" alone when the directory lists none (no
    // database yet). The status of the first descriptor that cannot be built.
    rocksdb::Status listed_family_descriptors(std::vector<rocksdb::ColumnFamilyDescriptor>& out) const;
    // The options of every write to the database (sync and WAL from the settings).
    rocksdb::WriteOptions write_options() const;

    friend boost::system::error_code open_rocksdb(rocksdb_store& store);
    friend void close_rocksdb(rocksdb_store& store);

private:
    friend class util::service<rocksdb_store>;
    boost::system::error_code do_start();
    void do_stop();

    boost::system::error_code open_local(rocksdb::Options& options);
    boost::system::error_code open_cloud(rocksdb::Options& options);

    std::unique_ptr<rocksdb::StackableDB> db_;
    std::shared_ptr<rocksdb::Statistics> statistics_;
    family_handles handles_{};
    std::filesystem::path log_directory_;
    const config::rocksdb* settings_;
    std::shared_ptr<rocksdb::SstFileManager> sst_file_manager_;
    std::shared_ptr<rocksdb::Logger> info_logger_;
    std::shared_ptr<rocksdb::Cache> block_cache_;
    std::shared_ptr<rocksdb::PersistentCache> persistent_cache_;
    bool existed_ = false;  // the last open found a database (not one it created)
};

boost::system::error_code open_rocksdb(rocksdb_store& store);

// Success when the settings' database directory holds a database (its CURRENT file); otherwise
// logs "there is no database in {}" and answers the persistence I/O error. What only reads asks
// this first, so that a mistyped path is reported and nothing is created there.
boost::system::error_code check_database_present(const config::rocksdb& settings);
void close_rocksdb(rocksdb_store& store);

}  // namespace mvl::persistence
