// Test support: writers of the records a node stores, so that tests and benchmarks can build
// storage directories that the readers then take apart. Every writer follows the record tables
// byte for byte (primitives of persistence/record_writer.h); the fixture tests pin them with
// byte strings written out by hand.
//
// Value arrays are written raw (dispatch identifier 0) unless an encoded writer is used. Keys follow the
// node: entry records under alias + NUL in "mvl.column.meta" (with the two alias keys), directory and data
// records under
// "{alias}.{stamp}" in "mvl.column.blob".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/entry_records.h"
#include "persistence/rocksdb_store.h"
#include "persistence/shard_columns.h"

namespace mvl::persistence::fixtures {

std::string stamp_bytes(const kernel::version_stamp& stamp);
std::string version_bytes(const kernel::entry_version& version);
std::string entry_record(const kernel::entry& entry);

struct embedded_key {
    std::string name;
    std::string data;
};

std::string directory_record(std::string_view name, std::span<const kernel::detached_key> detached,
                             std::span<const embedded_key> embedded);

// Raw value arrays: varint32 0, varint64 count, the elements.
std::string raw_int64_array(std::span<const std::int64_t> values);
std::string raw_double_array(std::span<const double> values);
std::string raw_timestamp_array(std::span<const kernel::time_point> values, bool versioned);

// Encoded value arrays: LZ4 (identifier 1) of the raw elements, and the integer codec
// (identifier 9); each is the count, a u64 block length and the block.
std::string lz4_int64_array(std::span<const std::int64_t> values);
std::string lz4_double_array(std::span<const double> values);
std::string codec_int64_array(std::span<const std::int64_t> values);

// A numeric column record from arrays already encoded.
std::string shard_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                                std::string_view offsets_array, std::string_view values_array);

std::string int64_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                                std::span<const std::int64_t> offsets, std::span<const std::int64_t> values);
std::string double_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                                 std::span<const std::int64_t> offsets, std::span<const double> values);
std::string timestamp_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                                    std::span<const std::int64_t> offsets,
                                    std::span<const kernel::time_point> values, bool versioned);

// Layout 0 is the plain form (null flag, then the value); 1, 2 and 3 follow the layout marker.
std::string blob_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                               std::span<const std::int64_t> offsets,
                               std::span<const std::optional<std::string>> values, int layout);
std::string offsets_record(std::span<const std::int64_t> offsets);

struct tracked_column {
    std::uint64_t index;
    std::string key_name;
    std::uint64_t fingerprint;
};
std::string tracker_record(std::uint32_t global_version, std::span<const tracked_column> columns);

// Store writers.
void put_entry(rocksdb_store& store, const kernel::entry& entry);
void put_blob_record(rocksdb_store& store, std::string_view alias, const kernel::version_stamp& stamp,
                     std::string_view bytes);

// One column of a table shard: its key name (the column index as text, without NUL), directory
// entry type and data record.
struct shard_column_fixture {
    std::string name;
    std::uint8_t type;
    std::string record;
};

struct written_shard {
    std::string alias;           // the bucket key, without NUL
    kernel::version_stamp xmin;  // the version whose directory was written
    std::uint64_t stamp_word;    // the data stamp of every column
    std::uint32_t stamp_counter;
    // What the shard's writes put into each family, by slot: value bytes and keys.
    std::array<std::uint64_t, column_family_count> value_bytes{};
    std::array<std::uint64_t, column_family_count> keys{};
};

// Writes the entry record, its directory (one detached key per column, the given embedded keys)
// and each column's data record.
written_shard write_table_shard(rocksdb_store& store, std::string_view table, std::int64_t bucket,
                                std::span<const shard_column_fixture> columns,
                                std::span<const embedded_key> embedded = {});

}  // namespace mvl::persistence::fixtures
