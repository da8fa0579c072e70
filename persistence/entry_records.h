// Stored entry records: the entry record ("mvl.column.meta", key: alias + NUL), its versions and
// version stamps, and the directory record of one version ("mvl.column.blob", key
// "{alias}.{xmin stamp text}").
//
// Wire layouts (primitives of record_stream.h):
//   version stamp : varint64 seconds, varint64 nanoseconds (both as signed), id, varint32 counter
//   entry         : id, bytes alias, varint64 count + versions, varint64 trailing value
//   entry version : varint64 size, u8 state, stamp xmin, stamp xmax, u8 type, varint32 writer
//   directory     : varint64 N, bytes name, N detached keys, varint64 M, M x (bytes name, bytes data)
//   detached key  : bytes name, u8 type, varint64 size, u64 stamp word, varint32 stamp counter
// Every count is checked against the bytes left before anything is reserved: a count that the
// rest of the record cannot hold is "unexpected end" at once. An empty record is the generic
// "invalid argument". Unmarshal functions are pure; any thread.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/record_stream.h"
#include "runtime/time/time_point.h"

namespace mvl::kernel {

using mvl::persistence::stored_id;

using time_point = mvl::timespec;

struct version_stamp {
    time_point time;
    stored_id id{};
    std::uint32_t counter = 0;
    friend bool operator==(const version_stamp&, const version_stamp&) = default;
};

struct entry_version {
    std::uint64_t size = 0;
    std::uint8_t state = 0;
    version_stamp xmin;
    version_stamp xmax;
    std::uint8_t type = 0;
    std::uint32_t writer = 0;
};

struct entry {
    stored_id id{};
    std::string alias;
    std::vector<entry_version> versions;
    std::uint64_t trailing = 0;
};

// Directory entry types of a detached key.
namespace directory_type {
inline constexpr std::uint8_t double_column = 4;
inline constexpr std::uint8_t blob_column = 5;
inline constexpr std::uint8_t int64_column = 6;
inline constexpr std::uint8_t timestamp_column = 7;
inline constexpr std::uint8_t time_offsets = 13;
inline constexpr std::uint8_t time_vector_tracker = 14;
inline constexpr std::uint8_t undefined = 255;
}  // namespace directory_type

struct detached_key {
    std::string name;
    std::string data_key;  // with its terminating NUL
    std::uint8_t type = directory_type::undefined;
    std::uint64_t size = 0;
    std::uint64_t stamp_word = 0;
    std::uint32_t stamp_counter = 0;
};

// Where the data record of a detached key lives.
struct column_key {
    std::string data_key;
    version_stamp stamp;
    std::uint8_t type = directory_type::undefined;
    std::uint64_t size = 0;
};

struct entry_directory {
    std::string name;
    std::vector<detached_key> detached;  // sorted by name, unsigned bytewise
    tsl::robin_map<std::string, std::string> embedded;

    // A missing name gives type 255 and size 0.
    column_key find(std::string_view key_name) const;
    const detached_key* find_detached(std::string_view key_name) const;
};

}  // namespace mvl::kernel

namespace mvl::persistence {

// Text forms of keys and messages.
std::string id_text(const stored_id& id);
std::string time_point_text(const kernel::time_point& t);
std::string stamp_text(const kernel::version_stamp& stamp);
// "{alias}.{stamp}", the alias without a trailing NUL.
std::string format_record_key(std::string_view alias, const kernel::version_stamp& stamp);
// "{{{alias}-{stamp}}}".
std::string version_reference_text(std::string_view alias, const kernel::version_stamp& stamp);
// A key name as text: one trailing NUL dropped.
std::string_view key_text(std::string_view name) noexcept;

// The data key of a detached key: the column key when the directory is a time-series bucket,
// else "{directory}.dic.{key}"; with a terminating NUL either way.
std::string make_data_key(std::string_view directory_name, std::string_view key_name);
// The stamp under which a detached key's data record is stored.
kernel::version_stamp data_stamp(std::uint64_t stamp_word, std::uint32_t stamp_counter);

error_code read_version_stamp(record_stream& in, kernel::version_stamp& stamp);
error_code read_entry_version(record_stream& in, kernel::entry_version& version);
error_code read_entry(record_stream& in, kernel::entry& entry);
error_code read_directory(record_stream& in, kernel::entry_directory& directory);

// The whole value; empty is "invalid argument".
error_code unmarshal_entry(std::string_view value, kernel::entry& entry);
error_code unmarshal_directory(std::string_view value, kernel::entry_directory& directory);

}  // namespace mvl::persistence
