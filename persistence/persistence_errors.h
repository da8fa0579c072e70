// Conversion of RocksDB statuses into error codes of the persistence category.
//
// - No RocksDB status leaves the persistence layer: every call site converts it here.
// - OK is success; each other status code maps to one persistence value (table in the .cpp).
//   I/O errors are split: the SST file manager's space limit is "disk quota exceeded", a full
//   device is the generic "no space left on the device", any other is logged and "I/O error".
// - Thread-safe; logs only through persistence_log.h.
#pragma once

#include <boost/system/errc.hpp>
#include <boost/system/error_code.hpp>

namespace rocksdb {
class Status;
}

namespace mvl::persistence {

// A persistence value above the last named one, for status codes RocksDB may add later.
inline constexpr int unknown_persistence_error = 15;

boost::system::error_code to_error_code(const rocksdb::Status& status);

// The generic "invalid argument" of a record or an option the layer cannot use.
inline boost::system::error_code invalid_argument() {
    return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
}

}  // namespace mvl::persistence
