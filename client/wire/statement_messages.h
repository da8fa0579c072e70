// The request messages of the statements every node runs on the shards it owns, and their
// bodies (after the u16 id and the flag byte 0):
//
//   143 analyze                     head, columns, numbers, ranges
//   149 delete (transactional)      head, columns, numbers
//   139 delete, 147 trim            head, columns, ranges (one body, two ids)
//   137 delete with a condition     head, columns, ranges, value
//   142 ... and a key list          head, columns, ranges, keys, value
//   134 per-shard select fetch      head, columns, ranges, varint64, select body
//   138 update                      head, columns, ranges, value, assignments
//
// - head: a string (varint64 length, bytes); columns: count, per column its name and a column
//   item, then one varint64 that follows even when the count is 0; column item: u8 kind,
//   varint64, boolean "symbol table follows" (128/4) and then that name; numbers: count and
//   8-byte little-endian values; ranges: count, per range begin and end as seconds and
//   nanoseconds (four varint64); keys: count, per key a varint64 and a string.
// - value: its alternative as a type byte, then 0 nothing, 1 eight raw bytes (int64), 2 eight raw
//   bytes (double), 3 a time point (two varint64), 4 a string, 5 two strings. A payload that
//   carries a condition writes the condition's bytes there instead (137, 142, 138, and the select
//   body's value of 134): they are written by the condition request's writer
//   (client/requests/expression_request.h), which this layer cannot see. Assignments: count,
//   per element a varint64 key, the type byte and the value by the same rule (0 to 4).
// - select body: value, u8, two column items, aggregation items (count; each a kind byte, two
//   strings, argument count, each argument its alternative byte and 0 a varint64, 1 three
//   32-bit fields sign-extended and two varint64, 2 a string; then two varint64 and a column
//   item), a group-map byte (4 when a map follows, 128 when none), the map (count; per group a
//   string and its members: count, each 8 raw bytes and a string), three 32-bit fields
//   sign-extended to varint64, two varint64 and a key list.
// Texts are copied into the message, which owns its bytes; the payload need live only for the
// call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "client/wire/carrier_payload.h"
#include "client/wire/column_request_key.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

struct statement_column_item {
    std::uint8_t kind = 0;
    std::uint64_t number = 0;
    std::optional<std::string> symbol_table;
};

struct statement_column {
    std::string name;
    statement_column_item item;
};

struct statement_time_range {
    mvl::timespec begin;
    mvl::timespec end;
};

struct statement_key {
    std::uint64_t key = 0;
    std::string text;
};

using statement_value = std::variant<std::monostate, std::int64_t, double, mvl::timespec, std::string,
                                     std::pair<std::string, std::string>>;
using assigned_value = std::variant<std::monostate, std::int64_t, double, mvl::timespec, std::string>;

struct statement_assignment {
    std::uint64_t key = 0;
    assigned_value value;
};

struct statement_aggregation {
    std::uint8_t kind = 0;
    std::string first;
    std::string second;
    std::vector<request_argument> arguments;
    std::uint64_t numbers[2] = {0, 0};
    statement_column_item column;
};

struct statement_group_member {
    std::uint64_t raw = 0;
    std::string text;
};

struct statement_group {
    std::string name;
    std::vector<statement_group_member> members;
};

struct statement_select_body {
    statement_value value;
    std::uint8_t byte = 0;
    statement_column_item columns[2];
    std::vector<statement_aggregation> aggregations;
    std::optional<std::vector<statement_group>> groups;
    std::int32_t small_numbers[3] = {0, 0, 0};
    std::uint64_t numbers[2] = {0, 0};
    std::vector<statement_key> keys;
};

// Every part a statement message may carry; each id writes the parts of its row above.
struct statement_payload {
    std::string head;
    std::vector<statement_column> columns;
    std::uint64_t columns_trailer = 0;
    std::vector<std::uint64_t> numbers;
    std::vector<statement_time_range> ranges;
    std::vector<statement_key> keys;
    statement_value value;
    // The condition as the condition request writes it; when set it stands where the value goes.
    std::optional<std::vector<std::uint8_t>> condition;
    std::uint64_t select_number = 0;                // 134
    statement_select_body select;                   // 134
    std::vector<statement_assignment> assignments;  // 138
};

namespace statement_ids {
inline constexpr std::uint16_t select_fetch = 134;
inline constexpr std::uint16_t delete_where = 137;
inline constexpr std::uint16_t update = 138;
inline constexpr std::uint16_t delete_rows = 139;
inline constexpr std::uint16_t delete_keyed_where = 142;
inline constexpr std::uint16_t analyze = 143;
inline constexpr std::uint16_t trim = 147;
inline constexpr std::uint16_t delete_transactional = 149;
}  // namespace statement_ids

bool is_statement_message(std::uint16_t id) noexcept;
// The message of one id; an id that is not a statement message gives serialization error 4.
client::built_payload build_statement_message(std::uint16_t id, const statement_payload& payload);

}  // namespace mvl::query
