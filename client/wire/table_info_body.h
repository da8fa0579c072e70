// Bodies of the replies that describe a stored table.
//
// Table description (reply to message 117): an optional version header (the record marker varint
// and a u16 version), a first value (varint64, not used), the shard size (varint64 as signed ms),
// the column count (varint, below 2^32 and at most ten per byte left), then the columns. Version 1
// columns are name span, u8 type, varint64 index, symbol-table span; version 0 (no header, or
// header version 0) columns lack the symbol-table span and cannot be symbol columns. Any other
// version is "unsupported".
// Column description (reply to message 116): shard size (varint64), u8 type, index (varint64),
// then the symbol-table name span when bytes are left (an empty span is no name).
// Names are views into the reply's bytes, which must outlive the decoded form.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "runtime/serialization/primitives.h"

namespace mvl::query {

inline constexpr std::uint8_t symbol_column_type = 5;

struct wire_column {
    std::string_view name;  // as received: may end with a NUL
    std::uint8_t type = 0;
    std::int64_t index = 0;
    std::string_view symbol_table;
};

struct table_info_reply {
    std::uint64_t first_value = 0;
    std::int64_t shard_size = 0;
    std::vector<wire_column> columns;
};

// Thrown by the legacy reader for a symbol column, which that version cannot describe.
struct legacy_symbol_column : std::runtime_error {
    legacy_symbol_column()
        : std::runtime_error("Got symbol column type in legacy type (before they existed)") {}
};

serialization::error_code read_column_list(serialization::input_stream& in,
                                           std::vector<wire_column>& columns);
serialization::error_code read_legacy_column_list(serialization::input_stream& in,
                                                  std::vector<wire_column>& columns);
serialization::error_code read_table_info_v1(serialization::input_stream& in, table_info_reply& target);
// Throws legacy_symbol_column; the target is filled only when the whole body was read.
serialization::error_code read_table_info_v0(serialization::input_stream& in, table_info_reply& target);

// A column's name without the NUL a node may store after it.
inline std::string_view column_name(std::string_view received) noexcept {
    if (!received.empty() && received.back() == '\0') received.remove_suffix(1);
    return received;
}

struct column_description_reply {
    std::int64_t shard_size = 0;
    std::uint8_t type = 0;
    std::int64_t index = 0;
    std::optional<std::string_view> symbol_table;
};
serialization::error_code read_column_description(serialization::input_stream& in,
                                                  column_description_reply& target);

}  // namespace mvl::query

namespace mvl::serialization {
// The version header decides the reader; a body without a complete header is version 0.
error_code read_table_info_body(input_stream& in, query::table_info_reply& target);
}  // namespace mvl::serialization
