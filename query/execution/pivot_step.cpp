/*
 * Splits the value columns of the pivoted tables into one set of columns per distinct PIVOT value,
 * bounds the size of the result, and hands the ordered groups to add_pivoted_columns. run_pivot
 * picks the key kind from the plan's column type; pivot_result then walks the tables and feeds
 * them all into one shared pivot_split. A table's requests are erased as soon as its rows are
 * copied, so a refusal at a later table finds the earlier ones already gone from the context. Both
 * caps are tested before add_pivoted_columns is called.
 */
#include "query/execution/pivot_step.h"

#include <fmt/format.h>
#include <tsl/robin_map.h>
#include <xxhash.h>

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "client/api/library_log.h"
#include "query/execution/lookup_values.h"
#include "query/planning/pivot_planning.h"
#include "query/runner/query_context.h"
#include "query/shaping/pivot_tables.h"
#include "query/shaping/pivoted_columns.h"
#include "query/shaping/result_builder.h"
#include "runtime/time/split_time_range.h"

namespace mvl::query {

namespace {

std::string qualified_name(const identifier& table) {
    return table.table.empty() ? table.column : fmt::format("{}.{}", table.table, table.column);
}

// What each storage kind groups by: the value itself, or for bytes the text they show.
struct double_values {
    using rows = double_rows;
    using key = double;
    // NaN is the one double that differs from itself. The test would be lost in a build whose
    // floating-point flags assume that there are no NaNs.
    static bool null(double v) noexcept { return v != v; }
    // -0.0 equals 0.0 but has other bytes, and key_hash hashes bytes: without this step one value
    // could end up in two groups.
    static key key_of(double v) noexcept { return v == 0.0 ? 0.0 : v; }
    static std::string text(key v) { return pivot_value_text(v); }
};
struct int64_values {
    using rows = int64_rows;
    using key = std::int64_t;
    static bool null(std::int64_t v) noexcept { return v == std::numeric_limits<std::int64_t>::min(); }
    static key key_of(std::int64_t v) noexcept { return v; }
    static std::string text(key v) { return pivot_value_text(v); }
};
struct timestamp_values {
    using rows = timestamp_rows;
    using key = mvl::timespec;
    static bool null(const mvl::timespec& v) noexcept { return v == mvl::timespec::null(); }
    static key key_of(const mvl::timespec& v) noexcept { return v; }
    static std::string text(const key& v) { return pivot_value_text(v); }
};
struct byte_values {
    using rows = buffer_rows;
    // Views into the rows' buffers, which the column requests keep alive during the step.
    using key = std::string_view;
    // A missing buffer and one of no bytes are both null. add() asks this before key_of, which
    // reads through the pointer. A buffer holding a single 0 byte has size 1, so it is not null.
    static bool null(const mvl::shared_buffer& v) noexcept { return !v || v->size() == 0; }
    static key key_of(const mvl::shared_buffer& v) noexcept {
        return format_pivot_text(std::string_view(reinterpret_cast<const char*>(v->data()), v->size()));
    }
    static std::string text(key v) { return std::string(v); }
};

// Hashes the bytes of a key, so keys that compare equal must also be equal byte for byte.
struct key_hash {
    std::size_t operator()(double v) const noexcept { return XXH3_64bits(&v, sizeof v); }
    std::size_t operator()(std::int64_t v) const noexcept { return XXH3_64bits(&v, sizeof v); }
    std::size_t operator()(const mvl::timespec& v) const noexcept {
        // Only the two numbers are hashed, whatever the layout of the struct that holds them.
        const std::int64_t parts[2] = {v.seconds, v.nanoseconds};
        return XXH3_64bits(parts, sizeof parts);
    }
    std::size_t operator()(std::string_view v) const noexcept { return XXH3_64bits(v.data(), v.size()); }
};

using gathered_columns = std::map<std::string, const timestamped_column*>;

// Borrows one table's value columns from the column requests: the pointers hold only until
// drop_pivoted_columns erases those requests. Value columns of the plan that name another table
// are passed over. The map sorts by column name, which fixes the order in which add() pairs
// sources with targets.
gathered_columns gather_pivot_columns(const query_context& context, const timestamped_column& pivot,
                                      const std::string& name) {
    const column_request_table& columns = context.environment.columns;
    gathered_columns gathered;
    for (const identifier& o : context.pivot.value_columns) {
        if (o.table != name) continue;
        column_request_key key;
        key.column = table_column_id{o.table_identity, o.table, o.column};
        const auto found = columns.find(key);
        if (found == columns.end()) throw std::out_of_range("key not found");
        gathered.try_emplace(o.column, found->second.get());
        const std::size_t rows = found->second->size();
        // Rows are matched by index alone: row i of a value column goes to the group of row i of
        // the PIVOT column. So the sizes must agree before any row of the table is copied.
        if (rows != pivot.size()) {
            api::log_line(4, fmt::format("Got columns '{}' and '{}' from the table '{}' to pivot that have "
                                         "different sizes ({} and {})",
                                         context.pivot.column, o.column, name, pivot.size(), rows));
            throw std::runtime_error("Unsupported PIVOT operation due to columns of different sizes");
        }
    }
    return gathered;
}

// Ends the requests' hold on the columns just split, so it has to run after the last use of the
// pointers from gather_pivot_columns.
void drop_pivoted_columns(query_context& context, const std::string& name) {
    column_request_table& columns = context.environment.columns;
    columns.erase(plain_column_key(name, context.pivot.column));
    for (const identifier& o : context.pivot.value_columns) {
        column_request_key key;
        key.column = table_column_id{{}, name, o.column};
        columns.erase(key);
    }
}

// The result columns one value makes of a table's gathered columns: one per read of each.
std::size_t result_columns_per_value(const pivot_plan& pivot, const gathered_columns& gathered) {
    std::size_t columns = 0;
    for (const auto& [name, column] : gathered) columns += pivot_reads(pivot, name).size();
    // At least 1, so that with no value column gathered each distinct value still counts and the
    // number of groups stays under max_pivot_columns.
    return std::max<std::size_t>(columns, 1);
}

// Whether an aggregation gives a row to a bucket no row reached (count's 0), so that the buckets
// of the time ranges are rows of their own.
bool fills_every_bucket(const pivot_plan& pivot) {
    // Asks the aggregation itself: a state that took no row is turned into a cell, and any cell
    // but null means that an empty bucket gets a row.
    for (const auto& [name, reads] : pivot.aggregations)
        for (const aggregation_op& read : reads)
            if (read.kind != aggregation_type::none &&
                to_result_cell(aggregation_state{}, read.kind).type != MVL_QUERY_CELL_NULL)
                return true;
    return false;
}

// The rows the pivoted result may come to, times its columns (the values' and the items beside
// them), before any result column is built. Rows: every row split (a plain column keeps each),
// by a GROUP BY duration at most a row a bucket (every bucket when an aggregation fills it), at
// most the rows the builders hold under a LIMIT.
void check_pivot_cells(const query_context& context, std::uint64_t split_rows, std::uint64_t value_columns) {
    std::uint64_t rows = split_rows;
    const time::duration& step = context.group_by_duration;
    if (step.has_calendar_part() || step.has_clock_part()) {
        const std::uint64_t buckets = check_time_range_pieces(context.time_ranges, step);
        // With buckets of one second over a day, 86,400 in all, 300 split rows under a max stay
        // 300 rows, while under a count they become 86,400.
        rows = fills_every_bucket(context.pivot) ? buckets : std::min(rows, buckets);
    }
    // A 0 here means that there is no bound, not that no row is held.
    if (const std::uint64_t held = held_rows_bound(context.environment); held != 0)
        rows = std::min(rows, held);
    const std::uint64_t columns = value_columns + next_output_position(context.pending_expressions);
    // Divides instead of multiplying, so that a huge product can't wrap round and pass; zero rows
    // return first, as they would be the divisor. For 4,472 rows, 20,000,000 / 4,472 is 4,472, so
    // 4,472 columns pass and 4,473 are refused.
    if (rows == 0 || columns <= max_pivot_cells / rows) return;
    throw pivot_refused(
        fmt::format("The PIVOT makes up to {} rows of {} columns, {} cells, more than the {} a result may "
                    "hold; narrow the "
                    "time range or the condition, or add a LIMIT.",
                    rows, columns, rows * columns, max_pivot_cells));
}

// Collects the groups in the order their values are first met. Since one split serves every table,
// a value found in two of them keeps one group, with the earlier table's rows in front.
template <class Values>
struct pivot_split {
    // Maps a value to its position in `groups`: a position stays right when the vector grows and
    // moves its elements, a pointer would not.
    tsl::robin_map<typename Values::key, std::size_t, key_hash> index;
    std::vector<std::pair<typename Values::key, std::map<std::string, timestamped_column>>> groups;
    std::uint64_t rows = 0;  // split, over every table

    // False, with nothing more added, once the groups would make more than max_pivot_columns
    // result columns: each new value makes `per_value` of them.
    bool add(const gathered_columns& gathered, const typename Values::rows& pivot, std::size_t per_value) {
        // Per group of this table, its column of each gathered name, found once.
        std::vector<std::vector<timestamped_column*>> targets(groups.size());
        for (std::size_t row = 0; row < pivot.values.size(); ++row) {
            const auto& v = pivot.values[row];
            if (Values::null(v)) continue;
            const auto key = Values::key_of(v);
            // The position offered is the one a new group will take; for a value already known it
            // is ignored and the stored one comes back.
            const auto [at, inserted] = index.try_emplace(key, groups.size());
            if (inserted) {
                // At 2 columns a value the 50,000th value makes 100,000 and passes, the 50,001st
                // is refused. By then the index already names a group that was not made, so a
                // split that returned false must be given up, as pivot_result does by throwing.
                if ((groups.size() + 1) * per_value > max_pivot_columns) return false;
                // Pointers in `targets` lead into the maps of earlier groups. They outlast a
                // growth of the vector because a map that is moved keeps its nodes; a group that
                // was copied instead would leave them dangling.
                groups.emplace_back(key, std::map<std::string, timestamped_column>{});
            }
            // Null rows were passed over above, so they don't count towards the cell bound.
            ++rows;
            const std::size_t g = at->second;
            if (g >= targets.size()) targets.resize(g + 1);
            // An empty list means not looked up yet. With nothing gathered it stays empty and the
            // copy loop has no turns.
            if (targets[g].empty() && !gathered.empty()) targets[g] = columns_of(groups[g].second, gathered);
            std::size_t j = 0;
            // Walks the same map as columns_of did, so position j means the same column in both.
            for (const auto& [name, source] : gathered) copy_row(*targets[g][j++], *source, row);
        }
        return true;
    }

    // Finds or makes the group's columns in the order of `gathered`. A column made by an earlier
    // table is reused as it is, so if this table stores the same name in another kind, copy_row
    // throws.
    static std::vector<timestamped_column*> columns_of(std::map<std::string, timestamped_column>& group,
                                                       const gathered_columns& gathered) {
        std::vector<timestamped_column*> out;
        out.reserve(gathered.size());
        for (const auto& [name, source] : gathered) {
            auto column = group.find(name);
            if (column == group.end()) {
                // The storage of the source, not of its type: a string read keeps buffers.
                timestamped_column made(source->kind_word(), source->type());
                made.reset_storage(source->kind());
                column = group.emplace(name, std::move(made)).first;
            }
            out.push_back(&column->second);
        }
        return out;
    }

    // The result columns the groups make.
    std::uint64_t result_columns(const pivot_plan& pivot) const {
        // A sum over the groups, as they can hold different columns: if 7 occurs in a table with v
        // and in one with w, and 8 only in the first, that is 2 + 1 = 3 at one read each.
        std::uint64_t columns = 0;
        for (const auto& [key, group] : groups)
            for (const auto& [name, column] : group) columns += pivot_reads(pivot, name).size();
        return columns;
    }

    // Callable only on an rvalue, since it moves the columns out. Sorting also makes the positions
    // in `index` wrong, so no add() may follow.
    std::vector<pivot_value_group> ordered() && {
        // Compares the keys, not their texts, so 7 comes before 10. NaN would break the ordering
        // that std::sort needs, but as a null it never became a key.
        std::sort(groups.begin(), groups.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<pivot_value_group> out;
        out.reserve(groups.size());
        for (auto& [key, columns] : groups) out.push_back({Values::text(key), std::move(columns)});
        return out;
    }
};

template <class Values>
mvl_error_t pivot_result(query_context& context, const std::vector<identifier>& tables) {
    pivot_split<Values> split;
    std::vector<std::shared_ptr<timestamped_column>> kept;
    for (const identifier& table : tables) {
        const std::string name = qualified_name(table);
        const auto found = context.environment.columns.find(plain_column_key(name, context.pivot.column));
        if (found == context.environment.columns.end()) continue;
        // Its own share of the column, because drop_pivoted_columns erases the request that
        // `found` points to.
        const std::shared_ptr<timestamped_column> pivot = found->second;
        // Leaves before the drop below, so a skipped table keeps its requests.
        if (pivot->type() == no_column_type || pivot->kind_word() == 0) continue;
        // The plan's column type chose Values; a column stored as another kind throws here, before
        // this table's requests are touched.
        const auto& rows = pivot->rows<typename Values::rows>();
        const gathered_columns gathered = gather_pivot_columns(context, *pivot, name);
        if (!split.add(gathered, rows, result_columns_per_value(context.pivot, gathered)))
            throw pivot_refused(
                fmt::format("The PIVOT makes more than {} columns (its values times the pivoted columns); "
                            "narrow the time "
                            "range or the condition.",
                            max_pivot_columns));
        // Byte keys are views into the PIVOT column's buffers: it lives until the texts are made.
        kept.push_back(pivot);
        drop_pivoted_columns(context, name);
    }
    // Needs the totals over all tables, so it can't be tested inside the loop.
    check_pivot_cells(context, split.rows, split.result_columns(context.pivot));
    return add_pivoted_columns(context, std::move(split).ordered());
}

}  // namespace

// fmt gives the shortest text that reads back as the same double, such as 1.5, or 0 for 0.0, so
// two distinct values never share a text.
std::string pivot_value_text(double v) {
    return fmt::format("{}", v);
}
std::string pivot_value_text(std::int64_t v) {
    return fmt::format("{}", v);
}
std::string pivot_value_text(const mvl::timespec& v) {
    return format_timespec_key(v);
}

void copy_row(timestamped_column& destination, const timestamped_column& source, std::size_t row) {
    std::visit(
        [&](const auto& rows) {
            using rows_type = std::decay_t<decltype(rows)>;
            // Checked first, so that a refused row adds nothing.
            (void)std::get<rows_type>(destination.storage());
            // `row` must be below the source's size. For buffers the copy made here is of the
            // shared pointer, not of the bytes, so both columns then show the same memory.
            destination.append(rows.times[row], typename rows_type::value_type(rows.values[row]));
        },
        source.storage());
}

mvl_error_t run_pivot(query_context& context) {
    const std::optional<std::vector<identifier>> tables =
        pivot_tables(from_table_names(context), context.join);
    if (!tables)
        throw std::runtime_error(fmt::format("Got unsupported JOIN ('{}') in late query PIVOT handling",
                                             join_type_name(static_cast<std::uint8_t>(context.join.kind))));
    switch (context.pivot.column_type) {
        case 0:
            return pivot_result<double_values>(context, *tables);
        case 2:
            return pivot_result<int64_values>(context, *tables);
        case 3:
            return pivot_result<timestamp_values>(context, *tables);
        // Every other type number groups by bytes, so the storage has to be buffers or
        // pivot_result throws.
        default:
            return pivot_result<byte_values>(context, *tables);
    }
}

}  // namespace mvl::query
