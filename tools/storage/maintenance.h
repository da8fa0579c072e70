// The three simplest operations over the key-value persistence service: analyze (entry-count
// estimate and table-file size, read-only), compact (whole-database manual compaction) and
// repair (RocksDB's repair, only when the database does not open). Main thread only.
#pragma once

#include <boost/system/error_code.hpp>

#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

// 0, or the value of the start error or of a damaged table file (every block is read once).
int analyze(const options& record);
// 0, or the value of the start error or of the first family whose compaction failed.
int compact(const options& record);
// Success when the database opens and every block reads back (nothing is repaired then) or when
// the repair succeeds. Each file the repair moves aside is logged with its size; when a table file
// was among them the database opens again but the result is "corrupted": its keys are lost.
boost::system::error_code repair(const options& record);

}  // namespace mvl::dbtool
