/*
 * Keeps a bucket's rows as one sorted time line plus the cells of each column, where position k
 * means the same row in times, present and values. merge() truncates first, then groups the
 * write's columns into sets with equal offsets and appends, fills in or interleaves the rows of
 * each set. The erasing methods clear cells or whole rows, and as_writes() turns the rows back
 * into writes. Whatever changes the time line must change every column with it, or cells end up
 * under the wrong time.
 */
#include "tests/cluster/bucket_rows.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace mvl::testing {

namespace {

constexpr std::int64_t ns_per_ms = 1'000'000;

// The marker only fills the slot of an absent cell. Whether a row holds the column is told by
// present, since a written value may equal the marker.
template <class T>
T null_marker() {
    if constexpr (std::is_same_v<T, std::int64_t>)
        return std::numeric_limits<std::int64_t>::min();
    else if constexpr (std::is_same_v<T, double>)
        return std::numeric_limits<double>::quiet_NaN();
    else if constexpr (std::is_same_v<T, mvl::timespec>)
        return mvl::timespec::null();
    else
        return T{};
}

std::size_t count_of(const shard_values& v) {
    return std::visit([](const auto& values) { return values.size(); }, v);
}

// Where each row of the merged time line comes from: an old row (its position) or, negative,
// the new row -(from + 1) of the sorted incoming rows.
using row_sources = std::vector<std::int64_t>;

// One set of rows of a write sharing one time line: the columns that carry values for them.
struct incoming_rows {
    // In the write's own order, not sorted. The columns point into the write and are valid only as
    // long as it is.
    std::vector<mvl::timespec> times;
    std::vector<const shard_column*> columns;
};

}  // namespace

std::string bucket_prefix_of(const std::string& table) {
    return "..ts." + table + ".bkt.";
}

// The 128-bit product cannot overflow. Division truncates toward zero, so a negative remainder
// borrows a second: start 0 with offset -1 gives s = 0 and ns = -1, which becomes second -1 and
// 999'999'999 ns.
mvl::timespec stored_row_time(std::int64_t shard_start_ms, std::int64_t offset_ns) {
    const __int128 total = static_cast<__int128>(shard_start_ms) * ns_per_ms + offset_ns;
    __int128 s = total / mvl::timespec::nanoseconds_per_second;
    __int128 ns = total % mvl::timespec::nanoseconds_per_second;
    if (ns < 0) {
        ns += mvl::timespec::nanoseconds_per_second;
        --s;
    }
    return {static_cast<std::int64_t>(s), static_cast<std::int64_t>(ns)};
}

void append_null_markers(shard_values& values, std::size_t n) {
    std::visit(
        [n](auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            v.insert(v.end(), n, null_marker<T>());
        },
        values);
}

namespace {

// Rebuilds one column over the merged time line: old rows from their positions, new rows from
// `incoming` (indexed by the write's own row order through `order`) or absent.
void remerge_column(column_cells& column, const row_sources& from, const shard_column* incoming,
                    const std::vector<std::size_t>& order) {
    std::vector<std::uint8_t> present(from.size(), 0);
    std::visit(
        [&](auto& old) {
            using V = std::decay_t<decltype(old)>;
            using T = typename V::value_type;
            // Null also when the write's values are of another kind than the kept ones; the new
            // rows then count as absent from this column.
            const V* fresh = incoming != nullptr ? std::get_if<V>(&incoming->values) : nullptr;
            V merged;
            merged.reserve(from.size());
            for (std::size_t k = 0; k < from.size(); ++k) {
                const std::int64_t s = from[k];
                if (s >= 0) {
                    // The old value can be moved out because from names each old position once.
                    merged.push_back(std::move(old[static_cast<std::size_t>(s)]));
                    present[k] = column.present[static_cast<std::size_t>(s)];
                } else if (fresh != nullptr) {
                    // A source of -1 is entry 0 of order and -3 is entry 2; order then gives the
                    // row's place in the write.
                    merged.push_back((*fresh)[order[static_cast<std::size_t>(-s - 1)]]);
                    present[k] = 1;
                } else {
                    merged.push_back(null_marker<T>());
                }
            }
            old = std::move(merged);
        },
        column.values);
    column.present = std::move(present);
}

// Appends the new rows (in `order`) to one column: the write's values, or absent.
void append_rows(column_cells& column, const shard_column* incoming, const std::vector<std::size_t>& order) {
    std::visit(
        [&](auto& values) {
            using V = std::decay_t<decltype(values)>;
            using T = typename V::value_type;
            const V* fresh = incoming != nullptr ? std::get_if<V>(&incoming->values) : nullptr;
            // A column the write does not carry, or carries in another kind, grows by as many
            // markers, so that it stays as long as the time line.
            for (const std::size_t k : order)
                values.push_back(fresh != nullptr ? (*fresh)[k] : null_marker<T>());
            column.present.insert(column.present.end(), order.size(), fresh != nullptr ? 1 : 0);
        },
        column.values);
}

// Writes value `k` of the write's column into row `p` of the kept one, when the kinds agree.
void fill_cell(column_cells& cells, std::size_t p, const shard_column& from, std::size_t k) {
    std::visit(
        [&](auto& values) {
            using V = std::decay_t<decltype(values)>;
            if (const V* fresh = std::get_if<V>(&from.values)) {
                values[p] = (*fresh)[k];
                cells.present[p] = 1;
            }
        },
        cells.values);
}

}  // namespace

// Creates the carried columns the bucket lacks, filled with absent cells. rows must be the number
// of rows before the new ones, because append_rows() or remerge_column() adds those afterwards.
void bucket_rows::add_columns(const std::vector<const shard_column*>& carried, std::size_t rows) {
    for (const shard_column* c : carried) {
        auto [at, added] = columns.try_emplace(c->index);
        column_cells& cells = at->second;
        if (added) {
            // Copying and then clearing gives the variant the write's kind of values without its
            // rows.
            cells.values = c->values;
            std::visit([](auto& v) { v.clear(); }, cells.values);
            append_null_markers(cells.values, rows);
            cells.present.assign(rows, 0);
        }
        // A write without a name leaves the known one in place; a later name replaces it.
        if (!c->name.empty()) cells.name = c->name;
    }
}

void bucket_rows::merge(const shard_write& w) {
    // Truncation first, for every column the write carries.
    if (!w.pieces.empty())
        for (const shard_column& c : w.columns) erase_column_rows(c.index, w.pieces);
    // A write with this id does nothing beyond the truncation above.
    if (w.message_id == 139) return;
    // A table-shard block's columns with the same offsets share rows; others bring their own.
    std::vector<std::pair<const std::vector<std::int64_t>*, incoming_rows>> sets;
    for (const shard_column& c : w.columns) {
        const std::vector<std::int64_t>& offsets = c.offsets.empty() ? w.offsets : c.offsets;
        if (count_of(c.values) < offsets.size()) continue;  // a decoded write never has fewer
        // Offsets are compared by content, so two columns with equal lists of their own share rows
        // just as columns using the write's common list do.
        auto set = std::find_if(sets.begin(), sets.end(), [&](const auto& s) { return *s.first == offsets; });
        if (set == sets.end()) {
            incoming_rows rows;
            rows.times.reserve(offsets.size());
            for (const std::int64_t o : offsets) rows.times.push_back(stored_row_time(w.shard_start_ms, o));
            // Inserting may move the vector's storage, so the iterator is taken from the result.
            set = sets.insert(sets.end(), {&offsets, std::move(rows)});
        }
        set->second.columns.push_back(&c);
    }
    // Columns stay when their last row is erased, so a bucket emptied by truncation keeps its
    // start and size.
    if (times.empty() && columns.empty()) {
        shard_start_ms = w.shard_start_ms;
        shard_size_ms = w.shard_size_ms;
    }
    // By name, not by a structured binding: the lambdas below capture them (clang refuses that).
    for (const auto& set : sets) {
        const incoming_rows& rows = set.second;
        const std::size_t n = rows.times.size();
        if (n == 0) continue;
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Sorts row numbers and leaves the write's values where they are; stable, so rows of one
        // time keep their written order. Offsets 5, 2, 2 give the order 1, 2, 0.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return rows.times[a] < rows.times[b]; });
        const std::size_t old_size = times.size();
        // Rows arriving in time order after the kept ones (the usual push) are appended.
        if (old_size == 0 || times.back() < rows.times[order.front()]) {
            // The comparison above is strict: a new row at the last kept time must go the longer
            // way, since that kept row may still have room for it.
            for (const std::size_t k : order) times.push_back(rows.times[k]);
            // Takes the old size although times has grown already: the loop below adds the new
            // rows to each column, including the ones created here.
            add_columns(rows.columns, old_size);
            for (auto& column : columns) {
                const std::int64_t index = column.first;
                column_cells& cells = column.second;
                const auto carried = std::find_if(rows.columns.begin(), rows.columns.end(),
                                                  [&](const shard_column* c) { return c->index == index; });
                append_rows(cells, carried == rows.columns.end() ? nullptr : *carried, order);
            }
            continue;
        }
        // A column's values pair with the other columns' by their rank among the values of one
        // time: a row of that time that holds none of the carried columns yet takes the values
        // (columns written apart meet in one row); the rest become rows of their own.
        add_columns(rows.columns, old_size);
        std::vector<std::size_t> fresh;
        for (const std::size_t k : order) {
            // times does not change in this loop, so positions stay valid while new rows wait in
            // fresh. Say time 2 is kept twice without column B, and B arrives with three values at
            // time 2: the first two fill those rows in order, the third finds no hole and goes to
            // fresh.
            const auto [lo, hi] = std::equal_range(times.begin(), times.end(), rows.times[k]);
            const auto hole = std::find_if(lo, hi, [&](const mvl::timespec& at) {
                // at refers to the element inside times, so its address gives the row's position.
                const std::size_t p = static_cast<std::size_t>(&at - times.data());
                return std::none_of(rows.columns.begin(), rows.columns.end(), [&](const shard_column* c) {
                    return columns.at(c->index).present[p] != 0;
                });
            });
            if (hole == hi) {
                fresh.push_back(k);
                continue;
            }
            const std::size_t p = static_cast<std::size_t>(hole - times.begin());
            for (const shard_column* c : rows.columns) fill_cell(columns.at(c->index), p, *c, k);
        }
        if (fresh.empty()) continue;
        // fresh was filled while walking order, so it is still sorted by time, as the merge below
        // requires.
        order = std::move(fresh);
        const std::size_t added = order.size();
        row_sources from;
        from.reserve(old_size + added);
        std::vector<mvl::timespec> merged;
        merged.reserve(old_size + added);
        std::size_t i = 0, j = 0;
        // Equal times: the rows already kept come first.
        while (i < old_size || j < added) {
            // Kept times 1, 3 and new times 2, 3 merge to 1, 2, 3, 3 with the sources 0, -1, 1,
            // -2. An exhausted old side is tested first, which keeps times[i] in range.
            const bool take_new = i == old_size || (j < added && rows.times[order[j]] < times[i]);
            if (take_new) {
                merged.push_back(rows.times[order[j]]);
                from.push_back(-static_cast<std::int64_t>(j) - 1);
                ++j;
            } else {
                merged.push_back(times[i]);
                from.push_back(static_cast<std::int64_t>(i));
                ++i;
            }
        }
        times = std::move(merged);
        for (auto& column : columns) {
            const std::int64_t index = column.first;
            column_cells& cells = column.second;
            const auto carried = std::find_if(rows.columns.begin(), rows.columns.end(),
                                              [&](const shard_column* c) { return c->index == index; });
            // Columns the set does not carry are rebuilt too, with absent cells for the new rows,
            // as every position after an inserted row has shifted.
            remerge_column(cells, from, carried == rows.columns.end() ? nullptr : *carried, order);
        }
    }
}

// Returns how many cells were cleared: absent cells do not count, so overlapping ranges count a
// row once, and an unknown column gives 0. Positions hold through the loop because rows are
// dropped only after the last range.
std::uint64_t bucket_rows::erase_column_rows(std::int64_t index, const std::vector<truncate_piece>& ranges) {
    const auto it = columns.find(index);
    if (it == columns.end()) return 0;
    column_cells& cells = it->second;
    std::uint64_t erased = 0;
    for (const truncate_piece& r : ranges) {
        const auto [first, last] = span_of(r);
        for (std::size_t k = first; k < last; ++k) {
            if (!cells.present[k]) continue;
            cells.present[k] = 0;
            ++erased;
            std::visit(
                [k](auto& v) {
                    using T = typename std::decay_t<decltype(v)>::value_type;
                    v[k] = null_marker<T>();
                },
                cells.values);
        }
    }
    drop_empty_rows();
    return erased;
}

// Closes the gaps in times and in every column by the same mask, keeping the order. With row 1 of
// three gone, row 2 moves to position 1 and the size becomes 2. Rows past the end of the mask are
// kept.
void bucket_rows::erase_rows(const std::vector<bool>& gone) {
    const auto keep = [&](auto& v) {
        std::size_t to = 0;
        for (std::size_t k = 0; k < v.size(); ++k)
            if (k >= gone.size() || !gone[k]) {
                // Skips moving an element onto itself, which could leave a text with unspecified
                // content.
                if (to != k) v[to] = std::move(v[k]);
                ++to;
            }
        v.resize(to);
    };
    keep(times);
    for (auto& [index, cells] : columns) {
        keep(cells.present);
        std::visit(keep, cells.values);
    }
}

// A row stays as long as one column holds it, even if its value there is a null marker. Without
// columns every row goes.
void bucket_rows::drop_empty_rows() {
    std::vector<bool> gone(times.size(), true);
    for (const auto& [index, cells] : columns)
        for (std::size_t k = 0; k < cells.present.size(); ++k)
            if (cells.present[k]) gone[k] = false;
    if (std::find(gone.begin(), gone.end(), true) != gone.end()) erase_rows(gone);
}

// Positions of the rows from begin up to but not including end: over the times 1, 2, 2, 4 the
// range 2 to 4 gives {1, 3}. Relies on times being sorted; an empty or reversed range gives no
// rows.
std::pair<std::size_t, std::size_t> bucket_rows::span_of(const truncate_piece& range) const {
    if (!(range.begin < range.end)) return {0, 0};
    const auto first = std::lower_bound(times.begin(), times.end(), range.begin);
    const auto last = std::lower_bound(first, times.end(), range.end);
    return {static_cast<std::size_t>(first - times.begin()), static_cast<std::size_t>(last - times.begin())};
}

// The result points at the bucket's own cells and is null when no column has the name.
const column_cells* bucket_rows::named(const std::string& column) const {
    for (const auto& [index, cells] : columns)
        if (cells.name == column) return &cells;
    return nullptr;
}

// Starts a new write whenever the set of columns holding a row changes, so that each column of a
// write has a value for each of its offsets. Rows held by A, then A and B twice, then A again give
// three writes.
std::vector<shard_write> bucket_rows::as_writes() const {
    std::vector<shard_write> out;
    std::vector<std::uint8_t> held, previous;
    for (std::size_t k = 0; k < times.size(); ++k) {
        held.clear();
        for (const auto& [index, cells] : columns) held.push_back(cells.present[k]);
        if (out.empty() || held != previous) {
            shard_write& w = out.emplace_back();
            w.message_id = 144;
            w.table = table;
            w.bucket = name;
            w.shard_size_ms = shard_size_ms;
            w.shard_start_ms = shard_start_ms;
            std::size_t c = 0;
            for (const auto& [index, cells] : columns)
                if (held[c++]) {
                    shard_column& column = w.columns.emplace_back();
                    column.index = index;
                    column.name = cells.name;
                    column.values = cells.values;
                    std::visit([](auto& v) { v.clear(); }, column.values);
                }
            previous = held;
        }
        shard_write& w = out.back();
        w.offsets.push_back(stored_row_offset(shard_start_ms, times[k]));
        for (shard_column& column : w.columns)
            std::visit(
                [&](auto& into) {
                    using V = std::decay_t<decltype(into)>;
                    // The kinds agree because this column's values were copied from the same kept
                    // column when the write was started.
                    into.push_back(std::get<V>(columns.at(column.index).values)[k]);
                },
                column.values);
    }
    return out;
}

}  // namespace mvl::testing
