// The stand-in node's reading of the condition evaluation request (message 124), as
// client/requests/expression_request.h writes it: the fields after the envelope into a
// condition_request, the condition into a syntax tree.
//
// - The condition is read from an explicit stack (each node costs at least its index byte, so
//   its depth is bounded by the bytes left and by max_condition_nesting); an index above 32, a
//   boolean byte that is neither code point, a count beyond the bytes left or a truncated body
//   fails the read. The layout carries no cast unit: a cast node is read as EPOCH_NS.
// - Anything unread after the final value fails the read too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "query/tree/condition.h"
#include "runtime/serialization/primitives.h"
#include "runtime/time/time_point.h"

namespace mvl::testing {

inline constexpr std::size_t max_condition_nesting = 100'000;

struct condition_column {
    std::uint8_t type = 0;
    std::uint64_t index = 0;
    std::optional<std::string> symbol_table;
};

struct condition_request {
    std::string table;
    std::uint64_t shard_size = 0;
    std::uint64_t column_index = 0;
    std::string text;
    std::vector<std::pair<mvl::timespec, mvl::timespec>> ranges;  // [begin, end)
    std::uint8_t column_type = 0;
    query::v0::conditional_expression condition;
    std::uint8_t option = 0;
    condition_column first;
    condition_column second;
    std::unordered_map<std::int64_t, std::string> names;
    std::uint64_t final_value = 0;
};

// false (the stream at some point inside) when the bytes are not a condition.
bool read_condition(serialization::input_stream& in, query::v0::conditional_expression& out);

bool read_condition_request(serialization::input_stream& in, condition_request& out);

}  // namespace mvl::testing
