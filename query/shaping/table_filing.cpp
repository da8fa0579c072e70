#include "query/shaping/table_filing.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "query/evaluation/column_references.h"
#include "query/grammar/name_tables.h"
#include "query/shaping/row_assembly.h"
#include "query/tree/tree_inspections.h"

namespace mvl::query {

namespace {

// The columns filed under no table hold a value each.
bool is_literal(const evaluated_item& item) {
    return item.column->size() == 1;
}

// The one value of a literal's column on each of the rows (their times and ranges).
std::shared_ptr<timestamped_column> spread_over(const timestamped_column& literal,
                                                const timestamped_column& rows_of) {
    auto out = std::make_shared<timestamped_column>(literal);
    const std::vector<mvl::timespec>& times = row_times(rows_of);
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
            out->take_rows(std::move(spread), {}, rows_of.row_ranges());
        },
        literal.storage());
    return out;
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
        for (const evaluated_item& literal : literals->second)
            items.push_back({literal.name, literal.expression, literal.position, literal.hidden,
                             spread_over(*literal.column, *rows)});
        spread = true;
    }
    if (spread) tables.erase(literals);
}

using filed_item = table_filing::filed_item;

// Whether the expression aggregates: its rows are an aggregation's, computed or not.
bool aggregates(const expression& e) {
    bool over_computed = false;
    const bool over_column = walk_aggregated_columns(
        e, [](const column_request_key& key) { return key.kind != column_request_key::default_kind; },
        [&over_computed] {
            over_computed = true;
            return false;
        });
    return over_column || over_computed;
}

// Where tables merge, a column made from the columns of several tables (an aggregation merged
// across them) is "$multitables"'s: without GROUP BY it stands at its own time, as a table's column
// does, and by a duration its buckets are the merged tables'; under the empty name it would be
// taken for a literal (spread over another table's rows, or shown with no table). One read
// through a table's aggregation kept apart is that table's already (the evaluation reads it so).
std::string_view filed_under(const evaluated_column& element, bool merges) {
    if (!merges || element.kind != evaluated_column_kind::column) return element.table;
    return element.table.empty() ? multitables_name : element.table;
}

// Whether the item names a column with its table.
bool names_a_table(const expression& e) {
    return walk_aggregated_columns(
        e, [](const column_request_key& key) { return !key.column.table.empty(); }, [] { return true; });
}

// Whether the item names every column with its table.
bool names_every_table(const expression& e) {
    return !walk_aggregated_columns(
        e, [](const column_request_key& key) { return key.column.table.empty(); }, [] { return true; });
}

// The first table, by name, whose own rows hold one at the time: the one a value standing there
// shares its row with. None: "$multitables".
std::string_view table_with_row_at(const std::vector<filed_item>& filed, const mvl::timespec& time) {
    std::string_view found = multitables_name;
    bool any = false;
    for (const filed_item& f : filed) {
        if (f.table.empty() || !f.plain || (any && f.table >= found)) continue;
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

// Each row of an aggregation beside the tables' own rows goes with the table holding a row at its
// time (over several ranges each range's row where that range's alone would go): the table of
// each row.
std::vector<std::string> tables_by_row_time(const std::vector<filed_item>& filed,
                                            const timestamped_column& column) {
    std::vector<std::string> out;
    for (const mvl::timespec& time : row_times(column)) out.emplace_back(table_with_row_at(filed, time));
    return out;
}

// The item filed once per table its rows go to, with those rows.
void file_rows_apart(filed_item&& item, const std::vector<std::string>& of_row,
                     std::vector<filed_item>& out) {
    std::vector<std::string> tables;
    for (const std::string& table : of_row)
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    if (tables.size() == 1) {
        item.table = tables.front();
        out.push_back(std::move(item));
        return;
    }
    for (const std::string& table : tables) {
        std::vector<bool> kept(of_row.size());
        for (std::size_t n = 0; n < kept.size(); ++n) kept[n] = of_row[n] == table;
        evaluated_item piece = item.item;
        piece.column = rows_where(*item.item.column, kept);
        out.push_back({table, std::move(piece), item.source, item.plain});
    }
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
        plain = plain || f.plain;
        merged = merged || f.table == multitables_name;
    }
    if (!merged) return;
    // Each row's table is found among the items as filed, before any moves.
    std::vector<std::optional<std::vector<std::string>>> of_rows(filed.size());
    for (std::size_t i = 0; i < filed.size(); ++i) {
        filed_item& f = filed[i];
        if (f.table.empty() || f.plain || names_a_table(f.item.expression)) continue;
        if (!plain)
            f.table = multitables_name;
        else if (f.item.column->size() != 0)
            of_rows[i] = tables_by_row_time(filed, *f.item.column);
    }
    std::vector<filed_item> out;
    out.reserve(filed.size());
    for (std::size_t i = 0; i < filed.size(); ++i)
        if (of_rows[i])
            file_rows_apart(std::move(filed[i]), *of_rows[i], out);
        else
            out.push_back(std::move(filed[i]));
    filed = std::move(out);
}

// Beside a table's own rows a literal goes with the first item that has rows, as over one table:
// on the rows of each table's own columns, or on the one aggregation's row. Else on the rows of
// each table's first column with rows.
std::function<bool(const evaluated_item&)> literal_rows(const std::vector<filed_item>& filed) {
    const auto plain = [](const filed_item& f) { return !f.table.empty() && f.plain; };
    const auto any = [](const evaluated_item&) { return true; };
    if (std::none_of(filed.begin(), filed.end(), plain)) return any;
    for (const filed_item& f : filed) {
        if (f.table.empty() || f.item.column->size() == 0) continue;
        // The tables' own rows, or the leader's rows in every table they went to.
        std::unordered_set<const timestamped_column*> rows;
        for (const filed_item& g : filed)
            if (f.plain ? g.plain : g.source == f.source) rows.insert(g.item.column.get());
        return
            [rows = std::move(rows)](const evaluated_item& item) { return rows.contains(item.column.get()); };
    }
    return any;
}

}  // namespace

void table_filing::file(const selected_entry& entry, evaluated_value&& elements) {
    // Computed from aggregations all merged or all of their tables, its rows are aggregations'
    // (sum(t0.v) * 2 as sum(t0.v)); one mixing both stands with the table's rows.
    const bool computed = aggregates(entry.expression) &&
                          (!names_a_table(entry.expression) || names_every_table(entry.expression));
    for (evaluated_column& element : elements) {
        if (!element.column) continue;
        const bool plain = !computed && element.column->aggregation() == aggregation_type::none;
        filed_.push_back(
            {std::string(filed_under(element, merges_)),
             {entry.name, entry.expression, entry.position, entry.hidden, std::move(element.column)},
             filed_.size(),
             plain});
    }
}

evaluated_tables table_filing::tables() && {
    if (ungrouped_) gather_aggregations(filed_);
    const std::function<bool(const evaluated_item&)> takes_literals = literal_rows(filed_);
    evaluated_tables tables;
    for (filed_item& f : filed_) {
        auto at = tables.find(f.table);
        if (at == tables.end())
            at = tables.emplace(std::string(f.table), std::vector<evaluated_item>{}).first;
        at->second.push_back(std::move(f.item));
    }
    if (ungrouped_) spread_literals(tables, takes_literals);
    return tables;
}

}  // namespace mvl::query
