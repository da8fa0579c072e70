// The stand-in node's answers to grouped table aggregations (127, and 130 for a restricted
// statement): each node answers what the test sets for it, built from rows grouped by key
// values, and counts the requests per message id.
//
// - table_aggregation_reply(): the wire form of table_aggregation_results.h; per group its key
//   values (one group-key item each) and, per request type, the aggregation state of its rows
//   (put_aggregation_state()).
// - answer_table_aggregations(): installs the node's handlers for 127 and 130; a node without
//   an answer set answers no entries.
// Set before a request is sent; read on the cluster's I/O thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/time/calendar.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"

namespace mvl::testing {

struct aggregation_answer_group {
    std::vector<key_cell> key;
    std::vector<std::pair<std::uint8_t, std::vector<stored_row>>> states;  // request type -> rows
};
struct aggregation_answer_column {
    std::uint64_t index = 0;
    std::vector<aggregation_answer_group> groups;
};
struct aggregation_answer_entry {
    mvl::time::interval range;
    std::vector<std::uint64_t> group_by;
    std::vector<aggregation_answer_column> columns;
};

std::vector<std::uint8_t> table_aggregation_reply(const std::vector<aggregation_answer_entry>& entries);

struct table_aggregation_calls {
    std::atomic<int> plain{0};       // 127
    std::atomic<int> restricted{0};  // 130
};

void answer_table_aggregations(node& n, std::vector<std::uint8_t> reply,
                               const std::shared_ptr<table_aggregation_calls>& calls);

}  // namespace mvl::testing
