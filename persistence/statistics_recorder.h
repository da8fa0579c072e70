// Node-local statistics records in "mvl.column.local": the last start-up and graceful shutdown
// times (integers) and the persistence info (a blob).
//
// Key: the record name without a trailing NUL, then one type letter: "b" blob, "i" integer,
// "X" any other entry type. Integer values are exactly 8 bytes, signed, little-endian; blob
// values are the bytes as given.
//
// Writes take the recorder's lock exclusively, reads shared; any thread. On a closed database
// every operation gives the generic "resource unavailable" error, an empty name "invalid argument".
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "config/node_configuration.h"

namespace mvl::persistence {

class rocksdb_store;

inline constexpr std::string_view startup_time_record = "$mvl.statistics.startup_time";
inline constexpr std::string_view shutdown_time_record = "$mvl.statistics.shutdown_time";
inline constexpr std::string_view persistence_info_record = "$mvl.statistics.persistence.info";

inline constexpr std::int8_t blob_entry_type = 0;
inline constexpr std::int8_t integer_entry_type = 1;

std::string local_record_key(std::string_view name, std::int8_t entry_type);

// "RocksDB {major}.{minor}" of the linked RocksDB, followed by one NUL byte.
std::string persistence_info_text();

class statistics_recorder {
public:
    statistics_recorder(const config::rocksdb& settings, rocksdb_store& store)
        : settings_(&settings), store_(&store) {}

    boost::system::error_code record_integer(std::string_view name, std::int64_t value);
    boost::system::error_code record_blob(std::string_view name, std::string_view bytes);
    // `value` is untouched on failure; a value that is not 8 bytes is the kernel's
    // "incompatible type" error.
    boost::system::error_code read_integer(std::string_view name, std::int64_t& value) const;

private:
    boost::system::error_code put(std::string_view name, std::int8_t type, std::string_view bytes);

    const config::rocksdb* settings_;
    rocksdb_store* store_;
    mutable std::shared_mutex lock_;
};

}  // namespace mvl::persistence
