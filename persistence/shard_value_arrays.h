// The value arrays inside shard column records: a varint32 dispatch identifier, then the payload
// of that encoding, which starts with a varint64 element count. The timestamp array has a plain
// form (a value array) and a versioned form (varint32 0, varint64 marker 0xFFFFFFFFFFFFFFFF,
// u16 version 1, then a value array).
//
// Element counts are checked against the bytes left before the target is resized.
#pragma once

#include <cstdint>
#include <vector>

#include "persistence/entry_records.h"
#include "persistence/record_stream.h"

namespace mvl::persistence {

error_code decode_offsets_array(record_stream& in, std::vector<std::int64_t>& offsets);
error_code decode_double_array(record_stream& in, std::vector<double>& values);
error_code decode_int64_array(record_stream& in, std::vector<std::int64_t>& values);
error_code decode_timestamp_array(record_stream& in, std::vector<kernel::time_point>& values);

}  // namespace mvl::persistence
