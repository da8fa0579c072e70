/*
 * Builds the schema answer in two passes over the pushed tables: the first adds up the sizes, the
 * second fills the records and copies the names. Both passes make the same lookups in the same
 * order, so what is written matches what was allocated. The pointers in the result lead into its
 * heap storage, so they survive a move of the struct but not the end of its storage.
 */
#include "client/api/push_schema_output.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace mvl::api {

// For two tables pushing 2 and 1 columns, with symbol-table names of 7 and 5 bytes, the allocation
// holds 2 table records, 3 column records and 12 name bytes. The spans are walked by the same
// index, so infos needs an entry for each table.
push_schema_output build_schema_output(std::span<const mvl_exp_batch_push_table> tables,
                                       std::span<const client::table_info> infos) {
    std::size_t column_count = 0;
    std::size_t name_bytes = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        column_count += tables[i].column_count;
        for (std::size_t j = 0; j < tables[i].column_count; ++j) {
            const auto& name = tables[i].columns[j].name;
            const auto& stored = infos[i].columns.at(std::string(name.data, name.length));
            if (stored.symbol_table) name_bytes += stored.symbol_table->size();
        }
    }
    // The column records start right after the last table record; this keeps them aligned for any
    // number of tables without a gap. The names are plain characters and need no alignment.
    static_assert(sizeof(mvl_exp_batch_push_table_schema) % alignof(mvl_exp_batch_push_column_schema) == 0);
    const std::size_t tables_bytes = tables.size() * sizeof(mvl_exp_batch_push_table_schema);
    const std::size_t columns_bytes = column_count * sizeof(mvl_exp_batch_push_column_schema);
    push_schema_output out;
    // At least one byte, so that even an empty output has an address of its own.
    out.storage = std::make_unique_for_overwrite<std::byte[]>(
        std::max<std::size_t>(tables_bytes + columns_bytes + name_bytes, 1));
    std::byte* const base = out.storage.get();
    // The records begin their lifetime first, then every byte is zeroed, padding included: zeroing
    // before they begin could be dropped as a store to memory not yet holding them.
    for (std::size_t i = 0; i < tables.size(); ++i)
        new (base + i * sizeof(mvl_exp_batch_push_table_schema)) mvl_exp_batch_push_table_schema;
    for (std::size_t i = 0; i < column_count; ++i)
        new (base + tables_bytes + i * sizeof(mvl_exp_batch_push_column_schema))
            mvl_exp_batch_push_column_schema;
    std::memset(base, 0, tables_bytes + columns_bytes + name_bytes);
    // The cast alone starts from a pointer to bytes; launder yields a pointer to the record that
    // was created at that address.
    out.tables = std::launder(reinterpret_cast<mvl_exp_batch_push_table_schema*>(base));
    out.columns = std::launder(reinterpret_cast<mvl_exp_batch_push_column_schema*>(base + tables_bytes));
    out.names = reinterpret_cast<char*>(base + tables_bytes + columns_bytes);
    // Both cursors run on across tables and are never reset, which is what packs the columns and
    // names of all tables back to back.
    auto* next_column = out.columns;
    char* next_name = out.names;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        out.tables[i].shard_size = infos[i].shard_size;
        out.tables[i].columns = next_column;
        // The column cursor advances in the loop header, so the continue below still moves on to
        // the next record.
        for (std::size_t j = 0; j < tables[i].column_count; ++j, ++next_column) {
            const auto& name = tables[i].columns[j].name;
            const auto& stored = infos[i].columns.at(std::string(name.data, name.length));
            next_column->column_type = static_cast<mvl_ts_column_type_t>(stored.type);
            next_column->index = stored.index;
            // A column without a symbol table keeps the null pointer and zero length left by the
            // memset.
            if (!stored.symbol_table) continue;
            const auto& symtable = *stored.symbol_table;
            std::memcpy(next_name, symtable.data(), symtable.size());
            next_column->symtable = {next_name, symtable.size()};
            next_name += symtable.size();
        }
    }
    return out;
}

}  // namespace mvl::api
