// The stand-in node's grouped table aggregations (127, 130) that honour the rows a request
// selects: the node holds rows per group, reads the request and aggregates, per requested
// column and code, only the rows its selection holds.
//
// - read_table_aggregation_request(): the request's fields as aggregation_requests.h writes
//   them; a malformed request is a serialization error.
// - selected_rows(): a row is selected when the column aggregation of its column and code has no
//   selection, or when a record whose range holds the row's time has the row's bucket (its time
//   in ms floored to the shard size) with the row's bit set; row i of a bucket is the node's i-th
//   distinct row time in that bucket, as a shard keeps its rows in time order. Groups left
//   without rows are not answered.
// - answer_selected_table_aggregations(): installs the node's handlers for 127 and 130, counts
//   the calls and keeps every request read.
// Set before a request is sent; read on the cluster's I/O thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/wire/aggregation_requests.h"
#include "runtime/serialization/input_stream.h"
#include "tests/cluster/table_aggregation_answers.h"

namespace mvl::testing {

struct read_column_aggregation {
    std::uint64_t column = 0;
    std::uint8_t code = 0;
    std::optional<std::vector<client::bucket_selection>> selection;
};
struct read_aggregation_entry {
    mvl::time::interval range;
    std::vector<std::uint64_t> group_by;
    std::vector<read_column_aggregation> columns;
};
struct read_table_aggregation {
    std::string table;
    std::int64_t shard_size_ms = 0;
    std::vector<read_aggregation_entry> entries;
};

boost::system::error_code read_table_aggregation_request(serialization::input_stream& in,
                                                         read_table_aggregation& out);

std::vector<aggregation_answer_entry> selected_rows(const std::vector<aggregation_answer_entry>& rows,
                                                    const read_table_aggregation& request);

struct selected_aggregation_log {
    std::mutex mutex;
    std::vector<read_table_aggregation> requests;
};

void answer_selected_table_aggregations(node& n, std::vector<aggregation_answer_entry> rows,
                                        const std::shared_ptr<table_aggregation_calls>& calls,
                                        const std::shared_ptr<selected_aggregation_log>& log);

}  // namespace mvl::testing
