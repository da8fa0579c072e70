/*
 * Asks the nodes for a statement's aggregations table by table and turns the replies into result
 * columns. extract_select_results() first fills the workspace's lookup maps, since replies name
 * columns by index, then builds each table's request, cut into time buckets. A single table, or
 * grouping by table, writes each reply straight into the columns. Several tables instead merge
 * their groups in the workspace, and transfer_group_results() writes them out after the last
 * table, since more than one may feed a group. Errors come back as a status and end the run;
 * columns written by then stay.
 */
#include "query/execution/result_extraction.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "client/api/api_exception.h"
#include "client/requests/table_aggregation.h"
#include "client/wire/shard_spans.h"
#include "query/execution/column_fills.h"
#include "query/execution/group_accumulator.h"
#include "query/execution/received_memory.h"
#include "query/execution/scan_results.h"
#include "query/tree/value_kinds.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_names.h"
#include "runtime/time/split_time_range.h"

namespace mvl::query {

namespace {

// The same request as 127, for a restricted statement.
constexpr std::uint16_t restricted_aggregate_request_id = 130;

// The GROUP BY column count of the table (of any table when empty) as the appends see it.
std::uint32_t grouping_columns(const extraction_view& view, const std::string& table) {
    // A named table without an entry counts as 0 even when others are grouped. The empty name
    // answers for the whole statement: with two columns on t1 and one on t2 it gives 2, and
    // callers test that against 0.
    if (!table.empty()) {
        const auto found = view.group_by_columns.find(table);
        return found == view.group_by_columns.end() ? 0 : static_cast<std::uint32_t>(found->second.size());
    }
    std::uint32_t most = 0;
    for (const auto& [name, columns] : view.group_by_columns)
        most = std::max(most, static_cast<std::uint32_t>(columns.size()));
    return most;
}

// The requests of one reply column, or the failure that ends the phase.
const std::vector<column_request_key>* functions_of(const extraction_workspace& w, const std::string& table,
                                                    std::uint64_t column, mvl_error_t& status) {
    const std::string column_text = std::to_string(column);
    // The map is filled by prepare_extraction_tables(), so a miss means the reply holds a column
    // that was not asked of this table: an internal error, not an empty result.
    const auto found = w.function_table.find(function_key{table, column});
    if (found == w.function_table.end()) {
        log::log(log::level::error, "cannot find function for {}.{}", table, column_text);
        status = MVL_E_INTERNAL_LOCAL;
        return nullptr;
    }
    if (found->second.empty()) {
        log::log(log::level::error, "empty function list for {}.{}", table, column_text);
        status = MVL_E_INTERNAL_LOCAL;
        return nullptr;
    }
    return &found->second;
}

const column_request_key* request_of_kind(const std::vector<column_request_key>& functions,
                                          const std::string& table, std::uint64_t column, std::uint8_t kind) {
    const auto key = std::find_if(functions.begin(), functions.end(),
                                  [&](const column_request_key& k) { return k.kind == kind; });
    if (key != functions.end()) return &*key;
    log::log(log::level::error, "cannot find function for {}.{} (request type: {})", table, column, kind);
    return nullptr;
}

// Gives the column of a key, making it on first use. A key may be present with an empty holder, so
// both cases are handled before the holder is dereferenced.
timestamped_column& result_column(extraction_workspace& w, const column_request_key& key) {
    auto slot = w.result_columns.find(key);
    if (slot == w.result_columns.end())
        slot = w.result_columns.try_emplace(key, make_timestamped_column()).first;
    if (!slot->second) slot.value() = make_timestamped_column();
    return *slot->second;
}

// Whether the restriction phase's rows decide which rows the nodes aggregate.
bool selection_applies(const extraction_view& view) noexcept {
    // A null pointer means there is no selection to apply, so rows are not narrowed; a map without
    // the table means the table kept no row. Callers rely on this to tell the two apart.
    return view.restricted && view.row_selections != nullptr;
}

// The rank of a GROUP BY column among the bucket's GROUP BY columns (they go by index), none
// when the bucket is not grouped by it.
std::optional<std::size_t> grouping_rank(const std::vector<std::uint64_t>& words, std::uint64_t column) {
    // Sorted in a copy because the key's parts follow the column index, not the order of words:
    // for words {7, 3}, column 7 has rank 1, the second part of the key.
    std::vector<std::uint64_t> by = words;
    std::sort(by.begin(), by.end());
    const auto at = std::find(by.begin(), by.end(), column);
    if (at == by.end()) return std::nullopt;
    return static_cast<std::size_t>(at - by.begin());
}

std::int8_t column_type_of(const extraction_workspace& w, const std::string& table, std::uint64_t column) {
    const auto found = w.column_types.find(function_key{table, column});
    return found == w.column_types.end() ? std::int8_t{-1} : found->second;
}

// Grouped by a duration alone every bucket has its row: an aggregation no group fed (its table
// kept no row in the ranges) gets its column all the same, under the name its groups would
// have had, for the buckets to fill; so does each entry kept apart for it ("t.c"), which its
// entry then reads in place of the merged column of the same aggregation unqualified.
void add_unfed_aggregations(extraction_workspace& w) {
    const std::vector<aggregated_read> reads =
        aggregated_reads(w.view.entries != nullptr ? w.view.entries : w.view.selected, true);
    const group_column_keys merged = merged_entries_of(w.view, reads, true);
    std::vector<group_column_key> entry_keys;
    // Leaves a column the groups have fed untouched, so this can run over all the requests. A new
    // one gets the same kind word and aggregation that appending a group would have set, as
    // append_range() then works on both alike.
    const auto add = [&w](const column_request_key& key) {
        if (const auto held = w.result_columns.find(key); held != w.result_columns.end() && held->second)
            return;
        timestamped_column& column = result_column(w, key);
        column.set_kind_word(aggregated_rows);
        column.set_aggregation(static_cast<aggregation_type>(key.kind));
    };
    // Walks the view's requests and not the function table: a table the restriction left without
    // rows is missing from the latter, and its columns are among the ones wanted here.
    for (const auto& [table, requests] : w.view.columns_by_table)
        for (const auto& [request, planned] : requests) {
            if (request.kind == column_request_key::default_kind) continue;
            const group_column_key planned_entry = group_column_key_of(planned.position, request);
            add(filed_key(planned_entry, request, merged.contains(planned_entry)));
            reading_entries(reads, request, planned.position, entry_keys, true);
            for (const group_column_key& entry_key : entry_keys)
                if (kept_apart(entry_key, request)) add(one_block_key(request, entry_key, {}));
        }
}

// Grouped by columns, every entry an aggregation the view asks for feeds (as the accumulation
// keys it), with the empty state: a table no group holds a row of still gives its cells.
std::vector<listed_entry> asked_entries(const extraction_view& view,
                                        const std::list<selected_entry>* selected) {
    const std::vector<aggregated_read> reads = aggregated_reads(selected);
    std::vector<listed_entry> out;
    std::vector<group_column_key> entry_keys;
    for (const auto& [table, requests] : view.columns_by_table)
        for (const auto& [request, planned] : requests) {
            if (request.kind == column_request_key::default_kind) continue;
            reading_entries(reads, request, planned.position, entry_keys);
            for (const group_column_key& entry_key : entry_keys)
                out.emplace_back(entry_key, group_column_entry{request, aggregation_state{}});
        }
    return out;
}

template <class Work>
mvl_error_t extraction_guarded(Work work) {
    // Only api_exception becomes a status; other exceptions pass through. Work done before the
    // throw is not undone, so rows appended by then stay in the columns.
    try {
        return work();
    } catch (const api_exception& e) {
        log::log(log::level::error, "exception caught during result extraction: {}", e.what());
        return e.status();
    }
}

}  // namespace

std::size_t function_key_hash::operator()(const function_key& key) const noexcept {
    return std::hash<std::string>{}(key.table) ^
           (std::hash<std::uint64_t>{}(key.column) * 0x9e3779b97f4a7c15ull);
}

group_column_keys merged_entries_of(const extraction_view& view, const std::vector<aggregated_read>& reads,
                                    bool apart_only) {
    group_column_keys merged;
    // Merging needs at least two FROM tables whose groups fall together. Grouped by table, or with
    // asof set, no entry counts as merged and callers get the empty set.
    if (view.from_tables < 2 || view.group_by_table || view.asof) return merged;
    std::unordered_map<group_column_key, std::string, group_column_key_hash> fed_by;
    std::vector<group_column_key> entry_keys;
    for (const auto& [table, requests] : view.columns_by_table)
        for (const auto& [request, planned] : requests) {
            reading_entries(reads, request, planned.position, entry_keys, apart_only);
            for (const group_column_key& entry_key : entry_keys) {
                // The first table to feed an entry is noted; a different one later marks it
                // merged. With t1 and then t2 on one entry, t2 finds t1 and inserts it, while a
                // second request of t1 does not. Noting the first is enough, since a mismatch with
                // it already proves two.
                const auto [at, first] = fed_by.try_emplace(entry_key, table);
                if (!first && at->second != table) merged.insert(entry_key);
            }
        }
    return merged;
}

// Decides whether this path may serve the statement. The map's own emptiness is tested, not the
// column counts: a table listed with no GROUP BY column still passes.
bool use_result_extraction(const extraction_workspace& w) {
    const extraction_view& v = w.view;
    if (v.group_by_columns.empty()) return false;
    // A restricted statement over one table, or with a single qualifier, is turned away; the same
    // statement without a restriction goes on to the other tests.
    if (v.restricted && (v.from_tables == 1 || v.single_qualifier)) return false;
    if (v.asof || v.client_side_grouping) return false;
    return !v.time_ranges.empty() && !v.columns_by_table.empty();
}

void prepare_extraction_tables(extraction_workspace& w) {
    std::size_t requests = 0;
    for (const auto& [table, columns] : w.view.columns_by_table) requests += columns.size();
    w.function_table.reserve(requests);
    w.request_columns.reserve(requests);
    const bool selecting = selection_applies(w.view);
    // A GROUP BY column selected plainly is no entry: the group's key gives its cell.
    const auto key_cell = [&](const std::string& table, const column_request_key& key,
                              const planned_column_request& planned) {
        if (key.kind != column_request_key::default_kind) return false;
        const auto by = w.view.group_by_columns.find(table);
        if (by == w.view.group_by_columns.end()) return false;
        return std::find(by->second.begin(), by->second.end(),
                         static_cast<std::uint64_t>(planned.column.index)) != by->second.end();
    };
    // Counts the distinct entries a group can hold, not the requests: one position, kind and
    // column asked of two tables is one entry. The string views point into the keys of
    // columns_by_table, which outlives this set.
    std::set<std::tuple<std::uint32_t, std::uint8_t, std::string_view>> entries;
    for (const auto& [table, columns] : w.view.columns_by_table)
        for (const auto& [key, planned] : columns)
            if (!key_cell(table, key, planned))
                entries.emplace(planned.position, key.kind, key.column.column);
    // accumulate_table_results() reserves this many places in each new group; it is counted before
    // the restriction drops tables, so it may be more than needed.
    w.group_entries = entries.size();
    for (const auto& [table, columns] : w.view.columns_by_table) {
        if (selecting) {
            // A table the restriction selected nothing of has nothing to aggregate.
            const auto rows = w.view.row_selections->find(table);
            // The table then has no function, type or selection recorded, and
            // extract_select_results() skips it by its missing selection without asking the nodes.
            if (rows == w.view.row_selections->end()) continue;
            // Keeps a pointer, not a copy: the view's row selections must stay in place until the
            // last table has been asked.
            w.selections[table] = &rows->second;
        }
        for (const auto& [key, planned] : columns) {
            const function_key column{table, static_cast<std::uint64_t>(planned.column.index)};
            // Several kinds asked of one column share a list, which request_of_kind() searches.
            // Appending means a second call on the same workspace would list each request twice.
            w.function_table[column].push_back(key);
            w.column_types.insert_or_assign(column, planned.column.type);
            w.request_columns.insert_or_assign(key, planned.position);
        }
    }
}

mvl_error_t bucket_selections(std::span<const client::ranged_selection> rows,
                              std::vector<client::bucket_selection>& out) {
    out.clear();
    out.reserve(rows.size());
    for (const client::ranged_selection& range : rows) {
        client::bucket_selection& s = out.emplace_back();
        s.range = range.range;
        s.buckets.reserve(range.bitmaps.size());
        for (const client::selected_shard_rows& shard : range.bitmaps) {
            const std::optional<std::int64_t> bucket = kernel::bucket_number_of_name(
                {reinterpret_cast<const char*>(shard.shard.data()), shard.shard.size()});
            if (!bucket) {
                log::log(log::level::error, "cannot read the bucket of shard {}",
                         std::string(shard.shard.begin(), shard.shard.end()));
                // No partial selection is left: with it the table would be aggregated over fewer
                // rows than it kept.
                out.clear();
                return MVL_E_INTERNAL_LOCAL;
            }
            s.buckets.push_back({shard, *bucket});
        }
    }
    // selection_of_bucket() takes the first range that contains its bucket, so the order decides
    // when ranges overlap: the earlier begin wins, then the earlier end.
    std::stable_sort(
        out.begin(), out.end(), [](const client::bucket_selection& a, const client::bucket_selection& b) {
            return a.range.begin != b.range.begin ? a.range.begin < b.range.begin : a.range.end < b.range.end;
        });
    return MVL_SUCCESS;
}

namespace {

// The nodes match a selection to the entry's own range: a bucket a GROUP BY duration cuts from a
// range carries that range's selected rows under its own range, only the shards that reach into it
// (a shard size of 0, unknown, keeps them all). A shard holds the times shard_span() gives, which
// before 1970 reach below its number. A bucket of no selected range selects no row.
std::vector<client::bucket_selection> selection_of_bucket(
    const std::vector<client::bucket_selection>& selection, const time::interval& bucket,
    std::int64_t shard_size_ms) {
    std::vector<client::bucket_selection> out;
    for (const client::bucket_selection& s : selection) {
        // The bucket has to lie wholly within the range. With a range of 0 to 60 s, a bucket of 20
        // to 40 s passes and one of 50 to 70 s does not.
        if (bucket.begin < s.range.begin || s.range.end < bucket.end) continue;
        client::bucket_selection& kept = out.emplace_back();
        kept.range = bucket;
        for (const client::bucket_rows& rows : s.buckets) {
            if (shard_size_ms <= 0) {
                kept.buckets.push_back(rows);
                continue;
            }
            const time::interval shard = shard_span(rows.bucket, shard_size_ms);
            // Ends are exclusive, so touching is not overlap: a shard ending at 5 s is dropped for
            // a bucket beginning at 5 s.
            if (shard.begin < bucket.end && bucket.begin < shard.end) kept.buckets.push_back(rows);
        }
        // One containing range is enough; going on could give the same bucket twice. The range is
        // kept even when no shard reaches in, with an empty shard list.
        break;
    }
    return out;
}

}  // namespace

client::table_aggregation_request build_bucket_requests(
    const extraction_view& view, const std::string& table,
    const std::vector<client::bucket_selection>* selection) {
    client::table_aggregation_request request;
    // An ordered set: it drops repeats and puts the columns in index order, the order
    // grouping_rank() counts in.
    std::set<std::uint64_t> group_by;
    if (const auto found = view.group_by_columns.find(table); found != view.group_by_columns.end())
        group_by.insert(found->second.begin(), found->second.end());
    std::vector<client::column_aggregation> columns;
    if (const auto found = view.columns_by_table.find(table); found != view.columns_by_table.end())
        for (const auto& [key, planned] : found->second)
            columns.push_back({static_cast<std::uint64_t>(planned.column.index),
                               static_cast<aggregation_type>(key.kind),
                               selection != nullptr ? std::optional(*selection) : std::nullopt});
    request.reserve(view.time_ranges.size());
    const auto shard = view.shard_sizes.find(table);
    const std::int64_t shard_size = shard == view.shard_sizes.end() ? 0 : shard->second;
    // One request entry per piece: a range of 0 to 60 s grouped by 20 s gives three, each under
    // its own range, all with the same columns.
    for (const time::interval& piece : split_time_ranges(view.time_ranges, view.group_by_duration)) {
        std::vector<client::column_aggregation> asked = columns;
        // Without a selection the field stays unset. With one it is replaced for each piece, and
        // an empty list there is not the same as unset: it selects no row.
        if (selection != nullptr) {
            const std::vector<client::bucket_selection> rows =
                selection_of_bucket(*selection, piece, shard_size);
            for (client::column_aggregation& c : asked) c.selection = rows;
        }
        request.try_emplace(client::table_aggregation_key{piece, group_by}, std::move(asked));
    }
    return request;
}

mvl_error_t extract_table_results(extraction_workspace& w, const std::string& table,
                                  const client::table_aggregation_results& reply) {
    const group_by_shape shape = shape_of(w.view.group_by_duration, grouping_columns(w.view, table));
    return extraction_guarded([&]() -> mvl_error_t {
        for (const auto& [bucket, entry] : reply.entries)
            for (const auto& [column, groups] : entry.columns) {
                mvl_error_t status = MVL_SUCCESS;
                const auto* functions = functions_of(w, table, column, status);
                if (functions == nullptr) return status;
                // Kinds are gathered over all groups first, since one group may lack a kind
                // another has, and each kind then fills its column in one pass.
                std::set<std::uint8_t> kinds;
                for (const auto& [key, states] : groups)
                    for (const auto& [kind, state] : states) kinds.insert(kind);
                for (const std::uint8_t kind : kinds) {
                    const column_request_key* key = request_of_kind(*functions, table, column, kind);
                    if (key == nullptr) return MVL_E_INTERNAL_LOCAL;
                    // A GROUP BY column selected plainly: its value is the key's.
                    const std::optional<std::size_t> rank = grouping_rank(bucket.words, column);
                    if (kind == column_request_key::default_kind && rank) {
                        w.extracted_values +=
                            fill_from_group_keys(result_column(w, *key), groups, *rank, bucket.range.begin,
                                                 shape, column_type_of(w, table, column));
                        continue;
                    }
                    w.extracted_values +=
                        fill_from_groups(result_column(w, *key), static_cast<aggregation_type>(kind), groups,
                                         bucket.range.begin, shape);
                }
            }
        return MVL_SUCCESS;
    });
}

// Called once for each node's reply, table after table, so a group seen again adds to the entry it
// already has. The lists of reads and merged entries are rebuilt per call from the view alone,
// which must not change in between.
mvl_error_t accumulate_table_results(extraction_workspace& w, const std::string& table,
                                     const client::table_aggregation_results& reply) {
    // Grouped by columns, each position's row is its own (reading_entries()).
    const bool by_columns = grouping_columns(w.view, {}) != 0;
    const std::vector<aggregated_read> reads =
        by_columns ? aggregated_reads(w.view.entries != nullptr ? w.view.entries : w.view.selected)
                   : std::vector<aggregated_read>{};
    const group_column_keys merged = merged_entries_of(w.view, reads, false);
    std::vector<group_column_key> entry_keys;
    for (const auto& [bucket, entry] : reply.entries)
        for (const auto& [column, groups] : entry.columns) {
            mvl_error_t status = MVL_SUCCESS;
            const auto* functions = functions_of(w, table, column, status);
            if (functions == nullptr) return status;
            const std::optional<std::size_t> rank = grouping_rank(bucket.words, column);
            const std::int8_t type = column_type_of(w, table, column);
            for (const auto& [identifier, states] : groups) {
                // Looked up with the bytes still in the reply. A new group copies them into the
                // arena first, because the stored key has to outlive the reply it came from.
                scan_group_key lookup{bucket.range.begin, bucket.range.end, identifier};
                auto group = w.groups.groups.find(lookup);
                if (group == w.groups.groups.end()) {
                    lookup.bytes = copy_group_key(w.groups.arena, identifier);
                    group = w.groups.groups.try_emplace(lookup).first;
                    group.value().reserve(w.group_entries);
                }
                for (const auto& [kind, state] : states) {
                    const column_request_key* key = request_of_kind(*functions, table, column, kind);
                    if (key == nullptr) return MVL_E_INTERNAL_LOCAL;
                    const auto position =
                        w.request_columns.try_emplace(*key, no_output_position).first->second;
                    // A GROUP BY column selected plainly has no state of its own: its value is
                    // the key's, whichever table's group meets it first.
                    if (kind == column_request_key::default_kind && rank) {
                        // Grouped by columns, the value is in the key already, so a bit per cell
                        // is enough: cell 3 sets 0b1000 in the group's mask. When find_or_add()
                        // has no cell to give, the value is stored as an ordinary entry below.
                        const auto cell = by_columns
                                              ? w.groups.key_cells.find_or_add(
                                                    group_column_key_of(position, *key), *key, *rank, type)
                                              : std::nullopt;
                        if (cell) {
                            group.value().key_cells_met |= std::uint64_t{1} << *cell;
                            continue;
                        }
                        const group_column_key entry_key = group_column_key_of(position, *key);
                        accumulate_aggregation(group.value(), entry_key,
                                               filed_key(entry_key, *key, merged.contains(entry_key)),
                                               group_key_cell(identifier, *rank, type));
                        continue;
                    }
                    // One request may be read by several entries, and each accumulates its own
                    // state from the same reply. filed_key() picks the name it is kept under, by
                    // whether more than one table feeds it.
                    reading_entries(reads, *key, position, entry_keys);
                    for (const group_column_key& entry_key : entry_keys)
                        accumulate_aggregation(group.value(), entry_key,
                                               filed_key(entry_key, *key, merged.contains(entry_key)), state);
                }
            }
        }
    return MVL_SUCCESS;
}

mvl_error_t transfer_group_results(extraction_workspace& w) {
    give_back_decoded_groups();
    const time::duration duration = w.view.group_by_duration;
    const std::uint32_t columns = grouping_columns(w.view, {});
    const group_by_shape shape = shape_of(duration, columns);
    const mvl_error_t status = extraction_guarded([&]() -> mvl_error_t {
        const std::list<selected_entry>* entries =
            w.view.entries != nullptr ? w.view.entries : w.view.selected;
        const std::vector<listed_entry> asked =
            columns != 0 ? asked_entries(w.view, entries) : std::vector<listed_entry>{};
        // The known entries are copied out of their groups, which go as their rows are appended.
        std::vector<known_entry> known =
            columns != 0 ? known_entries(w.groups.groups, asked) : std::vector<known_entry>{};
        std::vector<listed_entry> held;
        held.reserve(known.size());
        // Points each known entry at its copy. reserve() above keeps earlier pointers valid as
        // held grows, and the braces evaluate left to right, so the entry is copied before
        // held.back() names it. The old pointers are read before k is overwritten.
        for (known_entry& k : known) k = {&held.emplace_back(*k.first, *k.second).first, &held.back().second};
        const written_with_table written =
            columns != 0 ? columns_written_with_table(entries) : written_with_table{};
        const auto rows = static_cast<std::uint32_t>(w.groups.groups.size());
        std::vector<column_request_key> appended;
        for (auto at = w.groups.groups.begin(); at != w.groups.groups.end(); ++at) {
            const scan_group_key& group = at->first;
            const group_columns& entries = at->second;
            // Kept per group: when two entries map to one column, the first appends and the second
            // is passed over, or the column would get two rows for one group.
            appended.clear();
            const auto append = [&](const group_column_key& entry_key, const group_column_entry& entry) {
                // One kept apart ("t.c") has a column of its own, which
                // several positions may read.
                const bool apart = kept_apart(entry_key, entry);
                const column_request_key key =
                    columns != 0 || apart ? one_block_key(*entry.key, entry_key, written) : *entry.key;
                if ((columns != 0 || apart) && !first_in_group(appended, key)) return;
                timestamped_column& column = result_column(w, key);
                column.set_kind_word(aggregated_rows);
                column.set_aggregation(static_cast<aggregation_type>(entry.key->kind));
                w.extracted_values += static_cast<std::uint32_t>(
                    column.append_aggregate(entry.state, group.start, shape, rows));
            };
            for_each_group_entry(w.groups.key_cells, group.bytes, entries, columns != 0 ? &known : nullptr,
                                 append);
            // Drops the group's states as soon as they are appended, so groups shrink while
            // columns grow. entries refers to this value and must not be used for the old states
            // after it.
            at.value() = group_columns{};
        }
        return MVL_SUCCESS;
    });
    if (MVL_FAILED(status)) return status;
    // Without a duration there are no buckets to fill, and grouped by columns empty buckets get no
    // row, so the filling below is for a duration alone.
    if (!duration.has_calendar_part() && !duration.has_clock_part()) return MVL_SUCCESS;
    if (columns != 0) return MVL_SUCCESS;
    // Before the loop, which gives each column its buckets: one added afterwards would be left
    // without rows.
    add_unfed_aggregations(w);
    for (auto& [key, column] : w.result_columns)
        if (column) append_range(*column, w.view.time_ranges, duration);
    return MVL_SUCCESS;
}

mvl_error_t extract_select_results(extraction_workspace& w) {
    // Must precede the loop: it fills the selections tested there and the maps the replies are
    // read through.
    prepare_extraction_tables(w);
    std::size_t requests = 0;
    for (const auto& [table, columns] : w.view.columns_by_table) requests += columns.size();
    if (requests > w.result_columns.size()) w.result_columns.reserve(requests);
    // Grouping by table keeps the tables' groups apart, so even several tables then take the
    // direct path.
    const bool merging = w.view.from_tables >= 2 && !w.view.group_by_table;
    static const client::transaction_token no_token{};
    const client::transaction_token& token = w.view.token != nullptr ? *w.view.token : no_token;
    const bool selecting = selection_applies(w.view);
    std::vector<client::bucket_selection> selection;
    for (const auto& [table, columns] : w.view.columns_by_table) {
        const auto rows = w.selections.find(table);
        if (selecting && rows == w.selections.end()) continue;
        if (selecting)
            if (const mvl_error_t status = bucket_selections(*rows->second, selection); MVL_FAILED(status))
                return status;
        const client::table_aggregation_request request =
            build_bucket_requests(w.view, table, selecting ? &selection : nullptr);
        const auto shard = w.view.shard_sizes.find(table);
        const std::int64_t shard_size = shard == w.view.shard_sizes.end() ? 0 : shard->second;
        const std::uint16_t message =
            w.view.restricted ? restricted_aggregate_request_id : client::table_aggregate_request_id;
        const api::entry_key key(table);
        if (merging) {
            // Each node's groups go into the accumulation as they are decoded: the table's
            // merged reply would hold every group a second time.
            const mvl_error_t status = client::ts_table_aggregate_each(
                w.client, token, w.tables, key, &shard_size, request,
                [&w, &name = table](const client::table_aggregation_results& node) {
                    return accumulate_table_results(w, name, node);
                },
                message);
            // The table's decoded groups are merged: their blocks would only wait beside the
            // groups for the next table's.
            give_back_decoded_groups();
            if (MVL_FAILED(status)) return status;
            continue;
        }
        client::table_aggregation_results reply;
        mvl_error_t status =
            client::ts_table_aggregate(w.client, token, w.tables, key, &shard_size, request, reply, message);
        if (MVL_FAILED(status)) return status;
        status = extract_table_results(w, table, reply);
        if (MVL_FAILED(status)) return status;
    }
    if (!merging) return MVL_SUCCESS;
    // Between the last accumulation and the transfer: the replies were matched against the list as
    // it stood, and transfer_group_results() reads it again when the view has no separate entries.
    if (w.view.selected != nullptr) requalify_for_multitables(*w.view.selected);
    return transfer_group_results(w);
}

}  // namespace mvl::query
