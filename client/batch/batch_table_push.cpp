// batch_table::push() and send_rows(): symbol names to codes, then the shard sender (batch_table.h).
#include "client/batch/batch_table_push.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "client/api/retry_policy.h"
#include "client/api/timestamps.h"
#include "client/batch/batch_table.h"
#include "client/batch/table_shard_sender.h"
#include "client/requests/symbol_name_map.h"

namespace mvl::client {

namespace {

// A symbol column of one block. Its names stay in the block until its codes replace them; then
// they move here, kept until the push succeeds (moved, not copied: a push holds millions).
struct symbol_column {
    column_values* values = nullptr;
    symbol_table_names* table = nullptr;
    const std::vector<byte_range>* block_names = nullptr;  // until taken
    std::vector<byte_range> names;
    bool taken = false;
};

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
                    c.block_names = names;
                    found.push_back(std::move(c));
                }
    }
    return found;
}

// Codes are written in the pass that maps the rows; only rows whose names had no code yet are
// visited again, once the missing names are created.
mvl_error_t names_to_codes(std::vector<symbol_column>& columns, symbol_tables_by_name& tables,
                           pushed_symbols& pushed) {
    for (auto& [table, names] : pushed.by_table) names.start_push();
    // Each column's names, found once per column rather than per row.
    std::vector<pushed_symbol_names*> known(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k)
        known[k] = &pushed.by_table.try_emplace(columns[k].table->ref.table()).first->second;
    std::vector<std::vector<std::int64_t>> codes(columns.size());
    // (column, row, slot) of each row waiting for its name's code.
    struct waiting_row {
        std::size_t column = 0;
        std::size_t row = 0;
        std::uint32_t slot = 0;
    };
    std::vector<waiting_row> waiting;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        pushed_symbol_names& names = *known[k];
        symbol_table_names& table = *columns[k].table;
        const auto code_of = [&table](std::string_view name) { return table.ref.code_of(name); };
        const std::vector<byte_range>& rows = *columns[k].block_names;
        std::vector<std::int64_t>& column_codes = codes[k];
        column_codes.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::uint32_t slot = names.slot_of(rows[i], code_of);
            if (slot == pushed_symbol_names::null_slot) {
                column_codes.push_back(null_symbol_code);
            } else if (const std::optional<std::int64_t>& code = names.code(slot)) {
                column_codes.push_back(*code);
            } else {
                column_codes.push_back(null_symbol_code);
                waiting.push_back({k, i, slot});
                if (names.wants_creation(slot)) table.to_create.emplace(names.name(slot));
            }
        }
    }
    if (!waiting.empty()) {
        for (auto& [table, entry] : tables) {
            if (entry.to_create.empty()) continue;
            if (const mvl_error_t s = assign_symbol_codes(entry.ref, entry.to_create); MVL_FAILED(s))
                return s;
            entry.to_create.clear();
        }
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const symbol_table_names& table = *columns[k].table;
            known[k]->fill_missing(
                [&table](std::string_view name) { return symbol_code_of(table.ref, name); });
        }
        for (const waiting_row& w : waiting) {
            const std::optional<std::int64_t>& code = known[w.column]->code(w.slot);
            if (!code) return MVL_E_INTERNAL_LOCAL;
            codes[w.column][w.row] = *code;
        }
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        symbol_column& c = columns[k];
        c.names = std::move(std::get<std::vector<byte_range>>(c.values->values));
        c.values->values = std::move(codes[k]);
        c.taken = true;
    }
    return MVL_SUCCESS;
}

// Back to names, except in blocks a node accepted (emptied by the sender), which stay empty;
// a column whose codes were never set still holds its names.
void restore_names(std::vector<symbol_column>& columns) {
    for (symbol_column& c : columns) {
        if (!c.taken) continue;
        if (c.values->offsets.empty())
            c.values->values = std::vector<byte_range>();
        else
            c.values->values = std::move(c.names);
    }
}

}  // namespace

void pushed_symbol_names::start_push() noexcept {
    if (++push_ == 0) {
        recent_.fill({});
        push_ = 1;
    }
}

bool pushed_symbol_names::wants_creation(std::uint32_t slot) noexcept {
    if (asked_[slot] == push_) return false;
    asked_[slot] = push_;
    return true;
}

mvl_error_t batch_table::push(std::string* partial) {
    return send_until_taken(
        "INSERT INTO", [this](write_counts& counts) { return send_rows(counts); }, partial);
}

mvl_error_t batch_table::send_until_taken(std::string_view call,
                                          const std::function<mvl_error_t(write_counts&)>& send,
                                          std::string* partial) {
    write_counts counts;
    mvl_error_t cause = MVL_SUCCESS;
    const mvl_error_t status = api::run_with_retry(api::handle_retry_environment(*handle_), [&] {
        const std::size_t unknown_before = counts.unknown;
        const mvl_error_t s = send(counts);
        if (MVL_FAILED(s)) cause = s;
        // A node that did not answer may hold rows of this attempt; they are never sent again,
        // and a reconnection would only spend more time-outs on that node.
        const bool left_in_doubt = counts.unknown != unknown_before && MVL_ORIGIN(s) == MVL_ORIGIN_CONNECTION;
        return api::attempt_outcome{.status = s, .repeatable = !left_in_doubt, .resends_only_refused = true};
    });
    if (counts.may_have_stored()) api::note_attempt_may_have_written();
    // Rows sent without an answer are in doubt even when a later run stored the rest.
    if (!MVL_FAILED(status) && counts.unknown != 0) return partial_write_status(call, counts, cause, partial);
    return partial_write_status(call, counts, status, partial);
}

mvl_error_t batch_table::send_rows(write_counts& counts) {
    if (bound_.empty()) return MVL_E_INVALID_ARGUMENT;
    for (table_writer& w : writers_) w.finish();
    symbol_tables_by_name tables;
    std::vector<symbol_column> symbols = collect_symbol_columns(*handle_, writers_, tables);
    transaction_token token;
    if (const mvl_error_t s = acquire_timestamp(token, *handle_, chord::entry_id{}, false, false);
        s != MVL_SUCCESS)
        return s;
    request_state state(token.copy(), {});
    if (!symbol_names_) symbol_names_ = std::make_shared<pushed_symbols>();
    if (const mvl_error_t s = names_to_codes(symbols, tables, *symbol_names_); s != MVL_SUCCESS) {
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
    if (const mvl_error_t s = send_table_shards(*handle_, records, state, counts); s != MVL_SUCCESS) {
        restore_names(symbols);
        return s;
    }
    // Recycled blocks must take names again: their own vectors, which keep their capacity.
    for (symbol_column& c : symbols) {
        c.values->offsets.clear();
        c.names.clear();
        c.values->values = std::move(c.names);
    }
    for (table_writer& w : writers_) w.reset();
    return MVL_SUCCESS;
}

}  // namespace mvl::client
