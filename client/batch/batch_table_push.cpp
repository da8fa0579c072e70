// batch_table::push(): symbol names to codes, then the shard sender (batch_table.h).
#include <variant>

#include "client/api/timestamps.h"
#include "client/batch/batch_table.h"
#include "client/batch/table_shard_sender.h"
#include "client/requests/symbol_name_map.h"

namespace mvl::client {

namespace {

// A symbol column of one block: its names, kept until the push succeeds.
struct symbol_column {
    column_values* values = nullptr;
    symbol_table_names* table = nullptr;
    std::vector<byte_range> names;
};

std::string_view name_of(const byte_range& r) {
    return r.data == nullptr ? std::string_view()
                             : std::string_view(static_cast<const char*>(r.data), r.length);
}

std::vector<symbol_column> collect_symbol_columns(api::handle& h, std::vector<table_writer>& writers,
                                                  symbol_tables_by_name& tables) {
    std::vector<symbol_column> found;
    for (table_writer& w : writers) {
        const auto& described = w.columns();
        for (auto it = w.store().shards.begin(); it != w.store().shards.end(); ++it)
            for (const block_ptr& block : it.value())
                for (std::size_t k = 0; k < block->columns.size() && k < described.size(); ++k) {
                    if (!described[k].symbol_table) continue;
                    auto* names = std::get_if<std::vector<byte_range>>(&block->columns[k].values.values);
                    if (names == nullptr) continue;
                    symbol_column c;
                    c.values = &block->columns[k].values;
                    c.table = &symbol_table_entry(tables, h, *described[k].symbol_table);
                    c.names = *names;
                    found.push_back(std::move(c));
                }
    }
    return found;
}

mvl_error_t names_to_codes(std::vector<symbol_column>& columns, symbol_tables_by_name& tables) {
    for (symbol_column& c : columns)
        for (const byte_range& r : c.names) {
            const std::string_view name = name_of(r);
            if (!name.empty() && !c.table->ref.code_of(name)) c.table->to_create.emplace(name);
        }
    for (auto& [table, entry] : tables) {
        if (entry.to_create.empty()) continue;
        if (const mvl_error_t s = assign_symbol_codes(entry.ref, entry.to_create); MVL_FAILED(s)) return s;
        entry.to_create.clear();
    }
    for (symbol_column& c : columns) {
        std::vector<std::int64_t> codes;
        codes.reserve(c.names.size());
        for (const byte_range& r : c.names) {
            const auto code = symbol_code_of(c.table->ref, name_of(r));
            if (!code) return MVL_E_INTERNAL_LOCAL;
            codes.push_back(*code);
        }
        c.values->values = std::move(codes);
    }
    return MVL_SUCCESS;
}

// Back to names, except in blocks a node accepted (emptied by the sender), which stay empty.
void restore_names(std::vector<symbol_column>& columns) {
    for (symbol_column& c : columns) {
        if (c.values->offsets.empty())
            c.values->values = std::vector<byte_range>();
        else
            c.values->values = std::move(c.names);
    }
}

}  // namespace

mvl_error_t batch_table::push() {
    if (bound_.empty()) return MVL_E_INVALID_ARGUMENT;
    for (table_writer& w : writers_) w.finish();
    symbol_tables_by_name tables;
    std::vector<symbol_column> symbols = collect_symbol_columns(*handle_, writers_, tables);
    transaction_token token;
    if (const mvl_error_t s = acquire_timestamp(token, *handle_, chord::entry_id{}, false, false);
        s != MVL_SUCCESS)
        return s;
    request_state state(token.copy(), {});
    if (const mvl_error_t s = names_to_codes(symbols, tables); s != MVL_SUCCESS) {
        restore_names(symbols);
        return s;
    }
    std::vector<table_push_record> records;
    records.reserve(writers_.size());
    std::size_t shards = 0;
    for (table_writer& w : writers_) {
        w.prune();
        shards += w.store().shards.size();
        records.push_back({w.columns().empty() ? std::string() : w.columns().front().table_name,
                           w.shard_size_ms(), &w.store()});
    }
    if (shards == 0) {
        restore_names(symbols);
        return MVL_SUCCESS;
    }
    if (const mvl_error_t s = send_table_shards(*handle_, records, state); s != MVL_SUCCESS) {
        restore_names(symbols);
        return s;
    }
    // Recycled blocks must take names again.
    for (symbol_column& c : symbols) {
        c.values->offsets.clear();
        c.values->values = std::vector<byte_range>();
    }
    for (table_writer& w : writers_) w.reset();
    return MVL_SUCCESS;
}

}  // namespace mvl::client
