// The stand-in node's statements that change a table's rows, applied to the buckets of the table
// the node holds (bucket_rows.h), inside the request's time ranges:
//
//   139  head (table), columns, trailer, ranges         the listed columns' rows go (each column
//                                                      found by its name when the change is made:
//                                                      a drop in the same transaction renumbers);
//                                                      the answer's value is their number
//   137  head, columns, ranges, condition              every whole row the condition holds for goes
//                                                      (false or null keeps it)
//   142  head, columns, ranges, keys, condition        of the rows sharing a time and equal values
//                                                      (null equal to null) in every key column, the
//                                                      first stays and the others go; no key column:
//                                                      the time alone
//   138  head, columns, ranges, condition, assignments where the condition holds (every row
//                                                      without one) each assigned column (by
//                                                      index) takes its value; a null value stores
//                                                      the column's null marker
// The condition stands where the value goes, written as the evaluation request writes it (a
// type byte 0: none). Requests come with option 56 (the transactional statement bits and the
// node-addressed one), addressed by the node's own id. With a transaction's uuid the change is
// staged and made when that transaction's step on the node commits it (2 or 4), forgotten when
// it releases it (3); otherwise it is made at once. A range erasure answers the number of points
// it erases (or, staged, is to erase) as its value. What can be checked is
// checked when the request arrives: a malformed body is a serialization error, a column index the request
// does not list or a value of another type than its column's kernel "no such column" or "incompatible type"
// (logged with the column's name), a failing condition as the select fetch answers it. One reply per request,
// without content. Handlers run on the node's I/O thread.
#pragma once

namespace mvl::testing {

class node;
class shard_store;

void install_statement_change_handlers(node& self, shard_store& store);

}  // namespace mvl::testing
