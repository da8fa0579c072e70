// The stand-in node's answers to a select fetch (134) beyond plain columns: single values and
// GROUP BY results computed from the stored rows, and the faults a node can be told to answer
// with.
//
// - put_aggregation_state(): the state bytes (tag, payload) of one aggregation over rows of
//   double or int64 values: count (any values), sum, arithmetic mean (as the sum), min, max, first
//   and last; no rows give the empty state (tag 0). Other codes, and the value aggregations over
//   texts or times, have no answer (false).
// - group_key_bytes(): a group key: one time interval (by a duration), or one item per grouping
//   column, each its int64, double, text or time value.
// - select_answer_faults, per node (select_answer_faults_of()):
//     wrong_alternative  the answer is an entry of the other road (a group-by result for a
//                        plain fetch, a select result for a GROUP BY), without columns;
//     base_time_twice    every series is sent twice in its column;
//     single_for_bucket  the fetch addressed to this bucket answers its plain columns as a
//                        single count, which clashes with the series of the other buckets;
//     lying_count        the entry count announces one column more than follows.
// Set before a request is sent; read on the cluster's I/O thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"

namespace mvl::testing {

struct select_answer_faults {
    bool wrong_alternative = false;
    bool base_time_twice = false;
    std::string single_for_bucket;
    bool lying_count = false;
};

select_answer_faults& select_answer_faults_of(const node& n);
// A node starting afresh (a new node may take a gone one's address) answers without faults.
void reset_select_answer_faults(const node& n);

bool put_aggregation_state(std::vector<std::uint8_t>& out, std::uint8_t kind,
                           const std::vector<stored_row>& rows);

std::vector<std::uint8_t> group_key_bytes(const mvl::timespec& begin, const mvl::timespec& end);
std::vector<std::uint8_t> group_key_bytes(const std::vector<row_value>& values);

// The rows of one aggregated column request split into groups: by the duration (clock part in
// nanoseconds, > 0), else by the values the grouping columns (rows of each, in the group map's
// order) hold at the same time (rows where one of them has none are left out). Groups in
// ascending key order.
struct row_group {
    std::vector<std::uint8_t> key;
    std::vector<stored_row> rows;
};
std::vector<row_group> group_rows(const std::vector<stored_row>& rows, std::int64_t duration_ns,
                                  const std::vector<std::vector<stored_row>>& grouping);

}  // namespace mvl::testing
