/*
 * Walks the entries of a merged result, their columns and the groups of each column in two passes:
 * one registers symbol codes with their resolvers, the other puts names in their place. The caller
 * resolves the names between the two calls and passes the same resolvers to both. Codes sit in two
 * places, in the states of symbol columns and in the group keys, where the entry's own key tells
 * the positions. A false answer ends a pass midway, with earlier columns already changed.
 */
#include "client/wire/grouped_symbol_passes.h"

#include <fmt/format.h>

#include <vector>

#include "client/wire/group_key_writer.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

constexpr std::uint8_t string_type = 4;
constexpr std::uint8_t symbol_type = 5;

using position_resolvers = std::vector<std::pair<std::size_t, symbol_resolver*>>;

const grouped_column* column_of(const grouped_columns& columns, std::uint64_t index) {
    const auto it = columns.find(index);
    return it == columns.end() ? nullptr : &it->second;
}

symbol_resolver* symbol_resolver_of(const grouped_column* column, symbol_resolvers& resolvers) {
    if (column == nullptr || column->type != symbol_type || column->symbol_table == nullptr) return nullptr;
    // operator[] creates the resolver at first use. Pointers handed out before stay valid as more
    // are added, since unordered_map does not move its elements.
    return &resolvers[*column->symbol_table];
}

position_resolvers positions_of(const result_group_key& key, const grouped_columns& columns,
                                symbol_resolvers& resolvers) {
    position_resolvers out;
    for (const auto& [position, name] : find_symbol_group_positions(key.words, columns))
        out.emplace_back(position, &resolvers[name]);
    return out;
}

// The code at a symbol position, or null when the key holds no integer there.
const std::int64_t* code_at(const query::decoded_group_key& values, std::size_t position) {
    if (position >= values.size()) return nullptr;
    return std::get_if<std::int64_t>(&values[position]);
}

bool collect_keys(const position_resolvers& positions, const query::group_map& groups) {
    query::decoded_group_key values;
    bool logged = false;
    for (const auto& [key, value] : groups) {
        if (!query::decode_group_key(key, values)) {
            if (!logged)
                log::log(log::level::error,
                         "Could not decode a symbol aggregation from a grouped_table_results.");
            logged = true;
            continue;
        }
        for (const auto& [position, resolver] : positions) {
            // Points into values, which the next decode overwrites, so the code is used at once.
            const std::int64_t* code = code_at(values, position);
            if (code == nullptr) return false;
            resolver->want(*code);
        }
    }
    return true;
}

// When this answers false, values may already have moved into the map being dropped, so the groups
// must not be used afterwards.
bool rename_keys(mvl::buffer_arena& arena, const position_resolvers& positions, query::group_map& groups) {
    query::group_map renamed;
    renamed.reserve(groups.size());
    query::decoded_group_key values;
    for (auto& [old_key, value] : groups) {
        query::group_key key = old_key;
        if (query::decode_group_key(old_key, values)) {
            for (const auto& [position, resolver] : positions) {
                const std::int64_t* code = code_at(values, position);
                if (code == nullptr) return false;
                // The right side reads the code before the assignment replaces the integer, and
                // the pointer must not be used after it. For a key of an int64 and a double, a
                // two-letter name turns 5 + 9 + 9 = 23 bytes into 5 + 7 + 9 = 21.
                values[position] = resolver->shared_name(*code);
            }
            // Long names can push the record past the size limit; the group then stays under its
            // old key and is not lost.
            if (!query::encode_group_key(arena, values, key)) key = old_key;
        }
        // When two codes share a name, the second insertion is refused and its value goes away
        // with the old map.
        renamed.try_emplace(key, std::move(value));
    }
    groups = std::move(renamed);
    return true;
}

}  // namespace

std::unordered_map<std::size_t, std::string> find_symbol_group_positions(
    std::span<const std::uint64_t> group_by, const grouped_columns& columns) {
    std::unordered_map<std::size_t, std::string> positions;
    // Positions count within the group-by list and are not column indices: for the list {4, 2},
    // where column 2 alone is a symbol column, the result holds position 1.
    for (std::size_t i = 0; i < group_by.size(); ++i) {
        const grouped_column* column = column_of(columns, group_by[i]);
        if (column != nullptr && column->type == symbol_type && column->symbol_table != nullptr)
            positions.emplace(i, *column->symbol_table);
    }
    return positions;
}

// Returns a new state, so a caller may assign it back to the state it was made from.
query::aggregation_state relabel_string_state(const query::aggregation_state& state) {
    if (const auto* p = std::get_if<3>(&state)) return query::string_point{p->timestamp, p->value, p->count};
    if (const auto* c = std::get_if<9>(&state)) return query::counted_buffer<12>{c->count, c->buffer};
    return state;
}

bool collect_grouped_symbol_codes(table_aggregation_results& results, const grouped_columns& columns,
                                  symbol_resolvers& resolvers) {
    for (auto& [key, entry] : results.entries) {
        // Entries carry their own group-by words, so the positions are worked out per entry and
        // then shared by its columns.
        const position_resolvers positions = positions_of(key, columns, resolvers);
        for (auto& [index, groups] : entry.columns) {
            const grouped_column* column = column_of(columns, index);
            if (column != nullptr && column->type == string_type) {
                for (auto& [k, value] : groups)
                    for (auto& [code, state] : value) state = relabel_string_state(state);
            } else if (symbol_resolver* resolver = symbol_resolver_of(column, resolvers)) {
                for (auto& [k, value] : groups)
                    for (auto& [code, state] : value) collect_symbol_codes(state, *resolver);
            }
            // Keys are read whatever the column's type, even for a column the description lacks,
            // because each column has its own group map.
            if (!positions.empty() && !collect_keys(positions, groups)) return false;
        }
    }
    return true;
}

// Not repeatable: once a key is renamed, its symbol position holds a byte string, code_at gives
// null and a second run answers false.
bool rename_grouped_symbols(table_aggregation_results& results, const grouped_columns& columns,
                            symbol_resolvers& resolvers) {
    for (auto& [key, entry] : results.entries) {
        const position_resolvers positions = positions_of(key, columns, resolvers);
        for (auto& [index, groups] : entry.columns) {
            if (const symbol_resolver* resolver = symbol_resolver_of(column_of(columns, index), resolvers)) {
                for (auto& [k, value] : groups)
                    for (auto& [code, state] : value) state = substitute_symbol_codes(state, *resolver);
            }
            // The arena belongs to the same result as the entries, so the new keys stay valid as
            // long as the groups that point to them.
            if (!positions.empty() && !rename_keys(results.arena, positions, groups)) return false;
        }
    }
    return true;
}

}  // namespace mvl::client
