// The stand-in node's own answers to aggregations, computed from the rows its shard store keeps
// (pushed by INSERT or a batch, or seeded with shard_store::keep()). A test that cans an answer
// (table_aggregation_answers.h, selected_aggregation_answers.h) sets its handlers over these.
//
// - 113, 114, 121, 123: table, shard size, column index, aggregations (range, code); the answer
//   is one state per aggregation (put_aggregation_state()) over the column's rows of every bucket
//   of the table the node holds whose time lies in [begin, end). A code the rows have no state
//   for is kernel "not implemented"; a malformed request a serialization error.
// - 127, 130 (read_table_aggregation_request()): per entry and column aggregation, the column's
//   rows in the entry's range; with a selection only the rows whose bit is set, a bucket's rows
//   numbered as the selected-rows read (125) numbers them (their positions on the bucket's time
//   line, bucket_rows.h). Rows are grouped by the values the entry's group-by columns hold in
//   the same row (a row without a cell of one, pushed without it or written before the table
//   had it, holds the null item there, or the null code for an int64 column, a SYMBOL column's
//   codes included: the NULL group, key_cells_at() of column_rows.h; no group-by column: one
//   group with the empty key). A column selected without aggregation (21) groups every row of the range and
//   gets the empty state: its value is the key's. Groups and entries without rows are not
//   answered.
// Handlers run on the cluster's I/O thread.
#pragma once

namespace mvl::testing {

class node;
class shard_store;

void install_stored_aggregation_handlers(node& self, shard_store& store);

}  // namespace mvl::testing
