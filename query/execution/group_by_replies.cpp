/*
 * Moves the groups of a GROUP BY reply into result columns or into a scan accumulator.
 * merge_group_by_reply() chooses by the reply's flag: accumulate_groups() when it is set,
 * otherwise gather_plain_groups() and then groups_to_columns() on a side table that replaces the
 * result columns once symbols are resolved. A plain request has no state of its own; its value is
 * read out of the group key. For statements of plain requests only, add_group_counts() adds counts
 * that bring the groups in, and take_hidden_groups() has to hand those groups over before the
 * merge, or the counts would become columns themselves.
 */
#include "query/execution/group_by_replies.h"

#include <tsl/robin_set.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "client/wire/aggregation_type.h"
#include "query/execution/column_fills.h"
#include "query/tree/value_kinds.h"

namespace mvl::query {

namespace {

// The two overloads let the sorting and the accumulation below work alike on whole map entries and
// on bare keys.
group_key key_of_group(const merged_groups::value_type* group) noexcept {
    return group->first;
}
group_key key_of_group(group_key group) noexcept {
    return group;
}

// Groups ordered by bucket start, then by key bytes: every column of a table walks the same
// groups in the same order, so rows at one time line up across columns.
template <class Group>
std::vector<Group> in_bucket_order(std::vector<std::pair<mvl::timespec, Group>> keyed) {
    const auto bytes_less = [](group_key a, group_key b) {
        const std::uint32_t sa = group_key_size(a), sb = group_key_size(b);
        // An empty key skips memcmp, which must not be given a null pointer even for a length of
        // zero. The size then decides, as it does when one key is the start of the other: "ab"
        // sorts before "abc".
        const int c = (sa == 0 || sb == 0) ? 0 : std::memcmp(a, b, std::min(sa, sb));
        return c != 0 ? c < 0 : sa < sb;
    };
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return bytes_less(key_of_group(a.second), key_of_group(b.second));
    });
    std::vector<Group> order;
    order.reserve(keyed.size());
    for (const auto& k : keyed) order.push_back(k.second);
    return order;
}

std::vector<const merged_groups::value_type*> ordered_groups(const merged_groups& groups) {
    // The bucket start is worked out once per group here and not in each comparison. The result
    // points into the map, which must stay unchanged while the order is in use.
    std::vector<std::pair<mvl::timespec, const merged_groups::value_type*>> keyed;
    keyed.reserve(groups.size());
    for (const auto& g : groups) keyed.emplace_back(group_time_bucket(g.first).begin, &g);
    return in_bucket_order(std::move(keyed));
}

// Every group some request of the reply holds, each once, in ordered_groups()' order: the groups
// of a plain request merged across tables, without a table of states per plain request.
std::vector<group_key> ordered_union_of_groups(const group_by_state& reply) {
    tsl::robin_set<group_key, group_key_hash, group_key_equal> seen;
    std::vector<std::pair<mvl::timespec, group_key>> keyed;
    for (const auto& [key, groups] : reply.merged.columns) {
        // Reserves for the largest request and not for the sum, since requests tend to share
        // groups: three requests over the same 1000 groups reserve 1000 slots, not 3000.
        seen.reserve(std::max(seen.size(), groups.size()));
        for (const auto& g : groups)
            if (seen.insert(g.first).second) keyed.emplace_back(group_time_bucket(g.first).begin, g.first);
    }
    return in_bucket_order(std::move(keyed));
}

// The pointers lead into the reply's request map and hold only while that map is unchanged.
// Without a request map there are no plain requests, and the callers then have nothing to do for
// them.
std::vector<const column_request_key*> plain_requests(const group_by_state& reply) {
    std::vector<const column_request_key*> plain;
    if (reply.requests == nullptr) return plain;
    for (const auto& [key, details] : *reply.requests)
        if (key.kind == column_request_key::default_kind) plain.push_back(&key);
    return plain;
}

// A plain column's value in a group, or the group's state for an aggregated request.
aggregation_state value_in_group(const group_by_state& reply, const merged_groups::value_type& group,
                                 const column_request_key& key) {
    // The group's state is ignored for a plain request; it is often unset, because
    // take_hidden_groups() and gather_plain_groups() add groups by key alone. An aggregated
    // request with no state reports no_partial_result.
    if (key.kind == column_request_key::default_kind) return group_key_value(reply, group.first, key);
    return group.second ? *group.second : aggregation_state{no_partial_result{}};
}

bool bucket_is_set(const time::duration& d) noexcept {
    return d.has_calendar_part() || d.has_clock_part();
}

// The requests the reply gives a column: each with groups; where every bucket has a row, each
// aggregated request too, whether or not a node sent it a group.
std::vector<column_request_key> filled_requests(const group_by_state& reply,
                                                const group_by_reply_shape& shape) {
    std::vector<column_request_key> keys;
    for (const auto& [key, groups] : reply.merged.columns)
        if (!groups.empty()) keys.push_back(key);
    // Without GROUP BY columns an aggregated request gets a column even when no group came, so
    // that groups_to_columns() can still fill its buckets. A plain request is listed only if it
    // has groups.
    const bool every_bucket = shape.group_by_columns == 0;
    if (!every_bucket || reply.requests == nullptr) return keys;
    for (const auto& [key, details] : *reply.requests)
        if (key.kind != column_request_key::default_kind &&
            std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    return keys;
}

}  // namespace

mvl::time::interval group_time_bucket(group_key key) noexcept {
    return group_key_interval(key);
}

aggregation_state group_key_value(const group_by_state& reply, group_key group,
                                  const column_request_key& request) {
    // The pair found holds where the value sits in the group key and the column's kind. A request
    // that is no part of the key, or a null group, gives no_partial_result.
    const auto position = reply.key_positions.find(request);
    if (position == reply.key_positions.end() || group == nullptr) return no_partial_result{};
    aggregation_state value = group_key_value_at(group, position->second.first);
    // A value of kind 4 read from the key as a byte point becomes a string_point with the same
    // time, bytes and count; values of other kinds pass through unchanged.
    if (const auto* bytes = std::get_if<blob_point>(&value); bytes != nullptr && position->second.second == 4)
        return string_point{bytes->timestamp, bytes->value, bytes->count};
    return value;
}

std::vector<column_request_key> add_group_counts(column_request_map& requests, const table_info& table) {
    // One aggregated request is enough to leave the map untouched. The empty list returned then
    // makes take_hidden_groups() do nothing.
    for (const auto& [key, details] : requests)
        if (key.kind != column_request_key::default_kind) return {};
    std::vector<column_request_key> counts;
    for (const auto& [name, column] : table.columns) {
        column_request_key key;
        key.kind = static_cast<std::uint8_t>(aggregation_type::count);
        key.column = table_column_id{table.table_identity, table.name, name};
        column_request_details details;
        details.type = static_cast<std::uint8_t>(column.type);
        details.value = static_cast<std::uint64_t>(column.index);
        details.symbol_table = column.symbol_table;
        // Only requests really added here are returned, so take_hidden_groups() does not erase a
        // column the statement asked for itself. The map gets a copy of the key, which is why it
        // can still be moved into the list afterwards.
        if (requests.try_emplace(key, std::move(details)).second) counts.push_back(std::move(key));
    }
    return counts;
}

void take_hidden_groups(group_by_state& reply, std::span<const column_request_key> hidden) {
    if (hidden.empty()) return;
    const std::vector<const column_request_key*> plain = plain_requests(reply);
    for (const column_request_key& key : hidden) {
        const auto found = reply.merged.columns.find(key);
        if (found == reply.merged.columns.end()) continue;
        // The keys stay in the reply's pool: the plain requests' groups share them.
        for (const column_request_key* p : plain) {
            merged_groups& groups = reply.merged.columns[*p];
            // Only the key is handed over, the count is dropped. A group the plain request already
            // has stays as it is, so several hidden counts over the same groups add each group
            // once.
            for (const auto& group : found->second) groups.try_emplace(group.first);
        }
        reply.merged.columns.erase(found);
    }
}

void gather_plain_groups(group_by_state& reply) {
    const std::vector<const column_request_key*> plain = plain_requests(reply);
    if (plain.empty()) return;
    merged_groups all;
    // The union is complete before a column is written, because operator[] below may insert into
    // the very map walked here. Afterwards each plain request has the same groups, so the plain
    // columns come out with matching rows.
    for (const auto& [key, groups] : reply.merged.columns) {
        all.reserve(std::max(all.size(), groups.size()));
        for (const auto& group : groups) all.try_emplace(group.first);
    }
    // The keys stay in the reply's pool: the copies share them. The last takes the table itself,
    // which for a million groups is a copy fewer.
    for (std::size_t i = 0; i + 1 < plain.size(); ++i) reply.merged.columns[*plain[i]] = all;
    // Replacing a plain request's earlier table loses nothing: the union contains its groups, and
    // its values come from the keys. With a single plain request the loop above does not run and
    // nothing is copied.
    reply.merged.columns[*plain.back()] = std::move(all);
}

void groups_to_columns(const group_by_state& reply, const group_by_reply_shape& shape,
                       column_request_table& columns) {
    const bool by_time = bucket_is_set(shape.bucket);
    // Empty buckets are filled only when time is the sole grouping. With GROUP BY columns, a
    // bucket that no group falls in gets no row.
    const bool fill_buckets = by_time && shape.group_by_columns == 0;
    for (const column_request_key& key : filled_requests(reply, shape)) {
        auto slot = columns.find(key);
        if (slot == columns.end()) slot = columns.try_emplace(key, make_timestamped_column()).first;
        // A column may be listed with a null pointer, so being present in the table is not enough
        // to append to it.
        if (!slot->second) slot.value() = make_timestamped_column();
        timestamped_column& column = *slot->second;
        const auto code = static_cast<aggregation_type>(key.kind);
        const auto found = reply.merged.columns.find(key);
        const merged_groups* groups = found == reply.merged.columns.end() ? nullptr : &found->second;
        // Set before looking at the groups, so a column that received none still carries its
        // aggregation code.
        column.set_kind_word(aggregated_rows);
        column.set_aggregation(code);
        if (groups != nullptr) {
            const auto expected = static_cast<std::uint32_t>(groups->size());
            // Without a duration the groups' rows sit at the null time, whichever range they are of.
            for (const auto* group : ordered_groups(*groups))
                column.append_result(value_in_group(reply, *group, key),
                                     by_time ? group_time_bucket(group->first).begin : mvl::timespec::null(),
                                     expected, shape.group_by_columns != 0);
        }
        if (fill_buckets) append_range(column, shape.time_ranges, shape.bucket);
    }
}

void accumulate_groups(const group_by_state& reply, const group_by_reply_shape& shape,
                       scan_state& accumulator) {
    // One request's groups, in order, each with its value, into the accumulator's groups.
    const auto accumulate = [&](const column_request_key& key, const auto& groups, const auto& value_of) {
        std::uint32_t position = no_output_position;
        if (shape.planned != nullptr)
            if (const auto planned = shape.planned->find(key); planned != shape.planned->end())
                position = planned->second.position;
        // One request can feed several entries, for instance when more than one expression reads
        // it. The list starts with the request's own entry, under no_output_position if the plan
        // does not know the request.
        std::vector<group_column_key> entry_keys{group_column_key_of(position, key)};
        if (shape.reads != nullptr)
            reading_entries(*shape.reads, key, position, entry_keys, shape.group_by_columns == 0);
        // A GROUP BY column's cell is the group's key: the group records only that it was met.
        std::uint64_t met = 0;
        // Recording a mere mark takes all three: a plain request, a statement with GROUP BY
        // columns, and a known place in the group key. Otherwise met stays 0 and the values are
        // accumulated as states.
        if (const auto at = reply.key_positions.find(key); key.kind == column_request_key::default_kind &&
                                                           shape.group_by_columns != 0 &&
                                                           at != reply.key_positions.end()) {
            // A text key (kind 4) comes as the texts the group key's bytes are.
            const std::int8_t type = at->second.second == 4
                                         ? static_cast<std::int8_t>(kernel::column_type::string)
                                         : std::int8_t{-1};
            for (const group_column_key& entry_key : entry_keys) {
                const auto cell = accumulator.key_cells.find_or_add(entry_key, key, at->second.first, type);
                if (!cell) {
                    // It is all or nothing: if one entry gets no cell, the marks are dropped and
                    // every entry of this request takes its value the ordinary way. A partial mark
                    // would make the loop below skip the entries without a cell.
                    met = 0;
                    break;
                }
                // One bit per cell: cells 0 and 2 give 1 | 4 = 5. Cell numbers must therefore stay
                // below 64.
                met |= std::uint64_t{1} << *cell;
            }
        }
        std::vector<column_request_key> filed;
        // Filed keys are worked out once per request and not per group. The list runs parallel to
        // entry_keys, and the inner loop below pairs the two by index.
        filed.reserve(entry_keys.size());
        for (const group_column_key& entry_key : entry_keys)
            filed.push_back(
                filed_key(entry_key, key,
                          shape.merged_entries != nullptr && shape.merged_entries->contains(entry_key)));
        for (const auto& group : groups) {
            const group_key bytes = key_of_group(group);
            const mvl::time::interval bucket = group_time_bucket(bytes);
            // The first lookup borrows the reply's key bytes, so a group that is already known
            // costs no copy.
            scan_group_key lookup{bucket.begin, bucket.end, bytes};
            auto found = accumulator.groups.find(lookup);
            if (found == accumulator.groups.end()) {
                // The bytes are copied into the accumulator's arena before the key is stored,
                // because the accumulator may outlive the reply that owns them.
                lookup.bytes = copy_group_key(accumulator.arena, bytes);
                found = accumulator.groups.try_emplace(lookup).first;
            }
            if (met != 0) {
                found.value().key_cells_met |= met;
                continue;
            }
            // Read once per group and then given to each entry the request feeds.
            const aggregation_state state = value_of(group);
            for (std::size_t i = 0; i < entry_keys.size(); ++i)
                accumulate_aggregation(found.value(), entry_keys[i], filed[i], state);
        }
    };
    for (const auto& [key, groups] : reply.merged.columns) {
        // Plain requests wait for the second pass: their own table may lack groups that only
        // another request brought.
        if (groups.empty() || key.kind == column_request_key::default_kind) continue;
        accumulate(key, ordered_groups(groups), [&, &k = key](const merged_groups::value_type* g) {
            return value_in_group(reply, *g, k);
        });
    }
    // A plain request's value is the group's key: it walks every group of the reply.
    const std::vector<const column_request_key*> plain = plain_requests(reply);
    if (plain.empty()) return;
    // Built once for all plain requests. It takes in the groups listed under the plain requests
    // too, so a reply without aggregated requests still yields its groups.
    const std::vector<group_key> every_group = ordered_union_of_groups(reply);
    for (const column_request_key* key : plain)
        accumulate(*key, every_group, [&](group_key g) { return group_key_value(reply, g, *key); });
}

boost::system::error_code merge_group_by_reply(group_by_state& reply, const group_by_reply_shape& shape,
                                               column_request_table& columns, scan_state& accumulator,
                                               const symbol_columns_resolver& resolve) {
    // Held to the end, the call to resolve included. The helpers of this file take no lock
    // themselves and rely on the caller for it.
    const std::lock_guard lock(reply.mutex);
    // With the flag set, the states go to the accumulator for further merging and the reply is
    // left as it was; no rows are appended to the result columns.
    if (reply.flag != 0) {
        accumulate_groups(reply, shape, accumulator);
        return resolve ? resolve(columns) : boost::system::error_code{};
    }
    // Has to come before filled_requests(), which leaves out a plain request that has no groups of
    // its own yet.
    gather_plain_groups(reply);
    // The groups are filled and resolved aside, so that a code the symbol table lacks leaves the
    // result columns as they were.
    column_request_table filled;
    for (const column_request_key& key : filled_requests(reply, shape)) {
        const auto present = columns.find(key);
        // An existing column is copied in full, since new rows go after those of earlier replies.
        // Sharing the pointer would let the appended rows reach the result even when resolve
        // fails.
        filled.try_emplace(key, present != columns.end() && present->second
                                    ? std::make_shared<timestamped_column>(*present->second)
                                    : make_timestamped_column());
    }
    groups_to_columns(reply, shape, filled);
    if (resolve)
        if (const boost::system::error_code ec = resolve(filled)) return ec;
    // Reached only when resolving succeeded or was not asked for. Each finished column replaces
    // the old pointer, and columns this reply did not fill are left alone.
    for (auto it = filled.begin(); it != filled.end(); ++it)
        columns.insert_or_assign(it->first, std::move(it.value()));
    return {};
}

}  // namespace mvl::query
