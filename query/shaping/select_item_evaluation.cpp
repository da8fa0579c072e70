#include "query/shaping/select_item_evaluation.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "query/evaluation/column_references.h"
#include "query/shaping/row_assembly.h"
#include "query/tree/repeated_entries.h"
#include "query/tree/tree_inspections.h"

namespace mvl::query {

namespace {

// The columns filed under no table hold a value each.
bool is_literal(const evaluated_item& item) {
    return item.column->size() == 1;
}

// The one value of a literal's column at each of the times.
std::shared_ptr<timestamped_column> spread_over(const timestamped_column& literal,
                                                const std::vector<mvl::timespec>& times) {
    auto out = std::make_shared<timestamped_column>(literal);
    std::visit(
        [&](const auto& rows) {
            using rows_type = std::decay_t<decltype(rows)>;
            rows_type spread;
            spread.times = times;
            const auto& value = rows.values.front();
            if constexpr (std::is_same_v<typename rows_type::value_type, mvl::shared_buffer>) {
                // Each row its own bytes: a result takes its cells' bytes.
                spread.values.reserve(times.size());
                for (std::size_t i = 0; i < times.size(); ++i)
                    spread.values.push_back(value ? mvl::make_shared_buffer(value->data(), value->size())
                                                  : value);
            } else {
                spread.values.assign(times.size(), value);
            }
            out->take_rows(std::move(spread));
        },
        literal.storage());
    return out;
}

// A table's own rows: a column not aggregated.
bool is_plain(const evaluated_item& item) {
    return item.column->aggregation() == aggregation_type::none;
}

// A literal owes its value on every row: beside a table's rows it is spread to their times (those
// of the table's first column with rows that `takes` accepts; none when no column has any), and no
// row of its own stays. Without a table to go with it stays the one row it is.
template <class Takes>
void spread_literals(evaluated_tables& tables, Takes&& takes) {
    const auto literals = tables.find(std::string_view{});
    if (literals == tables.end() || tables.size() == 1) return;
    for (const evaluated_item& item : literals->second)
        if (!is_literal(item)) return;
    bool spread = false;
    for (auto& [name, items] : tables) {
        if (name.empty()) continue;
        const timestamped_column* rows = nullptr;
        for (const evaluated_item& item : items)
            if (takes(item) && (rows == nullptr || rows->size() == 0)) rows = item.column.get();
        if (rows == nullptr) continue;
        const std::vector<mvl::timespec> times =
            std::visit([](const auto& r) { return r.times; }, rows->storage());
        for (const evaluated_item& literal : literals->second)
            items.push_back({literal.name, literal.expression, literal.position, literal.hidden,
                             spread_over(*literal.column, times)});
        spread = true;
    }
    if (spread) tables.erase(literals);
}

struct filed_item {
    std::string table;
    evaluated_item item;
};

// The one table an item reads through a table's aggregation kept apart beside the same one
// unqualified ("t.c" under "$multitables", as a fold of several tables' rows keeps it), the other
// aggregations naming that table or none; empty when it reads none kept apart or names several.
std::string table_read_apart(const expression& e) {
    bool apart = false;
    bool several = false;
    std::string table;
    walk_aggregated_columns(
        e,
        [&](const column_request_key& key) {
            std::string_view named = key.column.table;
            if (named == multiple_tables_name) {
                const std::size_t dot = key.column.column.find('.');
                if (dot == std::string::npos) return several = true;
                named = std::string_view(key.column.column).substr(0, dot);
                apart = true;
            }
            if (named.empty()) return false;
            if (table.empty()) table = named;
            return several = table != named;
        },
        [] { return true; });
    return apart && !several ? table : std::string();
}

// Without GROUP BY a column made from the columns of several tables (an aggregation merged across
// them) stands at its own time, as a table's column does; under the empty name it would be taken
// for a literal and spread over another table's rows. One read through a table's aggregation kept
// apart (`apart_of`) is a column of that table, as where the nodes fold each table's rows alone:
// sum(a.v) beside sum(v) is a's row, not the merged one's.
std::string_view filed_under(const evaluated_column& element, bool ungrouped, const std::string& apart_of) {
    if (!ungrouped || element.kind != evaluated_column_kind::column) return element.table;
    const bool merged = element.table.empty() || element.table == multiple_tables_name;
    if (merged && !apart_of.empty()) return apart_of;
    return element.table.empty() ? multiple_tables_name : element.table;
}

// Whether the item names a column with its table.
bool names_a_table(const expression& e) {
    return walk_aggregated_columns(
        e, [](const column_request_key& key) { return !key.column.table.empty(); }, [] { return true; });
}

// The first table, by name, whose own rows hold one at the time: the one a value standing there
// shares its row with. None: "$multitables".
std::string_view table_with_row_at(const std::vector<filed_item>& filed, const mvl::timespec& time) {
    std::string_view found = multiple_tables_name;
    bool any = false;
    for (const filed_item& f : filed) {
        if (f.table.empty() || !is_plain(f.item) || (any && f.table >= found)) continue;
        const bool holds = std::visit(
            [&](const auto& rows) {
                return std::find(rows.times.begin(), rows.times.end(), time) != rows.times.end();
            },
            f.item.column->storage());
        if (!holds) continue;
        found = f.table;
        any = true;
    }
    return found;
}

// The one table whose own rows hold one at each of the column's times (over several ranges an
// aggregation has a row per range, each going where that range's alone would); "$multitables"
// when none does or the rows would go to different tables.
std::string_view table_with_rows_at(const std::vector<filed_item>& filed, const timestamped_column& column) {
    return std::visit(
        [&](const auto& rows) {
            std::optional<std::string_view> found;
            for (const mvl::timespec& time : rows.times) {
                const std::string_view table = table_with_row_at(filed, time);
                if (found && *found != table) return std::string_view(multiple_tables_name);
                found = table;
            }
            return found.value_or(multiple_tables_name);
        },
        column.storage());
}

// Without GROUP BY the aggregations at one time share a row, as over one table: beside one merged
// across the tables, an unqualified item that only one table fed goes under "$multitables" too.
// Beside a table's own rows (a column not aggregated) an aggregation of one value joins the table
// holding a row at its time (a merged one there shares it as over one table) and "$multitables"
// when none does. A table's own rows, an item written with its table (a column of that table's
// rows) and a PIVOT's values (none merged) keep their tables.
void gather_aggregations(std::vector<filed_item>& filed) {
    bool merged = false;
    bool plain = false;
    for (const filed_item& f : filed) {
        if (f.table.empty()) continue;
        plain = plain || is_plain(f.item);
        merged = merged || f.table == multiple_tables_name;
    }
    if (!merged) return;
    for (filed_item& f : filed) {
        if (f.table.empty() || is_plain(f.item) || names_a_table(f.item.expression)) continue;
        if (!plain)
            f.table = multiple_tables_name;
        else if (f.item.column->size() != 0)
            f.table = table_with_rows_at(filed, *f.item.column);
    }
}

// Beside a table's own rows a literal goes with the first item that has rows, as over one table:
// on the rows of each table's own columns, or on the one aggregation's row. Else on the rows of
// each table's first column with rows.
std::function<bool(const evaluated_item&)> literal_rows(const std::vector<filed_item>& filed) {
    const auto plain = [](const filed_item& f) { return !f.table.empty() && is_plain(f.item); };
    const auto any = [](const evaluated_item&) { return true; };
    if (std::none_of(filed.begin(), filed.end(), plain)) return any;
    for (const filed_item& f : filed) {
        if (f.table.empty() || f.item.column->size() == 0) continue;
        if (is_plain(f.item)) return is_plain;
        return [leader = f.item.column.get()](const evaluated_item& item) {
            return item.column.get() == leader;
        };
    }
    return any;
}

// The rows at the ranks `kept` accepts, their states with them where the column keeps one a row.
std::shared_ptr<timestamped_column> rows_at_ranks(const timestamped_column& column,
                                                  const std::vector<bool>& kept) {
    auto out = std::make_shared<timestamped_column>(column);
    const std::vector<stored_state>& states = column.state_store();
    const bool state_a_row = states.size() == kept.size();
    std::vector<stored_state> kept_states;
    if (!state_a_row) kept_states = states;
    std::visit(
        [&](const auto& rows) {
            std::decay_t<decltype(rows)> narrowed;
            for (std::size_t n = 0; n < kept.size(); ++n) {
                if (!kept[n]) continue;
                narrowed.times.push_back(rows.times[n]);
                narrowed.values.push_back(rows.values[n]);
                if (state_a_row) kept_states.push_back(states[n]);
            }
            out->take_rows(std::move(narrowed), std::move(kept_states));
        },
        column.storage());
    return out;
}

const std::vector<mvl::timespec>& row_times(const timestamped_column& column) {
    return std::visit([](const auto& rows) -> const std::vector<mvl::timespec>& { return rows.times; },
                      column.storage());
}

// Over several ranges each aggregation holds a row per range, a range without a value a null one,
// so that the ranges' rows pair by rank. The aggregations over every table keep them (each range
// has its row, as over one table); but a table's own aggregations over a range without a value of
// theirs (no row of that table there) give no row, as that range alone gives none: sum(t0.i)
// beside sum(i) over a range holding t1's rows only is no row of NULLs. Those standing at the
// null time pair by rank, a rank going where every one is null there; one picking a row (min(t0.i))
// stands at that row's time, and its null rows at the null time go.
void drop_null_range_rows(std::vector<filed_item>& filed) {
    std::vector<std::string_view> done;
    for (const filed_item& first : filed) {
        const std::string_view table = first.table;
        if (table.empty() || table == multiple_tables_name ||
            std::find(done.begin(), done.end(), table) != done.end())
            continue;
        done.push_back(table);
        std::vector<evaluated_item*> ranked, picked;
        bool plain = false;
        for (filed_item& f : filed) {
            if (f.table != table || f.item.column->size() == 0) continue;
            plain = plain || is_plain(f.item);
            const std::vector<mvl::timespec>& times = row_times(*f.item.column);
            const bool at_null =
                std::all_of(times.begin(), times.end(), [](const auto& t) { return t.is_null(); });
            (at_null ? ranked : picked).push_back(&f.item);
        }
        const auto sized_as_first = [&](const evaluated_item* item) {
            return item->column->size() == ranked.front()->column->size();
        };
        if (plain || (!ranked.empty() && !std::all_of(ranked.begin(), ranked.end(), sized_as_first)))
            continue;
        const auto null_at = [](const evaluated_item* item, std::size_t n) {
            return item->column->cell_at(n).type == MVL_QUERY_CELL_NULL;
        };
        const auto narrow = [](evaluated_item* item, const std::vector<bool>& kept) {
            if (std::find(kept.begin(), kept.end(), false) != kept.end())
                item->column = rows_at_ranks(*item->column, kept);
        };
        if (!ranked.empty()) {
            std::vector<bool> kept(ranked.front()->column->size(), false);
            for (std::size_t n = 0; n < kept.size(); ++n)
                kept[n] = !std::all_of(ranked.begin(), ranked.end(),
                                       [&](const evaluated_item* item) { return null_at(item, n); });
            for (evaluated_item* item : ranked) narrow(item, kept);
        }
        for (evaluated_item* item : picked) {
            const std::vector<mvl::timespec>& times = row_times(*item->column);
            std::vector<bool> kept(times.size());
            for (std::size_t n = 0; n < kept.size(); ++n) kept[n] = !times[n].is_null() || !null_at(item, n);
            narrow(item, kept);
        }
    }
}

// The range of each of the column's rows: none unless it holds a row per range, its states beside
// its rows at their times.
std::optional<std::vector<std::size_t>> range_of_rows(const timestamped_column& column,
                                                      std::span<const time::interval> ranges) {
    const std::vector<stored_state>& states = column.state_store();
    const std::vector<mvl::timespec>& times = row_times(column);
    if (times.size() != states.size()) return std::nullopt;
    for (std::size_t n = 0; n < times.size(); ++n)
        if (times[n] != states[n].first) return std::nullopt;
    const auto by_range = states_by_range(column, ranges);
    if (!by_range) return std::nullopt;
    std::vector<std::size_t> out(times.size());
    for (std::size_t k = 0; k < by_range->size(); ++k)
        out[static_cast<std::size_t>((*by_range)[k] - states.data())] = k;
    return out;
}

// The column with a row at the null time for each range `at_null` marks, in range order (its own
// row there where it has one, else a null one), its other rows after them as they were; none when
// its null rows are those of the first ranges marked already.
std::shared_ptr<timestamped_column> with_null_rows_at(const timestamped_column& column,
                                                      const std::vector<std::size_t>& range_of_row,
                                                      const std::vector<bool>& at_null) {
    const std::vector<mvl::timespec>& times = row_times(column);
    std::vector<std::optional<std::size_t>> null_row(at_null.size());
    for (std::size_t n = 0; n < times.size(); ++n)
        if (times[n].is_null()) null_row[range_of_row[n]] = n;
    // Null rows of the first of those ranges, in order, pair as they are.
    std::size_t own = 0;
    for (const auto& row : null_row) own += row ? 1 : 0;
    bool paired = true;
    for (std::size_t k = 0, seen = 0; k < at_null.size() && seen < own && paired; ++k) {
        if (!at_null[k]) continue;
        paired = null_row[k].has_value();
        ++seen;
    }
    if (paired) return nullptr;
    auto out = std::make_shared<timestamped_column>(column);
    const std::vector<stored_state>& states = column.state_store();
    std::vector<stored_state> kept_states;
    std::visit(
        [&](const auto& rows) {
            using value_type = typename std::decay_t<decltype(rows)>::value_type;
            std::decay_t<decltype(rows)> placed;
            const auto take = [&](std::size_t n) {
                placed.times.push_back(rows.times[n]);
                placed.values.push_back(rows.values[n]);
                kept_states.push_back(states[n]);
            };
            for (std::size_t k = 0; k < at_null.size(); ++k) {
                if (!at_null[k]) continue;
                if (null_row[k]) {
                    take(*null_row[k]);
                    continue;
                }
                placed.times.push_back(mvl::timespec::null());
                placed.values.push_back(storage_null_of<value_type>());
                kept_states.push_back({mvl::timespec::null(), aggregation_state{}});
            }
            for (std::size_t n = 0; n < times.size(); ++n)
                if (!times[n].is_null()) take(n);
            out->take_rows(std::move(placed), std::move(kept_states));
        },
        column.storage());
    return out;
}

// Over several ranges the aggregations at the null time pair by rank, a rank a range. One without
// a value in a range where another picks a row of it (min(ts) of a range whose ts are null beside
// min(d)) has its null there, the other not: the ranks would pair one range's null with another's
// (min(ts) of the first range with min(d) of the second, none of which has a value). So each of a
// table's aggregations holds a row at the null time for every range where any of them does, unless
// its null rows are those of the first such ranges (they pair as they are).
void align_null_range_rows(std::vector<filed_item>& filed, std::span<const time::interval> ranges) {
    std::vector<std::string_view> done;
    for (const filed_item& first : filed) {
        const std::string_view table = first.table;
        if (table.empty() || std::find(done.begin(), done.end(), table) != done.end()) continue;
        done.push_back(table);
        std::vector<std::pair<evaluated_item*, std::vector<std::size_t>>> ranked;
        bool by_range = true;
        for (filed_item& f : filed) {
            if (f.table != table || f.item.column->size() == 0) continue;
            std::optional<std::vector<std::size_t>> of_rows;
            if (!is_plain(f.item)) of_rows = range_of_rows(*f.item.column, ranges);
            by_range = by_range && of_rows.has_value();
            if (!by_range) break;
            ranked.emplace_back(&f.item, std::move(*of_rows));
        }
        if (!by_range || ranked.size() < 2) continue;
        std::vector<bool> at_null(ranges.size(), false);
        for (const auto& [item, of_rows] : ranked) {
            const std::vector<mvl::timespec>& times = row_times(*item->column);
            for (std::size_t n = 0; n < times.size(); ++n)
                if (times[n].is_null()) at_null[of_rows[n]] = true;
        }
        for (auto& [item, of_rows] : ranked)
            if (auto padded = with_null_rows_at(*item->column, of_rows, at_null))
                item->column = std::move(padded);
    }
}

}  // namespace

select_outcome evaluate_per_table(statement_environment& environment, api::handle* client,
                                  const column_request_table& columns, const table_name_map& table_names,
                                  const std::list<selected_entry>& entries, const group_by_shape& group_by,
                                  bool group_by_table, const client::transaction_token* token) {
    const bool merge_tables = group_by.columns == 0 && !group_by_table;
    const bool merge_by_timestamp = group_by.has_duration();
    const bool ungrouped = group_by.columns == 0 && !group_by.has_duration() && !group_by_table;
    std::vector<filed_item> filed;
    // A second column of an entry printing alike would be merged in as rows of its own.
    repeated_entries evaluated;
    for (const selected_entry& entry : entries) {
        if (evaluated.repeats(entry)) continue;
        expression_outcome outcome = execute_expression(environment, entry.expression, client, columns,
                                                        table_names, merge_tables, merge_by_timestamp, token);
        if (!outcome.has_value()) return select_outcome(outcome.status());
        const std::string apart_of = ungrouped ? table_read_apart(entry.expression) : std::string();
        for (evaluated_column& element : outcome.value()) {
            if (!element.column) continue;
            filed.push_back(
                {std::string(filed_under(element, ungrouped, apart_of)),
                 {entry.name, entry.expression, entry.position, entry.hidden, std::move(element.column)}});
        }
    }
    if (ungrouped) gather_aggregations(filed);
    const bool several_ranges = environment.time_ranges != nullptr && environment.time_ranges->size() > 1;
    const bool several_tables = environment.tables != nullptr && environment.tables->size() > 1;
    // Before the literals find the rows they go with.
    if (ungrouped && several_ranges && several_tables) drop_null_range_rows(filed);
    if (ungrouped && several_ranges) align_null_range_rows(filed, *environment.time_ranges);
    const std::function<bool(const evaluated_item&)> takes_literals = literal_rows(filed);
    evaluated_tables tables;
    for (filed_item& f : filed) {
        auto at = tables.find(f.table);
        if (at == tables.end())
            at = tables.emplace(std::string(f.table), std::vector<evaluated_item>{}).first;
        at->second.push_back(std::move(f.item));
    }
    if (ungrouped) spread_literals(tables, takes_literals);
    return select_outcome(std::move(tables));
}

}  // namespace mvl::query
