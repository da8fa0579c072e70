/*
 * Opens, measures and closes the RocksDB database behind a `rocksdb_store`. An open runs from
 * `do_start` through `open_rocksdb`, which builds the caches, then the database options, then
 * hands over to the local or the cloud open, and finally goes through the column family slots to
 * fill the gaps. The caches must exist before the family descriptors are built, because the
 * descriptors carry them. A close goes the other way: handles first, then the database, then the
 * store's references to caches and statistics.
 */
#include "persistence/rocksdb_store.h"

#include <boost/system/errc.hpp>
#include <system_error>

#include "persistence/persistence_errors.h"
#include "persistence/persistence_log.h"
#include "persistence/rocksdb_options.h"
#include "persistence/storage_text.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::persistence {

namespace {

boost::system::error_code make_store_directory(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The error code decides, not the return value: `create_directories` also returns false when
    // the directory is already there, which counts as success here.
    if (ec) {
        log(log_level::panic, "cannot create directory {}: {}", path.string(), ec.message());
        return {ec.value(), boost::system::generic_category()};
    }
    return {};
}

// Stops at the first directory that cannot be made; those created before it stay on disk.
boost::system::error_code create_store_directories(const config::rocksdb& settings) {
    if (auto ec = make_store_directory(database_directory(settings))) return ec;
    if (auto ec = make_store_directory(wal_directory(settings))) return ec;
    for (const config::tier& tier : settings.tiered_storage)
        if (auto ec = make_store_directory(tier.path)) return ec;
    return {};
}

}  // namespace

boost::system::error_code check_database_present(const config::rocksdb& settings) {
    const std::filesystem::path directory = database_directory(settings);
    std::error_code ec;
    // CURRENT is the file by which RocksDB finds its live manifest, so its presence marks a
    // database. For a file that is simply absent, `exists` returns false and leaves `ec` clear;
    // `ec` is set only when the lookup itself fails, for example on denied access.
    if (std::filesystem::exists(directory / "CURRENT", ec)) return {};
    // A directory that cannot be read may hold a database: its reason, not its absence.
    if (ec)
        log(log_level::error, "cannot read the database directory {}: {}", directory.string(), ec.message());
    else
        log(log_level::error, "there is no database in {}", directory.string());
    // Both cases give the caller the same error; only the log line tells them apart.
    return make_error(persistence_error::io_error);
}

// Only the address of the settings is kept: they must outlive the store, and later changes to them
// are seen by it.
rocksdb_store::rocksdb_store(std::string name, std::filesystem::path log_directory,
                             const config::rocksdb& settings)
    : service(name + " db"), log_directory_(std::move(log_directory)), settings_(&settings) {}

// The stop has to run here: when the base class destructor runs, the database and handle members
// that `do_stop` uses are already destroyed.
rocksdb_store::~rocksdb_store() {
    stop();
}

std::uint64_t rocksdb_store::disk_usage() const {
    if (settings_->read_only && db_) {
        // A read-only open reports no files to the manager: count the live table files instead.
        std::vector<rocksdb::LiveFileMetaData> files;
        db_->GetLiveFilesMetaData(&files);
        std::uint64_t total = 0;
        for (const rocksdb::LiveFileMetaData& file : files) total += file.size;
        return total;
    }
    // The manager exists from the first local open on and is not released by a close, so a stopped
    // store still asks the old one until the next open replaces it.
    return sst_file_manager_ ? sst_file_manager_->GetTotalSize() : 0;
}

rocksdb::Status rocksdb_store::listed_family_descriptors(
    std::vector<rocksdb::ColumnFamilyDescriptor>& out) const {
    const config::rocksdb& settings = *settings_;
    std::vector<std::string> listed;
    // A listing that fails is treated like an empty one, because a directory without a database
    // cannot be listed either. The open that follows reports a real problem.
    if (!rocksdb::DB::ListColumnFamilies(rocksdb::DBOptions(), database_directory(settings).string(), &listed)
             .ok())
        listed.clear();
    if (listed.empty()) listed.emplace_back(column_family_names[0]);
    // Throws `std::runtime_error` for an unknown style name, so callers need not expect a status
    // for that case.
    const bool universal = parse_compaction_style(settings.compaction) == rocksdb::kCompactionStyleUniversal;
    out.clear();
    // Unknown families get a descriptor too: RocksDB refuses a writing open that does not name
    // every existing family. On a failure, `out` keeps the descriptors built so far.
    for (const std::string& name : listed) {
        descriptor_result d = column_family_descriptor(name, settings, universal, caches());
        if (!d.status.ok()) return d.status;
        out.push_back(std::move(d.descriptor));
    }
    return rocksdb::Status::OK();
}

// Both settings are passed on unchanged. RocksDB itself rejects a write that asks for sync while
// the WAL is disabled.
rocksdb::WriteOptions rocksdb_store::write_options() const {
    rocksdb::WriteOptions options;
    options.sync = settings_->sync_every_write;
    options.disableWAL = settings_->disable_wal;
    return options;
}

boost::system::error_code rocksdb_store::do_start() {
    return open_rocksdb(*this);
}

void rocksdb_store::do_stop() {
    close_rocksdb(*this);
}

boost::system::error_code rocksdb_store::open_local(rocksdb::Options& options) {
    const config::rocksdb& settings = *settings_;
    sst_file_manager_.reset(rocksdb::NewSstFileManager(options.env));
    // To RocksDB a limit of 0 means no limit.
    sst_file_manager_->SetMaxAllowedSpaceUsage(settings.max_bytes);
    options.sst_file_manager = sst_file_manager_;

    apply_blob_settings(options, settings);
    if (settings.enable_blob_storage)
        log(log_level::info, "Enabled BlobDB storage with a threshold of {} and a max file size of {}",
            size_text(settings.min_blob_size), size_text(settings.blob_file_size));

    const std::filesystem::path directory = database_directory(settings);
    log(log_level::info, "opening RocksDB in {}...", directory.string());

    std::vector<rocksdb::ColumnFamilyDescriptor> descriptors;
    // Done before any directory is created, so a family option that cannot be built leaves nothing
    // on disk.
    if (const rocksdb::Status status = listed_family_descriptors(descriptors); !status.ok()) {
        log(log_level::panic, "could not create columns: {}", status.ToString());
        return to_error_code(status);
    }

    if (settings.read_only) {
        if (auto ec = check_database_present(settings)) return ec;
    } else if (auto ec = create_store_directories(settings)) {
        return ec;
    }
    std::error_code exists_error;
    // Must be asked before the open, which writes CURRENT itself; afterwards a new database would
    // look like an old one and `open_rocksdb` would warn about every family it creates. A failed
    // lookup counts as "not there".
    existed_ = std::filesystem::exists(directory / "CURRENT", exists_error);

    std::vector<rocksdb::ColumnFamilyHandle*> opened;
    rocksdb::DB* raw = nullptr;
    // The final `false` of the read-only open lets it proceed when WAL files are present instead
    // of failing on them.
    const rocksdb::Status status =
        settings.read_only
            ? rocksdb::DB::OpenForReadOnly(options, directory.string(), descriptors, &opened, &raw, false)
            : rocksdb::DB::Open(options, directory.string(), descriptors, &opened, &raw);
    if (!status.ok()) {
        log(log_level::error, "cannot open RocksDB in {}: {}", directory.string(), status.ToString());
        return to_error_code(status);
    }
    // The wrapper takes ownership of `raw` and deletes it, so resetting `db_` closes the database.
    db_ = std::make_unique<rocksdb::StackableDB>(raw);
    log(log_level::info, "successfully opened RocksDB");
    // A handle whose name matches no slot is given back at once. This drops only the handle; the
    // family and its data stay in the database.
    for (rocksdb::ColumnFamilyHandle* handle : opened)
        if (!assign_column_family_handle(handle, handles_)) db_->DestroyColumnFamilyHandle(handle);
    return {};
}

// Every path returns an error: first for a provider other than "aws", otherwise for the missing
// back end. The settings are logged on the way, so the operator sees what would have been used.
boost::system::error_code rocksdb_store::open_cloud(rocksdb::Options& options) {
    const config::cloud& cloud = settings_->cloud;
    if (cloud.provider != "aws") {
        log(log_level::panic, "AWS is currently the only supported cloud provided, provider specified: {}",
            cloud.provider);
        return invalid_argument();
    }
    const config::bucket& bucket = cloud.bucket;
    log(log_level::info, "connection to AWS region {} using S3 bucket {}{} as source and {}{} as destination",
        bucket.region, bucket.source_prefix, bucket.source_suffix, bucket.destination_prefix,
        bucket.destination_suffix);
    // The two ends of the range have special meanings: 0 switches the cache off, and the largest
    // 64-bit value keeps every file.
    if (cloud.local_sst_cache_size == 0) {
        log(log_level::info, "local SST cache: disabled");
    } else if (cloud.local_sst_cache_size == std::numeric_limits<std::uint64_t>::max()) {
        log(log_level::info, "local SST cache: all files will be kept");
    } else {
        log(log_level::info, "local SST cache: configured with a size of {}",
            size_text(cloud.local_sst_cache_size));
    }
    if (cloud.aws.use_transfer_manager)
        log(log_level::info, "will use AWS Transfer Manager with {} threads and a buffer size of {}",
            cloud.aws.transfer_manager_threads, size_text(cloud.aws.transfer_manager_buffer_size));
    const std::string bucket_path = make_bucket_path(bucket.path_prefix, settings_->root);
    // This RocksDB has no cloud back end: creating the cloud environment is where it stops.
    const rocksdb::Status status =
        rocksdb::Status::NotSupported("RocksDB Cloud not compiled with AWS support");
    log(log_level::error,
        "cannot connect to {} region {} - source bucket {}{} - destination bucket {}{} - bucket path {}: {}",
        cloud.provider, bucket.region, bucket.source_prefix, bucket.source_suffix, bucket.destination_prefix,
        bucket.destination_suffix, bucket_path, status.ToString());
    (void)options;
    return to_error_code(status);
}

boost::system::error_code open_rocksdb(rocksdb_store& store) {
    const config::rocksdb& settings = *store.settings_;

    // Dropped first, so that reopening with the cache switched off does not carry over an earlier
    // one.
    store.block_cache_.reset();
    if (settings.data_cache == 0) {
        log(log_level::info, "RocksDB block cache disabled");
    } else {
        const int bits = select_shard_bits();
        store.block_cache_ = rocksdb::NewLRUCache(static_cast<std::size_t>(settings.data_cache), bits);
        log(log_level::info, "RocksDB block cache configured with a capacity of {} and {} shards",
            size_text(settings.data_cache), bits);
    }

    store.persistent_cache_.reset();
    if (settings.persistent_cache_path.empty()) {
        log(log_level::info, "no persistent cache configured");
    } else {
        store.info_logger_ = std::make_shared<null_rocksdb_logger>();
        // The persistent cache of the RocksDB build in use aborts the process when it opens
        // (an assertion in its block cache tier, whatever the path): report it as a cache that
        // could not be created, and open without one.
        const rocksdb::Status status =
            rocksdb::Status::NotSupported("persistent cache not available in this RocksDB build");
        if (!status.ok()) {
            store.persistent_cache_.reset();
            log(log_level::error, "could not create a persistent cache in {} (requested size: {}): {}",
                settings.persistent_cache_path.string(), size_text(settings.persistent_cache_size),
                status.ToString());
        } else {
            log(log_level::info, "creating a persistent cache in {} of size {} (NVMe optimization: {})",
                settings.persistent_cache_path.string(), size_text(settings.persistent_cache_size),
                settings.persistent_cache_nvme_optimization);
        }
    }

    db_options_result built = make_db_options(settings, store.log_directory_);
    // Returning here, before `open_local`, means that a bad database option string creates no
    // directory.
    if (built.error) return built.error;
    store.statistics_ = built.statistics;

    const boost::system::error_code opened =
        settings.cloud.provider == "none" ? store.open_local(built.options) : store.open_cloud(built.options);
    // `opened` is an error code and is true when the open failed.
    if (opened) return opened;

    const bool universal = parse_compaction_style(settings.compaction) == rocksdb::kCompactionStyleUniversal;
    for (std::size_t slot = 0; slot < column_family_count; ++slot) {
        // A family missing from a database that already existed lost its files (a repair sets
        // damaged ones aside): its keys are gone, which the operator must hear of.
        if (store.handles_[slot] == nullptr && store.existed_ && !settings.read_only)
            log(log_level::warning, "re-creating the missing column family '{}' in {}",
                column_family_names[slot], database_directory(settings).string());
        // Called for every slot, also those the open has already filled, which keep their family.
        // In a read-only open the first missing family ends the loop with an error, since nothing
        // can be created.
        if (auto ec = create_column_family(store, slot, universal)) return ec;
    }
    return {};
}

// Also works on a store that was never opened or is already closed: the handles are null, so only
// the two log lines remain.
void close_rocksdb(rocksdb_store& store) {
    log(log_level::info, "shutdown in progress flushing data to disk");
    // Iterates by reference so that the slot itself is cleared; a copy would leave dangling
    // handles in `handles_`.
    for (rocksdb::ColumnFamilyHandle*& handle : store.handles_) {
        if (handle != nullptr && store.db_) {
            rocksdb::FlushOptions flush;
            // Waits until the memtable is written. With the WAL disabled, this flush is what
            // brings the latest writes to disk.
            flush.wait = true;
            (void)store.db_->Flush(flush, handle);
            (void)store.db_->DestroyColumnFamilyHandle(handle);
        }
        handle = nullptr;
    }
    // RocksDB requires the family handles to be destroyed before the database they belong to,
    // hence after the loop.
    store.db_.reset();
    store.block_cache_.reset();
    store.persistent_cache_.reset();
    store.statistics_.reset();
    log(log_level::info, "database flushed and closed");
}

}  // namespace mvl::persistence
