// The C aggregation records filled from finalized aggregation results.
//
// - record_holds(): whether a result value (by its alternative) fits the record. Every record
//   holds nothing (0) and a count (1); double also a float (3); int64 a float and an integer
//   with its float (3, 4); timestamp a time point (5); blob and string a byte string (2, 6);
//   string also a symbol's name (7). A result the record cannot hold is a faulty reply.
// - write_record(): the record's defaults first (count 0, null result time point, the type's
//   default value: NaN, and for int64 the minimum 64-bit value beside NaN, both 0.0 / 0 for
//   count and distinct_count; null contents; a null time point), then the count, the time
//   point and the value. The range is left as the caller gave it. A float result of an int64
//   record is truncated toward zero; NaN keeps the minimum 64-bit value, floats beyond the
//   64-bit range saturate. Byte strings are copied into storage the keeper hands out, under
//   the label of the record ("blob aggregation", "string aggregation", "symbol aggregation");
//   an empty one leaves the content null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/api.h"
#include "client/wire/aggregation_finalization.h"

namespace mvl::api {

// Gives every non-empty result byte string storage of its own, owned by the caller's handle.
class content_keeper {
public:
    virtual ~content_keeper() = default;
    virtual const void* keep(const std::uint8_t* bytes, std::size_t size, const char* label) = 0;
};

bool record_holds(const mvl_ts_blob_aggregation&, std::size_t value_index) noexcept;
bool record_holds(const mvl_ts_double_aggregation&, std::size_t value_index) noexcept;
bool record_holds(const mvl_ts_int64_aggregation&, std::size_t value_index) noexcept;
bool record_holds(const mvl_ts_string_aggregation&, std::size_t value_index) noexcept;
bool record_holds(const mvl_ts_timestamp_aggregation&, std::size_t value_index) noexcept;

void write_record(const query::aggregation_result& r, mvl_ts_blob_aggregation& out, content_keeper& keeper);
void write_record(const query::aggregation_result& r, mvl_ts_double_aggregation& out, content_keeper&);
void write_record(const query::aggregation_result& r, mvl_ts_int64_aggregation& out, content_keeper&);
void write_record(const query::aggregation_result& r, mvl_ts_string_aggregation& out, content_keeper& keeper);
void write_record(const query::aggregation_result& r, mvl_ts_timestamp_aggregation& out, content_keeper&);

}  // namespace mvl::api
