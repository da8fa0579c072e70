#include "query/execution/scan_results.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "query/execution/column_fills.h"
#include "query/execution/range_rows.h"
#include "query/grammar/name_tables.h"
#include "query/planning/expression_equality.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_walk.h"
#include "runtime/log/log.h"

namespace mvl::query {

namespace {

// The tree with every column reference replaced by what `rename` makes of it (itself for
// nothing); other leaves and sub-selects stay.
template <class Rename>
expression with_identifiers(const expression& root, Rename rename) {
    return tree_walk::rebuild<expression>(
        root,
        [&](const expression& tree) -> std::optional<expression> {
            if (const auto* column = std::get_if<identifier>(&tree)) {
                std::optional<identifier> renamed = rename(*column);
                return renamed ? expression(std::move(*renamed)) : tree;
            }
            if (tree_walk::operands_of(tree).count == 0) return tree;
            return std::nullopt;
        },
        [](const expression&, const auto& handle, std::span<expression> operands) {
            return tree_walk::node_like<expression>(handle, operands);
        });
}

expression requalified_expression(const expression& root) {
    return with_identifiers(root, [&](const identifier& column) -> std::optional<identifier> {
        if (column.table.empty()) return std::nullopt;
        return merged_reference(column);
    });
}

std::string requalified_name(const std::string& name) {
    const auto dot = name.find('.');
    if (dot == std::string::npos) return name;
    return multitables_key().alias + name.substr(dot);
}

bool listed(const std::list<selected_entry>& selected, const std::string& name, const expression& e) {
    for (const selected_entry& s : selected)
        if (s.name == name && expressions_equal(s.expression, e)) return true;
    return false;
}

bool written_with_a_table(const identifier& column) {
    return !column.table.empty() && column.table != multitables_table().table;
}

// The entry reading every column it aggregates with its table that went under "$multitables" as
// "t.c"; `renamed_any` tells whether it names one. A column outside an aggregation (a GROUP BY
// column, which the planner may qualify) reads the key's column, never an aggregation's "t.c".
// An aggregation of a column reads "t.c" only where that aggregation went there: sum(a.v) beside
// count(a.v) + count(b.v), whose counts alone went, keeps reading a's own column.
expression read_from_one_block(const expression& root, const std::set<std::string>& moved,
                               const column_request_table& columns, bool& renamed_any) {
    const auto rename = [&](const identifier& column) -> std::optional<identifier> {
        if (!written_with_a_table(column)) return std::nullopt;
        identifier apart = kept_apart_reference(column);
        if (!moved.contains(apart.column)) return std::nullopt;
        renamed_any = true;
        return apart;
    };
    const auto in_block = [&](const expression& aggregation) {
        column_request_key key;
        if (!extract_aggregated_column(&aggregation, key) || key.column.table.empty() ||
            key.column.table == multitables_table().table)
            return true;
        return columns.contains(kept_apart_key(key));
    };
    return tree_walk::rebuild<expression>(
        root,
        [&](const expression& tree) -> std::optional<expression> {
            if (tree.index() == expression_index::aggregation_op)
                return in_block(tree) ? with_identifiers(tree, rename) : tree;
            if (tree_walk::operands_of(tree).count == 0) return tree;
            return std::nullopt;
        },
        [](const expression&, const auto& handle, std::span<expression> operands) {
            return tree_walk::node_like<expression>(handle, operands);
        });
}

// The aggregated columns the tree reads, in walk order.
void aggregations_of(const expression& root, std::vector<column_request_key>& out) {
    out.clear();
    walk_aggregated_columns(
        root,
        [&](column_request_key key) {
            if (key.kind != column_request_key::default_kind) out.push_back(std::move(key));
            return MVL_SUCCESS;
        },
        [] { return false; });
}

// Whether the tree reads an aggregation written with a table the columns hold nothing of, neither
// as itself nor kept apart ("t.c").
bool reads_a_missing_column(const expression& root, const column_request_table& columns) {
    std::vector<column_request_key> reads;
    aggregations_of(root, reads);
    return std::any_of(reads.begin(), reads.end(), [&](const column_request_key& key) {
        return !key.column.table.empty() && !columns.contains(key) && !columns.contains(kept_apart_key(key));
    });
}

}  // namespace

written_with_table columns_written_with_table(const std::list<selected_entry>* selected) {
    written_with_table out;
    if (selected == nullptr) return out;
    for (const selected_entry& entry : *selected) {
        if (!entry.position) continue;
        with_identifiers(entry.expression, [&](const identifier& column) -> std::optional<identifier> {
            if (written_with_a_table(column))
                out.columns.emplace(*entry.position, kept_apart_name(column.table, column.column));
            return std::nullopt;
        });
    }
    for (const aggregated_read& read : aggregated_reads(selected))
        if (read.key.column.table.empty())
            out.unqualified.emplace(read.position, read.key.kind, read.key.column.column);
    return out;
}

column_request_key one_block_key(const column_request_key& reported, const group_column_key& entry_key,
                                 const written_with_table& written) {
    column_request_key key = reported;
    const std::string text = kept_apart_name(reported.column.table, reported.column.column);
    // A GROUP BY column is one column whatever table wrote it.
    if (reported.kind != column_request_key::default_kind) {
        if (entry_key.column.find('.') != std::string::npos)
            key.column.column = entry_key.column;
        else if (written.columns.contains({entry_key.position, text}) &&
                 !written.unqualified.contains({entry_key.position, reported.kind, reported.column.column}))
            key.column.column = text;
    }
    return merged_key(std::move(key));
}

bool first_in_group(std::vector<column_request_key>& appended, const column_request_key& key) {
    if (std::find(appended.begin(), appended.end(), key) != appended.end()) return false;
    appended.push_back(key);
    return true;
}

void read_from_one_block(std::list<selected_entry>& selected, const column_request_table& columns) {
    std::set<std::string> moved;
    for (const auto& [key, column] : columns)
        if (!kept_apart_table(key).empty()) moved.insert(key.column.column);
    if (moved.empty()) return;
    for (auto entry = selected.begin(); entry != selected.end(); ++entry) {
        bool renamed = false;
        expression read = read_from_one_block(entry->expression, moved, columns, renamed);
        if (!renamed) continue;
        const std::string form_name = requalified_name(entry->name);
        const expression form = requalified_expression(entry->expression);
        for (auto other = selected.begin(); other != selected.end();)
            if (other != entry && other->position == entry->position && other->name == form_name &&
                expressions_equal(other->expression, form))
                other = selected.erase(other);
            else
                ++other;
        entry->expression = std::move(read);
    }
}

std::vector<aggregated_read> aggregated_reads(const std::list<selected_entry>* selected,
                                              bool across_entries) {
    std::vector<aggregated_read> reads;
    if (selected == nullptr) return reads;
    std::vector<column_request_key> of_entry;
    std::vector<column_request_key> every;
    for (const selected_entry& entry : *selected) {
        if (!entry.position) continue;
        aggregations_of(entry.expression, of_entry);
        const reads_by_column of_this_entry(of_entry);
        for (const column_request_key& key : of_entry)
            reads.push_back({*entry.position, key, read_apart(key, of_this_entry)});
        if (across_entries) every.insert(every.end(), of_entry.begin(), of_entry.end());
    }
    if (across_entries) {
        const reads_by_column none({}), of_every_entry(every);
        for (aggregated_read& read : reads)
            read.apart = read.apart || read_apart(read.key, none, of_every_entry);
    }
    return reads;
}

reads_by_column::reads_by_column(std::span<const column_request_key> reads) {
    for (const column_request_key& k : reads) {
        tables& t = columns_[k.column.column];
        if (k.column.table.empty())
            t.unqualified = true;
        else if (t.first.empty())
            t.first = k.column.table;
        else
            t.several = t.several || t.first != k.column.table;
    }
}

bool reads_by_column::unqualified(const std::string& column) const {
    const auto found = columns_.find(column);
    return found != columns_.end() && found->second.unqualified;
}

bool reads_by_column::with_another_table(const std::string& column, const std::string& table) const {
    const auto found = columns_.find(column);
    if (found == columns_.end() || found->second.first.empty()) return false;
    return found->second.several || found->second.first != table;
}

bool read_apart(const column_request_key& written, const reads_by_column& entry,
                const reads_by_column& unqualified) {
    if (written.column.table.empty() || written.column.table == multitables_table().table) return false;
    return unqualified.unqualified(written.column.column) ||
           entry.with_another_table(written.column.column, written.column.table);
}

group_column_key read_entry_key(std::uint32_t position, const column_request_key& reported, bool apart) {
    group_column_key key = group_column_key_of(position, reported);
    if (apart) key.column = kept_apart_name(reported.column.table, reported.column.column);
    return key;
}

void reading_entries(const std::vector<aggregated_read>& reads, const column_request_key& reported,
                     std::uint32_t planned, std::vector<group_column_key>& out, bool apart_only) {
    out.assign(1, group_column_key_of(planned, reported));
    if (reported.kind == column_request_key::default_kind) return;
    const auto reads_it = [&](const column_request_key& k) {
        return k.kind == reported.kind && k.column.column == reported.column.column &&
               (k.column.table.empty() || k.column.table == reported.column.table) &&
               k.arguments == reported.arguments;
    };
    // Read apart at its planned position and nowhere else but apart (last(b.v) in
    // first(a.v) - last(b.v) beside last(a.v)), it has no entry "c": that one would hold b's rows
    // where last(a.v) reads "c".
    bool planned_apart = false, read_plain = false;
    for (const aggregated_read& read : reads) {
        if (!reads_it(read.key)) continue;
        planned_apart = planned_apart || (read.apart && read.position == planned);
        read_plain = read_plain || !read.apart;
    }
    if (planned_apart && !read_plain) out.clear();
    for (const aggregated_read& read : reads) {
        if (!reads_it(read.key) || (apart_only && !read.apart)) continue;
        group_column_key entry = read_entry_key(read.position, reported, read.apart);
        if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(std::move(entry));
    }
}

bool reads_apart(const expression& root) {
    std::vector<column_request_key> reads;
    aggregations_of(root, reads);
    const reads_by_column columns(reads);
    return std::any_of(reads.begin(), reads.end(),
                       [&](const column_request_key& key) { return read_apart(key, columns); });
}

void requalify_for_multitables(std::list<selected_entry>& selected, const column_request_table* columns) {
    if (selected.empty()) return;
    const auto last = std::prev(selected.end());
    for (auto it = selected.begin();;) {
        const auto following = std::next(it);  // taken first: the inserted form is not walked
        const bool at_last = it == last;
        std::string name = requalified_name(it->name);
        expression e = requalified_expression(it->expression);
        // Its form would take the merged column of both tables for the one written with its
        // table, and give every row a second time.
        if (!reads_apart(it->expression) && !listed(selected, name, e)) {
            // Of the entry and its form, one reading an aggregation the groups did not file under
            // the name it reads, beside the other reading all of theirs, would give a row of NULL
            // beside each of the other's.
            const bool entry_reads_all =
                columns == nullptr || !reads_a_missing_column(it->expression, *columns);
            const bool form_reads_all = columns == nullptr || !reads_a_missing_column(e, *columns);
            if (form_reads_all || !entry_reads_all) {
                selected_entry form(std::move(name), std::move(e));
                form.position = it->position;
                selected.insert(following, std::move(form));
                if (!entry_reads_all && form_reads_all) selected.erase(it);
            }
        }
        if (at_last) return;
        it = following;
    }
}

std::vector<known_entry> known_entries(const scan_state::group_table& groups,
                                       std::span<const listed_entry> listed) {
    std::vector<known_entry> known;
    const auto add = [&known](const group_column_key& entry_key, const group_column_entry& entry) {
        if (std::none_of(known.begin(), known.end(),
                         [&](const known_entry& k) { return *k.first == entry_key; }))
            known.emplace_back(&entry_key, &entry);
    };
    for (const auto& [group, entries] : groups)
        for (const auto& [entry_key, entry] : entries) add(entry_key, entry);
    for (const listed_entry& entry : listed) add(entry.first, entry.second);
    return known;
}

mvl_error_t transfer_group_results(const scan_state& groups, std::span<const time::interval> time_ranges,
                                   statement_environment& environment, bool one_block, bool value_groups) {
    const time::duration duration =
        environment.group_by_duration != nullptr ? *environment.group_by_duration : time::duration{};
    const auto grouped_columns = static_cast<std::uint32_t>(
        environment.group_by_columns != nullptr ? environment.group_by_columns->size() : 0);
    const group_by_shape shape = shape_of(duration, grouped_columns);
    // A PIVOT value's bucket is a group of the bucket and the value: a row even without a value.
    group_by_shape value_shape = shape;
    value_shape.columns = 1;
    const auto of_value = [&](const column_request_key& key) {
        return value_groups && environment.tables != nullptr &&
               std::none_of(environment.tables->begin(), environment.tables->end(),
                            [&](const named_table& t) { return t.key.alias == key.column.table; });
    };
    try {
        // Buckets in time order, equal starts in the map's order: each append lands at its
        // column's end, as the map's order would have put it, without moving the rows after it.
        std::vector<const scan_state::group_table::value_type*> ordered;
        ordered.reserve(groups.groups.size());
        for (const auto& group : groups.groups) ordered.push_back(&group);
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto* a, const auto* b) { return a->first.start < b->first.start; });
        // Every scanned entry, fed or not, so a table without kept rows still gives its cells.
        std::vector<listed_entry> scanned;
        if (grouped_columns != 0)
            for (const auto& [entry_key, reported] : groups.scanned)
                scanned.emplace_back(entry_key, group_column_entry{reported, aggregation_state{}});
        const std::vector<known_entry> known =
            grouped_columns != 0 ? known_entries(groups.groups, scanned) : std::vector<known_entry>{};
        const written_with_table written =
            one_block ? columns_written_with_table(environment.selected) : written_with_table{};
        std::vector<column_request_key> appended;
        for (const auto* bucket : ordered) {
            const scan_group_key& group = bucket->first;
            appended.clear();
            const auto append = [&](const group_column_key& entry_key, const group_column_entry& entry) {
                // One kept apart ("t.c") has a column of its own. Several
                // positions may read one column (sum(v) + 1 beside sum(v)), each
                // entry of the same rows: the group gives it one row.
                const bool apart = kept_apart(entry_key, entry);
                const column_request_key key =
                    one_block || apart ? one_block_key(*entry.key, entry_key, written) : *entry.key;
                if (!first_in_group(appended, key)) return;
                auto& held = environment.columns[key];
                if (!held) {
                    held = std::make_shared<timestamped_column>(aggregated_rows);
                    held->set_aggregation(static_cast<aggregation_type>(entry.key->kind));
                }
                environment.extracted_values += static_cast<std::uint32_t>(
                    held->append_aggregate(entry.state, group.start, of_value(key) ? value_shape : shape, 1));
            };
            for_each_group_entry(groups.key_cells, group.bytes, bucket->second,
                                 grouped_columns != 0 ? &known : nullptr, append);
        }
        if (!shape.has_duration() || grouped_columns != 0) return MVL_SUCCESS;
        for (auto& [key, column] : environment.columns)
            if (column) append_range(*column, time_ranges, duration);
    } catch (const api_exception& e) {
        log::log(log::level::error, "exception caught during result extraction: {}", e.what());
        return e.status();
    }
    return MVL_SUCCESS;
}

mvl_error_t transfer_range_results(const scan_state& groups, std::span<const time::interval> time_ranges,
                                   statement_environment& environment) {
    try {
        std::vector<column_request_key> appended;
        for (const auto& [entry_key, scanned] : groups.scanned) {
            std::vector<aggregation_state> states(time_ranges.size());
            const column_request_key* reported = nullptr;
            for (std::size_t i = 0; i < time_ranges.size(); ++i) {
                const auto group = groups.groups.find({time_ranges[i].begin, time_ranges[i].end, nullptr});
                if (group == groups.groups.end()) continue;
                const auto entry = group->second.find(entry_key);
                if (entry == group->second.end()) continue;
                states[i] = entry->second.state;
                if (reported == nullptr) reported = entry->second.key.get();
            }
            column_request_key key = reported != nullptr ? *reported : scanned;
            // One kept apart ("t.c") has a column of its own, as over one range: under its table's
            // key it would be merged again into the same aggregation unqualified.
            if (entry_key.column != key.column.column) key = one_block_key(key, entry_key, {});
            // Several positions may read one column (sum(a.v) beside sum(v) - sum(a.v)), each
            // entry of the same rows: it gets one row per range, not one per position.
            if (!first_in_group(appended, key)) continue;
            auto& held = environment.columns[key];
            if (!held) held = std::make_shared<timestamped_column>(aggregated_rows);
            environment.extracted_values +=
                append_range_rows(*held, static_cast<aggregation_type>(key.kind), states);
        }
    } catch (const api_exception& e) {
        log::log(log::level::error, "exception caught during result extraction: {}", e.what());
        return e.status();
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
