/*
 * Joins a table's merged reply series to the statement's result columns and replaces symbol codes
 * with their texts. The merge first fills fresh columns in a local table, then passes those that
 * still need texts to the resolver, and touches the environment's columns last. Both tables hold
 * shared pointers to the same column objects, so what the resolver rewrites is what the merge
 * later hands over. The resolver itself runs in strict order: collect codes per symbol table,
 * fetch their names, check that no code lacks one, and then rewrite.
 */
#include "query/execution/table_reply_merges.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "client/api/api_exception.h"
#include "client/api/translate_error.h"
#include "client/requests/symbol_cache.h"
#include "client/requests/symbol_name_map.h"
#include "query/execution/received_memory.h"
#include "query/execution/symbol_columns.h"
#include "query/grammar/name_tables.h"
#include "query/tree/value_kinds.h"

namespace mvl::query {

namespace {

// The columns of one symbol table and the codes they hold.
struct symbol_table_columns {
    // codes.table is what symbol_columns_for() matches on. Codes gather in pending, their texts
    // land in names, and pending is emptied into held after the fetch.
    symbol_column_codes codes;
    // Borrowed pointers: the column table being resolved owns the columns, so its entries must
    // stay in place until the rewriting is done.
    std::vector<timestamped_column*> columns;
    // Aggregation results whose states hold codes.
    std::vector<timestamped_column*> results;
};

// The bytes the reply's numeric series hold: the received frames they came in were as large.
std::size_t received_series_bytes(const select_merge_state& reply) {
    // Series whose chunks have no values member add nothing. The requires test and sizeof do not
    // evaluate their operands, so empty series and chunks are fine here. A chunk of 10 offsets of
    // 8 bytes and 10 values of 4 bytes counts 10 * 8 + 10 * 4 = 120.
    std::size_t bytes = 0;
    for (const auto& [key, merged] : reply.columns)
        std::visit(
            [&bytes](const auto& series) {
                if constexpr (requires { series.front().values; })
                    for (const auto& chunk : series)
                        bytes += chunk.offsets.size() * sizeof chunk.offsets[0] +
                                 chunk.values.size() * sizeof chunk.values[0];
            },
            merged);
    return bytes;
}

// Plain columns whose rows are still codes.
bool holds_codes(const column_request_key& key, const timestamped_column& column) {
    // Looks at the storage alone, so a non-empty plain integer column passes too; the resolver
    // drops it once symbol_table_of() gives null.
    return key.kind == column_request_key::default_kind && column.kind() == storage_kind::int64 &&
           column.size() != 0;
}

bool is_result(const column_request_key& key) {
    return key.kind != column_request_key::default_kind;
}

// A "$multitables" column named "t.c" (an item written with its table, grouped by columns over
// several tables) is table t's column c.
const column_info* column_written_with_table(const column_request_key& key,
                                             const table_info_records& tables) {
    // For "t.c" and table "t" the size test is 3 > 2, the character at 1 is the dot, and substr(2)
    // gives "c". A bare "t." fails the size test (2 > 2), so an empty column name is not looked
    // up. The loop goes on when a prefix fits but the column is absent: with tables "a" and "a.b",
    // the name "a.b.c" can try "b.c" in the first and "c" in the second.
    if (key.column.table != multitables_name) return nullptr;
    const std::string& name = key.column.column;
    for (const table_info& table : tables)
        if (name.size() > table.name.size() + 1 && name.starts_with(table.name) &&
            name[table.name.size()] == '.')
            if (const column_info* c = find_column_info(table, name.substr(table.name.size() + 1))) return c;
    return nullptr;
}

// Aggregation results that may still need texts: their states hold codes, or byte points a
// STRING column's first and last come as.
bool holds_result_work(const column_request_key& key, const timestamped_column& column) {
    return is_result(key) && (holds_result_codes(column) || holds_byte_results(column));
}

// The column's information, null when the tables lack it (a result over a special column). A
// result merged across tables ("$multitables") reads as the symbol column of that name, as its
// plain rows do (symbol_table_of()), else as the first table's column of that name.
const column_info* result_column_info(const column_request_key& key, const table_info_records& tables) {
    // The name written with its table goes first, since it settles the table; the search by bare
    // column name is for the names it does not match.
    if (const column_info* written = column_written_with_table(key, tables)) return written;
    if (key.column.table == multitables_name) {
        const column_info* first = nullptr;
        for (const table_info& table : tables)
            if (const column_info* c = find_column_info(table, key.column.column); c != nullptr) {
                // A symbol column ends the search at once, while a plain one is just remembered:
                // if the first table has a plain column c and the second a symbol column c, the
                // second wins.
                if (c->symbol_table) return c;
                if (first == nullptr) first = c;
            }
        return first;
    }
    // A missing table or column gives null here, which the resolver skips, where symbol_table_of()
    // throws instead.
    const table_info* table = find_table_info(tables, key.column.table);
    return table == nullptr ? nullptr : find_column_info(*table, key.column.column);
}

bool holds_work(const column_request_key& key, const timestamped_column& column) {
    return holds_codes(key, column) || holds_result_work(key, column);
}

// The returned reference lasts until the next call that adds an entry, because emplace_back may
// move the vector's storage; use it before asking for another table.
symbol_table_columns& symbol_columns_for(std::vector<symbol_table_columns>& tables, const std::string& name) {
    for (symbol_table_columns& t : tables)
        if (t.codes.table == name) return t;
    symbol_table_columns& added = tables.emplace_back();
    added.codes.table = name;
    return added;
}

}  // namespace

// The result points into the table information, so it is valid as long as those records are
// unchanged. Null means a plain column, not a missing one, except under "$multitables", where it
// covers both.
const std::string* symbol_table_of(const column_request_key& key, const table_info_records& tables) {
    if (const column_info* written = column_written_with_table(key, tables))
        return written->symbol_table ? &*written->symbol_table : nullptr;
    if (key.column.table == multitables_name) {
        for (const table_info& table : tables)
            if (const column_info* c = find_column_info(table, key.column.column);
                c != nullptr && c->symbol_table)
                return &*c->symbol_table;
        return nullptr;
    }
    const table_info* table = find_table_info(tables, key.column.table);
    const column_info* column = table == nullptr ? nullptr : find_column_info(*table, key.column.column);
    if (column == nullptr) throw std::out_of_range("flat_map::at key not found");
    return column->symbol_table ? &*column->symbol_table : nullptr;
}

mvl_error_t resolve_symbol_columns(api::handle& h, column_request_table& columns,
                                   const table_info_records& tables, message_list& messages) {
    // Keeps one entry per symbol table, so columns that share a table also share one fetch and one
    // set of names.
    std::vector<symbol_table_columns> by_table;
    std::vector<timestamped_column*> string_results;
    for (auto& [key, column] : columns) {
        if (column == nullptr) continue;
        if (holds_codes(key, *column)) {
            const std::string* symbols = symbol_table_of(key, tables);
            // An integer column without a symbol table already holds its final values.
            if (symbols == nullptr) continue;
            symbol_table_columns& t = symbol_columns_for(by_table, *symbols);
            collect_symbol_codes(*column, t.codes);
            t.columns.push_back(column.get());
            continue;
        }
        if (!holds_result_work(key, *column)) continue;
        const column_info* info = result_column_info(key, tables);
        if (info == nullptr) continue;
        if (info->symbol_table && holds_result_codes(*column)) {
            symbol_table_columns& t = symbol_columns_for(by_table, *info->symbol_table);
            collect_result_symbols(*column, t.codes);
            t.results.push_back(column.get());
        } else if (info->type == static_cast<std::int8_t>(kernel::column_type::string) &&
                   holds_byte_results(*column)) {
            // Set aside rather than relabelled now, because a symbol table may still fail and no
            // column may change before that is known.
            string_results.push_back(column.get());
        }
    }
    for (symbol_table_columns& t : by_table) {
        t.codes.pending.erase(client::null_symbol_code);
        client::symbol_table_ref ref(h, t.codes.table);
        // Returning here is harmless to the columns: up to this point codes have just been read
        // from them.
        if (const mvl_error_t s = client::resolve_symbol_codes(ref, t.codes.pending); is_error(s)) return s;
        // A code without a name is left out of names, and that absence is what the checks below
        // look for.
        for (const std::int64_t code : t.codes.pending)
            if (std::optional<std::string> name = ref.name_of(code))
                t.codes.names.emplace(code, std::move(*name));
        t.codes.held.insert(t.codes.pending.begin(), t.codes.pending.end());
        t.codes.pending.clear();
    }
    // Every code must have its text before the first column changes: a statement that fails here
    // keeps the codes it received, none half turned into texts.
    for (const symbol_table_columns& t : by_table)
        for (const timestamped_column* column : t.columns)
            for (const std::int64_t code : column->rows<int64_rows>().values)
                if (code != client::null_symbol_code && !t.codes.names.contains(code)) {
                    messages.push_back(fmt::format("Could not resolve symbol code {} from symtable '{}'",
                                                   code, t.codes.table));
                    return MVL_E_ALIAS_NOT_FOUND;
                }
    // Results keep their codes inside aggregation states rather than in rows, so they need a check
    // of their own before the rewriting starts.
    for (const symbol_table_columns& t : by_table)
        for (const timestamped_column* column : t.results)
            if (const std::optional<std::int64_t> code = unnamed_result_code(*column, t.codes)) {
                messages.push_back(
                    fmt::format("Could not resolve symbol code {} from symtable '{}'", *code, t.codes.table));
                return MVL_E_ALIAS_NOT_FOUND;
            }
    for (const symbol_table_columns& t : by_table) {
        for (timestamped_column* column : t.columns) resolve_symbol_column(*column, t.codes);
        for (timestamped_column* column : t.results) resolve_result_symbols(*column, t.codes);
    }
    for (timestamped_column* column : string_results) relabel_string_results(*column);
    return MVL_SUCCESS;
}

mvl_error_t merge_select_reply(select_merge_state& reply, api::handle& h, statement_environment& environment,
                               const table_info_records& tables) {
    column_request_table filled;
    filled.reserve(reply.columns.size());
    // Must come before the loop, which moves the series out of the reply; counted afterwards, they
    // would no longer show the size that was received.
    give_back_received_frames(received_series_bytes(reply));
    for (auto& [key, merged] : reply.columns) {
        std::uint8_t type = unknown_column_type;
        bool symbols = false;
        if (const table_info* table = find_table_info(tables, key.column.table); table == nullptr) {
            environment.messages.push_back(
                fmt::format("Missing information about table '{}'", key.column.table));
        } else if (const column_info* column = find_column_info(*table, key.column.column);
                   column == nullptr) {
            environment.messages.push_back(
                fmt::format("Missing information about column '{}' from table '{}'", key.column.column,
                            key.column.table));
        } else {
            type = static_cast<std::uint8_t>(column->type);
            symbols = column->symbol_table.has_value();
        }
        auto column = make_timestamped_column();
        // Symbol series arrive as codes: kept as integers until their texts are known.
        const std::uint8_t fill_type = symbols && merged.index() == 3 ? 2 : type;
        // An error returns before the environment's columns are touched, though messages added for
        // missing information stay.
        if (const auto ec = fill_result_column(*column, key.kind, fill_type, std::move(merged)))
            return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
        filled.emplace(key, std::move(column));
    }
    // Only the columns of this reply whose information is known can be codes of a symbol table.
    column_request_table coded;
    // The lookups keep out keys for which symbol_table_of() would throw. Copying the shared
    // pointer, not the column, lets the resolved texts show up in filled as well.
    for (const auto& [key, column] : filled)
        if (holds_work(key, *column) && find_table_info(tables, key.column.table) != nullptr &&
            find_column_info(*find_table_info(tables, key.column.table), key.column.column) != nullptr)
            coded.emplace(key, column);
    if (const mvl_error_t s = resolve_symbol_columns(h, coded, tables, environment.messages);
        s != MVL_SUCCESS)
        return s;
    try {
        // From here the environment changes column by column, so columns joined before an
        // api_exception keep their new rows.
        for (const auto& [key, column] : filled) {
            auto [it, inserted] = environment.columns.try_emplace(key, column);
            if (inserted) continue;
            std::shared_ptr<timestamped_column>& held = it.value();
            // An empty or null entry is replaced outright, so it takes on the new column's storage
            // kind as well; two columns are merged just when the held one has rows.
            if (held == nullptr || held->size() == 0)
                held = column;
            else
                held->merge_sorted_rows(std::move(*column));
        }
    } catch (const api_exception& e) {
        environment.messages.emplace_back(e.what());
        return e.status();
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
