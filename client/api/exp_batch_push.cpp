#include "client/api/exp_batch_push.h"

#include <tsl/robin_map.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/api/batch_push_checks.h"
#include "client/api/objects_tracker.h"
#include "client/api/push_schema_output.h"
#include "client/api/push_sort.h"
#include "client/api/push_symbol_codes.h"
#include "client/api/timestamps.h"
#include "client/batch/batch_push.h"
#include "client/requests/symbol_creation.h"
#include "client/requests/table_schemas.h"

namespace mvl::api {
namespace {

std::span<const mvl_string_t> string_rows(const mvl_exp_batch_push_column& column, std::size_t rows) {
    return {static_cast<const mvl_string_t*>(column.data), rows};
}

std::string_view symbol_table_of(const mvl_exp_batch_push_column_schema& column) {
    if (column.symtable.data == nullptr) return {};
    return {column.symtable.data, column.symtable.length};
}

// Calls visit(table, column, symbol table name) for each symbol column, in table then column order.
template <typename Visit>
void for_each_symbol_column(std::span<const mvl_exp_batch_push_table> tables,
                            const mvl_exp_batch_push_table_schema* schemas, Visit&& visit) {
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].row_count == 0) continue;
        for (std::size_t k = 0; k < tables[i].column_count; ++k) {
            const std::string_view symtable = symbol_table_of(schemas[i].columns[k]);
            if (!symtable.empty()) visit(i, k, symtable);
        }
    }
}

// One code list per stored column index: the writer reads a column's codes table after table, so
// tables sharing an index have theirs one after the other, in table order. Each row is mapped to
// its symbol table's distinct names once; the names then get their codes, in one exchange a table.
mvl_error_t encode_symbol_columns(handle& h, std::span<const mvl_exp_batch_push_table> tables,
                                  const mvl_exp_batch_push_table_schema* schemas,
                                  client::symbol_code_lists& lists) {
    // Node-based: a table's rows keep the names their slots point into.
    std::unordered_map<std::string, symbol_rows> rows_by_table;
    std::vector<std::vector<std::int64_t>> slots;  // one per symbol column, in visiting order
    for_each_symbol_column(tables, schemas, [&](std::size_t i, std::size_t k, std::string_view symtable) {
        rows_by_table[std::string(symtable)].add(string_rows(tables[i].columns[k], tables[i].row_count),
                                                 slots.emplace_back());
    });
    if (rows_by_table.empty()) return MVL_SUCCESS;
    tsl::robin_map<std::string, client::symbol_code_map> codes_by_table;
    for (const auto& [symtable, rows] : rows_by_table) {
        client::symbol_code_map& codes = codes_by_table[symtable];
        const client::symbol_name_set names = rows.names();
        // A symbol column null in every row names nothing: asking the cluster for no names is a
        // batch of no operations, which the road refuses. Its rows all take the null code.
        if (names.empty()) continue;
        if (const mvl_error_t status = client::get_or_create_symbol_codes(h, symtable, names, codes);
            MVL_FAILED(status))
            return status;
    }
    tsl::robin_map<std::int64_t, std::size_t> list_of_index;
    std::size_t column = 0;
    for_each_symbol_column(tables, schemas, [&](std::size_t i, std::size_t k, std::string_view symtable) {
        const std::string table(symtable);
        std::vector<std::int64_t>& codes = slots[column++];
        rows_by_table.at(table).to_codes(codes, codes_by_table.at(table));
        const auto index = static_cast<std::int64_t>(schemas[i].columns[k].index);
        const auto [at, added] = list_of_index.try_emplace(index, lists.size());
        if (added) {
            lists.emplace_back(index, std::move(codes));
            return;
        }
        auto& list = lists[at->second].second;
        list.insert(list.end(), codes.begin(), codes.end());
    });
    return MVL_SUCCESS;
}

std::vector<entry_key> table_keys(std::span<const mvl_exp_batch_push_table> tables) {
    std::vector<entry_key> keys;
    keys.reserve(tables.size());
    for (const auto& t : tables) keys.emplace_back(std::string(t.name.data, t.name.length));
    return keys;
}

void release_schema_output(void* p) {
    delete[] static_cast<std::byte*>(p);
}

// Hands the output to the caller: registered first, so that a failed registration frees it and
// leaves the caller's pointer null.
void track_schema_output(handle& h, push_schema_output output, const mvl_exp_batch_push_table_schema** out) {
    const mvl_exp_batch_push_table_schema* first = output.tables;
    tracked_object object(&release_schema_output, output.storage.release(),
                          tracked_labels::batch_push_table_schemas);
    h.objects().track(first, std::move(object));
    *out = first;
}

}  // namespace

attempt_outcome exp_batch_push_attempt(handle& h, std::uint32_t mode, const mvl_exp_batch_push_table* tables,
                                       std::size_t count,
                                       const mvl_exp_batch_push_table_schema** table_schemas) {
    if (!check_push_records(mode, tables, count)) return {};
    const sorted_push sorted = sort_push_tables(tables, count);
    const std::span<const mvl_exp_batch_push_table> pushed(sorted.tables(), count);

    client::transaction_token token;
    if (const mvl_error_t status = client::acquire_timestamp(token, h, chord::entry_id{}, false, true);
        MVL_FAILED(status))
        return {status};

    const std::vector<entry_key> keys = table_keys(pushed);
    const bool supplied = table_schemas != nullptr && *table_schemas != nullptr;
    std::optional<push_schema_output> output;
    const mvl_exp_batch_push_table_schema* schemas = nullptr;
    if (supplied) {
        schemas = *table_schemas;
        for (std::size_t i = 0; i < count; ++i) check_push_schemas(pushed[i], schemas[i], i);
    } else {
        const client::table_schemas fetched = client::fetch_table_schemas(h, token, keys);
        if (MVL_FAILED(fetched.status)) return {fetched.status};
        for (std::size_t i = 0; i < count; ++i)
            check_push_table_against_info(pushed[i], fetched.tables[i], i);
        output = build_schema_output(pushed, fetched.tables);
        schemas = output->tables;
    }

    client::symbol_code_lists codes;
    if (const mvl_error_t status = encode_symbol_columns(h, pushed, schemas, codes); MVL_FAILED(status))
        return {status};

    std::vector<std::vector<std::int64_t>> where_duplicate(count);
    {
        const client::table_schemas infos = client::fetch_table_schemas(h, token, keys);
        if (MVL_FAILED(infos.status)) return {infos.status};
        for (std::size_t i = 0; i < count; ++i)
            for (const std::uint64_t index : resolve_where_duplicate(pushed[i], infos.tables[i], i))
                where_duplicate[i].push_back(static_cast<std::int64_t>(index));
    }

    client::push_tables push;
    push.tables = pushed.data();
    push.count = count;
    push.schemas = schemas;
    push.codes = &codes;
    push.where_duplicate = where_duplicate.data();
    push.where_duplicate_count = where_duplicate.size();
    const auto push_mode = static_cast<client::batch_push_mode>(mode);
    const bool transactional =
        push_mode == client::batch_push_mode::transactional || push_mode == client::batch_push_mode::truncate;
    const mvl_error_t pushed_status = client::ts_batch_push(h, token, push_mode, push);
    // Without a transaction, only a failure that may have stored rows (0xB200002C) ends the
    // call: any other failure means every message was refused or never sent, so it may go again.
    if (MVL_FAILED(pushed_status))
        return {pushed_status, transactional || pushed_status != MVL_E_TRANSACTION_PARTIAL_FAILURE};

    if (output && table_schemas != nullptr) track_schema_output(h, std::move(*output), table_schemas);
    return {MVL_SUCCESS, transactional};
}

}  // namespace mvl::api
