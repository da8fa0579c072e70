// The condition evaluation request (message 124): a WHERE condition with the table, the time
// ranges and the column facts the nodes need to answer, per time range, the row bitmaps of the
// shards that match.
//
// Fields after the envelope (flag 0), integers as varints unless said otherwise:
//   table name (length counting one terminating zero byte, the name, the zero; length 0 and no
//   bytes for an empty name), shard size, column index, the text (length, bytes, no zero), the
//   time ranges (count, then begin seconds, begin nanoseconds, end seconds, end nanoseconds),
//   the column type (one byte), the condition, the option byte, two column descriptions (type
//   byte, index, a boolean byte 128/4 telling whether a symbol-table name follows, the name),
//   the names by code (count, then per entry the code as 8 raw little-endian bytes and the name)
//   in the map's iteration order, and the final value.
//
// write_expression(): a condition as its alternative index byte, then by alternative:
//   0 null nothing; 1 int64 8 raw bytes; 2 double its 8 IEEE bytes; 3 bool 128/4; 4 time point
//   seconds and nanoseconds; 5 string; 6 regex the case-sensitivity boolean, then the pattern;
//   7 column reference the qualifier, then the column name; 8 FIND always a zero count and the
//   boolean false, then the set of matching names (count, strings) and the set of matching
//   values (count, 8 raw bytes each), an absent set written as count 0; 9 to 16 and 21 to 32
//   the left operand, then the right; 17 to 20 the one operand. Operands the same way, in that
//   order. Strings are a varint length and the bytes.
// The payload is written into one buffer of its own, sized from an upper bound of the scratch
// bytes (expression_scratch_bound); texts are referenced while writing and copied when the
// pieces are flattened, so the request need live only for the call. Calling thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/wire/carrier_payload.h"
#include "query/tree/condition.h"
#include "runtime/serialization/output_buffers.h"
#include "runtime/time/calendar.h"

namespace mvl::client {

inline constexpr std::uint16_t evaluate_expression_request_id = 124;

// A column as the nodes are told of it.
struct expression_column {
    std::uint8_t type = 0;
    std::int64_t index = 0;
    std::optional<std::string> symbol_table;
};

struct evaluation_options {
    std::uint8_t option = 0;
    expression_column first;
    expression_column second;
};

using names_by_code = std::unordered_map<std::int64_t, std::string>;

struct evaluate_expression_request {
    std::string_view table;  // without its terminating zero
    std::int64_t shard_size_ms = 0;
    std::int64_t column_index = 0;
    std::string text;
    std::span<const mvl::time::interval> ranges;
    std::uint8_t column_type = 0;
    query::v0::conditional_expression condition;
    evaluation_options options;
    names_by_code names;
    std::int64_t final_value = 0;
};

// The scratch bytes writing the condition may take, its index byte included. Both walks keep
// their pending operands on the heap, so a chain of any length is written on a small stack;
// only that spill can fail (std::bad_alloc).
std::size_t expression_scratch_bound(const query::v0::conditional_expression& condition);

void write_expression(serialization::output_buffers& out, serialization::write_cursor& cur,
                      const query::v0::conditional_expression& condition);

// The condition written as above into bytes of its own, for the messages that carry a condition
// in place of a value (the statement messages, the select fetch).
std::vector<std::uint8_t> expression_bytes(const query::v0::conditional_expression& condition);

// A condition whose column references all carry one qualifier, written once for any qualifier:
// its bytes as expression_bytes() writes them with every reference's qualifier left out, and
// where each left-out qualifier goes. qualified_bytes() gives the bytes of the condition with
// every reference qualified by `qualifier`, equal to expression_bytes() of that condition;
// qualified_length() their count. The tables of one statement whose condition parts differ only
// by their name share one template.
struct qualifier_template {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> qualifier_at;  // ascending offsets into `bytes`
};

qualifier_template qualifier_template_of(const query::v0::conditional_expression& condition);
std::vector<std::uint8_t> qualified_bytes(const qualifier_template& shared, std::string_view qualifier);
std::size_t qualified_length(const qualifier_template& shared, std::string_view qualifier) noexcept;

built_payload build_evaluate_expression_request(const evaluate_expression_request& request);

}  // namespace mvl::client
