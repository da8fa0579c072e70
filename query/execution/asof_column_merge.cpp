/*
 * Merging runs in two phases over one statement's select list and column table. asof_join_merge
 * counts the entries at each output position, looks up the columns behind them and returns either
 * groups or an error status, changing neither container; apart from that result it only adds
 * messages or a log line. merge_unqualified_asof_columns then walks the groups, swapping select
 * entries first and columns second. Each group shares ownership of its columns, so their rows
 * outlive their removal from the table.
 */
#include "query/execution/asof_column_merge.h"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "query/grammar/name_tables.h"
#include "query/tree/tree_printer.h"
#include "runtime/log/log.h"

namespace mvl::query {

namespace {

// items counts every entry at a position, references only the plain columns among them. The two
// differ when a computed entry is present: a computed entry followed by one column gives items 2
// but a single reference, which is too few to merge.
struct position_count {
    std::uint32_t items = 0;
    std::vector<table_column_id> references;
};

table_column_id identifier_reference(const identifier& id) {
    return {id.table_identity, id.table, id.column};
}

table_column_id multitables_reference(const std::string& column) {
    return {multitables_key().id, multitables_key().alias, column};
}

// Only the column part is set and the rest of the key keeps its defaults, so a lookup finds just
// the request for the bare column.
column_request_key plain_request(const table_column_id& column) {
    column_request_key key;
    key.column = column;
    return key;
}

// A column that came without type and without a row takes part in no type comparison.
bool untyped_and_empty(const timestamped_column& column) {
    return column.type() == no_column_type && column.size() == 0;
}

// Falls back to the front column when all of them are untyped and empty, so null means an empty
// group. The pointer is borrowed and lives no longer than the group's hold on the column.
const timestamped_column* first_typed(const merge_group& group) {
    for (const merge_entry& e : group)
        if (!untyped_and_empty(*e.column)) return e.column.get();
    return group.empty() ? nullptr : group.front().column.get();
}

}  // namespace

asof_merge_plan asof_join_merge(statement_environment& environment,
                                const std::list<selected_entry>& selected) {
    std::map<std::uint32_t, position_count> counts;
    for (const selected_entry& entry : selected) {
        // An entry without an output position cannot share one, so it never enters the counts.
        if (!entry.position) continue;
        position_count& count = counts[*entry.position];
        ++count.items;
        if (const auto* id = std::get_if<identifier>(&entry.expression)) {
            count.references.push_back(identifier_reference(*id));
        } else if (count.items > 1) {
            environment.messages.push_back(fmt::format(
                "ASOF JOIN with unqualified columns does not work with complex expressions (see '{}'). "
                "This error should have been catched before executing the function.",
                to_string(entry.expression, false)));
            return MVL_E_INVALID_QUERY;
        }
    }

    merge_groups groups;
    for (const auto& [position, count] : counts) {
        if (count.references.size() <= 1) continue;
        merge_group& group = groups[position];
        for (const table_column_id& reference : count.references) {
            const column_request_key key = plain_request(reference);
            const auto found = environment.columns.find(key);
            // A key that holds a null column is treated like an absent key, since the type check
            // and the later copying dereference the column.
            if (found == environment.columns.end() || !found->second) {
                log::log(log::level::error, "Got missing column to merge for ASOF ({})",
                         reference.table.empty() ? reference.column
                                                 : fmt::format("{}.{}", reference.table, reference.column));
                return MVL_E_INTERNAL_LOCAL;
            }
            const timestamped_column& column = *found->second;
            // Comparing with the first typed column rather than the front one catches a mismatch
            // behind an untyped column: for untyped, double, int64 the third is compared with the
            // double and refused. The first column of a group has nothing to be compared with.
            const timestamped_column* first = first_typed(group);
            if (first != nullptr && !untyped_and_empty(column) && !untyped_and_empty(*first) &&
                (column.type() != first->type() || column.kind() != first->kind())) {
                environment.messages.push_back(
                    fmt::format("ASOF JOIN with unqualified columns does not work with columns of different "
                                "types (see '{}').",
                                reference.column));
                return MVL_E_INVALID_QUERY;
            }
            group.push_back({key, found->second});
        }
    }
    return groups;
}

void replace_merged_select_items(std::list<selected_entry>& selected, const table_column_id& merged,
                                 std::uint32_t position) {
    // An entry without a position compares unequal to any number and stays.
    selected.remove_if([position](const selected_entry& e) { return e.position == position; });
    identifier column;
    column.table_identity = merged.table_id;
    column.table = merged.table;
    column.column = merged.column;
    selected.emplace_back(std::string(), std::move(column), position, false);
}

std::shared_ptr<timestamped_column> concatenate_columns(const merge_group& group) {
    const timestamped_column* first = first_typed(group);
    if (first == nullptr) return make_timestamped_column();
    auto merged = std::make_shared<timestamped_column>(first->kind_word(), first->type());
    // A type outside the storage table leaves the storage as the new column made it.
    merged->reset_storage(first->kind());
    // The visit fixes the row type from the first typed column; the value of model is not used.
    // Every column is then read through that same storage alternative, which the type check in
    // asof_join_merge has made common to all columns that are not untyped and empty.
    std::visit(
        [&](const auto& model) {
            using rows_type = std::decay_t<decltype(model)>;
            std::size_t total = 0;
            for (const merge_entry& e : group)
                if (const auto* rows = std::get_if<rows_type>(&e.column->storage()))
                    total += rows->times.size();
            merged->reserve(total);
            for (const merge_entry& e : group) {
                const auto* rows = std::get_if<rows_type>(&e.column->storage());
                if (rows == nullptr) continue;  // untyped and empty: nothing to take
                for (std::size_t i = 0; i < rows->times.size(); ++i)
                    merged->append(rows->times[i], rows->values[i]);
            }
        },
        first->storage());
    // Rows were appended column by column, so time can step back where one column ends and the
    // next begins. Times 1, 3, 5 followed by 0, 3, 6 become 0, 1, 3, 3, 5, 6, and the append order
    // decides which 3 comes first.
    merged->sort_by_timestamp();
    return merged;
}

void merge_column_group(column_request_table& columns, const merge_group& group) {
    if (group.empty()) return;
    // Erasing by key tolerates keys that an earlier group already removed, as when the same
    // columns are selected at two positions. The group's own pointers keep the rows available to
    // concatenate_columns afterwards.
    for (const merge_entry& e : group) columns.erase(e.key);
    column_request_key merged = plain_request(multitables_reference(group.front().key.column.column));
    if (columns.find(merged) != columns.end()) return;
    columns.emplace(std::move(merged), concatenate_columns(group));
}

mvl_error_t merge_unqualified_asof_columns(statement_environment& environment,
                                           std::list<selected_entry>& selected) {
    asof_merge_plan plan = asof_join_merge(environment, selected);
    if (const auto* status = std::get_if<mvl_error_t>(&plan)) return *status;
    // The plan is complete before this loop changes anything. Positions ascend, so the replacement
    // entries of several groups are appended in position order.
    for (const auto& [position, group] : std::get<merge_groups>(plan)) {
        replace_merged_select_items(selected, multitables_reference(group.front().key.column.column),
                                    position);
        merge_column_group(environment.columns, group);
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
