// The stand-in node's answers to a select fetch (134) beyond plain columns: single values and
// GROUP BY results computed from the stored rows (their states: aggregation_states.h), and the
// faults a node can be told to answer with.
//
// - group_key_bytes(): a group key: one time interval (by a duration), or one item per grouping
//   column, each its int64, double, text or time value, or the null item for a row without it.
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
#include <optional>
#include <string>
#include <vector>

#include "tests/cluster/aggregation_states.h"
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

// Logs that the node cannot answer an aggregation: the request, the code and the column.
void log_unanswered_aggregation(std::uint16_t message_id, std::uint8_t code, std::uint64_t column);

std::vector<std::uint8_t> group_key_bytes(const mvl::timespec& begin, const mvl::timespec& end);
std::vector<std::uint8_t> group_key_bytes(const std::vector<key_cell>& values);
// A key of the time bucket (when there is one) followed by the GROUP BY columns' values.
std::vector<std::uint8_t> group_key_bytes(const std::optional<truncate_piece>& bucket,
                                          const std::vector<key_cell>& values);

}  // namespace mvl::testing
