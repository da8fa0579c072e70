// One window of the source's firehose (its change log) turned into a batch of operations.
//
// - Rows come through a firehose_reader in time order. A window read with a row limit that the
//   rows reach never ends inside one firehose stamp: the rows of the last stamp are left for the
//   next window, which starts 1 ns after the window's `reached` stamp; when every row shares one
//   stamp, that stamp is read again without a limit.
// - Rows become messages (decode_firehose_message), messages become operations
//   (make_firehose_operations): a removal of a table wipes out every earlier change of it in the
//   window, renames of one table at one stamp become one operation, point ranges of one column
//   are gathered and cut into batches by the window_sources. Operations are numbered from the
//   first free number of the replication log, kinds in the order 0, 1, 2, 5, 3.
// - Changes to the replication log's own table never become operations, and neither do rows whose
//   names cannot be quoted in query text (a '"' or a control byte): they are logged and skipped.
// One thread per window; the sources are called on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/time/time_point.h"
#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

// The name of the source's firehose until the source's configuration gives its own.
inline constexpr std::string_view initial_firehose_table = "$mvl.firehose";

// One row as the firehose query returns it (a null string cell reads as empty). `new_column`
// exists in the seven-column format only.
struct firehose_row {
    mvl::timespec timestamp;
    std::int64_t message_id = 0;
    std::string table;
    std::string column;
    mvl::timespec begin;
    mvl::timespec end;  // included
    std::string new_column;
};

struct firehose_rows {
    std::vector<firehose_row> rows;
    std::size_t column_count = 7;  // 7, or 6 for the format without renames
};

struct firehose_message {
    mvl::timespec timestamp;
    std::uint64_t kind = 0;  // an update_type value
    std::string table;
    std::string column;      // kinds 3 and 5
    time_range range{};      // kind 3; end excluded
    std::string new_column;  // kind 5
    friend bool operator==(const firehose_message&, const firehose_message&) = default;
};

struct firehose_batch {
    std::vector<firehose_message> messages;
    mvl::timespec reached;  // every change up to this stamp (included) is in the batch
};

// What a window reads: the rows with stamps in [from, to), at most `limit` when given.
class firehose_reader {
public:
    virtual ~firehose_reader() = default;
    virtual firehose_rows read(const mvl::timespec& from, const mvl::timespec& to,
                               std::optional<std::uint32_t> limit) = 0;
};

// What building operations asks of the cluster side.
class window_sources {
public:
    virtual ~window_sources() = default;
    // The table is removed: its cached description goes.
    virtual void forget_table(const std::string& table) = 0;
    // The batches of ranges for copying one column (range sizing); nothing when the source no
    // longer has the table. May throw unknown_column_error when it no longer has the column.
    virtual std::optional<std::vector<std::vector<time_range>>> split_points(
        const std::string& table, const std::string& column, std::span<const time_range> ranges) = 0;
};

// The message of one row. Throws corruption_error for `firehose_table`: "got invalid message_id
// ({})" outside 0 to 6, "column rename expects new_column column, got only {} columns" for a
// rename read in the six-column format.
firehose_message decode_firehose_message(const firehose_row& row, std::size_t column_count,
                                         std::string_view firehose_table);

// The messages of the window [from, to) read with a limit of `batch_size` rows.
firehose_batch get_firehose_updates(firehose_reader& reader, const mvl::timespec& from,
                                    const mvl::timespec& to, std::uint32_t batch_size,
                                    std::string_view firehose_table);

// True when the name may stand between double quotes in query text.
bool quotable_name(std::string_view name) noexcept;

struct firehose_operations {
    update_operations operations;
    mvl::timespec reached;
    std::uint32_t next_index = 0;  // the first number not given to an operation
};

// The operations of a batch, numbered from `first_index`.
firehose_operations make_firehose_operations(firehose_batch batch, window_sources& sources,
                                             std::uint32_t first_index);

}  // namespace mvl::replicate
