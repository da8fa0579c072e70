// The stand-in node's answers to the selected-rows and timestamp reads of a time-series column,
// from the rows its shard store keeps (pushed, or seeded with shard_store::keep()); range reads
// (115) are answered by column_rows.h:
//
//   125  table, shard size, column index, u8 type, bitmaps (bytes, row count, words)
//        for each bitmap the rows of the bucket its bytes name whose bit is set (the bucket's
//        writes in arrival order, row numbers running across them), one chunk per bitmap with
//        the first write's start as base
//   133  table, shard size, column indexes (8 raw bytes each), ranges, value, items
//        the distinct stamps, in order, of the rows in some range of the writes that hold any of
//        the columns: a varint count, then per stamp its seconds and nanoseconds as 8 raw bytes
// The range reply content is a kind byte (0 double, 1 symbol codes, 2 byte strings, 3 int64,
// 4 timestamps, from the type asked) and the chunk vector: per chunk the shard size, the base
// in ms, the offsets in ns as a plain vector, the values (plain, or byte strings in the span
// form). A stored column whose values are not of the kind asked is kernel "unexpected value";
// a malformed request a serialization error. Tests may replace these handlers with their own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/time/time_point.h"

namespace mvl::testing {

class node;
class shard_store;

void install_range_handlers(node& self, shard_store& store);

// The distinct times, in order, that lie in some of the half-open ranges (begin, end): both sorted
// once and walked in step, so that many ranges over many rows cost their sorts.
std::vector<mvl::timespec> stamps_in_ranges(std::vector<mvl::timespec> times,
                                            std::vector<std::pair<mvl::timespec, mvl::timespec>> ranges);

// The pieces of a chunk reply, for tests that write replies by hand: a varint, and a plain
// vector (varint count, then the elements' bytes).
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v);
template <class T>
void put_plain(std::vector<std::uint8_t>& out, const std::vector<T>& values) {
    put_varint(out, values.size());
    const auto* raw = reinterpret_cast<const std::uint8_t*>(values.data());
    out.insert(out.end(), raw, raw + values.size() * sizeof(T));
}

}  // namespace mvl::testing
