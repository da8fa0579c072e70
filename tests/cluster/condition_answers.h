// The stand-in node's own answer to condition evaluation (message 124), used until a test cans
// one with answer_with_bitmaps() (bitmap_answers.h):
//
// - the request is read (condition_reader.h); a malformed one is a serialization error;
// - per bucket of the table (in name order), the rows are numbered as the selected-rows read
//   (125) numbers them: the bucket's writes in arrival order, rows running across them;
// - each column reference of the condition is bound by its column name to those rows (a row of
//   a write without the column holds its type's null marker); int64 values are symbol codes,
//   decoded to names when the column is one the request describes with a symbol table and the
//   request carries names by code;
// - the condition is evaluated over each bucket (evaluate_condition_node, to_truth): true keeps
//   every row, false and null none, a bitmap its rows;
// - the answer is the ranged bitmap list: per time range, (bucket, bitmap of all its rows) for
//   the buckets with a kept row inside the range, only those rows set.
// A failure of the evaluation answers kernel "not implemented" for an operator not built yet,
// a query "invalid expression" otherwise.
#pragma once

#include <cstdint>
#include <vector>

namespace mvl::testing {

class node;
class shard_store;
struct carrier_answer;
struct carrier_call;
struct shard_write;
struct condition_request;

void install_condition_handlers(node& self, shard_store& store);

// The answer to one request over the given writes of its table (the fuzz target's entry).
carrier_answer evaluate_condition_request(const condition_request& request,
                                          const std::vector<shard_write>& writes);

}  // namespace mvl::testing
