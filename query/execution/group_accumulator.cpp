#include "query/execution/group_accumulator.h"

#include <functional>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"
#include "query/grammar/name_tables.h"

namespace mvl::query {

std::size_t group_column_key_hash::operator()(const group_column_key& key) const noexcept {
    std::size_t h = std::hash<std::string>{}(key.column);
    h ^= (static_cast<std::size_t>(key.position) << 8 | key.kind) + 0x9e3779b97f4a7c15ull + (h << 6) +
         (h >> 2);
    return h;
}

const table_column_id& multitables_table() {
    static const table_column_id table = [] {
        table_column_id t;
        t.table = multitables_key().alias;
        t.table_id = multitables_key().id;
        return t;
    }();
    return table;
}

group_column_key group_column_key_of(std::uint32_t position, const column_request_key& key) {
    return {position, key.kind, key.column.column};
}

void accumulate_aggregation(group_columns& results, std::uint32_t position, const column_request_key& key,
                            const aggregation_state& received) {
    accumulate_aggregation(results, group_column_key_of(position, key), key, received);
}

void accumulate_aggregation(group_columns& results, const group_column_key& entry_key,
                            const column_request_key& key, const aggregation_state& received) {
    auto [it, inserted] = results.try_emplace(entry_key);
    group_column_entry& entry = it.value();
    if (inserted) {
        entry.key = key;
        entry.state = received;
        return;
    }
    if (entry.key.column.table != key.column.table) {
        const table_column_id& multi = multitables_table();
        entry.key.column.table_id = multi.table_id;
        entry.key.column.table = multi.table;
    }
    if (key.kind == column_request_key::default_kind) return;
    const auto rule = accumulator_kind_of(key.kind);
    entry.state = merge_aggregation_states(rule ? *rule : merge_rule::unsupported, entry.state, received);
}

}  // namespace mvl::query
