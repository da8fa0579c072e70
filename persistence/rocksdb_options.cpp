/*
 * Turns the node's storage settings into RocksDB options in layers: RocksDB defaults, then the
 * operator's option string, then values computed or copied from the settings. For column families
 * the string is parsed first to validate it, and again on top of the computed compaction and
 * compression values, because those would otherwise overwrite it. Database, blob and table options
 * have no second pass, so there a dedicated setting beats the string. A string that does not parse
 * is logged and reported in the result rather than thrown, so callers must check the status or
 * error before using the options.
 */
#include "persistence/rocksdb_options.h"

#include <rocksdb/convenience.h>
#include <rocksdb/env.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/rate_limiter.h>

#include <algorithm>
#include <boost/system/errc.hpp>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "persistence/persistence_log.h"
#include "persistence/prefix_transform.h"
#include "persistence/storage_text.h"

namespace mvl::persistence {

namespace {

// With both ignore flags off, a misspelt or unsupported option fails the parse instead of being
// dropped silently. `escaped` tells RocksDB whether the text carries backslash escapes: the
// database string is read with it on, the column-family and table strings with it off.
rocksdb::ConfigOptions strict_config(bool escaped) {
    rocksdb::ConfigOptions config;
    config.ignore_unknown_options = false;
    config.ignore_unsupported_options = false;
    config.input_strings_escaped = escaped;
    return config;
}

// Lets through four compression types and replaces the rest. Snappy in an option string, for
// example, becomes `fallback`, which is the type chosen for the family kind.
rocksdb::CompressionType normalise_compression(rocksdb::CompressionType type,
                                               rocksdb::CompressionType fallback) {
    switch (type) {
        case rocksdb::kNoCompression:
        case rocksdb::kZlibCompression:
        case rocksdb::kLZ4Compression:
        case rocksdb::kZSTD:
            return type;
        default:
            return fallback;
    }
}

// Works on a copy because RocksDB's Optimize helpers also change fields that must not leak out,
// such as the per-level compression list. Only the fields assigned at the end reach `options`, so
// another compaction value set in the copy has no effect until it is copied back there too.
void apply_compaction_style(rocksdb::ColumnFamilyOptions& options, const config::rocksdb& settings,
                            bool universal) {
    rocksdb::ColumnFamilyOptions computed = options;
    computed.compaction_style =
        universal ? rocksdb::kCompactionStyleUniversal : rocksdb::kCompactionStyleLevel;
    if (universal) {
        computed.OptimizeUniversalStyleCompaction(settings.table_mem_budget);
        // 134217728 bytes is 128 MiB. This and the next line must follow the Optimize call, which
        // sets its own compression_size_percent; -1 makes all universal compaction output follow
        // the configured compression.
        computed.target_file_size_base = 134217728;
        computed.compaction_options_universal.compression_size_percent = -1;
    } else {
        computed.OptimizeLevelStyleCompaction(settings.table_mem_budget);
    }
    // `computed` is the base of this parse, so options the string does not name keep their
    // computed values. The string can even change the compaction style picked by `universal`. If
    // the parse fails, `computed` stays as it is.
    if (!settings.column_family_options.empty()) {
        rocksdb::ColumnFamilyOptions parsed;
        // Settings the operator gave explicitly win over the computed ones.
        if (rocksdb::GetColumnFamilyOptionsFromString(strict_config(false), computed,
                                                      settings.column_family_options, &parsed)
                .ok())
            computed = parsed;
    }
    options.compaction_style = computed.compaction_style;
    options.write_buffer_size = computed.write_buffer_size;
    options.min_write_buffer_number_to_merge = computed.min_write_buffer_number_to_merge;
    options.max_write_buffer_number = computed.max_write_buffer_number;
    options.level0_file_num_compaction_trigger = computed.level0_file_num_compaction_trigger;
    options.target_file_size_base = computed.target_file_size_base;
    options.max_bytes_for_level_base = computed.max_bytes_for_level_base;
    options.compaction_options_universal.compression_size_percent =
        computed.compaction_options_universal.compression_size_percent;
    // Taken from the settings and not from `computed`, so a value for it in the option string does
    // not count.
    options.disable_auto_compactions = settings.disable_auto_compaction;
}

// Uses the same copy, parse and copy-back scheme as apply_compaction_style, with `type` as both
// the starting value and the fallback for compression types that are not accepted.
void apply_compression(rocksdb::ColumnFamilyOptions& options, const config::rocksdb& settings,
                       rocksdb::CompressionType type) {
    rocksdb::ColumnFamilyOptions computed = options;
    computed.compression = type;
    computed.bottommost_compression = type;
    // A non-empty per-level list takes precedence over `compression` in RocksDB. Clearing it makes
    // `type` apply to all levels, unless the string parsed below supplies a list again.
    computed.compression_per_level.clear();
    computed.compression_opts.enabled = true;
    // 32768 bytes is a dictionary limit of 32 KiB; the option string may still replace it.
    computed.compression_opts.max_dict_bytes = 32768;
    computed.compression_opts.parallel_threads = 1;
    if (!settings.column_family_options.empty()) {
        rocksdb::ColumnFamilyOptions parsed;
        if (rocksdb::GetColumnFamilyOptionsFromString(strict_config(false), computed,
                                                      settings.column_family_options, &parsed)
                .ok())
            computed = parsed;
    }
    // If the string asks for Snappy in a ZSTD family, both fields end up as ZSTD here; LZ4 in the
    // string would be kept.
    options.compression = normalise_compression(computed.compression, type);
    options.bottommost_compression = normalise_compression(computed.bottommost_compression, type);
    options.compression_per_level = computed.compression_per_level;
    options.compression_opts.enabled = computed.compression_opts.enabled;
    options.compression_opts.max_dict_bytes = computed.compression_opts.max_dict_bytes;
    options.compression_opts.parallel_threads = computed.compression_opts.parallel_threads;
}

// Builds the options of one column family, starting from RocksDB defaults and not from the result
// of make_db_options. `second` must be checked first: after a bad column-family string `first`
// holds plain defaults, and after a bad table string it has everything except the table factory.
family_options_result make_family_options(const config::rocksdb& settings, bool universal,
                                          const family_caches& caches, family_option_kind kind) {
    family_options_result result;
    rocksdb::ColumnFamilyOptions& options = result.first;
    if (!settings.column_family_options.empty()) {
        rocksdb::ColumnFamilyOptions parsed;
        result.second = rocksdb::GetColumnFamilyOptionsFromString(strict_config(false), options,
                                                                  settings.column_family_options, &parsed);
        if (!result.second.ok()) {
            log(log_level::panic, "invalid RocksDB column family options string ({}): {}",
                settings.column_family_options, result.second.ToString());
            return result;
        }
        options = parsed;
    }
    // These steps come after `options = parsed`, which replaces the whole struct and would wipe
    // out anything set earlier.
    apply_blob_settings(options, settings);
    apply_compaction_style(options, settings, universal);
    // Only `general` and `prefixed` are tested by name, so a new kind would get the hashed layout
    // with ZSTD unless these conditions are extended.
    const bool hashed = kind != family_option_kind::general;
    apply_compression(options, settings,
                      kind == family_option_kind::prefixed ? rocksdb::kLZ4Compression : rocksdb::kZSTD);
    if (kind == family_option_kind::prefixed) install_sst_partitioner(settings, options);
    // RocksDB's hash index works on key prefixes and needs an extractor. The same `hashed` flag
    // drives this line and make_table_options, so the two cannot drift apart.
    if (hashed) options.prefix_extractor = std::make_shared<mvl_prefix_transform>();
    auto [table, status] = make_table_options(settings, hashed, caches);
    if (!status.ok()) {
        result.second = status;
        return result;
    }
    // The shared pointer takes ownership of the new factory and drops any table factory set
    // through the option string.
    options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
    return result;
}

}  // namespace

rocksdb::CompactionStyle parse_compaction_style(const std::string& text) {
    if (text == "leveled") return rocksdb::kCompactionStyleLevel;
    if (text == "universal") return rocksdb::kCompactionStyleUniversal;
    throw std::runtime_error("unknown RocksDB compaction style");
}

// With 12 threads log2 is about 3.58, which truncates to 3 bits or 8 shards; a single thread gives
// 0 bits and therefore -1. Zero must be caught first, since log2(0) is minus infinity and
// converting that to int is undefined.
int select_shard_bits(unsigned hardware_threads) noexcept {
    if (hardware_threads == 0) return -1;
    const int bits = static_cast<int>(std::log2(static_cast<double>(hardware_threads)));
    return bits > 0 ? bits : -1;
}

// hardware_concurrency may return 0 when the count is unknown, which the overload above maps to
// -1.
int select_shard_bits() noexcept {
    return select_shard_bits(std::thread::hardware_concurrency());
}

std::filesystem::path database_directory(const config::rocksdb& settings) {
    return settings.root / "db";
}

// A separate WAL location still gets its own "wal" subdirectory, so the log files never sit
// directly in the configured directory.
std::filesystem::path wal_directory(const config::rocksdb& settings) {
    return settings.wal.empty() ? settings.root / "wal" : settings.wal / "wal";
}

// For example, the prefix "My Bucket/" and the relative root "Data/Node 1" give "/my
// bucket/data/node 1": only the ends of an element are trimmed, inner spaces stay.
std::string make_bucket_path(const std::string& path_prefix, const std::filesystem::path& root) {
    static constexpr std::string_view strip = ":\t\n \\/";
    std::string result;
    for (const auto& element : std::filesystem::path(path_prefix) / root) {
        std::string text = element.string();
        const auto first = text.find_first_not_of(strip);
        // Skips elements made up only of stripped characters, such as the root "/", and empty
        // ones. If nothing remains, the result is an empty string without a leading slash.
        if (first == std::string::npos) continue;
        const auto last = text.find_last_not_of(strip);
        result += '/';
        result.append(text, first, last - first + 1);
    }
    // The lambda takes unsigned char because tolower is undefined for negative char values, which
    // non-ASCII bytes can be.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Besides building the options this logs, and it resizes the thread pools of the RocksDB Env. On a
// bad option string it returns early with `error` set and `statistics` still null.
db_options_result make_db_options(const config::rocksdb& settings,
                                  const std::filesystem::path& log_directory) {
    db_options_result result;
    rocksdb::Options& options = result.options;
    if (!settings.additional_options.empty()) {
        rocksdb::DBOptions parsed;
        const rocksdb::Status status = rocksdb::GetDBOptionsFromString(strict_config(true), options,
                                                                       settings.additional_options, &parsed);
        if (!status.ok()) {
            log(log_level::panic, "invalid RocksDB option string for db ({}): {}",
                settings.additional_options, status.ToString());
            result.error = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
            return result;
        }
        // Assigns only the database half of rocksdb::Options; the column-family half keeps its
        // defaults. Fields assigned further down overwrite what the string gave, for instance
        // max_open_files.
        static_cast<rocksdb::DBOptions&>(options) = parsed;
    }
    log(log_level::info, "RocksDB will use {} compaction style and a membudget of {} per table",
        settings.compaction, size_text(settings.table_mem_budget));

    options.disable_auto_compactions = settings.disable_auto_compaction;
    if (settings.disable_auto_compaction)
        log(log_level::warning, "auto-compaction disabled - manual compaction will be necessary");

    options.paranoid_checks = settings.paranoid_checks;
    if (!settings.paranoid_checks)
        log(log_level::warning,
            "paranoid checks disabled - missing or corrupt database files will not be detected");
    options.paranoid_file_checks = settings.paranoid_file_checks;
    if (settings.paranoid_file_checks)
        log(log_level::warning, "paranoid file checks enabled - expect a write performance penalty");

    // The job limit is the sum of both pools, so 4 low and 2 high threads allow 6 jobs. RocksDB
    // runs compactions in the LOW pool and flushes in the HIGH one. The default Env is shared by
    // the whole process, so the pool sizes also affect other databases that use it.
    options.max_background_jobs = static_cast<int>(settings.threads + settings.hi_threads);
    options.env->SetBackgroundThreads(static_cast<int>(settings.threads), rocksdb::Env::LOW);
    options.env->SetBackgroundThreads(static_cast<int>(settings.hi_threads), rocksdb::Env::HIGH);
    options.max_subcompactions = settings.threads;
    options.max_background_flushes = static_cast<int>(settings.max_background_flushes);

    options.bytes_per_sync = 0;
    options.wal_bytes_per_sync = 0;

    // The caller and the database share this object, so counters can be read from the result while
    // the database updates them.
    result.statistics = rocksdb::CreateDBStatistics();
    options.statistics = result.statistics;

    // Mapped reads have to stay off for `direct_read` to be usable, as RocksDB refuses the two
    // together.
    options.allow_mmap_reads = false;
    options.allow_mmap_writes = false;
    options.use_direct_reads = settings.direct_read;
    options.max_open_files = static_cast<int>(settings.max_open_files);
    options.create_if_missing = settings.create_if_missing;
    options.create_missing_column_families = settings.create_if_missing;

    options.db_log_dir = log_directory.string();
    options.wal_dir = wal_directory(settings).string();

    options.max_total_wal_size = settings.max_total_wal_size;
    options.compaction_readahead_size = 2097152;
    // Zero sets no common limit on the memtables of all column families; each family is then bound
    // only by its own write buffer settings.
    options.db_write_buffer_size = 0;

    // A budget of 512 MiB gives a 128 MiB write buffer. This field and the two pending-compaction
    // limits belong to the column-family half, so families built by make_family_options do not
    // inherit them.
    options.write_buffer_size = settings.table_mem_budget / 4;
    // Zero for both limits stops RocksDB from slowing or halting writes because of the amount of
    // pending compaction work.
    options.soft_pending_compaction_bytes_limit = 0;
    options.hard_pending_compaction_bytes_limit = 0;

    if (settings.rate_limit != 0) {
        // The budget is refilled every 100000 microseconds, so a limit of 100 MiB/s is handed out
        // as 10 MiB each tenth of a second. kAllIo charges reads as well as writes, and the final
        // false keeps the rate fixed instead of self-tuned. With a rate limit of 0 no limiter is
        // created here.
        options.rate_limiter.reset(
            rocksdb::NewGenericRateLimiter(static_cast<std::int64_t>(settings.rate_limit), 100000, 10,
                                           rocksdb::RateLimiter::Mode::kAllIo, false));
        log(log_level::info, "RocksDB rate limiter set to {}/s", size_text(settings.rate_limit));
    }

    options.memtable_prefix_bloom_size_ratio = 0.1;
    // Closing the database does not wait for memtables to be written out; their contents are
    // recovered from the WAL at the next open, so writes made without the WAL would be lost.
    options.avoid_flush_during_shutdown = true;
    // disable_manifest_sync: this RocksDB has no such option; the setting has no effect here.

    for (const config::tier& tier : settings.tiered_storage)
        options.db_paths.emplace_back(tier.path.string(), tier.size);
    // The tiers were added in configured order, which matters because RocksDB prefers earlier
    // paths for newer data. Without tiers the loop adds no path.
    return result;
}

// Assigns each field unconditionally, so blob values given in the column-family string are
// replaced by the settings. The blob compression is independent of the family's own type: a ZSTD
// family still writes LZ4 blobs.
void apply_blob_settings(rocksdb::ColumnFamilyOptions& options, const config::rocksdb& settings) {
    options.enable_blob_files = settings.enable_blob_storage;
    options.min_blob_size = settings.min_blob_size;
    options.blob_file_size = settings.blob_file_size;
    options.blob_compression_type = rocksdb::kLZ4Compression;
    options.enable_blob_garbage_collection = settings.enable_blob_garbage_collection;
    options.blob_garbage_collection_age_cutoff = settings.blob_garbage_collection_age_cutoff;
}

// When the status is not ok, the returned table options are plain defaults. With an empty string
// no parse takes place and the status stays ok.
std::pair<rocksdb::BlockBasedTableOptions, rocksdb::Status> make_table_options(
    const config::rocksdb& settings, bool hash_index, const family_caches& caches) {
    std::pair<rocksdb::BlockBasedTableOptions, rocksdb::Status> result;
    rocksdb::BlockBasedTableOptions& table = result.first;
    if (!settings.block_based_table_options.empty()) {
        rocksdb::ConfigOptions config = strict_config(false);
        config.invoke_prepare_options = false;
        rocksdb::BlockBasedTableOptions parsed;
        result.second = rocksdb::GetBlockBasedTableOptionsFromString(
            config, table, settings.block_based_table_options, &parsed);
        if (!result.second.ok()) {
            log(log_level::panic, "invalid RocksDB block based table options string ({}): {}",
                settings.block_based_table_options, result.second.ToString());
            return result;
        }
        table = parsed;
    }
    table.block_size = settings.block_size;
    if (caches.block_cache) {
        table.block_cache = caches.block_cache;
    } else {
        // Both steps are needed: with a null block_cache and no_block_cache still false, RocksDB
        // would create a default cache of its own.
        table.block_cache.reset();
        table.no_block_cache = true;
    }
    // Without a persistent cache from the caller, the value from the option string, if there is
    // one, stays in place.
    if (caches.persistent_cache) table.persistent_cache = caches.persistent_cache;
    table.checksum = rocksdb::kxxHash64;
    // 10 bits per key give a false-positive rate of about one percent. Checksum, filter and format
    // choices apply to newly written table files; existing files record their own format and stay
    // readable.
    table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10, false));
    table.format_version = 5;
    // Pass `hash_index` as true only for a family that also has a prefix extractor, since RocksDB
    // rejects kHashSearch without one.
    table.index_type = hash_index ? rocksdb::BlockBasedTableOptions::kHashSearch
                                  : rocksdb::BlockBasedTableOptions::kBinarySearch;
    table.data_block_index_type = hash_index ? rocksdb::BlockBasedTableOptions::kDataBlockBinaryAndHash
                                             : rocksdb::BlockBasedTableOptions::kDataBlockBinarySearch;
    return result;
}

// This and the two functions below differ only in the kind they pass on, so a change in
// make_family_options reaches all of them.
family_options_result make_family_options_general(const config::rocksdb& settings, bool universal,
                                                  const family_caches& caches) {
    return make_family_options(settings, universal, caches, family_option_kind::general);
}

family_options_result make_family_options_prefixed_lz4(const config::rocksdb& settings, bool universal,
                                                       const family_caches& caches) {
    return make_family_options(settings, universal, caches, family_option_kind::prefixed);
}

family_options_result make_family_options_int64(const config::rocksdb& settings, bool universal,
                                                const family_caches& caches) {
    return make_family_options(settings, universal, caches, family_option_kind::int64);
}

}  // namespace mvl::persistence
