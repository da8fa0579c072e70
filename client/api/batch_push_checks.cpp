/*
 * Validates a batch push before it is carried out, in stages that know more and more.
 * check_push_records looks at the mode and the tables alone, check_push_schemas compares a table
 * with a schema given beside it, and check_push_table_against_info and resolve_where_duplicate
 * compare it with the table's known columns. The first broken rule throws an api_exception whose
 * sentence gives the path of the argument. The later stages follow the column and name pointers
 * without testing them again, so they need the first stage to have passed.
 */
#include "client/api/batch_push_checks.h"

#include <tsl/robin_set.h>

#include <string>

#include "client/api/api_exception.h"
#include "client/api/text_format.h"
#include "runtime/time/time_point.h"

namespace mvl::api {
namespace {

// Goes by the stored length, so the text needs no terminator. The view points into the caller's
// memory, which the name sets below can rely on because they end with the call.
std::string_view name_of(const mvl_string_t& s) noexcept {
    return {s.data, s.length};
}

// Never returns, so the code after a failed test may take the tested condition for granted.
template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) {
    throw api_exception(MVL_E_INVALID_ARGUMENT, format, std::forward<Args>(args)...);
}

// The nanoseconds count only when the seconds are equal. A range from (5, 10) to (5, 10) is
// therefore accepted, while (5, 11) to (5, 10) is refused.
bool begins_after_end(const mvl_ts_range_t& r) noexcept {
    if (r.begin.tv_sec != r.end.tv_sec) return r.begin.tv_sec > r.end.tv_sec;
    return r.begin.tv_nsec > r.end.tv_nsec;
}

std::string iso(const mvl_timespec_t& t) {
    return util::format_iso_timestamp(mvl::timespec{t.tv_sec, t.tv_nsec});
}

constexpr std::string_view timestamp_column = "$timestamp";

}  // namespace

std::string_view push_column_type_name(std::int32_t type) noexcept {
    // Only the low byte is looked at, so a negative type such as -1 becomes 255 and is named
    // "unknown".
    switch (static_cast<std::uint8_t>(type)) {
        case 0:
            return "double";
        case 1:
            return "blob";
        case 2:
            return "int64";
        case 3:
            return "timestamp";
        case 4:
            return "string";
        case 5:
            return "symbol";
        default:
            return "unknown";
    }
}

void check_push_mode(std::uint32_t mode) {
    // One comparison is enough because the mode is unsigned: everything from 0 up to the async
    // mode is accepted.
    if (mode > MVL_EXP_BATCH_PUSH_ASYNC) fail("Unknown batch push mode ({})", mode);
}

void check_push_column(const mvl_exp_batch_push_column& column, std::size_t table, std::size_t index,
                       std::size_t row_count) {
    if (column.name.data == nullptr)
        fail("Null pointer at tables[{}].data.columns[{}].name.data", table, index);
    // Missing data is fine for a column without rows, since there is nothing to read from it.
    if (row_count > 0 && column.data == nullptr)
        fail("Null pointer at tables[{}].data.columns[{}].data ({} rows)", table, index, row_count);
    const auto type = static_cast<std::int32_t>(column.data_type);
    // Depends on the pushable types being consecutive from double to string, with symbol outside
    // that range; inside it, a symbol column would be accepted before the test below could refuse
    // it.
    if (type >= MVL_TS_COLUMN_DOUBLE && type <= MVL_TS_COLUMN_STRING) return;
    if (type == MVL_TS_COLUMN_SYMBOL)
        fail(
            "Symbol type at tables[{}].data.columns[{}].data_type (use string type because it's how the "
            "data is stored client-side)",
            table, index);
    if (type == MVL_TS_COLUMN_UNINITIALIZED) {
        // A column whose type was not set yet is accepted as long as it has no rows.
        if (row_count == 0) return;
        fail("Uninitialized data type at tables[{}].data.columns[{}].data_type ({} rows)", table, index,
             row_count);
    }
    fail("Unknown data type at tables[{}].data.columns[{}].data_type ({})", table, index, type);
}

void check_push_table(const mvl_exp_batch_push_table& table, std::size_t index) {
    if (table.name.data == nullptr) fail("Null pointer at tables[{}].name.data", index);
    if (table.row_count > 0 && table.timestamps == nullptr)
        fail("Null pointer at tables[{}].data.timestamps (expected {} rows)", index, table.row_count);
    // Must come before the loop, which reads table.columns[j] directly.
    if (table.column_count > 0 && table.columns == nullptr)
        fail("Null pointer at tables[{}].data.columns (expected {} columns)", index, table.column_count);
    tsl::robin_set<std::string_view> names;
    for (std::size_t j = 0; j < table.column_count; ++j) {
        const auto& column = table.columns[j];
        // Runs before the name is put into the set, so name_of does not build a view on a null
        // pointer.
        check_push_column(column, index, j, table.row_count);
        if (!names.insert(name_of(column.name)).second)
            fail("Duplicated column name at tables[{}].data.columns[{}].name (got '{}' twice)", index, j,
                 name_of(column.name));
    }
}

// The pointer must lead to count entries. Names have to be unique at two levels: tables within the
// push here, columns within each table in check_push_table.
void check_push_tables(const mvl_exp_batch_push_table* tables, std::size_t count) {
    tsl::robin_set<std::string_view> names;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& table = tables[i];
        check_push_table(table, i);
        if (!names.insert(name_of(table.name)).second)
            fail("Duplicated table name at tables[{}].name (got '{}' twice)", i, name_of(table.name));
        if (table.options > MVL_EXP_BATCH_PUSH_OPTION_WHERE_DUPLICATE)
            fail("Unknown batch push options ({})", table.options);
    }
}

void check_truncate_ranges(const mvl_exp_batch_push_table* tables, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto& table = tables[i];
        if (table.truncate_range_count > 0 && table.truncate_ranges == nullptr)
            fail("Null pointer at tables[{}].truncate_ranges ({} ranges)", i, table.truncate_range_count);
        for (std::size_t k = 0; k < table.truncate_range_count; ++k) {
            const auto& range = table.truncate_ranges[k];
            if (begins_after_end(range))
                fail("Invalid range at tables[{}].truncate_ranges[{}] (range=({}, {}))", i, k,
                     iso(range.begin), iso(range.end));
        }
    }
}

// Returns false when there is nothing to push and true when the tables passed. The mode is checked
// first, so an unknown mode is refused even with a count of 0.
bool check_push_records(std::uint32_t mode, const mvl_exp_batch_push_table* tables, std::size_t count) {
    check_push_mode(mode);
    if (count == 0) return false;
    check_push_tables(tables, count);
    // Ranges matter only in truncate mode; in the other modes they are neither checked nor
    // reported.
    if (mode == MVL_EXP_BATCH_PUSH_TRUNCATE) check_truncate_ranges(tables, count);
    return true;
}

// Columns are paired by position, not by name: schema.columns[j] describes table.columns[j], so
// the schema must provide at least column_count entries.
void check_push_schemas(const mvl_exp_batch_push_table& table, const mvl_exp_batch_push_table_schema& schema,
                        std::size_t index) {
    if (schema.shard_size == 0) fail("Invalid shard size at table_schemas[{}].shard_size", index);
    if (schema.columns == nullptr) fail("Null pointer at table_schemas[{}].columns", index);
    // Holds the column indexes seen so far. With the indexes 0, 1, 1 the third column is refused
    // and the sentence names columns[2].
    tsl::robin_set<std::uint64_t> indexes;
    for (std::size_t j = 0; j < table.column_count; ++j) {
        const auto& column = schema.columns[j];
        const auto stored = static_cast<std::int32_t>(column.column_type);
        const auto pushed = static_cast<std::int32_t>(table.columns[j].data_type);
        if (stored == MVL_TS_COLUMN_SYMBOL && column.symtable.data == nullptr)
            fail("Null pointer at table_schemas[{}].columns[{}].symtable.data (with a symbol column)", index,
                 j);
        // The types must be equal with one exception: strings may be pushed into a symbol column,
        // because symbols are pushed as strings. The reverse is refused.
        if (stored != pushed && !(stored == MVL_TS_COLUMN_SYMBOL && pushed == MVL_TS_COLUMN_STRING))
            fail(
                "Incompatible types between table_schemas[{0}].columns[{1}].column_type and "
                "tables[{0}].data.columns[{1}].data_type ({2} and {3})",
                index, j, push_column_type_name(stored), push_column_type_name(pushed));
        if (stored != MVL_TS_COLUMN_SYMBOL && column.symtable.length > 0)
            fail(
                "Symbol table at table_schemas[{}].columns[{}].symtable for a {} column (only symbol columns "
                "have one)",
                index, j, push_column_type_name(stored));
        if (!indexes.insert(column.index).second)
            fail("Duplicated column index at table_schemas[{}].columns[{}].index (got {} twice)", index, j,
                 column.index);
    }
}

// Unlike check_push_schemas, this finds each column by its name, so the pushed order is free and
// the push may leave out columns the table has.
void check_push_table_against_info(const mvl_exp_batch_push_table& table, const client::table_info& info,
                                   std::size_t index) {
    for (std::size_t j = 0; j < table.column_count; ++j) {
        const auto& column = table.columns[j];
        const auto name = name_of(column.name);
        const auto found = info.columns.find(std::string(name));
        if (found == info.columns.end())
            fail("Unknown column at table[{}].columns[{}].name (name={})", index, j, name);
        const auto stored = static_cast<std::int32_t>(found->second.type);
        const auto pushed = static_cast<std::int32_t>(column.data_type);
        // An uninitialized type passes for any stored type, since check_push_column lets it
        // through only without rows.
        if (pushed == MVL_TS_COLUMN_UNINITIALIZED || stored == pushed ||
            (pushed == MVL_TS_COLUMN_STRING && stored == MVL_TS_COLUMN_SYMBOL))
            continue;
        fail("Incompatible data type argument table[{}].columns[{}].name (name={}, column type={})", index, j,
             name, push_column_type_name(stored));
    }
}

// Returns the table's own column indexes in the order the names were given. The result is empty
// when the option is not set, when no list is given, and when the list names nothing but the
// timestamp column.
std::vector<std::uint64_t> resolve_where_duplicate(const mvl_exp_batch_push_table& table,
                                                   const client::table_info& info, std::size_t index) {
    std::vector<std::uint64_t> columns;
    if (table.options != MVL_EXP_BATCH_PUSH_OPTION_WHERE_DUPLICATE || table.where_duplicate == nullptr)
        return columns;
    tsl::robin_set<std::string_view> seen;
    for (std::size_t k = 0; k < table.where_duplicate_count; ++k) {
        const auto& entry = table.where_duplicate[k];
        if (entry.data == nullptr) fail("Null pointer at table[{}].where_duplicate[{}].data", index, k);
        if (entry.length == 0) fail("Empty name at table[{}].where_duplicate[{}].length", index, k);
        const auto name = name_of(entry);
        // Skipped before the duplicate test and the lookup, so it adds no index: "$timestamp" and
        // "a" yield only the index of "a".
        if (name == timestamp_column) continue;
        if (!seen.insert(name).second)
            fail("Duplicated column name at table[{}].where_duplicate[{}] (got '{}' twice)", index, k, name);
        const auto found = info.columns.find(std::string(name));
        if (found == info.columns.end())
            fail("Unknown column name at table[{}].where_duplicate[{}] (name='{}')", index, k, name);
        // The index comes from the table's info and can differ from the column's position in this
        // push.
        columns.push_back(found->second.index);
    }
    return columns;
}

}  // namespace mvl::api
