// Plain table results: what a node answers for a SELECT share without GROUP BY, per requested
// column either column chunks or an aggregation state.
//
// Wire order (after the header varint that the node-results reader takes): entry count varint64
// (high 32 bits clear, at most 10 times the bytes left), then per entry a column request key and
// a column result. A column result is a tag byte: 0 none, 1 byte-string chunks, 2 double chunks,
// 3 int64 chunks, 4 timestamp chunks, 5 a single value (a tagged aggregation state: its own tag
// byte, then its payload), 6 keeps the alternative the destination holds and reads its fields,
// above 6 "inconsistent result". A repeated key keeps its first entry.
// Plain values; one thread decodes, any thread reads afterwards.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <variant>

#include "client/wire/aggregation_state.h"
#include "client/wire/column_chunk.h"
#include "client/wire/column_request_key.h"

namespace mvl::query {

using column_result = std::variant<std::monostate, protocol::blob_chunks, protocol::double_chunks,
                                   protocol::int64_chunks, protocol::timestamp_chunks, aggregation_state>;
static_assert(std::variant_size_v<column_result> == 6);
static_assert(std::is_same_v<std::variant_alternative_t<1, column_result>, protocol::blob_chunks> &&
              std::is_same_v<std::variant_alternative_t<2, column_result>, protocol::double_chunks> &&
              std::is_same_v<std::variant_alternative_t<3, column_result>, protocol::int64_chunks> &&
              std::is_same_v<std::variant_alternative_t<4, column_result>, protocol::timestamp_chunks> &&
              std::is_same_v<std::variant_alternative_t<5, column_result>, aggregation_state>);

struct table_results {
    std::uint64_t header = 0;
    std::unordered_map<column_request_key, column_result, column_request_key_hash> columns;
};

}  // namespace mvl::query

namespace mvl::serialization {

error_code read_column_result(input_stream& in, query::column_result& result);
// The entries after the header; they join those the results already hold.
error_code read_table_results_body(input_stream& in, query::table_results& results);

}  // namespace mvl::serialization
