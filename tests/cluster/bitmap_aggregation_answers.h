// The stand-in node's answer to an aggregation over a row bitmap (message 126), computed from
// the rows its shard store keeps.
//
// The request, addressed to one bucket entry of the table: table, shard size, column index,
// column type (u8), the code (u8), the bitmap's byte string, its row count and ceil(rows / 64)
// words. The answer is one state (put_aggregation_state()) over the bucket's rows of the column
// whose bit is set, row i being the i-th row of the bucket's time line, as the condition answer
// (124) numbers them; bits past the bucket's rows select nothing, as do rows the column lacks.
// Refused: a malformed request (a serialization error), a bucket the node does not hold (entry
// not found) and a code the rows have no state for (not implemented), each with a log line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/serialization/primitives.h"
#include "tests/cluster/carrier_handlers.h"

namespace mvl::testing {

class node;
class shard_store;
struct bucket_rows;

struct read_bitmap_aggregation {
    std::string table;  // without its terminating NUL
    std::uint64_t shard_size_ms = 0;
    std::uint64_t column = 0;
    std::uint8_t column_type = 0;
    std::uint8_t code = 0;
    std::string shard;  // the bitmap's byte string
    std::uint64_t rows = 0;
    std::vector<std::uint64_t> words;
};

// Reads the fields after the envelope; every byte of them belongs to the request.
serialization::error_code read_bitmap_aggregation_request(serialization::input_stream& in,
                                                          read_bitmap_aggregation& out);

// The answer over one bucket's rows.
carrier_answer bitmap_aggregation_answer(const bucket_rows& bucket, const read_bitmap_aggregation& request);

void install_bitmap_aggregation_handler(node& self, shard_store& store);

}  // namespace mvl::testing
