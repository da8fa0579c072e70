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

column_request_key kept_apart_key(const column_request_key& key) {
    column_request_key apart = key;
    apart.column.column = key.column.table + "." + key.column.column;
    apart.column.table_id = multitables_table().table_id;
    apart.column.table = multitables_table().table;
    return apart;
}

namespace {

bool is_text_point(const aggregation_state& s) noexcept {
    return s.index() == 7 || s.index() == 8;
}

aggregation_state as_byte_point(const aggregation_state& s) {
    if (const auto* p = std::get_if<string_point>(&s)) return blob_point{p->timestamp, p->value, p->count};
    if (const auto* p = std::get_if<symbol_point>(&s)) return blob_point{p->timestamp, p->value, p->count};
    return s;
}

}  // namespace

aggregation_state merge_partial_states(merge_rule rule, const aggregation_state& left,
                                       const aggregation_state& right) {
    const bool texts = is_text_point(left) || is_text_point(right);
    if (!texts || (rule != merge_rule::first && rule != merge_rule::last))
        return merge_aggregation_states(rule, left, right);
    const std::size_t kind = is_text_point(left) ? left.index() : right.index();
    aggregation_state merged = merge_aggregation_states(rule, as_byte_point(left), as_byte_point(right));
    if (const auto* p = std::get_if<blob_point>(&merged)) {
        if (kind == 7) return string_point{p->timestamp, p->value, p->count};
        return symbol_point{p->timestamp, p->value, p->count};
    }
    return merged;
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
    entry.state = merge_partial_states(rule ? *rule : merge_rule::unsupported, entry.state, received);
}

}  // namespace mvl::query
