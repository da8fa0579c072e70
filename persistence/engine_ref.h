// Typed access to the records of the "mvl.column.blob" family through whichever engine a caller
// holds, and the writes that refuse to pass the disk limit.
//
// engine_ref is a tagged union of shared references: tag 0 the RocksDB engine (reads and writes
// go to its database), tag 1 a store accessor (reads go to the engine it points to, writes
// through the accessor, so into its write batch when it has one), tag 2 the transient engine
// (every read finds nothing, every write succeeds without effect). The empty reference is tag 0
// with a null engine.
//
// Record keys are "{alias}.{stamp}" (the alias without a trailing NUL). A refused write
// ("disk quota exceeded") leaves the database unchanged. A store accessor with a write batch
// belongs to one thread; the rest may be used from any thread.
#pragma once

#include <rocksdb/write_batch.h>

#include <atomic>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "config/node_configuration.h"
#include "persistence/entry_records.h"
#include "persistence/shard_columns.h"

namespace mvl::persistence {

class key_value;
class none;
class rocksdb_store;

// One piece of a record made of several parts.
struct value_part {
    const void* data = nullptr;
    std::size_t size = 0;
};

class store_accessor {
public:
    // Writes go to the database at once unless `batch` is given; the batch stays the caller's.
    store_accessor(key_value& engine, rocksdb::WriteBatch* batch = nullptr);

    const config::rocksdb& settings() const noexcept;
    rocksdb_store& store() const noexcept { return *store_; }
    key_value& engine() const noexcept { return *engine_; }
    rocksdb::WriteBatch* batch() const noexcept { return batch_; }

    boost::system::error_code check_disk_usage(std::string_view alias, const kernel::version_stamp& stamp,
                                               std::uint64_t size) const;
    boost::system::error_code put_value(rocksdb::ColumnFamilyHandle* family, std::string_view alias,
                                        const kernel::version_stamp& stamp, std::string_view value) const;
    boost::system::error_code put_parts(rocksdb::ColumnFamilyHandle* family, std::string_view alias,
                                        const kernel::version_stamp& stamp,
                                        std::span<const value_part> parts) const;
    boost::system::error_code remove_key(rocksdb::ColumnFamilyHandle* family, std::string_view key) const;

private:
    key_value* engine_;
    rocksdb_store* store_;
    rocksdb::WriteBatch* batch_;
};

// The warning when a write brings the disk usage to the configured level of `max_bytes`, at most
// once per `storage_warning_interval`.
void warn_disk_usage(const config::rocksdb& settings, std::atomic<std::int64_t>& last_warning,
                     std::uint64_t usage, std::int64_t now_seconds);
void warn_disk_usage(const store_accessor& accessor, std::uint64_t usage);

class engine_ref {
public:
    using value_type =
        std::variant<std::shared_ptr<key_value>, std::shared_ptr<store_accessor>, std::shared_ptr<none>>;

    engine_ref() = default;
    engine_ref(std::shared_ptr<key_value> engine) : value_(std::move(engine)) {}
    engine_ref(std::shared_ptr<store_accessor> accessor) : value_(std::move(accessor)) {}
    engine_ref(std::shared_ptr<none> engine) : value_(std::move(engine)) {}

    std::size_t tag() const noexcept { return value_.index(); }
    bool is_transient() const noexcept { return value_.index() == 2; }
    bool empty() const noexcept;
    void reset() noexcept { value_ = std::shared_ptr<key_value>(); }
    const value_type& value() const noexcept { return value_; }

    boost::system::error_code read_blob_column(std::string_view alias, const kernel::version_stamp& stamp,
                                               kernel::blob_column& column) const;
    boost::system::error_code read_double_column(std::string_view alias, const kernel::version_stamp& stamp,
                                                 kernel::double_column& column) const;
    boost::system::error_code read_int64_column(std::string_view alias, const kernel::version_stamp& stamp,
                                                kernel::int64_column& column) const;
    boost::system::error_code read_timestamp_column(std::string_view alias,
                                                    const kernel::version_stamp& stamp,
                                                    kernel::timestamp_column& column) const;
    boost::system::error_code read_time_vector_tracker(std::string_view alias,
                                                       const kernel::version_stamp& stamp,
                                                       kernel::time_vector_tracker& tracker) const;
    boost::system::error_code read_time_offsets(std::string_view alias, const kernel::version_stamp& stamp,
                                                std::vector<std::int64_t>& offsets) const;
    boost::system::error_code read_directory(std::string_view alias, const kernel::version_stamp& stamp,
                                             kernel::entry_directory& directory) const;

    boost::system::error_code put_value(std::string_view alias, const kernel::version_stamp& stamp,
                                        const void* begin, const void* end) const;
    boost::system::error_code put_parts(std::string_view alias, const kernel::version_stamp& stamp,
                                        std::span<const value_part> parts) const;

private:
    template <class Unmarshal>
    boost::system::error_code read(std::string_view alias, const kernel::version_stamp& stamp,
                                   Unmarshal&& unmarshal) const;
    template <class Write>
    boost::system::error_code write(Write&& body) const;

    value_type value_;
};

// The directory record of (alias, stamp) read from the blob family of an open store.
boost::system::error_code read_record(rocksdb_store& store, std::string_view alias,
                                      const kernel::version_stamp& stamp, kernel::entry_directory& directory);

}  // namespace mvl::persistence
