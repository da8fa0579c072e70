// The stand-in node's own answer to condition evaluation (message 124), used until a test cans
// one with answer_with_bitmaps() (bitmap_answers.h):
//
// - the request is read (condition_reader.h); a malformed one is a serialization error;
// - per bucket of the table (in shard start order), the rows are numbered as the selected-rows
//   read (125) numbers them: their positions on the bucket's time line (bucket_rows.h);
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
// rows_kept_by() is the same evaluation for the condition a select fetch (134) or a DELETE or
// UPDATE (137, 138) carries: per bucket, one mark per row (its position on the bucket's time
// line) for the rows it keeps; on a failure nothing, and `failure` holds the answer above.
// row_marks_kept_by() gives the same marks as bit words, for the readers that walk kept rows only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "query/tree/condition.h"
#include "runtime/time/time_point.h"

namespace mvl::testing {

class node;
class shard_store;
struct carrier_answer;
struct carrier_call;
struct shard_write;
struct bucket_rows;
struct condition_request;

void install_condition_handlers(node& self, shard_store& store);

// The answer to one request over the given writes of its table (the fuzz target's entry).
carrier_answer evaluate_condition_request(const condition_request& request,
                                          const std::vector<shard_write>& writes);

// One mark per row of a bucket: bit k % 64 of word k / 64 for row k; the bits past its rows clear.
using row_marks = std::vector<std::uint64_t>;

inline bool marked(const row_marks& marks, std::size_t k) {
    return k / 64 < marks.size() && (marks[k / 64] >> (k % 64) & 1) != 0;
}

// The condition is used in place and left as it came (both).
std::optional<std::map<const bucket_rows*, row_marks>> row_marks_kept_by(
    query::v0::conditional_expression& condition,
    const std::vector<std::shared_ptr<const bucket_rows>>& buckets, carrier_answer& failure);
std::optional<std::map<const bucket_rows*, std::vector<bool>>> rows_kept_by(
    query::v0::conditional_expression& condition,
    const std::vector<std::shared_ptr<const bucket_rows>>& buckets, carrier_answer& failure);

}  // namespace mvl::testing
