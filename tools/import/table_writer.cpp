/*
 * Gathers rows column by column in memory and hands them to the library in blocks, keeping count
 * of what became of them. The constructor has to succeed first: the schema it fetches fixes the
 * buffer types against which the appends are checked. After that a row runs from start_row()
 * through the appends to finish_row(), which calls push() once a block is full; flush() sends the
 * shorter rest. The outcome of a push is told through the shared writer_statistics and, on
 * failure, also through an exception. The unsorted flag is shared by all writers of the process.
 */
#include "tools/import/table_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <thread>

#include "tools/import/console_log.h"

namespace mvl::itch {

namespace {

std::atomic<bool> unsorted_flag{false};
// Below the process log's threshold: the warning is kept for a log that would show it.
constexpr std::int32_t unsorted_warning_level = 3;

// Nanoseconds decide only between equal seconds: {5, 900} is earlier than {6, 0}. Two equal times
// are not earlier either way, so a repeated timestamp does not count as unsorted.
bool earlier(const mvl_timespec_t& a, const mvl_timespec_t& b) noexcept {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The alternative picked here stays for the writer's life, and cell() asks for exactly that one.
// The three string-like types share a vector type; a type not listed is held as double.
column_buffer buffer_for(mvl_ts_column_type_t type) {
    switch (type) {
        case MVL_TS_COLUMN_INT64:
            return std::vector<std::int64_t>{};
        case MVL_TS_COLUMN_BLOB:
        case MVL_TS_COLUMN_STRING:
        case MVL_TS_COLUMN_SYMBOL:
            return std::vector<mvl_string_t>{};
        case MVL_TS_COLUMN_TIMESTAMP:
            return std::vector<mvl_timespec_t>{};
        default:
            return std::vector<double>{};
    }
}

// The schema array the library handed out, given back on every path.
struct fetched_schema {
    const session& s;
    const mvl_exp_batch_push_table_schema* schemas = nullptr;
    // Runs at the end of the constructor and also when it throws, so whatever is needed from the
    // array must be copied out before then.
    ~fetched_schema() {
        if (schemas != nullptr) s.calls().release(s.handle(), schemas);
    }
};

}  // namespace

bool data_unsorted() noexcept {
    return unsorted_flag.load();
}

// A success gives false too, so the answer cannot be read as "nothing was stored" without knowing
// that the push failed.
bool push_wrote_nothing(mvl_error_t status) noexcept {
    // The library answers 0xB200002C for every failed push that may have stored rows.
    return failed(status) && status != MVL_E_TRANSACTION_PARTIAL_FAILURE;
}

bool push_worth_retrying(mvl_error_t status) noexcept {
    if (!push_wrote_nothing(status)) return false;
    // A lost connection is recognised by the origin of the status, so it needs no entry in the
    // list of codes below.
    if (MVL_ORIGIN(status) == MVL_ORIGIN_CONNECTION) return true;
    switch (status) {
        case MVL_E_CONFLICT:
        case MVL_E_RESOURCE_LOCKED:
        case MVL_E_CLOCK_SKEW:
        case MVL_E_TRY_AGAIN:
        case MVL_E_TIMEOUT:
            return true;
        default:
            return false;
    }
}

std::string printable_name(std::string_view name) {
    std::string shown;
    for (const char c : name) {
        // Where char is signed, 0xCF would be negative without the cast, compare below 0x20 and be
        // escaped. With it, bytes from 0x80 up pass unchanged, while a line feed comes out as
        // \x0A.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            shown += fmt::format("\\x{:02X}", byte);
        else
            shown += c;
    }
    return shown;
}

const char* string_arena::copy(const char* data, std::size_t length) {
    // An empty string takes no space and gives the cell {nullptr, 0}, the same that finish_row()
    // writes for a missing value.
    if (length == 0) return nullptr;
    while (current_ < blocks_.size() && blocks_[current_].size - blocks_[current_].used < length) ++current_;
    // Block sizes at least double: 64, 128, 256 for short strings, but a string of 300 bytes after
    // the first block gets a block of 300, and the next one has 600. When blocks_ grows, the
    // owning pointers move and the bytes do not, so addresses handed out earlier hold.
    if (current_ == blocks_.size()) {
        const std::size_t size =
            std::max(length, blocks_.empty() ? std::size_t{64} : 2 * blocks_.back().size);
        blocks_.push_back({std::make_unique<char[]>(size), size, 0});
    }
    block& b = blocks_[current_];
    char* at = b.bytes.get() + b.used;
    std::memcpy(at, data, length);
    b.used += length;
    return at;
}

void string_arena::clear() noexcept {
    // The memory is kept for the next rows and overwritten by them, so the cells pointing into it
    // must be dropped at the same time, as clear_rows() does.
    for (block& b : blocks_) b.used = 0;
    current_ = 0;
}

table_writer::table_writer(const session& s, std::string table, std::span<const column_spec> columns,
                           writer_statistics& stats, std::uint32_t pause_ms)
    : session_(&s), name_(std::move(table)), stats_(&stats), pause_ms_(pause_ms) {
    column_names_.reserve(columns.size());
    for (const column_spec& c : columns) column_names_.emplace_back(c.name);
    // Pointers into the names are taken once column_names_ is complete: a later growth could move
    // the strings and leave them dangling.
    for (const std::string& n : column_names_)
        columns_.push_back({{n.data(), n.size()}, MVL_TS_COLUMN_UNINITIALIZED, nullptr});
    mvl_exp_batch_push_table record{};
    record.name = {name_.data(), name_.size()};
    record.column_count = columns_.size();
    record.columns = columns_.data();
    fetched_schema fetched{s};
    const mvl_error_t status =
        s.calls().exp_batch_push(s.handle(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &record, &fetched.schemas, 1);
    if (failed(status))
        throw api_error(status, fmt::format("While fetching schema of table {}", printable_name(name_)));
    if (fetched.schemas == nullptr || fetched.schemas->columns == nullptr)
        throw std::runtime_error(
            fmt::format("The cluster gave no schema for table {}", printable_name(name_)));
    schema_.shard_size = fetched.schemas->shard_size;
    column_schemas_.assign(fetched.schemas->columns, fetched.schemas->columns + columns_.size());
    // Each symtable below points into its copy in this vector, so the reserve is needed: without
    // it a growth could move short strings away from under earlier pointers.
    symbol_tables_.reserve(column_schemas_.size());
    for (mvl_exp_batch_push_column_schema& c : column_schemas_) {
        const std::string& copy = symbol_tables_.emplace_back(
            c.symtable.data == nullptr ? "" : std::string(c.symtable.data, c.symtable.length));
        c.symtable = copy.empty() ? mvl_string_t{nullptr, 0} : mvl_string_t{copy.data(), copy.size()};
    }
    schema_.columns = column_schemas_.data();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const mvl_ts_column_type_t type = column_schemas_[i].column_type;
        columns_[i].data_type = type == MVL_TS_COLUMN_SYMBOL ? MVL_TS_COLUMN_STRING : type;
        buffers_.push_back(buffer_for(type));
        std::visit([](auto& v) { v.reserve(rows_per_push); }, buffers_.back());
    }
    timestamps_.reserve(rows_per_push);
}

void table_writer::start_row(mvl_timespec_t timestamp) {
    if (in_row_) cancel_row();
    // The reference is the first pending row and starts over after each push. exchange() returns
    // the old value, so of several threads meeting a late row at once a single one writes the
    // warning.
    if (!timestamps_.empty() && earlier(timestamp, timestamps_.front()) && !unsorted_flag.exchange(true))
        console_log::process().write_at(unsorted_warning_level, std::cerr,
                                        "This file data is unsorted: that may greatly slow down insertion.");
    timestamps_.push_back(timestamp);
    cursor_ = 0;
    in_row_ = true;
}

void table_writer::append_string(const char* data, std::size_t length) {
    // Fetching the cell first makes a wrong column type raise before any bytes are copied into the
    // arena.
    std::vector<mvl_string_t>& v = cell<std::vector<mvl_string_t>>();
    v.push_back({row_strings_.copy(data, length), length});
}

void table_writer::finish_row() {
    for (; cursor_ < buffers_.size(); ++cursor_) {
        std::visit(
            [](auto& v) {
                using element = typename std::decay_t<decltype(v)>::value_type;
                if constexpr (std::is_same_v<element, std::int64_t>)
                    v.push_back(std::numeric_limits<std::int64_t>::min());
                else if constexpr (std::is_same_v<element, double>)
                    v.push_back(std::numeric_limits<double>::quiet_NaN());
                else if constexpr (std::is_same_v<element, mvl_timespec_t>)
                    v.push_back(
                        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()});
                else
                    v.push_back({nullptr, 0});
            },
            buffers_[cursor_]);
    }
    // Cleared before push(), which may throw with the rows already emptied: a later cancel_row()
    // would otherwise take a timestamp from an empty vector.
    in_row_ = false;
    if (timestamps_.size() >= rows_per_push) push();
}

void table_writer::cancel_row() noexcept {
    if (!in_row_) return;
    // start_row() has already added the open row's timestamp, so the finished rows are one fewer.
    // Columns the row did not reach have that length already.
    const std::size_t rows = timestamps_.size() - 1;
    for (column_buffer& b : buffers_)
        std::visit(
            [rows](auto& v) {
                if (v.size() > rows) v.resize(rows);
            },
            b);
    timestamps_.pop_back();
    in_row_ = false;
}

void table_writer::flush() {
    cancel_row();
    if (!timestamps_.empty()) push();
}

void table_writer::clear_rows() {
    timestamps_.clear();
    for (column_buffer& b : buffers_) std::visit([](auto& v) { v.clear(); }, b);
    row_strings_.clear();
}

void table_writer::give_up() {
    // The unfinished row goes first, so it is not counted among the dropped ones.
    cancel_row();
    stats_->dropped_rows.fetch_add(timestamps_.size());
    clear_rows();
}

void table_writer::push() {
    mvl_exp_batch_push_table record{};
    record.name = {name_.data(), name_.size()};
    record.row_count = timestamps_.size();
    record.column_count = columns_.size();
    record.timestamps = timestamps_.data();
    for (std::size_t i = 0; i < columns_.size(); ++i)
        columns_[i].data = std::visit([](const auto& v) -> const void* { return v.data(); }, buffers_[i]);
    record.columns = columns_.data();
    const mvl_exp_batch_push_table_schema* schemas = &schema_;
    mvl_error_t status = MVL_SUCCESS;
    std::uint32_t pause = pause_ms_;
    // With the default pause the waits are 100 ms before the second attempt and 200 ms before the
    // third; the last attempt leaves the loop without waiting.
    for (int attempt = 1;; ++attempt) {
        status = session_->calls().exp_batch_push(session_->handle(), MVL_EXP_BATCH_PUSH_ASYNC, &record,
                                                  &schemas, 1);
        if (!push_worth_retrying(status) || attempt == push_attempts) break;
        // A stop does not wait on a cluster that does not answer.
        if (MVL_ORIGIN(status) == MVL_ORIGIN_CONNECTION && stats_->stopping.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause *= 2;
    }
    // The count is taken before clearing because the statistics and messages below need it.
    // Clearing comes before any throw, so the writer is empty and usable after a failed push.
    const std::uint64_t rows = timestamps_.size();
    clear_rows();
    // After a stop a push that fails in any way counts as one the cluster did not take: the stop
    // does not wait on a cluster that fails.
    if (MVL_ORIGIN(status) == MVL_ORIGIN_CONNECTION || (failed(status) && stats_->stopping.load()))
        stats_->unreached_pushes_in_a_row.fetch_add(1);
    else
        stats_->unreached_pushes_in_a_row.store(0);
    if (!failed(status)) {
        stats_->pushed_rows.fetch_add(rows);
        return;
    }
    if (status == MVL_E_TRANSACTION_PARTIAL_FAILURE) {
        // Some of them may be stored: never sent again, and not counted as lost either.
        stats_->in_doubt_rows.fetch_add(rows);
        throw api_error(status, fmt::format("While pushing values ({} rows of table {} in doubt)", rows,
                                            printable_name(name_)));
    }
    stats_->dropped_rows.fetch_add(rows);
    throw api_error(status, fmt::format("While pushing values ({} rows of table {} dropped)", rows,
                                        printable_name(name_)));
}

}  // namespace mvl::itch
