// The scan operation: checks every table shard of a node's storage offline (the walk of
// database_scanner.h, read-only) and, per directory, that each typed column decodes and holds
// exactly one value per time offset of its tracker. Every problem is logged with its table's
// context; the exit status is that of the first one (0 for a sound database). Main thread only.
#pragma once

#include "tools/storage/database_scanner.h"

namespace mvl::dbtool {

// The column checks of one loaded version: every detached key in name order; the first error.
struct scanner {
    error_code operator()(const db::accessor& db, loaded_version& loaded) const;
};

error_code scan(const options& record);

}  // namespace mvl::dbtool
