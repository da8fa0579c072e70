// The schemas a batch push hands back when it fetched them: one zero-filled allocation holding
// three buffers one after the other (the table schemas, all their column schemas in table then
// column order, and the bytes of every symbol-table name without a NUL), freed together.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "client/api.h"
#include "client/requests/table_schemas.h"

namespace mvl::api {

struct push_schema_output {
    std::unique_ptr<std::byte[]> storage;  // begins with the table schemas
    mvl_exp_batch_push_table_schema* tables = nullptr;
    mvl_exp_batch_push_column_schema* columns = nullptr;
    char* names = nullptr;
};

// infos[i] describes tables[i], and holds every column tables[i] pushes (the push checks ensured it).
push_schema_output build_schema_output(std::span<const mvl_exp_batch_push_table> tables,
                                       std::span<const client::table_info> infos);

}  // namespace mvl::api
