#include "query/evaluation/column_references.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "client/api/api_exception.h"
#include "client/api/status.h"
#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"
#include "query/evaluation/expression_execution.h"
#include "query/evaluation/operator_dispatch.h"
#include "query/evaluation/range_operands.h"
#include "query/execution/group_accumulator.h"
#include "query/execution/multitables_keys.h"
#include "runtime/memory/buffer.h"

namespace mvl::query {

const std::vector<mvl::timespec>& row_times(const timestamped_column& column) {
    return std::visit([](const auto& rows) -> const std::vector<mvl::timespec>& { return rows.times; },
                      column.storage());
}

namespace {

constexpr std::string_view timestamp_column_name = "$timestamp";
constexpr std::string_view table_column_name = "$table";

bool is_reserved_name(std::string_view name) noexcept {
    return !name.empty() && name.front() == '$';
}

using column_entry = column_request_table::value_type;

// Byte order of the names (a proper prefix first); equal names keep the map's order.
void sort_entries_by_table(std::vector<const column_entry*>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const column_entry* a, const column_entry* b) {
        return std::string_view(a->first.column.table) < std::string_view(b->first.column.table);
    });
}

template <class Matches>
std::vector<const column_entry*> matching_entries(const column_request_table& columns, Matches&& matches) {
    std::vector<const column_entry*> out;
    out.reserve(columns.size());
    for (const auto& entry : columns) {
        if (matches(entry.first, entry.second)) out.push_back(&entry);
    }
    sort_entries_by_table(out);
    return out;
}

evaluated_value elements_of(const std::vector<const column_entry*>& entries) {
    evaluated_value out;
    out.reserve(entries.size());
    for (const column_entry* e : entries)
        out.push_back({std::string_view(e->first.column.table), evaluated_column_kind::column, e->second});
    return out;
}

evaluated_value one_element(std::string_view table, evaluated_column_kind kind,
                            std::shared_ptr<timestamped_column> column) {
    evaluated_value out;
    out.push_back({table, kind, std::move(column)});
    return out;
}

// Grouped by a duration over several tables, a table's aggregation that the groups kept apart
// beside the same one unqualified (sum(v) - sum(a.v)) has a column of its own, "t.c" under
// "$multitables", which the merge of the unqualified one does not match.
const column_request_table::value_type* written_apart(const column_request_table& columns,
                                                      const column_request_key& key) {
    const auto found = columns.find(kept_apart_key(key));
    return found == columns.end() ? nullptr : &*found;
}

// A row, not a state: a sample moment of one value keeps its state for merges without a row.
bool holds_row(const timestamped_column& column, const mvl::timespec& time) {
    const std::vector<mvl::timespec>& times = row_times(column);
    return std::binary_search(times.begin(), times.end(), time);
}

bool is_empty(const stored_state& s) {
    return s.second.index() == 0;
}

// One pair of rows merged into `out` (as a row of `range` when given): an empty state steps aside
// for the other.
void append_pair(timestamped_column& out, merge_rule rule, const stored_state& a, const stored_state& b,
                 bool by_timestamp, bool keep_null, std::optional<std::uint32_t> range = std::nullopt) {
    if (is_empty(a)) {
        out.append_result(b.second, b.first, 0, keep_null, range);
    } else if (is_empty(b)) {
        out.append_result(a.second, a.first, 0, keep_null, range);
    } else {
        const aggregation_state merged = merge_partial_states(rule, a.second, b.second);
        out.append_result(merged, by_timestamp ? a.first : aggregate_result_timestamp(merged), 0, keep_null,
                          range);
    }
}

// Each range's state, in range order, of a column holding one row per range; none otherwise.
std::optional<std::vector<const stored_state*>> range_states(const timestamped_column& column) {
    const std::vector<std::uint32_t>& ranges = column.row_ranges();
    const std::vector<stored_state>& states = column.state_store();
    if (ranges.empty() || ranges.size() != states.size()) return std::nullopt;
    std::vector<const stored_state*> out(ranges.size(), nullptr);
    for (std::size_t n = 0; n < ranges.size(); ++n) {
        if (ranges[n] >= out.size() || out[ranges[n]] != nullptr) return std::nullopt;
        out[ranges[n]] = &states[n];
    }
    return out;
}

}  // namespace

std::shared_ptr<timestamped_column> with_buckets_of(const std::shared_ptr<timestamped_column>& column,
                                                    const timestamped_column& other) {
    if (!column || column->aggregation() == aggregation_type::none ||
        other.aggregation() == aggregation_type::none)
        return column;
    std::shared_ptr<timestamped_column> out;
    for (const mvl::timespec& time : row_times(other)) {
        if (holds_row(out ? *out : *column, time)) continue;
        if (!out) out = std::make_shared<timestamped_column>(*column);
        out->append_result(aggregation_state{}, time, 0, true);
    }
    return out ? out : column;
}

std::string_view combine_table_names(std::string_view left, std::string_view right) noexcept {
    if (left.empty()) return right;
    if (right.empty() || left == right) return left;
    return {};
}

std::shared_ptr<timestamped_column> merge_range_columns(const timestamped_column& first,
                                                        const timestamped_column& second) {
    const auto a = range_states(first);
    const auto b = range_states(second);
    if (!a || !b || a->size() != b->size()) return nullptr;
    auto out = std::make_shared<timestamped_column>(first.kind_word());
    out->set_aggregation(first.aggregation());
    const auto rule = accumulator_kind_of(first.aggregation()).value_or(merge_rule::unsupported);
    for (std::uint32_t k = 0; k < a->size(); ++k) append_pair(*out, rule, *(*a)[k], *(*b)[k], false, true, k);
    return out;
}

std::shared_ptr<timestamped_column> merge_aggregated_columns(const timestamped_column& first,
                                                             const timestamped_column& second,
                                                             bool by_timestamp) {
    auto out = std::make_shared<timestamped_column>(first.kind_word());
    out->set_aggregation(first.aggregation());
    const auto rule = accumulator_kind_of(first.aggregation()).value_or(merge_rule::unsupported);
    const auto& a = first.state_store();
    const auto& b = second.state_store();
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (by_timestamp && a[i].first != b[j].first) {
            const stored_state& earlier = a[i].first < b[j].first ? a[i++] : b[j++];
            out->append_result(earlier.second, earlier.first, 0);
            continue;
        }
        // Paired in row order, both columns hold this row (a range's row without a value among
        // them): it stays, or the rows after it would pair with another range's.
        append_pair(*out, rule, a[i], b[j], by_timestamp, !by_timestamp);
        ++i;
        ++j;
    }
    for (; i < a.size(); ++i)
        if (!is_empty(a[i])) out->append_result(a[i].second, a[i].first, 0);
    for (; j < b.size(); ++j)
        if (!is_empty(b[j])) out->append_result(b[j].second, b[j].first, 0);
    return out;
}

evaluated_value expression_evaluator::resolve_expression_column(const column_request_key& key) const {
    const std::string& name = key.column.column;
    if (!key.column.table.empty()) {
        auto found = columns->find(key);
        const column_request_table::value_type* entry = found != columns->end() ? &*found : nullptr;
        if (entry == nullptr && merge_tables && merge_by_timestamp &&
            key.kind != column_request_key::default_kind)
            entry = written_apart(*columns, key);
        if (entry == nullptr) return one_element({}, evaluated_column_kind::column, nullptr);
        // Where tables merge (by a duration or without GROUP BY), one kept apart ("t.c" under
        // "$multitables") is still the column of the table it was written with, as where the
        // nodes send each table's column: sum(b.v) - sum(v) stands with b's rows. Grouped by
        // columns it is the one block's.
        const std::string_view apart_of = merge_tables ? kept_apart_table(entry->first) : std::string_view();
        return one_element(apart_of.empty() ? std::string_view(entry->first.column.table) : apart_of,
                           evaluated_column_kind::column, entry->second);
    }
    if (is_reserved_name(name)) {
        if (name == timestamp_column_name) {
            if (current == nullptr)
                return one_element({}, evaluated_column_kind::reserved_timestamp, nullptr);
            // A partner without a column (a qualified reference that found nothing) has no times.
            if (!current->column) return one_element(current->table, current->kind, nullptr);
            return one_element(current->table, evaluated_column_kind::column,
                               apply_by_range(current->column, nullptr, [](auto partner, auto) {
                                   return apply_timestamps_as_values(*partner);
                               }));
        }
        if (name == table_column_name) {
            if (current == nullptr) return one_element({}, evaluated_column_kind::reserved_table, nullptr);
            if (!current->column) return one_element(current->table, current->kind, nullptr);
            const std::string table(current->table);
            const auto shown = table_names->find(table);
            const std::string& text = shown == table_names->end() ? table : shown->second;
            return one_element(
                current->table, evaluated_column_kind::column,
                timestamped_column::from_value({5, mvl::make_shared_buffer(text.data(), text.size())}));
        }
        environment->messages.push_back(fmt::format("Got unknown reserved column '{}'.", name));
        throw api_exception(MVL_E_RESERVED_ALIAS, api::status_message(MVL_E_RESERVED_ALIAS));
    }
    if (key.kind == column_request_key::default_kind) {
        return elements_of(matching_entries(*columns, [&](const column_request_key& k, const auto&) {
            return k.kind == column_request_key::default_kind && k.column.column == name;
        }));
    }
    return merge_tables ? merge_table_columns(key) : collect_table_columns(key);
}

evaluated_value expression_evaluator::collect_table_columns(const column_request_key& key) const {
    return elements_of(matching_entries(*columns, [&](const column_request_key& k, const auto&) {
        return k.kind == key.kind && k.column.column == key.column.column;
    }));
}

evaluated_value expression_evaluator::merge_table_columns(const column_request_key& key) const {
    const auto entries = matching_entries(*columns, [&](const column_request_key& k, const auto& column) {
        return k.kind == key.kind && k.column.column == key.column.column && column &&
               !column->state_store().empty();
    });
    evaluated_value out;
    if (entries.empty()) {
        // An aggregation no row fed (max(t1.i * 1) over a range without t1's rows, read by the name
        // its operand was stored under) stands as its column without rows, as one written with its
        // table does: beside another aggregation that is a null cell, not no row.
        const auto unfed = matching_entries(*columns, [&](const column_request_key& k, const auto& column) {
            return k.kind == key.kind && k.column.column == key.column.column && column;
        });
        if (!unfed.empty())
            out.push_back({std::string_view(unfed.front()->first.column.table), evaluated_column_kind::column,
                           unfed.front()->second});
        return out;
    }
    evaluated_column merged{std::string_view(entries.front()->first.column.table),
                            evaluated_column_kind::column,
                            std::make_shared<timestamped_column>(*entries.front()->second)};
    for (std::size_t i = 1; i < entries.size(); ++i) {
        merged.table = combine_table_names(merged.table, entries[i]->first.column.table);
        // Rows of ranges (without GROUP BY over several ranges) pair range by range.
        std::shared_ptr<timestamped_column> by_range =
            merge_by_timestamp ? nullptr : merge_range_columns(*merged.column, *entries[i]->second);
        merged.column =
            by_range ? std::move(by_range)
                     : merge_aggregated_columns(*merged.column, *entries[i]->second, merge_by_timestamp);
    }
    // Over several tables it stays an aggregation of them all where one table alone fed it (without
    // GROUP BY standing at its own time, by a duration in a bucket only one table's rows reached),
    // as where they all did (and as the client's fold of the rows files it).
    if (environment != nullptr && environment->tables != nullptr && environment->tables->size() > 1)
        merged.table = {};
    out.push_back(std::move(merged));
    return out;
}

}  // namespace mvl::query
