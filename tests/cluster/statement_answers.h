// Canned answers of one stand-in node to ANALYZE (143) and TRIM TABLE (147), by the table the
// statement names (its head, read without a trailing NUL):
//
//   answer_statements_from(node, id, answers)   a listed table gets its answer as given (content,
//                                               error or a foreign client id: a faulty node); any
//                                               other table `otherwise`
//   broken_shards_content(shards)               varint n; per shard varint offset, varint m, m
//                                               raw 64-bit words (host order)
//   trim_content(count, bytes)                  two varints
//
// A request not sent with the statement option to this node is kernel error "unexpected value",
// as the default handlers answer. Handlers run on the cluster's I/O thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/cluster/carrier_handlers.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {

struct canned_table_answers {
    std::map<std::string, carrier_answer> by_table;
    carrier_answer otherwise;
};

void answer_statements_from(node& self, std::uint16_t message_id, canned_table_answers answers);

using canned_shard = std::pair<std::uint64_t, std::vector<std::uint64_t>>;
std::vector<std::uint8_t> broken_shards_content(const std::vector<canned_shard>& shards);
std::vector<std::uint8_t> trim_content(std::uint64_t count, std::uint64_t bytes);

}  // namespace mvl::testing
