// One table's pending rows, held column by column in the form mvl_exp_batch_push takes, and
// pushed 1000 at a time in the asynchronous mode.
//
// - Opening fetches the table's schema once (a transactional push of no rows asking for the
//   schemas); each column buffer takes the schema's type, a symbol column being pushed as
//   strings. Every push passes the stored schemas back.
// - A row is start_row(), one append per column in order (each checks the buffer's type and
//   raises std::bad_variant_access otherwise), finish_row() (the columns left out get their
//   type's null). cancel_row() takes back a row cut short, so every column holds exactly one
//   value per pending timestamp when the table is pushed. row_guard does it on an exception.
// - A failed push that may have stored rows answers 0xB200002C: its rows are in doubt (counted
//   in in_doubt_rows), never sent again, so no row is stored twice, and api_error "While pushing
//   values" is raised with the count. Any other failure stored nothing: a transient one (a
//   conflict, a lock, a clock skew, a time-out, a connection failure) is tried again up to
//   `push_attempts` times with a doubling pause; any other, or the last attempt's, drops the
//   pending rows (counted in dropped_rows) and raises the same error with the dropped count.
// - A row earlier than the table's first pending row sets the process-wide unsorted flag; the
//   first time, the unsorted-data warning goes to the console log at level 3.
// One thread at a time: the writer thread of the table's symbol, then the final flush.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/api.h"
#include "tools/import/session.h"
#include "tools/import/statistics.h"

namespace mvl::itch {

struct column_spec {
    const char* name;
    mvl_ts_column_type_t type;
};

inline constexpr std::uint32_t rows_per_push = 1000;
inline constexpr int push_attempts = 3;

// Copies of strings whose addresses stay put until the arena is emptied.
class string_arena {
public:
    const char* copy(const char* data, std::size_t length);
    void clear() noexcept;

private:
    struct block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::vector<block> blocks_;
    std::size_t current_ = 0;
};

using column_buffer = std::variant<std::vector<std::int64_t>, std::vector<mvl_string_t>,
                                   std::vector<mvl_timespec_t>, std::vector<double>>;

// Whether any table was ever given a row earlier than its first pending one.
bool data_unsorted() noexcept;
// Failures after which the push certainly wrote nothing: all but 0xB200002C.
bool push_wrote_nothing(mvl_error_t status) noexcept;
// Of those, the ones that may pass when the push is sent again.
bool push_worth_retrying(mvl_error_t status) noexcept;

// A table's name as a message shows it: a damaged file's symbol may hold a NUL byte or another
// control byte, which would end or garble the text; each is written as \xNN.
std::string printable_name(std::string_view name);

class table_writer {
public:
    // Opens the table through the session's handle (raises api_error "While fetching schema of
    // table {}"). `pause_ms` is the first pause between push attempts.
    table_writer(const session& s, std::string table, std::span<const column_spec> columns,
                 writer_statistics& stats, std::uint32_t pause_ms = 100);
    table_writer(const table_writer&) = delete;
    table_writer& operator=(const table_writer&) = delete;

    void start_row(mvl_timespec_t timestamp);
    void append_int64(std::int64_t v) { cell<std::vector<std::int64_t>>().push_back(v); }
    void append_uint16(std::uint16_t v) { append_int64(v); }
    void append_uint32(std::uint32_t v) { append_int64(v); }
    void append_char(char v) { append_int64(static_cast<signed char>(v)); }
    void append_double(double v) { cell<std::vector<double>>().push_back(v); }
    void append_string(const char* data, std::size_t length);
    void finish_row();
    void cancel_row() noexcept;
    // Pushes the pending rows, if any; raises as finish_row does.
    void flush();
    // The pending rows are dropped and counted so, unsent (the cluster is lost).
    void give_up();

    const std::string& name() const noexcept { return name_; }
    std::uint32_t pending_rows() const noexcept { return static_cast<std::uint32_t>(timestamps_.size()); }
    const column_buffer& column(std::size_t i) const { return buffers_.at(i); }

private:
    template <class Vector>
    Vector& cell() {
        Vector& v = std::get<Vector>(buffers_.at(cursor_));
        ++cursor_;
        return v;
    }
    void push();
    void clear_rows();

    const session* session_;
    std::string name_;
    writer_statistics* stats_;
    std::uint32_t pause_ms_;
    std::vector<std::string> column_names_;
    std::vector<mvl_exp_batch_push_column> columns_;
    std::vector<mvl_exp_batch_push_column_schema> column_schemas_;
    std::vector<std::string> symbol_tables_;
    mvl_exp_batch_push_table_schema schema_{};
    std::vector<mvl_timespec_t> timestamps_;
    std::vector<column_buffer> buffers_;
    string_arena row_strings_;
    std::size_t cursor_ = 0;
    bool in_row_ = false;
};

// Takes a row back unless it was finished.
class row_guard {
public:
    explicit row_guard(table_writer& w) : writer_(w) {}
    row_guard(const row_guard&) = delete;
    row_guard& operator=(const row_guard&) = delete;
    ~row_guard() {
        if (!done_) writer_.cancel_row();
    }
    void finish() {
        done_ = true;
        writer_.finish_row();
    }

private:
    table_writer& writer_;
    bool done_ = false;
};

}  // namespace mvl::itch
