/*
 * Binds (table, column) names to numeric indexes and routes row values through them. init() checks
 * the names and fetches the tables' columns, and lay_out() then creates the writers and rebuilds
 * or extends column_map_, whose entry for a bound index is a pair: the writer and the column's
 * position in it. start_row() and the setters rely on that map and touch no names, so setting a
 * value costs no name lookup.
 */
#include "client/batch/batch_table.h"

#include <cstring>
#include <stdexcept>

#include "client/batch/table_columns.h"
#include "client/batch/table_shard_sender.h"

namespace mvl::client {

namespace {

constexpr std::size_t longest_name = 1024;

mvl_error_t check_name(const char* name) {
    // The scan stops one character past the limit, enough to tell 1024 (accepted) from longer
    // (1025, refused). Null counts as length 0, so the reads of name[0] and name[1] below always
    // have a string, if only its terminator.
    const std::size_t length = name == nullptr ? 0 : strnlen(name, longest_name + 1);
    if (length == 0) return MVL_E_INVALID_ARGUMENT;
    if (length > longest_name) return MVL_E_ALIAS_TOO_LONG;
    if (name[0] == '.' && name[1] == '.') return MVL_E_RESERVED_ALIAS;
    return MVL_SUCCESS;
}

// Never inserts, unlike operator[], which would turn a missing table into index 0 and so into
// another table's writer.
template <class Map>
const auto& at_key(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end()) throw std::out_of_range("key not found");
    return it->second;
}

}  // namespace

batch_table::~batch_table() {
    for (table_writer& w : writers_) w.give_back_blocks();
}

mvl_error_t batch_table::init(std::span<const batch_column_spec> specs) {
    size_limit_ = batch_size_limit(*handle_);
    for (const batch_column_spec& spec : specs) {
        if (const mvl_error_t s = check_name(spec.table_name); s != MVL_SUCCESS) return s;
        if (const mvl_error_t s = check_name(spec.column_name); s != MVL_SUCCESS) return s;
    }
    // The set holds views of the specs' own strings, which is why null names must be refused
    // before this.
    tsl::robin_set<std::string_view> tables;
    tables.reserve(specs.size());
    for (const batch_column_spec& spec : specs) tables.insert(spec.table_name);
    table_columns_result fetched = fetch_table_columns(*handle_, tables);
    if (fetched.status != MVL_SUCCESS) return fetched.status;
    std::vector<batch_column_info> added;
    added.reserve(specs.size());
    for (const batch_column_spec& spec : specs) {
        const auto table = fetched.tables.find(spec.table_name);
        if (table == fetched.tables.end()) return MVL_E_ALIAS_NOT_FOUND;
        const auto& columns = table->second;
        const auto column = std::find_if(columns.begin(), columns.end(), [&](const batch_column_info& c) {
            return c.column_name == spec.column_name;
        });
        if (column == columns.end()) return MVL_E_COLUMN_NOT_FOUND;
        // Results gather in a local vector, so a name missing halfway leaves the bindings as they
        // were.
        added.push_back(*column);
    }
    lay_out(std::move(added), fetched.tables);
    return MVL_SUCCESS;
}

void batch_table::lay_out(std::vector<batch_column_info> added,
                          const tsl::robin_map<std::string, std::vector<batch_column_info>>& fetched) {
    const bool all_known = std::all_of(added.begin(), added.end(), [&](const batch_column_info& c) {
        return table_index_.contains(c.table_name);
    });
    for (const batch_column_info& c : added) {
        if (table_index_.contains(c.table_name)) continue;
        writers_.emplace_back(at_key(fetched, c.table_name), size_limit_);
        table_index_.emplace(c.table_name, static_cast<std::uint32_t>(writers_.size() - 1));
    }
    // Must precede the position lookup below, which reads the writers' columns.
    for (const batch_column_info& c : added) writers_[at_key(table_index_, c.table_name)].add_column(c);
    const std::size_t first_new = bound_.size();
    bound_.insert(bound_.end(), added.begin(), added.end());
    // With only known tables, new entries are appended: two columns bound and one added gives
    // first_new 2, and only index 2 is mapped. A new table rebuilds the map from 0; bound_ only
    // grows at its end, so indexes callers hold keep their meaning.
    if (!all_known) column_map_.clear();
    for (std::size_t i = all_known ? first_new : 0; i < bound_.size(); ++i) {
        const std::uint32_t w = at_key(table_index_, bound_[i].table_name);
        const auto& columns = writers_[w].columns();
        const auto it = std::find_if(columns.begin(), columns.end(), [&](const batch_column_info& c) {
            return c.column_name == bound_[i].column_name;
        });
        column_map_.emplace_back(w, static_cast<std::uint32_t>(it - columns.begin()));
    }
}

mvl_error_t batch_table::start_row(const mvl::timespec& t) {
    row_time_ = t;
    for (table_writer& w : writers_)
        if (const mvl_error_t s = w.start_row(t); s != MVL_SUCCESS) return s;
    return MVL_SUCCESS;
}

template <class Value>
mvl_error_t batch_table::set(std::size_t column, const Value& value) {
    if (column >= column_map_.size()) return MVL_E_OUT_OF_BOUNDS;
    // An entry (1, 0) sends the value to column 0 of writers_[1].
    const auto [w, c] = column_map_[column];
    return writers_[w].set_value(c, value);
}

mvl_error_t batch_table::set_double(std::size_t column, double value) {
    return set(column, value);
}
mvl_error_t batch_table::set_int64(std::size_t column, std::int64_t value) {
    return set(column, value);
}
mvl_error_t batch_table::set_timestamp(std::size_t column, const mvl::timespec& value) {
    return set(column, value);
}
mvl_error_t batch_table::set_bytes(std::size_t column, const void* data, std::size_t length) {
    return set(column, byte_range{data, length});
}

}  // namespace mvl::client
