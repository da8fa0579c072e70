// A replication operation as the replication log keeps it, and the text of one log point.
//
// Binary layout (little-endian, nothing between the fields):
//   kind      8 bytes, fixed width
//   expand    1 byte: 0x80 true (a whole-table copy placeholder), 0x04 false
//   table     varint byte count, then the bytes
//   column    varint byte count, then the bytes
//   ranges    varint count, then per range four varints: begin s, begin ns, end s, end ns
//             (64-bit two's complement, so a negative field takes 10 bytes)
//   renames   varint count, then per pair: old name, new name, each a varint count and bytes
// The text is that layout in standard base64 with "=" padding. `index` is not in the text: it
// is the seconds of the log point that holds it. Bytes after the renames are ignored.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/memory/buffer.h"
#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

// The replication log table: its entries hold the texts below.
inline constexpr std::string_view remaining_operations_table = "$mvl.replication_logs.remaining_operations";

struct log_record {
    std::uint32_t index = 0;
    std::uint64_t kind = 0;
    std::string table;
    std::string column;
    std::vector<time_range> ranges;
    std::vector<column_rename> renames;
    bool expand = false;
    friend bool operator==(const log_record&, const log_record&) = default;
};

// The record of an operation: index, kind, table and the fields of its kind; expand false.
log_record to_log_record(const remove_table_operation& op);
log_record to_log_record(const create_table_operation& op);
log_record to_log_record(const add_columns_operation& op);
log_record to_log_record(const update_points_operation& op);
log_record to_log_record(const actualize_tags_operation& op);
log_record to_log_record(const rename_columns_operation& op);

// Appends the operation of the record's kind to `batch`, moving the record's fields out; `expand`
// is not kept. A kind outside 0 to 5 throws corruption_error for the log table.
void append_operation(update_operations& batch, log_record&& record);

// The log text of a record. The writers cannot fail: only allocation throws.
shared_buffer serialize_operation(const log_record& record);

// The record a log text holds, `index` left at 0. Throws corruption_error for the log table:
// "invalid base64 encoded operation." when the text is not base64, "could not read operation."
// when the bytes are not a whole record (or name a kind outside 0 to 5).
log_record deserialize_operation(const char* text, std::size_t length);
inline log_record deserialize_operation(std::string_view text) {
    return deserialize_operation(text.data(), text.size());
}

}  // namespace mvl::replicate
