/*
 * Settles which row stays where several restricted tables hold the same time, and drops the losers
 * from the received columns. prune_column_requests drives it: collect_restriction_cursors sets up
 * the cursors, merge_restricted_rows walks them by time through a heap and asks
 * resolve_duplicate_point about each clash, and erase_rows applies the resulting lists. The lists
 * hold row numbers, not times, so a table's columns must have their rows in the same order. The
 * merge must finish before any column is erased or shortened, since the cursors point into them.
 */
#include "query/execution/restrict_deduplication.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

#include "client/api/api_exception.h"
#include "query/tree/tree_inspections.h"

namespace mvl::query {

namespace {

// The smallest int64 value stands for null, so resolve_duplicate_point treats it as missing and it
// is never weighed by a rule.
bool restricted_row_is_null(const int64_rows& r, std::size_t row) {
    return r.values[row] == std::numeric_limits<std::int64_t>::min();
}
bool restricted_row_is_null(const double_rows& r, std::size_t row) {
    return std::isnan(r.values[row]);
}
// An absent buffer and an empty one both count as null.
bool restricted_row_is_null(const buffer_rows& r, std::size_t row) {
    return !r.values[row] || r.values[row]->empty();
}
bool restricted_row_is_null(const timestamp_rows& r, std::size_t row) {
    return r.values[row].is_null();
}

bool restricted_null_at(const timestamped_column& column, std::size_t row) {
    return std::visit([row](const auto& r) { return restricted_row_is_null(r, row); }, column.storage());
}

// Magnitudes as unsigned values, so that the most negative integer has one.
std::uint64_t restriction_magnitude(std::int64_t v) noexcept {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}
std::pair<std::uint64_t, std::uint64_t> restriction_magnitude(const mvl::timespec& t) noexcept {
    return {restriction_magnitude(t.seconds), restriction_magnitude(t.nanoseconds)};
}
double restriction_magnitude(double v) noexcept {
    return std::fabs(v);
}

// The rules that weigh two values; first and last decide without them.
bool compares_values(merge_rule rule) noexcept {
    return rule == merge_rule::abs_min || rule == merge_rule::abs_max || rule == merge_rule::max ||
           rule == merge_rule::min;
}

// Ties differ by rule: abs_min and min hand the place to the newcomer, abs_max and max leave the
// kept row. With -3 kept and 3 incoming, abs_min takes the newcomer (3 <= 3) and abs_max does not
// (3 < 3 is false).
template <class Value>
bool newcomer_wins(const Value& kept, const Value& incoming, merge_rule rule) {
    switch (rule) {
        case merge_rule::abs_min:
            return restriction_magnitude(incoming) <= restriction_magnitude(kept);
        case merge_rule::abs_max:
            return restriction_magnitude(kept) < restriction_magnitude(incoming);
        case merge_rule::last:
            return true;
        case merge_rule::max:
            return kept < incoming;
        case merge_rule::min:
            return incoming <= kept;
        default:
            return false;
    }
}

merge_rule rule_of(std::uint8_t code) {
    return accumulator_kind_of(code).value_or(merge_rule::first);
}

// A cursor's next row in the merge. It defines operator> because std::greater turns the priority
// queue, which by default yields the largest entry, into one that yields the smallest.
struct heap_entry {
    mvl::timespec time;
    std::size_t cursor;
    // Earliest time first, then the earliest table: the kept row at a time is the first table's.
    friend bool operator>(const heap_entry& a, const heap_entry& b) noexcept {
        if (a.time != b.time) return a.time > b.time;
        return a.cursor > b.cursor;
    }
};

// The lambda names its reference return type because a deduced one would copy the vector and leave
// this function returning a dangling reference.
const std::vector<mvl::timespec>& restriction_times(const timestamped_column& column) {
    return std::visit([](const auto& r) -> const std::vector<mvl::timespec>& { return r.times; },
                      column.storage());
}

// Removes the listed rows (strictly increasing); rows past the end are not there to remove. One
// block move per run of kept rows.
template <class Value>
void compact(std::vector<Value>& values, const std::vector<std::uint32_t>& rows) {
    const std::size_t size = values.size();
    // n counts the listed rows below size: with five values and rows {1, 3, 7}, n is 2 and row 7
    // is ignored.
    const auto n = static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), size) - rows.begin());
    if (n == 0) return;
    const auto at = [&values](std::size_t i) { return values.begin() + static_cast<std::ptrdiff_t>(i); };
    std::size_t out = rows[0];
    // With six values and rows {1, 2, 4}: the run 1, 2 ends at j = 1 and value 3 moves to position
    // 1; then value 5 moves to position 2, out becomes 3 and the tail from there is erased,
    // leaving values 0, 3 and 5. The destination stays in front of the source, as a forward
    // std::move over overlapping ranges requires.
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j + 1 < n && rows[j + 1] == rows[j] + 1) ++j;
        const std::size_t keep_end = j + 1 < n ? rows[j + 1] : size;
        out = static_cast<std::size_t>(std::move(at(rows[j] + 1), at(keep_end), at(out)) - values.begin());
        i = j + 1;
    }
    values.erase(at(out), values.end());
}

// When the client folds the aggregations, a shown aggregation over the restriction column reads
// that column's plain rows (the nodes were never asked for the aggregation itself): the plain
// entry is still needed, whatever the hidden restriction item says.
bool plain_rows_feed_a_shown_aggregation(const column_request_key& key,
                                         const statement_environment& environment) {
    if (key.kind != column_request_key::default_kind) return false;
    for (const selected_entry& entry : *environment.selected) {
        if (entry.hidden) continue;
        column_request_key requested;
        if (!extract_aggregated_column(&entry.expression, requested)) continue;
        // An unqualified item reads the column of every table that has it.
        const bool same_column = requested.column.table.empty() ? requested.column.column == key.column.column
                                                                : requested.column == key.column;
        // The same aggregation asked of this key's table. If columns holds it, the result was
        // received as such and this entry does not need the plain rows.
        column_request_key answered = requested;
        answered.column = key.column;
        if (requested.kind != key.kind && same_column && !environment.columns.contains(answered)) return true;
    }
    return false;
}

}  // namespace

std::vector<restriction_cursor> collect_restriction_cursors(const statement_environment& environment) {
    std::vector<restriction_cursor> cursors;
    if (environment.tables == nullptr) return cursors;
    cursors.reserve(environment.tables->size());
    for (const named_table& table : *environment.tables) {
        column_request_key key;
        key.kind = column_request_key::default_kind;
        key.column = {table.key.id, table.key.alias, environment.restriction.column.column};
        const auto found = environment.columns.find(key);
        if (found == environment.columns.end() || !found->second) continue;
        cursors.push_back({table.key.id, table.key.alias, found->second.get(), 0, {}});
    }
    return cursors;
}

bool resolve_duplicate_point(const restriction_cursor& kept, const restriction_cursor& newcomer,
                             merge_rule rule) {
    // Nulls are settled before the rule and the storage kinds are looked at: a null kept value
    // gives way even under first, or when both are null, and a null newcomer loses even under
    // last.
    if (restricted_null_at(*kept.column, kept.row)) return true;
    if (restricted_null_at(*newcomer.column, newcomer.row)) return false;
    if (!compares_values(rule)) return rule == merge_rule::last;
    // Equal kinds are required before the std::get below, which throws std::bad_variant_access
    // when the kept column holds another alternative. first and last have returned by now, so they
    // accept mixed kinds.
    if (kept.column->kind() != newcomer.column->kind())
        throw api_exception(MVL_E_INTERNAL_LOCAL,
                            "restriction column of '{}' is stored as kind {}, of '{}' as kind {}", kept.table,
                            static_cast<int>(kept.column->kind()), newcomer.table,
                            static_cast<int>(newcomer.column->kind()));
    return std::visit(
        [&](const auto& incoming) {
            using rows_type = std::decay_t<decltype(incoming)>;
            // Byte strings carry no order of their own here: the first row stays.
            if constexpr (std::is_same_v<rows_type, buffer_rows>) {
                return false;
            } else {
                const auto& held = std::get<rows_type>(kept.column->storage());
                return newcomer_wins(held.values[kept.row], incoming.values[newcomer.row], rule);
            }
        },
        newcomer.column->storage());
}

std::vector<restriction_cursor> merge_restricted_rows(const statement_environment& environment) {
    std::vector<restriction_cursor> cursors = collect_restriction_cursors(environment);
    const merge_rule rule = rule_of(environment.restriction.kind);
    // Holds at most one entry per cursor, for the row it stands at; the pass therefore relies on
    // each column's times being in ascending order.
    std::priority_queue<heap_entry, std::vector<heap_entry>, std::greater<>> pending;
    for (std::size_t i = 0; i < cursors.size(); ++i)
        if (!restriction_times(*cursors[i].column).empty())
            pending.push({restriction_times(*cursors[i].column).front(), i});

    std::vector<std::size_t> at_time;
    while (!pending.empty()) {
        const mvl::timespec now = pending.top().time;
        at_time.clear();
        while (!pending.empty() && pending.top().time == now) {
            at_time.push_back(pending.top().cursor);
            pending.pop();
        }
        // In table order, every cursor at this time meets the row kept so far; each loses or
        // takes its place, and all of them move on by one row.
        std::size_t kept = at_time.front();
        // Under abs_min with values 5, -2 and 2 from three tables: -2 beats 5 and the first table
        // lists its row, then 2 beats -2 on the tie and the second table lists its own, so the
        // third table's row remains.
        for (std::size_t k = 1; k < at_time.size(); ++k) {
            const std::size_t incoming = at_time[k];
            if (resolve_duplicate_point(cursors[kept], cursors[incoming], rule)) {
                cursors[kept].removed.push_back(cursors[kept].row);
                kept = incoming;
            } else {
                cursors[incoming].removed.push_back(cursors[incoming].row);
            }
        }
        // Next rows are pushed only after the round, so a table contributes one row per round even
        // if its times repeat. If one table has two rows at a time and another has one, the first
        // of the two meets the other table's row, and the second goes through a later round alone
        // and stays.
        for (const std::size_t c : at_time) {
            restriction_cursor& cursor = cursors[c];
            const auto& times = restriction_times(*cursor.column);
            if (++cursor.row < times.size()) pending.push({times[cursor.row], c});
        }
    }
    return cursors;
}

bool is_hidden_restriction_request(const column_request_key& key, const std::shared_ptr<timestamped_column>&,
                                   const statement_environment& environment) {
    if (key.column.column != environment.restriction.column.column) return false;
    // Must precede the next call, which dereferences selected.
    if (environment.selected == nullptr) return false;
    if (plain_rows_feed_a_shown_aggregation(key, environment)) return false;
    // The first entry that matches the key decides: a shown entry ahead of a hidden one for the
    // same request keeps the column.
    for (const selected_entry& entry : *environment.selected) {
        column_request_key requested;
        if (!extract_aggregated_column(&entry.expression, requested)) return false;
        if (requested.kind == key.kind && requested.column == key.column &&
            requested.arguments == key.arguments)
            return entry.hidden;
    }
    return false;
}

void erase_rows(const std::vector<std::uint32_t>& rows, timestamped_column& column) {
    if (rows.empty()) return;
    // The column offers no writable view of its storage; the object itself is not const, so the
    // rows are compacted where they are.
    std::visit(
        [&rows](const auto& held) {
            auto& r = const_cast<std::decay_t<decltype(held)>&>(held);
            compact(r.times, rows);
            compact(r.values, rows);
        },
        column.storage());
}

mvl_error_t prune_column_requests(statement_environment& environment) {
    if (!environment.restricted || environment.columns.empty() || environment.tables == nullptr ||
        environment.tables->size() <= 1)
        return MVL_SUCCESS;
    std::vector<restriction_cursor> cursors;
    try {
        cursors = merge_restricted_rows(environment);
    } catch (const api_exception& e) {
        environment.messages.emplace_back(restriction_kind_mismatch_message);
        return e.status();
    }
    for (auto it = environment.columns.begin(); it != environment.columns.end();) {
        if (is_hidden_restriction_request(it->first, it->second, environment))
            it = environment.columns.erase(it);
        else
            ++it;
    }
    // From here a cursor's column may point to an entry erased above, so only its table and
    // removed list are used.
    for (const auto& entry : environment.columns) {
        if (!entry.second) continue;
        const std::string& table = entry.first.column.table;
        const auto cursor = std::find_if(cursors.begin(), cursors.end(),
                                         [&table](const restriction_cursor& c) { return c.table == table; });
        if (cursor != cursors.end() && !cursor->removed.empty()) erase_rows(cursor->removed, *entry.second);
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
