// batch_table::push(): symbol names to codes, then the shard sender (batch_table.h).
#include <optional>
#include <string_view>
#include <unordered_map>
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

// The codes of one push, per symbol table: each distinct name is looked up in the handle's cache
// once, however many rows carry it (a lookup takes the cache's lock and builds a key). The keys
// view the blocks' names, which outlive the push.
using push_codes = std::unordered_map<std::string_view, std::optional<std::int64_t>>;

mvl_error_t names_to_codes(std::vector<symbol_column>& columns, symbol_tables_by_name& tables) {
    std::unordered_map<const symbol_table_names*, push_codes> known;
    for (symbol_column& c : columns) {
        push_codes& codes = known[c.table];
        for (const byte_range& r : c.names) {
            const std::string_view name = name_of(r);
            if (name.empty()) continue;
            const auto [it, inserted] = codes.try_emplace(name);
            if (!inserted) continue;
            it->second = c.table->ref.code_of(name);
            if (!it->second) c.table->to_create.emplace(name);
        }
    }
    for (auto& [table, entry] : tables) {
        if (entry.to_create.empty()) continue;
        if (const mvl_error_t s = assign_symbol_codes(entry.ref, entry.to_create); MVL_FAILED(s)) return s;
        entry.to_create.clear();
    }
    for (auto& [table, codes] : known)
        for (auto& [name, code] : codes)
            if (!code) code = symbol_code_of(table->ref, name);
    for (symbol_column& c : columns) {
        const push_codes& codes = known[c.table];
        std::vector<std::int64_t> column_codes;
        column_codes.reserve(c.names.size());
        for (const byte_range& r : c.names) {
            const std::string_view name = name_of(r);
            if (name.empty()) {
                column_codes.push_back(null_symbol_code);
                continue;
            }
            const auto it = codes.find(name);
            if (it == codes.end() || !it->second) return MVL_E_INTERNAL_LOCAL;
            column_codes.push_back(*it->second);
        }
        c.values->values = std::move(column_codes);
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
