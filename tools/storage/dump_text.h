// The readable renderings of a shard's column records that the dump writes beside their raw
// bytes. Every line ends with "\n"; numbers are plain decimal, durations a millisecond count
// with "ms":
//   columns : "shard size: {}ms", "base time: {}ms", "offsets: [a,b,...]", "values: [...]" with
//             doubles in their shortest round-trip form, timestamps "{s}.{ns}", blobs each in
//             double quotes ("values: [\"\"]" for none)
//   offsets : the offsets line alone
//   tracker : "global_version: {}", per column "column: {}, '{}', fingerprint: {}, ref count: {}",
//             per fingerprint "fingerprint {} -> key '{}'", per key "key '{}' -> used {}"
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "persistence/shard_columns.h"

namespace mvl::dbtool {

std::string render_column(const kernel::double_column& column);
std::string render_column(const kernel::int64_column& column);
std::string render_column(const kernel::timestamp_column& column);
std::string render_column(const kernel::blob_column& column);
std::string render_offsets(std::span<const std::int64_t> offsets);
std::string render_tracker(const kernel::time_vector_tracker& tracker);

}  // namespace mvl::dbtool
