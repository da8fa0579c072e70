/*
 * Cuts a prefix out of a key for RocksDB's filters and decides where a compaction starts a new SST
 * file. Both jobs recognise internal keys by their two leading dots and take time-series keys
 * apart with the same key-name helpers. The prefix returned points into the caller's key, so it is
 * valid only as long as that key's bytes.
 */
#include "persistence/prefix_transform.h"

#include <fmt/format.h>
#include <rocksdb/options.h>

#include "persistence/ts_key_names.h"

namespace mvl::persistence {
namespace {

constexpr std::string_view internal_prefix = "..";
constexpr std::string_view tag_prefix = "..tag.'";

std::string_view view_of(const rocksdb::Slice& s) noexcept {
    return {s.data(), s.size()};
}

std::string_view capped(std::string_view text) noexcept {
    return text.substr(0, std::min(text.size(), mvl_prefix_transform::prefix_length));
}

// The table of a time-series key: from its column-key parse, else its table part.
std::string_view table_of(std::string_view key) noexcept {
    // The parse comes first because the table part of a column key still holds the column: for
    // table x and column price it is x.col.price, which would not equal the x of a bucket key.
    const auto [table, column] = parse_ts_column_key(key);
    return table.empty() ? ts_table_part(key) : table;
}

}  // namespace

// Gives mvl.aliases.prefix_v1_8. RocksDB uses the name to tell whether a file's prefix filter came
// from the same transform, so a changed prefix rule needs a new format_version.
mvl_prefix_transform::mvl_prefix_transform()
    : name_(fmt::format("mvl.aliases.prefix_v{}_{}", format_version, prefix_length)) {}

rocksdb::Slice mvl_prefix_transform::Transform(const rocksdb::Slice& key) const {
    const std::string_view k = view_of(key);
    std::string_view prefix;
    // Internal keys of up to 8 bytes stay whole. The length test also keeps the cut after the
    // 7-byte tag prefix inside the key.
    if (k.size() >= 3 && k.starts_with(internal_prefix) && k.size() > prefix_length) {
        if (k.starts_with(ts_key_prefix)) prefix = ts_table_part(k);
        // A time-series key without a table part lands here as well: ..ts.abcdefgh gives ts.abcde.
        if (prefix.empty())
            prefix = k.starts_with(tag_prefix) ? capped(k.substr(tag_prefix.size()))
                                               : capped(k.substr(internal_prefix.size()));
    } else {
        prefix = capped(k);
    }
    return {prefix.data(), prefix.size()};
}

bool mvl_prefix_transform::FullLengthEnabled(std::size_t* length) const {
    *length = 0;
    return false;
}

bool keys_need_partition(std::string_view previous, std::string_view current) noexcept {
    if (previous.size() <= 2 || current.size() <= 2) return false;
    if (!previous.starts_with(internal_prefix) || !current.starts_with(internal_prefix)) return false;
    const bool previous_ts = previous.starts_with(ts_key_prefix);
    const bool current_ts = current.starts_with(ts_key_prefix);
    if (previous_ts != current_ts) return true;
    if (!previous_ts) return false;
    const auto [previous_table, previous_column] = parse_ts_column_key(previous);
    const auto [current_table, current_column] = parse_ts_column_key(current);
    // Columns count only when both keys parse completely. A bucket key beside a column key is
    // judged by table alone, so the two stay together within one table.
    if (!previous_table.empty() && !previous_column.empty() && !current_table.empty() &&
        !current_column.empty())
        return previous_table != current_table || previous_column != current_column;
    const std::string_view a = table_of(previous);
    const std::string_view b = table_of(current);
    if (a.empty() || b.empty()) return false;
    return a != b;
}

rocksdb::PartitionerResult sst_column_partitionner::ShouldPartition(
    const rocksdb::PartitionerRequest& request) {
    if (request.current_output_file_size < threshold_) return rocksdb::kNotRequired;
    return keys_need_partition(view_of(*request.prev_user_key), view_of(*request.current_user_key))
               ? rocksdb::kRequired
               : rocksdb::kNotRequired;
}

bool sst_column_partitionner::CanDoTrivialMove(const rocksdb::Slice& smallest_user_key,
                                               const rocksdb::Slice& largest_user_key) {
    // Passing threshold_ as the file size just meets the size test, so the two keys alone decide.
    return ShouldPartition(rocksdb::PartitionerRequest(smallest_user_key, largest_user_key, threshold_)) ==
           rocksdb::kNotRequired;
}

std::unique_ptr<rocksdb::SstPartitioner> sst_partitioner_factory::CreatePartitioner(
    const rocksdb::SstPartitioner::Context& context) const {
    return std::make_unique<sst_column_partitionner>(context, threshold_);
}

void install_sst_partitioner(const config::rocksdb& settings, rocksdb::ColumnFamilyOptions& options) {
    if (settings.sst_partitionner_threshold == 0) return;
    options.sst_partitioner_factory =
        std::make_shared<sst_partitioner_factory>(settings.sst_partitionner_threshold);
}

}  // namespace mvl::persistence
