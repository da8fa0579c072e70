// The settings the storage layer reads from a node's configuration: the `depot` section
// (`rocksdb` with its cloud, bucket, aws and tier parts, `async_ts`), the logger's directory and
// the cluster's storage engine name. Member names and defaults are those of the node
// configuration, so that a configuration maps onto these one member at a time.
//
// Plain values: copy freely; the storage objects keep a pointer, so the settings must outlive
// every store, engine and service built over them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace mvl::persistence {

struct tier_settings {
    std::filesystem::path path;
    std::uint64_t size = 0;
};

struct bucket_settings {
    std::string source_prefix = "mvl.db.";
    std::string source_suffix = "test.bucket";
    std::string destination_prefix = "mvl.db.";
    std::string destination_suffix = "test.bucket";
    std::string path_prefix;
    std::string region = "us-east-1";
};

struct aws_settings {
    bool use_instance_auth = false;
    std::string access_key_id;
    std::string secret_key;
    std::filesystem::path config_file;
    bool use_transfer_manager = false;
    std::uint64_t transfer_manager_threads = 8;
    std::uint64_t transfer_manager_buffer_size = 5242880;
    std::string encryption_key_id;
};

struct cloud_settings {
    std::string provider = "none";
    std::uint64_t local_sst_cache_size = std::numeric_limits<std::uint64_t>::max();
    bool create_bucket_if_missing = true;
    std::uint64_t request_timeout = 0;
    std::uint32_t number_objects_listed_in_one_iteration = 5000;
    std::int64_t constant_sst_file_size_in_sst_file_manager = -1;
    bucket_settings bucket;
    aws_settings aws;
};

struct rocksdb_settings {
    std::filesystem::path root = "db";
    std::vector<tier_settings> tiered_storage;
    std::filesystem::path wal;
    std::string compaction = "leveled";
    cloud_settings cloud;
    bool enable_blob_storage = false;
    std::uint64_t min_blob_size = 4096;
    std::uint64_t blob_file_size = 268435456;
    bool enable_blob_garbage_collection = true;
    double blob_garbage_collection_age_cutoff = 0.25;
    bool sync_every_write = false;
    bool disable_manifest_sync = false;
    std::uint64_t max_bytes = 0;
    std::uint8_t storage_warning_level = 90;
    std::uint64_t storage_warning_interval = 3600000;
    bool disable_wal = false;
    bool direct_read = false;
    bool direct_write = false;
    bool read_only = false;
    bool create_if_missing = true;
    bool disable_auto_compaction = false;
    std::uint64_t max_total_wal_size = 268435456;
    std::uint64_t data_cache = 33554432;
    std::uint32_t threads = 2;
    std::uint32_t hi_threads = 1;
    std::uint64_t table_mem_budget = 33554432;
    std::uint32_t max_background_flushes = 1;
    std::uint64_t block_size = 65536;
    std::uint32_t max_open_files = 0;
    std::uint64_t rate_limit = 0;
    std::filesystem::path persistent_cache_path;
    std::uint64_t persistent_cache_size = 0;
    bool persistent_cache_nvme_optimization = false;
    bool paranoid_checks = true;
    bool paranoid_file_checks = false;
    std::uint64_t sst_partitionner_threshold = 0;
    std::string additional_options;
    std::string column_family_options;
    std::string block_based_table_options;
};

struct async_ts_settings {
    std::uint16_t pipelines = 1;
    std::uint64_t pipeline_buffer_size = 104857600;
    std::uint64_t pipeline_queue_length = 100000;
    std::uint64_t flush_deadline = 4000;
    std::uint64_t old_cutoff = 0;
    std::uint64_t flush_old_deadline = 3600000;
};

struct storage_settings {
    rocksdb_settings rocksdb;
    async_ts_settings async_ts;
    std::filesystem::path log_directory;   // the logger section's `log_directory`
    std::string storage_engine = "rocksdb";  // the cluster section's `storage_engine`
};

}  // namespace mvl::persistence
