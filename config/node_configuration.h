// The settings of one database node: a tree of plain value sections.
//
// - Every section is an aggregate with value semantics; default construction gives every
//   member its documented default. Nothing here checks ranges or relations between members.
// - Each section lists its members once, in document order, through `visit_members`; the
//   JSON reader and writer (config_json.h) walk that list, so a member added here is read and
//   written with no other change.
// - Cloud credentials are `secret_text`: they have no text output, so they cannot reach a log
//   line by accident; `reveal()` is the one way to their value.
// - Plain data: no locking; a configuration is owned by one thread at a time.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mvl::config {

using byte_count = std::uint64_t;
using duration = std::chrono::duration<std::uint64_t, std::milli>;
using endpoint = boost::asio::ip::tcp::endpoint;
using id = std::array<std::uint64_t, 4>;  // 256 bits, word 0 least significant

// A log level number: detailed 0, debug 1, info 2, warning 3, error 4, panic 5.
enum class log_level : std::uint8_t { detailed = 0, debug, info, warning, error, panic };

// A credential. Deliberately no operator<< and no fmt formatter.
class secret_text {
public:
    secret_text() = default;
    explicit secret_text(std::string value) : value_(std::move(value)) {}
    // Returns a reference into this object: it dies with the object and shows the new text after
    // an assignment, so copy the string to keep it longer.
    const std::string& reveal() const noexcept { return value_; }
    bool empty() const noexcept { return value_.empty(); }
    bool operator==(const secret_text&) const = default;

private:
    std::string value_;
};

inline const endpoint default_endpoint{boost::asio::ip::address_v4::loopback(), 2836};
// Port 2836 + 1000 = 3836 on the same address. Keep it below default_endpoint, which it reads
// while being initialised. The sum is an int, since port() is promoted, and the braces reject a
// narrowing conversion, hence the cast.
inline const endpoint default_firehose_endpoint{default_endpoint.address(),
                                                static_cast<unsigned short>(default_endpoint.port() + 1000)};

// Hands the visitor a member's name as text and the member itself: MVL_MEMBER(path) becomes
// f("path", s.path). Renaming a member therefore renames its key in documents. The macro relies on
// parameters called s and f.
#define MVL_MEMBER(name) f(#name, s.name)

struct tier {
    std::filesystem::path path;
    byte_count size = 0;
    bool operator==(const tier&) const = default;
};
// S deduces to tier or const tier, so one list serves both a visitor that fills the section and
// one that only reads it. The constraint keeps the overloads apart: without it the templates below
// would have the same signature and redefine one another.
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, tier>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(path);
    MVL_MEMBER(size);
}

struct bucket {
    std::string source_prefix = "mvl.db.";
    std::string source_suffix = "test.bucket";
    std::string destination_prefix = "mvl.db.";
    std::string destination_suffix = "test.bucket";
    std::string path_prefix;
    std::string region = "us-east-1";
    bool operator==(const bucket&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, bucket>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(source_prefix);
    MVL_MEMBER(source_suffix);
    MVL_MEMBER(destination_prefix);
    MVL_MEMBER(destination_suffix);
    MVL_MEMBER(path_prefix);
    MVL_MEMBER(region);
}

struct aws {
    bool use_instance_auth = false;
    secret_text access_key_id;
    secret_text secret_key;
    std::filesystem::path config_file;
    bool use_transfer_manager = false;
    std::uint64_t transfer_manager_threads = 8;
    byte_count transfer_manager_buffer_size = 5242880;
    secret_text encryption_key_id;
    bool operator==(const aws&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, aws>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(use_instance_auth);
    // The credentials reach the visitor as secret_text, not std::string, so it needs its own case
    // for that type: reveal() to read the value, the explicit constructor to set it.
    MVL_MEMBER(access_key_id);
    MVL_MEMBER(secret_key);
    MVL_MEMBER(config_file);
    MVL_MEMBER(use_transfer_manager);
    MVL_MEMBER(transfer_manager_threads);
    MVL_MEMBER(transfer_manager_buffer_size);
    MVL_MEMBER(encryption_key_id);
}

struct cloud {
    std::string provider = "none";
    // 2^64 - 1, the largest byte_count. Adding to it wraps round (one more byte gives 0), so test
    // for it before doing arithmetic.
    byte_count local_sst_cache_size = 18446744073709551615ull;
    bool create_bucket_if_missing = true;
    duration request_timeout{0};
    std::uint32_t number_objects_listed_in_one_iteration = 5000;
    // Signed, unlike the byte_count sizes, because its default is -1. Compared with a byte_count
    // it would convert to 2^64 - 1, so test for a negative value before mixing the two.
    std::int64_t constant_sst_file_size_in_sst_file_manager = -1;
    // The config:: qualifier is required: once the member is declared, plain bucket inside this
    // struct names the member, and a class may not use one name with two meanings. The same holds
    // for the nested sections below.
    config::bucket bucket;
    config::aws aws;
    bool operator==(const cloud&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, cloud>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(provider);
    MVL_MEMBER(local_sst_cache_size);
    MVL_MEMBER(create_bucket_if_missing);
    MVL_MEMBER(request_timeout);
    MVL_MEMBER(number_objects_listed_in_one_iteration);
    MVL_MEMBER(constant_sst_file_size_in_sst_file_manager);
    MVL_MEMBER(bucket);
    MVL_MEMBER(aws);
}

// Inside mvl::config the name rocksdb finds this struct, so code in this namespace that means the
// RocksDB library's namespace has to write ::rocksdb.
struct rocksdb {
    std::filesystem::path root = "db";
    std::vector<tier> tiered_storage;
    std::filesystem::path wal;
    std::string compaction = "leveled";
    config::cloud cloud;
    bool enable_blob_storage = false;
    byte_count min_blob_size = 4096;
    byte_count blob_file_size = 268435456;
    bool enable_blob_garbage_collection = true;
    double blob_garbage_collection_age_cutoff = 0.25;
    bool sync_every_write = false;
    bool disable_manifest_sync = false;
    byte_count max_bytes = 0;
    // std::uint8_t is a character type to streams, so 90 would print as 'Z' unless widened to an
    // integer first. With the default max_bytes of 0, a threshold computed from this percentage is
    // 0 as well.
    std::uint8_t storage_warning_level = 90;  // percent of max_bytes
    duration storage_warning_interval{3600000};
    bool disable_wal = false;
    bool direct_read = false;
    bool direct_write = false;
    bool read_only = false;
    bool create_if_missing = true;
    bool disable_auto_compaction = false;
    byte_count max_total_wal_size = 268435456;
    byte_count data_cache = 33554432;
    std::uint32_t threads = 2;
    std::uint32_t hi_threads = 1;
    byte_count table_mem_budget = 33554432;
    std::uint32_t max_background_flushes = 1;
    byte_count block_size = 65536;
    std::uint32_t max_open_files = 0;
    std::uint64_t rate_limit = 0;
    std::filesystem::path persistent_cache_path;
    byte_count persistent_cache_size = 0;
    bool persistent_cache_nvme_optimization = false;
    bool paranoid_checks = true;
    bool paranoid_file_checks = false;
    std::uint64_t sst_partitionner_threshold = 0;
    std::string additional_options;
    std::string column_family_options;
    std::string block_based_table_options;
    bool operator==(const rocksdb&) const = default;
};
// Keep this list in step with the struct. A member declared above but left out here still compiles
// and still counts in operator==, yet no visitor reaches it: a reader would leave it at its
// default and a writer would drop it.
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, rocksdb>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(root);
    MVL_MEMBER(tiered_storage);
    MVL_MEMBER(wal);
    MVL_MEMBER(compaction);
    MVL_MEMBER(cloud);
    MVL_MEMBER(enable_blob_storage);
    MVL_MEMBER(min_blob_size);
    MVL_MEMBER(blob_file_size);
    MVL_MEMBER(enable_blob_garbage_collection);
    MVL_MEMBER(blob_garbage_collection_age_cutoff);
    MVL_MEMBER(sync_every_write);
    MVL_MEMBER(disable_manifest_sync);
    MVL_MEMBER(max_bytes);
    MVL_MEMBER(storage_warning_level);
    MVL_MEMBER(storage_warning_interval);
    MVL_MEMBER(disable_wal);
    MVL_MEMBER(direct_read);
    MVL_MEMBER(direct_write);
    MVL_MEMBER(read_only);
    MVL_MEMBER(create_if_missing);
    MVL_MEMBER(disable_auto_compaction);
    MVL_MEMBER(max_total_wal_size);
    MVL_MEMBER(data_cache);
    MVL_MEMBER(threads);
    MVL_MEMBER(hi_threads);
    MVL_MEMBER(table_mem_budget);
    MVL_MEMBER(max_background_flushes);
    MVL_MEMBER(block_size);
    MVL_MEMBER(max_open_files);
    MVL_MEMBER(rate_limit);
    MVL_MEMBER(persistent_cache_path);
    MVL_MEMBER(persistent_cache_size);
    MVL_MEMBER(persistent_cache_nvme_optimization);
    MVL_MEMBER(paranoid_checks);
    MVL_MEMBER(paranoid_file_checks);
    MVL_MEMBER(sst_partitionner_threshold);
    MVL_MEMBER(additional_options);
    MVL_MEMBER(column_family_options);
    MVL_MEMBER(block_based_table_options);
}

struct async_ts {
    std::uint16_t pipelines = 1;
    byte_count pipeline_buffer_size = 104857600;
    std::uint64_t pipeline_queue_length = 100000;
    // 4 seconds, against one hour for flush_old_deadline. A duration holds an unsigned count, so
    // subtracting the longer from the shorter wraps to a huge value rather than going negative;
    // compare before subtracting.
    duration flush_deadline{4000};
    duration old_cutoff{0};
    duration flush_old_deadline{3600000};
    bool operator==(const async_ts&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, async_ts>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(pipelines);
    MVL_MEMBER(pipeline_buffer_size);
    MVL_MEMBER(pipeline_queue_length);
    MVL_MEMBER(flush_deadline);
    MVL_MEMBER(old_cutoff);
    MVL_MEMBER(flush_old_deadline);
}

struct depot {
    config::rocksdb rocksdb;
    config::async_ts async_ts;
    bool operator==(const depot&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, depot>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(rocksdb);
    MVL_MEMBER(async_ts);
}

struct user {
    bool daemon = false;
    bool operator==(const user&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, user>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(daemon);
}

struct limiter {
    byte_count max_bytes_soft = 0;
    byte_count max_bytes_hard = 0;
    std::uint16_t max_bytes_soft_percentage = 0;
    std::uint16_t max_bytes_hard_percentage = 0;
    std::uint64_t max_trim_queue_length = 10000000;
    bool allow_cache_after_insert = true;
    duration memory_statistics_refresh{0};
    bool operator==(const limiter&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, limiter>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(max_bytes_soft);
    MVL_MEMBER(max_bytes_hard);
    MVL_MEMBER(max_bytes_soft_percentage);
    MVL_MEMBER(max_bytes_hard_percentage);
    MVL_MEMBER(max_trim_queue_length);
    MVL_MEMBER(allow_cache_after_insert);
    MVL_MEMBER(memory_statistics_refresh);
}

struct logger {
    // Both config:: qualifiers are needed because the member hides the enum's name. The enum has a
    // fixed 8-bit base, so a number cast to it can hold a value with no enumerator, such as 6.
    config::log_level log_level = config::log_level::info;
    duration flush_interval{3000};
    std::filesystem::path log_directory;
    bool log_to_console = false;
    bool log_to_syslog = false;
    bool operator==(const logger&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, logger>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(log_level);
    MVL_MEMBER(flush_interval);
    MVL_MEMBER(log_directory);
    MVL_MEMBER(log_to_console);
    MVL_MEMBER(log_to_syslog);
}

struct network {
    std::uint16_t parallelism = 0;
    std::uint32_t server_sessions = 0;
    std::uint32_t total_server_sessions = 0;
    std::uint16_t partitions_count = 0;
    std::uint16_t hi_partitions_count = 2;
    std::uint16_t threads_per_partition = 0;
    duration idle_timeout{900000};
    duration client_timeout{300000};
    byte_count max_in_buffer_size = 134217728;
    byte_count max_out_buffer_size = 134217728;
    endpoint listen_on = default_endpoint;
    endpoint advertise_as = default_endpoint;
    std::uint16_t firehose_publishing_threads = 1;
    // Port 3836 by default. The offset of 1000 was applied to default_endpoint, not to listen_on,
    // so moving listen_on does not move this one.
    endpoint firehose_endpoint = default_firehose_endpoint;
    bool profile_performance = false;
    duration log_slow_operation_ms{0};
    bool new_version_check = true;
    bool operator==(const network&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, network>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(parallelism);
    MVL_MEMBER(server_sessions);
    MVL_MEMBER(total_server_sessions);
    MVL_MEMBER(partitions_count);
    MVL_MEMBER(hi_partitions_count);
    MVL_MEMBER(threads_per_partition);
    MVL_MEMBER(idle_timeout);
    MVL_MEMBER(client_timeout);
    MVL_MEMBER(max_in_buffer_size);
    MVL_MEMBER(max_out_buffer_size);
    MVL_MEMBER(listen_on);
    MVL_MEMBER(advertise_as);
    MVL_MEMBER(firehose_publishing_threads);
    MVL_MEMBER(firehose_endpoint);
    MVL_MEMBER(profile_performance);
    MVL_MEMBER(log_slow_operation_ms);
    MVL_MEMBER(new_version_check);
}

struct chord {
    // The braces zero all four words. Without them a default-initialised chord would hold
    // indeterminate words, and comparing it would be undefined.
    config::id node_id{};
    bool no_stabilization = false;
    std::vector<endpoint> bootstrapping_peers;
    // 100 ms, with a maximum of one minute. The two are set independently: a minimum of 120000
    // with the default maximum puts the minimum above it, so code using the pair must not assume
    // an order.
    duration min_stabilization_interval{100};
    duration max_stabilization_interval{60000};
    bool sync_before_join = false;
    bool operator==(const chord&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, chord>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(node_id);
    MVL_MEMBER(no_stabilization);
    MVL_MEMBER(bootstrapping_peers);
    MVL_MEMBER(min_stabilization_interval);
    MVL_MEMBER(max_stabilization_interval);
    MVL_MEMBER(sync_before_join);
}

struct debug {
    std::uint16_t log_small_append_percentage = 0;
    bool operator==(const debug&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, debug>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(log_small_append_percentage);
}

// Each member has the name of its type, so the key passed by visit_members equals section_key of
// that type: both give "depot" for depot.
struct local {
    config::depot depot;
    config::user user;
    config::limiter limiter;
    config::logger logger;
    config::network network;
    config::chord chord;
    config::debug debug;
    bool operator==(const local&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, local>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(depot);
    MVL_MEMBER(user);
    MVL_MEMBER(limiter);
    MVL_MEMBER(logger);
    MVL_MEMBER(network);
    MVL_MEMBER(chord);
    MVL_MEMBER(debug);
}

struct cluster {
    std::string storage_engine = "rocksdb";
    bool enable_statistics = true;
    duration statistics_refresh_interval{5000};
    std::uint32_t replication_factor = 1;
    std::uint16_t max_versions = 3;
    duration max_transaction_duration{15000};
    duration acl_cache_duration{60000};
    std::uint64_t acl_cache_size = 100000;
    bool enable_remote_acl_fetch = true;
    std::string persisted_firehose;
    // A length of time, not a number of bytes: one hour.
    duration persisted_firehose_shard_size{3600000};
    bool publish_firehose = false;
    bool enable_replication = true;
    bool operator==(const cluster&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, cluster>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(storage_engine);
    MVL_MEMBER(enable_statistics);
    MVL_MEMBER(statistics_refresh_interval);
    MVL_MEMBER(replication_factor);
    MVL_MEMBER(max_versions);
    MVL_MEMBER(max_transaction_duration);
    MVL_MEMBER(acl_cache_duration);
    MVL_MEMBER(acl_cache_size);
    MVL_MEMBER(enable_remote_acl_fetch);
    MVL_MEMBER(persisted_firehose);
    MVL_MEMBER(persisted_firehose_shard_size);
    MVL_MEMBER(publish_firehose);
    MVL_MEMBER(enable_replication);
}

struct security {
    bool enable_stop = false;
    bool enable_purge_all = false;
    bool enabled = false;
    bool encrypt_traffic = false;
    std::filesystem::path cluster_private_file;
    std::filesystem::path user_list;
    bool operator==(const security&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, security>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(enable_stop);
    MVL_MEMBER(enable_purge_all);
    MVL_MEMBER(enabled);
    MVL_MEMBER(encrypt_traffic);
    MVL_MEMBER(cluster_private_file);
    MVL_MEMBER(user_list);
}

struct global {
    config::cluster cluster;
    config::security security;
    bool operator==(const global&) const = default;
};
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, global>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(cluster);
    MVL_MEMBER(security);
}

struct node_configuration {
    config::local local;
    config::global global;
    bool operator==(const node_configuration&) const = default;
};
// Calls f just twice, with "local" and "global". None of these functions descends into a nested
// section; a visitor that wants the whole tree calls visit_members again on each section it is
// given, for instance along local, depot, rocksdb, cloud, aws to reach secret_key.
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, node_configuration>
void visit_members(S& s, F&& f) {
    MVL_MEMBER(local);
    MVL_MEMBER(global);
}

#undef MVL_MEMBER

// The JSON key of a named section: its unqualified type name.
template <class Section>
constexpr std::string_view section_key() noexcept {
    // __PRETTY_FUNCTION__ is a GCC and Clang extension holding this function's signature with the
    // template argument spelled out; the steps below cut the type's name from it at compile time.
    constexpr std::string_view full = __PRETTY_FUNCTION__;  // "... [with Section = mvl::config::depot; ...]"
    // 10 is the length of "Section = ". Renaming the template parameter means changing the search
    // text and this number too: if the text is not found, find returns npos, and npos + 10 wraps
    // to 9, a wrong start.
    constexpr auto name_start = full.find("Section = ") + 10;
    // The name ends at ';' when another entry follows it in the brackets, or at ']' when it is the
    // last one, so both forms are handled.
    constexpr auto name_end = full.find_first_of(";]", name_start);
    constexpr std::string_view name = full.substr(name_start, name_end - name_start);
    // For "mvl::config::depot" the last "::" is at index 11, so the key starts at 13 and is
    // "depot". A template type with qualified arguments would be cut inside them, so Section
    // should be a plain named type.
    constexpr auto colons = name.rfind("::");
    // A name with no "::" is returned whole. The view points into the function's static text, so
    // it stays valid after the return.
    return colons == std::string_view::npos ? name : name.substr(colons + 2);
}

}  // namespace mvl::config
