/*
 * Plans the GROUP BY clause and the time ranges of a SELECT, writing the result into the query
 * context and refusing combinations that are not supported. plan_group_by files each key as a
 * duration, as "$table" or as columns per table, and needs context.tables, table_infos and
 * pending_expressions filled before it. compute_time_ranges reads the duration left there, so it
 * has to come after; it expands the ranges, cuts them by calendar steps and holds the amount of
 * work under fixed caps. A refusal pushes a message for the user and returns an error status.
 */
#include "query/planning/group_by_planning.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/system/system_error.hpp>
#include <optional>
#include <tuple>

#include "query/planning/select_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_printer.h"
#include "runtime/time/split_time_range.h"

namespace mvl::query {

namespace {

constexpr std::string_view table_column_name = "$table";

// Doubles as the test for "no duration given", since a default duration has neither part.
bool is_zero(const time::duration& d) noexcept {
    return !d.has_calendar_part() && !d.has_clock_part();
}

// A kind that is not listed is let through, so a new transformation that cannot be grouped has to
// be added here.
bool refused_with_group_by(aggregation_type kind) noexcept {
    switch (kind) {
        case aggregation_type::cumulative_sum:
        case aggregation_type::moving_sum:
        case aggregation_type::moving_min:
        case aggregation_type::moving_max:
        case aggregation_type::cumulative_product:
        case aggregation_type::rsi:
            return true;
        default:
            return false;
    }
}

// Whether every grouped column carries the same qualifier (or none).
struct qualifier_tracker {
    bool single = true;
    std::optional<std::string> remembered;

    // Keys a.x and a.y keep single true, a.x and b.y clear it. An unqualified column is seen as
    // the empty string, so a.x together with plain y clears it too.
    void see(const std::string& table) {
        if (!remembered)
            remembered = table;
        else if (*remembered != table)
            single = false;
    }
};

mvl_error_t group_by_duration_item(const time::duration& d, query_context& context) {
    // plan_group_by resets the field before the first key, so a value found here comes from an
    // earlier key of the same clause.
    if (!is_zero(context.group_by_duration)) {
        context.messages.emplace_back("GROUP BY clause may have at most one duration.");
        return MVL_E_INVALID_QUERY;
    }
    // One month or two hours can be a step; one month and two hours together cannot.
    if (d.has_calendar_part() && d.has_clock_part()) {
        context.messages.emplace_back(
            "GROUP BY duration may specify grouping by either date (years, months, days) or time (seconds, "
            "nanoseconds), but not both.");
        return MVL_E_INVALID_QUERY;
    }
    context.group_by_duration = d;
    return MVL_SUCCESS;
}

// Only an entry that is the bare column counts; the column inside a larger expression does not.
// The column text alone is compared, without the qualifier.
bool selected_as_plain_column(const query_context& context, const std::string& column) {
    return std::any_of(context.pending_expressions.begin(), context.pending_expressions.end(),
                       [&](const selected_entry& e) {
                           const auto* id = std::get_if<identifier>(&e.expression);
                           return id != nullptr && id->column == column;
                       });
}

mvl_error_t register_group_column(const identifier& item, query_context& context) {
    const table_info* table = find_table_info(context.table_infos, item.table);
    if (table == nullptr) {
        context.messages.push_back(
            fmt::format("GROUP BY on table '{}' which is not in FROM clause.", item.table));
        return MVL_E_INVALID_QUERY;
    }
    const column_info* column = find_column_info(*table, item.column);
    if (column == nullptr) {
        const bool elsewhere =
            std::any_of(context.table_infos.begin(), context.table_infos.end(),
                        [&](const table_info& t) { return find_column_info(t, item.column); });
        // Lets an unqualified column pass for a table that lacks it. With x in t1 but not in t2,
        // t1 registers it and t2 is skipped here; if no table has x, the first one tried fails.
        if (elsewhere) return MVL_SUCCESS;
        context.messages.push_back(
            fmt::format("GROUP BY column '{}' is not present in any selected table.", item.column));
        return MVL_E_COLUMN_NOT_FOUND;
    }
    if (!selected_as_plain_column(context, item.column)) {
        context.messages.push_back(
            fmt::format("GROUP BY column '{}' is not present in SELECT clause.", item.column));
        return MVL_E_INVALID_QUERY;
    }
    // The key leaves the column part empty, so the grouped columns of one table gather under one
    // entry, each with its index in that table.
    identifier table_id;
    table_id.table_identity = item.table_identity;
    table_id.table = item.table;
    context.group_by_columns[table_id].insert({static_cast<std::uint64_t>(column->index), item.column});
    return MVL_SUCCESS;
}

mvl_error_t group_by_column_item(const identifier& item, qualifier_tracker& tracker, query_context& context) {
    // Handled ahead of the ordinary columns: "$table" is not looked up in the table infos and does
    // not count for the qualifier tracker.
    if (item.column == table_column_name) {
        if (!item.table.empty()) {
            context.messages.push_back(fmt::format("The special column {} cannot be qualified (see '{}.{}').",
                                                   table_column_name, item.table, item.column));
            return MVL_E_INVALID_QUERY;
        }
        if (context.group_by_table) {
            context.messages.push_back(fmt::format("Cannot GROUP BY {} twice.", table_column_name));
            return MVL_E_INVALID_QUERY;
        }
        context.group_by_table = true;
        return MVL_SUCCESS;
    }
    if (!item.table.empty()) {
        tracker.see(item.table);
        return register_group_column(item, context);
    }
    for (const named_table& table : context.tables) {
        // The tracker gets the empty qualifier as written, not the table filled in below;
        // otherwise one plain column over two tables would look like two qualifiers.
        tracker.see({});
        identifier copy = item;
        copy.table_identity = table.key.id;
        copy.table = table.key.alias;
        if (const mvl_error_t status = register_group_column(copy, context); status != MVL_SUCCESS)
            return status;
    }
    return MVL_SUCCESS;
}

}  // namespace

mvl_error_t check_group_by_tables(query_context& context) {
    // Without this check an unqualified column would pass unnoticed, because the loop over the
    // tables in group_by_column_item would not run once.
    if (!context.tables.empty()) return MVL_SUCCESS;
    context.messages.emplace_back("GROUP BY clause without tables is not allowed.");
    return MVL_E_INVALID_ARGUMENT;
}

mvl_error_t plan_group_by(const ast::parsed_select& select, query_context& context) {
    context.group_by_duration = {};
    context.group_by_columns.clear();
    context.group_by_columns.reserve(context.tables.size());
    qualifier_tracker tracker;
    for (const group_by_key& key : select.group_by) {
        const mvl_error_t status = std::holds_alternative<time::duration>(key)
                                       ? group_by_duration_item(std::get<time::duration>(key), context)
                                       : group_by_column_item(std::get<identifier>(key), tracker, context);
        // The first bad key ends the planning; what earlier keys registered stays in the context.
        if (status != MVL_SUCCESS) return status;
    }
    // Waits until the keys are read, since "$table" may stand anywhere among them.
    if (context.group_by_table && is_asof_join(select.from.kind)) {
        context.messages.emplace_back("GROUP BY $table cannot be used with ASOF JOIN.");
        return MVL_E_INVALID_QUERY;
    }
    for (const client_function& item : select.select_list) {
        column_request_key key;
        // Entries from which no aggregated column can be extracted are not subject to this
        // restriction.
        if (!extract_aggregated_column(&item.value, key)) continue;
        if (!refused_with_group_by(static_cast<aggregation_type>(key.kind))) continue;
        context.messages.push_back(
            fmt::format("Transformations such as '{}' are not supported together with GROUP BY clause.",
                        print_aggregated_column(key, true)));
        return MVL_E_NOT_IMPLEMENTED;
    }
    context.single_qualifier = tracker.single;
    return MVL_SUCCESS;
}

bool is_generating(const time_ranges_spec& spec) noexcept {
    return !spec.months.empty() || !spec.weekdays.empty() || !spec.hours.empty() ||
           spec.datepart.part != time::datepart::none;
}

bool is_default_time_ranges_spec(const time_ranges_spec& spec) noexcept {
    return spec == default_time_ranges();
}

std::vector<time::interval> expand_time_ranges(const time_ranges_spec& spec, const time::duration& step) {
    std::vector<time::interval> base = is_generating(spec) ? apply_time_range_generators(spec) : spec.ranges;
    // A zero step means no cutting, and the base ranges are used whole.
    std::vector<time::interval> out = is_zero(step) ? std::move(base) : split_time_ranges(base, step);
    // Runs after the split, so empty pieces go as well as empty ranges. Sorting then puts equal
    // ranges side by side for unique: 3 to 9, 5 to 5, 1 to 4 and 3 to 9 become 1 to 4 and 3 to 9.
    // Overlapping ranges that differ are kept apart.
    std::erase_if(out, [](const time::interval& r) { return r.begin == r.end; });
    std::sort(out.begin(), out.end(), [](const time::interval& a, const time::interval& b) {
        return std::tie(a.begin, a.end) < std::tie(b.begin, b.end);
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

mvl_error_t check_group_by_duration(const time_ranges_spec& spec, const group_by_keys& keys,
                                    query_context& context) {
    const auto first = std::find_if(keys.begin(), keys.end(), [](const group_by_key& k) {
        return std::holds_alternative<time::duration>(k);
    });
    // The spec is compared with the default as a whole, so any change to it, a generator included,
    // satisfies the requirement.
    if (first == keys.end() || !is_default_time_ranges_spec(spec)) return MVL_SUCCESS;
    context.messages.emplace_back("GROUP BY clause with duration requires IN RANGE.");
    return MVL_E_INVALID_QUERY;
}

mvl_error_t check_table_ranges(query_context& context, std::size_t ranges) {
    const std::uint64_t tables = context.tables.size();
    // Every table's request carries every range, and its answer a row or state for each.
    if (tables <= 1 || ranges <= max_statement_table_ranges / tables) return MVL_SUCCESS;
    context.messages.push_back(
        fmt::format("The {} time ranges over {} tables come to {} table ranges, more than the {} a statement "
                    "may carry; use fewer time ranges or name fewer tables.",
                    ranges, tables, ranges * tables, max_statement_table_ranges));
    return MVL_E_INVALID_QUERY;
}

mvl_error_t compute_time_ranges(const time_ranges_spec& spec, query_context& context) {
    // Only a calendar step such as a month cuts the ranges here. For a clock step such as an hour
    // the zero duration is passed on, and the ranges stay whole.
    const time::duration step =
        context.group_by_duration.has_calendar_part() ? context.group_by_duration : time::duration{};
    context.time_ranges = expand_time_ranges(spec, step);
    // Buckets are made per step from here on, on this side and on the nodes: a step far below the
    // ranges is refused before any of them is.
    if (!is_zero(context.group_by_duration)) {
        // Uses the check's own default limit, for one table's worth of buckets. It stands outside
        // the try block, so an exception from it leaves this function.
        check_time_range_pieces(context.time_ranges, context.group_by_duration);
        // Every table is cut into the same buckets: the cap holds for them all together.
        const std::size_t tables = context.tables.size();
        if (tables > 1) {
            try {
                // Each table gets an equal share of the cap: with a cap of 1000 and 4 tables, the
                // ranges may come to 250 buckets. The exception is turned into a message here
                // because only this function knows that the number of tables is the reason.
                check_time_range_pieces(context.time_ranges, context.group_by_duration,
                                        time::max_generated_intervals / tables);
            } catch (const boost::system::system_error&) {
                context.messages.push_back(fmt::format(
                    "The GROUP BY step cuts the time ranges of {} tables into more than {} buckets "
                    "in all; widen the step, narrow the time range or name fewer tables.",
                    tables, time::max_generated_intervals));
                return MVL_E_INVALID_QUERY;
            }
        }
    }
    // Counts the ranges after expansion and calendar cutting, since those pieces are what each
    // table's request carries.
    return check_table_ranges(context, context.time_ranges.size());
}

}  // namespace mvl::query
