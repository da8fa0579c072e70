// The stand-in node's writes of one column's rows into one shard, and its column reads, inside a
// transaction (what ALTER TABLE ADD sends to fill the new column at the rows a table holds):
//
//   111  table, column, bucket, number, shard size, shard start, offsets, count, texts
//   112  the same with raw doubles, 120 with raw int64s, 122 with raw timestamps
//   116  (transactional) a column that a 118 of the same transaction staged is described as the
//        catalogue will hold it once committed: after the table's columns, in the order added
// A write is decoded in full (a malformed one is a serialization error, a bucket another node owns
// chord "wrong peer") and becomes a shard write of one column, filed under the column's index in
// the table (the catalogue's, else the staged add's; neither is kernel "no such column"). With
// the transactional option and a uuid it waits for the step on its bucket's entry: 2 or 4 keeps it
// in the shard store, 3 drops it, 1 leaves it waiting; otherwise it is kept at once. The stored
// rows then answer the range, timestamp and select reads as pushed rows do.
// One fill_state serves every node of a cluster (a bucket and its table may have different
// owners). Handlers run on the cluster's I/O thread; the state is locked.
#pragma once

#include <memory>

namespace mvl::testing {

class cluster;
class node;
class shard_store;
struct fill_state;

std::shared_ptr<fill_state> make_fill_state();

// Call after the catalogue, column-change and shard handlers (it wraps their 116, 118 and 8).
void install_column_fill_handlers(cluster& ring, node& self, const std::shared_ptr<fill_state>& state);

}  // namespace mvl::testing
