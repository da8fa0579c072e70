// The three simplest operations over the key-value persistence service: analyze (entry-count
// estimate and table-file size, read-only), compact (whole-database manual compaction) and
// repair (RocksDB's repair, only when the database does not open). Main thread only.
#pragma once

#include <boost/system/error_code.hpp>

#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

// 0, or the value of the start error.
int analyze(const options& record);
// 0, or the value of the start error or of the first family whose compaction failed.
int compact(const options& record);
// Success when the database opens (nothing is repaired then) or when the repair succeeds.
boost::system::error_code repair(const options& record);

}  // namespace mvl::dbtool
