#include "client/requests/grouped_symbols.h"

#include <vector>

#include "client/requests/symbol_cache.h"
#include "client/wire/group_key_writer.h"
#include "client/wire/symbol_code_states.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

constexpr std::uint8_t string_type = 4;
constexpr std::uint8_t symbol_type = 5;

struct symbol_resolution {
    symbol_resolution(api::handle& h, const std::string& name) : ref(h, name) {}
    symbol_table_ref ref;
    symbol_resolver resolver;
    // A name's bytes, shared by every rewritten key that holds it.
    std::unordered_map<std::int64_t, std::shared_ptr<mvl::buffer>> key_names;

    const std::shared_ptr<mvl::buffer>& key_name(std::int64_t code) {
        auto [it, fresh] = key_names.try_emplace(code);
        if (fresh) {
            const std::string& name = resolver.name_of(code);
            it->second = mvl::make_shared_buffer(name.data(), name.size());
        }
        return it->second;
    }
};

using resolutions = std::unordered_map<std::string, symbol_resolution>;

// One entry's symbol positions with their records.
using position_records = std::vector<std::pair<std::size_t, symbol_resolution*>>;

symbol_resolution& record_of(resolutions& records, api::handle& h, const std::string& name) {
    auto it = records.find(name);
    if (it == records.end()) it = records.try_emplace(name, h, name).first;
    return it->second;
}

position_records positions_of(resolutions& records, api::handle& h, const result_group_key& key,
                              const columns_by_index& columns) {
    position_records out;
    for (const auto& [position, name] : find_symbol_group_positions(key.words, columns))
        out.emplace_back(position, &record_of(records, h, name));
    return out;
}

const described_column* column_of(const columns_by_index& columns, std::uint64_t index) {
    const auto it = columns.find(static_cast<std::int64_t>(index));
    return it == columns.end() ? nullptr : it->second;
}

void log_undecodable_key() {
    log::log(log::level::error, "Could not decode a symbol aggregation from a grouped_table_results.");
}

// The code at a symbol position, or nothing when the key holds no integer there.
const std::int64_t* code_at(const query::decoded_group_key& values, std::size_t position) {
    if (position >= values.size()) return nullptr;
    return std::get_if<std::int64_t>(&values[position]);
}

mvl_error_t collect_codes(api::handle& h, table_aggregation_results& results, const columns_by_index& columns,
                          resolutions& records) {
    query::decoded_group_key values;
    for (auto& [key, entry] : results.entries) {
        const position_records positions = positions_of(records, h, key, columns);
        for (auto& [index, groups] : entry.columns) {
            const described_column* column = column_of(columns, index);
            if (column != nullptr && column->type == string_type) {
                for (auto& [k, value] : groups)
                    for (auto& [code, state] : value) state = relabel_string_state(state);
            } else if (column != nullptr && column->type == symbol_type && column->symbol_table) {
                symbol_resolution& record = record_of(records, h, *column->symbol_table);
                for (auto& [k, value] : groups)
                    for (auto& [code, state] : value) collect_symbol_codes(state, record.resolver);
            }
            if (positions.empty()) continue;
            bool logged = false;
            for (auto& [k, value] : groups) {
                if (!query::decode_group_key(k, values)) {
                    if (!logged) log_undecodable_key();
                    logged = true;
                    continue;
                }
                for (const auto& [position, record] : positions) {
                    const std::int64_t* code = code_at(values, position);
                    if (code == nullptr) return MVL_E_INVALID_REPLY;
                    record->resolver.want(*code);
                }
            }
        }
    }
    return MVL_SUCCESS;
}

mvl_error_t resolve_codes(resolutions& records) {
    for (auto& [name, record] : records) {
        symbol_resolver& resolver = record.resolver;
        if (resolver.wanted.empty()) continue;
        const symbol_code_set codes(resolver.wanted.begin(), resolver.wanted.end());
        if (const mvl_error_t s = resolve_symbol_codes(record.ref, codes); MVL_FAILED(s)) return s;
        for (const std::int64_t code : resolver.wanted)
            if (auto found = record.ref.name_of(code)) resolver.names.emplace(code, std::move(*found));
        resolver.wanted.clear();
        resolver.wanted_set.clear();
    }
    return MVL_SUCCESS;
}

mvl_error_t rename_keys(table_aggregation_results& results, const position_records& positions,
                        query::group_map& groups) {
    query::group_map renamed;
    renamed.reserve(groups.size());
    query::decoded_group_key values;
    for (auto& [k, value] : groups) {
        query::group_key key = k;
        if (query::decode_group_key(k, values)) {
            for (const auto& [position, record] : positions) {
                const std::int64_t* code = code_at(values, position);
                if (code == nullptr) return MVL_E_INVALID_REPLY;
                values[position] = record->key_name(*code);
            }
            if (!query::encode_group_key(results.arena, values, key)) key = k;
        }
        renamed.try_emplace(key, std::move(value));
    }
    groups = std::move(renamed);
    return MVL_SUCCESS;
}

mvl_error_t rename_symbols(api::handle& h, table_aggregation_results& results,
                           const columns_by_index& columns, resolutions& records) {
    for (auto& [key, entry] : results.entries) {
        const position_records positions = positions_of(records, h, key, columns);
        for (auto& [index, groups] : entry.columns) {
            const described_column* column = column_of(columns, index);
            if (column != nullptr && column->type == symbol_type && column->symbol_table) {
                const symbol_resolver& resolver = record_of(records, h, *column->symbol_table).resolver;
                for (auto& [k, value] : groups)
                    for (auto& [code, state] : value) state = substitute_symbol_codes(state, resolver);
            }
            if (positions.empty()) continue;
            if (const mvl_error_t s = rename_keys(results, positions, groups); s != MVL_SUCCESS) return s;
        }
    }
    return MVL_SUCCESS;
}

}  // namespace

columns_by_index index_columns_by_number(const table_description& description) {
    columns_by_index out;
    for (const described_column& c : description.columns) out.try_emplace(c.index, &c);
    return out;
}

std::unordered_map<std::size_t, std::string> find_symbol_group_positions(
    std::span<const std::uint64_t> group_by, const columns_by_index& columns) {
    std::unordered_map<std::size_t, std::string> positions;
    for (std::size_t i = 0; i < group_by.size(); ++i) {
        const described_column* column = column_of(columns, group_by[i]);
        if (column != nullptr && column->type == symbol_type && column->symbol_table)
            positions.emplace(i, *column->symbol_table);
    }
    return positions;
}

query::aggregation_state relabel_string_state(const query::aggregation_state& state) {
    if (const auto* p = std::get_if<3>(&state)) return query::string_point{p->timestamp, p->value, p->count};
    if (const auto* c = std::get_if<9>(&state)) return query::counted_buffer<12>{c->count, c->buffer};
    return state;
}

mvl_error_t resolve_grouped_symbols(api::handle& h, const table_description& description,
                                    table_aggregation_results& results) {
    const columns_by_index columns = index_columns_by_number(description);
    resolutions records;
    if (const mvl_error_t s = collect_codes(h, results, columns, records); s != MVL_SUCCESS) return s;
    if (const mvl_error_t s = resolve_codes(records); MVL_FAILED(s)) return s;
    return rename_symbols(h, results, columns, records);
}

mvl_error_t resolve_grouped_symbols(api::handle& h, table_cache& tables, const api::entry_key& table,
                                    table_aggregation_results& results) {
    table_description description;
    if (const mvl_error_t s = get_table_description(description, h, tables, table); s != MVL_SUCCESS)
        return s;
    return resolve_grouped_symbols(h, description, results);
}

}  // namespace mvl::client
