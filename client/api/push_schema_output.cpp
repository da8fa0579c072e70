#include "client/api/push_schema_output.h"

#include <cstring>
#include <string>

namespace mvl::api {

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
    push_schema_output out;
    out.tables = std::make_unique<mvl_exp_batch_push_table_schema[]>(tables.size());
    out.columns = std::make_unique<mvl_exp_batch_push_column_schema[]>(column_count);
    out.names = std::make_unique<char[]>(name_bytes);
    auto* next_column = out.columns.get();
    char* next_name = out.names.get();
    for (std::size_t i = 0; i < tables.size(); ++i) {
        out.tables[i].shard_size = infos[i].shard_size;
        out.tables[i].columns = next_column;
        for (std::size_t j = 0; j < tables[i].column_count; ++j, ++next_column) {
            const auto& name = tables[i].columns[j].name;
            const auto& stored = infos[i].columns.at(std::string(name.data, name.length));
            next_column->column_type = static_cast<mvl_ts_column_type_t>(stored.type);
            next_column->index = stored.index;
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
