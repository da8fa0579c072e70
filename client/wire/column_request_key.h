// The key of the per-column maps of node results: which column of which table, asked how.
//
// Wire order: request kind u8 | table name (varint64 length, bytes) | column name (same) |
// argument count varint64 | arguments. An argument is a tag byte and its payload: 0 integer
// (varint64), 1 duration (five varint64: years, months, days, seconds, nanoseconds; the first
// three keep their low 32 bits), 2 text (varint64 length, bytes); tag 3 keeps the alternative the
// destination holds, above 3 is "inconsistent result".
//
// - Only the table's name travels; its 32-byte identity is computed on reading as the entry id of
//   the name with its terminating NUL, also for an empty name. Keys compare and hash by names.
// - The argument count is refused unless it is at most 10 times the bytes left; no more
//   arguments are reserved than the bytes left could encode.
// Plain values; one thread decodes, any thread reads afterwards.
#pragma once

#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <string>
#include <variant>

#include "runtime/names/entry_id.h"
#include "runtime/serialization/primitives.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

// Compared and hashed by the table and column names only: a key planned from a reference not
// bound to its table (no identity yet) must meet the key a reply carries.
struct table_column_id {
    chord::entry_id table_id{};
    std::string table;
    std::string column;

    friend bool operator==(const table_column_id& a, const table_column_id& b) noexcept {
        return a.table == b.table && a.column == b.column;
    }
};

using request_argument = std::variant<std::int64_t, mvl::time::duration, std::string>;
static_assert(std::variant_size_v<request_argument> == 3);
using request_arguments = boost::container::small_vector<request_argument, 1>;

struct column_request_key {
    // What a default key holds: the code of a column selected without aggregation.
    static constexpr std::uint8_t default_kind = 21;

    std::uint8_t kind = default_kind;
    table_column_id column;
    request_arguments arguments;

    friend bool operator==(const column_request_key&, const column_request_key&) = default;
};

struct column_request_key_hash {
    std::size_t operator()(const column_request_key& key) const noexcept;
};

}  // namespace mvl::query

namespace mvl::serialization {

error_code read_table_column_id(input_stream& in, query::table_column_id& column);
error_code read_request_argument(input_stream& in, query::request_argument& argument);
error_code read_request_arguments(input_stream& in, query::request_arguments& arguments);
error_code read_column_request_key(input_stream& in, query::column_request_key& key);

}  // namespace mvl::serialization
