// report-size: one CSV row per key of every column family (family, key text, value size, value
// size scaled), and per family a log line with RocksDB's estimate of its size on disk, the summed
// value sizes and the key count. Opens the RocksDB store alone, read-only. Blocks are read with
// their checksums: a family that cannot be read stops the run with "cannot read column '{}': {}"
// and RocksDB's status, and a report file that cannot be opened, written or closed fails it.
//
// Rows follow RFC 4180: the key text is always quoted, any other field only when it must be, and
// a quote inside a quoted field is doubled. Control bytes (0x00 to 0x1f, 0x7f) and the backslash
// are written as "\xhh", so that every row is one line and the key bytes can be read back.
// Main thread only.
#pragma once

#include <rocksdb/db.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "persistence/rocksdb_store.h"
#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

struct column_totals {
    std::uint64_t data_size = 0;
    std::uint64_t count = 0;
    rocksdb::Status status;  // the iterator's last status: not OK when the walk stopped on damage
};

// The text of a stored key: a 32-byte id key as four big-endian hexadecimal groups, an 84-byte
// id-and-stamp key as "{id}.{stamp}", any other key as its bytes.
std::string report_key_text(std::string_view key);

// `field` as a CSV field: quoted when `quote` is set or when it holds a quote, a comma or a line
// break; escaped bytes in hex as above.
void append_csv_field(std::string& out, std::string_view field, bool quote);

column_totals report_column(persistence::rocksdb_store& store, rocksdb::ColumnFamilyHandle* family,
                            std::ostream& report);

int report_size(const options& record);

}  // namespace mvl::dbtool
