// Data records of a table shard's detached keys, as stored in "mvl.column.blob".
//
//   numeric column (types 4, 6): varint64 shard size (ms), varint64 base time (ms since the
//       epoch), offsets array, value array (doubles or int64)
//   timestamp column (type 7)  : shard size, base time, offsets array, timestamp array
//   blob column (type 5)       : shard size, base time, offsets array, varint32 format 0, then
//       either a varint64 count of (bool null, bytes value) or the marker 0xFFFFFFFFFFFFFFFF, a
//       u16 layout 1, 2 or 3 and the values in that layout
//   time offsets (type 13)     : the offsets array alone
//   time vector tracker (14)   : varint32 global version, varint64 count, count x (varint64 index,
//       bytes key name, varint64 fingerprint)
// Offsets are signed nanoseconds after the base time. Arrays are decoded by their dispatch
// identifier (value_encodings.h). Every count is checked against the bytes left before
// anything is reserved. Blob values are copied into an arena owned by the column; a column is
// movable, not copyable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/entry_records.h"
#include "persistence/record_stream.h"

namespace mvl::kernel {

struct shard_column {
    std::uint64_t shard_size = 0;
    std::uint64_t base_time = 0;
    std::vector<std::int64_t> offsets;
};

struct double_column : shard_column {
    std::vector<double> values;
};

struct int64_column : shard_column {
    std::vector<std::int64_t> values;
};

struct timestamp_column : shard_column {
    std::vector<time_point> values;
};

// Blocks of copied bytes: the first block holds 1,024 bytes, each new block doubles the size up
// to 4 MiB, and a value longer than the block size gets a block of its own length.
class value_arena {
public:
    static constexpr std::size_t first_block = 1024;
    static constexpr std::size_t largest_block = 4194304;

    void clear() noexcept;
    const char* copy(std::string_view bytes);
    std::size_t block_count() const noexcept { return blocks_.size(); }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_size_ = first_block;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

struct blob_column : shard_column {
    blob_column() = default;
    blob_column(blob_column&&) = default;
    blob_column& operator=(blob_column&&) = default;
    blob_column(const blob_column&) = delete;
    blob_column& operator=(const blob_column&) = delete;

    value_arena arena;
    std::vector<std::pair<const char*, const char*>> values;  // a null value is an empty pair

    std::string_view value(std::size_t i) const noexcept {
        return {values[i].first, static_cast<std::size_t>(values[i].second - values[i].first)};
    }
};

struct time_vector_tracker {
    struct column_use {
        std::string key_name;
        std::uint64_t fingerprint = 0;
    };
    std::uint32_t global_version = 0;
    std::map<std::uint64_t, column_use> columns;
    std::map<std::string, std::uint64_t> key_uses;
    std::vector<std::pair<std::uint64_t, std::string>> fingerprints;  // sorted by fingerprint

    void add(std::uint64_t index, std::string key_name, std::uint64_t fingerprint);
};

}  // namespace mvl::kernel

namespace mvl::persistence {

inline constexpr std::uint64_t blob_layout_marker = 0xFFFFFFFFFFFFFFFFull;

error_code read_double_column(record_stream& in, kernel::double_column& column);
error_code read_int64_column(record_stream& in, kernel::int64_column& column);
error_code read_timestamp_column(record_stream& in, kernel::timestamp_column& column);
error_code read_blob_column(record_stream& in, kernel::blob_column& column);
error_code read_time_offsets_column(record_stream& in, std::vector<std::int64_t>& offsets);
error_code read_time_vector_tracker(record_stream& in, kernel::time_vector_tracker& tracker);

}  // namespace mvl::persistence
