/*
 * Decodes one node's grouped aggregation reply and folds such replies into one result. Reading
 * fills entries, columns and groups from the outside in, with the group keys placed in the
 * result's own arena. Merging walks the same levels, moves in whatever is absent and goes deeper
 * where both sides have an entry, down to single aggregation states. The merged maps may point
 * into the source's arenas, so these are handed over at the end.
 */
#include "client/wire/table_aggregation_results.h"

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"
#include "client/wire/grouped_table_results.h"
#include "runtime/serialization/counted_vectors.h"

namespace mvl::client {

namespace {

using serialization::read_count;
using serialization::read_varint64;

// Checked while reading so that a later merge finds an accumulator kind for every code that came
// from a reply. A map without groups passes.
bool codes_have_kinds(const query::group_map& groups) noexcept {
    for (const auto& [key, value] : groups)
        for (const auto& [code, state] : value)
            if (!query::accumulator_kind_of(code)) return false;
    return true;
}

error_code read_columns(input_stream& in, mvl::buffer_arena& arena, table_aggregation_entry& entry) {
    std::uint64_t n = 0;
    if (error_code ec = read_count(in, n)) return ec;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t column = 0;
        if (error_code ec = read_varint64(in, column)) return ec;
        query::group_map groups;
        if (error_code ec = serialization::read_group_map(in, arena, groups)) return ec;
        if (!codes_have_kinds(groups)) return serialization::inconsistent_result();
        // A repeated column is still decoded and checked in full, because its bytes must be
        // consumed to reach the next one; its groups are then dropped.
        entry.columns.try_emplace(column, std::move(groups));
    }
    return {};
}

}  // namespace

error_code read_table_aggregation_results(input_stream& in, table_aggregation_results& results) {
    // The entries go first because their group keys live in the arenas released next. After an
    // error the entries read so far remain, so the caller must go by the error code and not by
    // what the result holds.
    results.entries.clear();
    results.adopted.clear();
    results.arena.reset();
    std::uint64_t n = 0;
    if (error_code ec = read_count(in, n)) return ec;
    for (std::uint64_t i = 0; i < n; ++i) {
        result_group_key key;
        if (error_code ec = read_time_range(in, key.range)) return ec;
        if (error_code ec = read_u64_array(in, key.words)) return ec;
        table_aggregation_entry entry;
        if (error_code ec = read_columns(in, results.arena, entry)) return ec;
        results.entries.try_emplace(std::move(key), std::move(entry));
    }
    return {};
}

void merge_group_values(query::group_value& into, query::group_value&& from) {
    for (auto& [code, state] : from) {
        // When the code is already present, try_emplace leaves its argument unmoved, so the state
        // is still whole for the merge below.
        auto [it, fresh] = into.try_emplace(code, std::move(state));
        if (fresh) continue;
        const auto kind = query::accumulator_kind_of(code);
        // A code without a kind cannot come from the reader above. For values built another way,
        // both states give way to a default one of alternative 2.
        it->second = kind ? query::merge_aggregation_states(*kind, it->second, state)
                          : query::aggregation_state(std::in_place_index<2>);
    }
}

void merge_table_aggregation_results(table_aggregation_results& into, table_aggregation_results&& from) {
    for (auto& [key, entry] : from.entries) {
        auto [target, fresh_entry] = into.entries.try_emplace(key);
        if (fresh_entry) {
            target->second = std::move(entry);
            continue;
        }
        for (auto& [column, groups] : entry.columns) {
            auto [target_column, fresh_column] = target->second.columns.try_emplace(column);
            if (fresh_column) {
                target_column->second = std::move(groups);
                continue;
            }
            query::group_map& kept = target_column->second;
            // Room for the case where no group is shared, which avoids rehashing during the loop.
            kept.reserve(kept.size() + groups.size());
            for (auto& [k, value] : groups) {
                // The key still refers to memory in the source's arena, which is why that arena
                // has to be adopted below. As above, the value is moved from only if the group was
                // new.
                auto [group, fresh_group] = kept.try_emplace(k, std::move(value));
                if (!fresh_group) merge_group_values(group->second, std::move(value));
            }
        }
    }
    into.adopted.push_back(std::move(from.arena));
    // The source may be a merged result itself, with keys in arenas it took over earlier, so these
    // move along too.
    for (auto& a : from.adopted) into.adopted.push_back(std::move(a));
    from.adopted.clear();
    from.entries.clear();
}

}  // namespace mvl::client
