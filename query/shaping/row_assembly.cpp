#include "query/shaping/row_assembly.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "client/api/api_exception.h"
#include "query/grammar/name_tables.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

item_class classify_expression(const expression& e) {
    return tree_walk::rebuild<item_class>(
        e,
        [](const expression& tree) -> std::optional<item_class> {
            switch (tree.index()) {
                case expression_index::null_value:
                case expression_index::int64:
                case expression_index::double_:
                case expression_index::string:
                    return item_class::literal;
                case expression_index::identifier: {
                    const identifier& id = std::get<identifier>(tree);
                    if (id.column == "$timestamp") return item_class::timestamp;
                    if (id.column == "$table") return item_class::table;
                    return item_class::column;
                }
                case expression_index::sub_select:
                    return item_class::sub_select;
                default:
                    return std::nullopt;
            }
        },
        [](const expression&, const auto&, std::span<item_class> operands) {
            if (operands.size() == 1) return operands[0];
            const item_class left = operands[0], right = operands[1];
            if (left == right || left == item_class::literal) return right;
            if (right == item_class::literal) return left;
            return item_class::column;
        });
}

namespace {

[[noreturn]] void broken_position(std::uint64_t position, std::uint32_t width) {
    throw api_exception(MVL_E_INTERNAL_LOCAL, "result position {} outside a row of {} cells", position,
                        width);
}

const std::vector<result_cell>& no_cells() {
    static const std::vector<result_cell> none;
    return none;
}

result_cell null_result_cell() {
    result_cell cell{};
    cell.type = MVL_QUERY_CELL_NULL;
    return cell;
}

// What the evaluator makes of a bare "$timestamp", without it.
result_cell time_cell(const mvl::timespec& time) {
    result_cell cell = null_result_cell();
    if (!time.is_null()) {
        cell.type = MVL_QUERY_CELL_TIMESTAMP;
        cell.value.timestamp = {time.seconds, time.nanoseconds};
    }
    return cell;
}

const std::vector<mvl::timespec>& times_of(const timestamped_column& column) {
    return std::visit([](const auto& r) -> const std::vector<mvl::timespec>& { return r.times; },
                      column.storage());
}

// A null row time is the aggregation states' time when every non-null one agrees.
mvl::timespec state_time(const std::vector<column_entry>& entries, std::size_t row) {
    std::optional<mvl::timespec> found;
    for (const column_entry& entry : entries) {
        const auto& states = entry.column->state_store();
        if (states.empty() || row >= states.size()) continue;
        const mvl::timespec t = aggregate_result_timestamp(states[row].second);
        if (t.is_null()) continue;
        if (!found) {
            found = t;
        } else if (*found != t) {
            return mvl::timespec::null();
        }
    }
    return found.value_or(mvl::timespec::null());
}

// The cells of rows [from, from + rows) of a copied item, written `stride` cells apart from
// `out`, each in place. No column: null cells.
void copy_item_cells(const std::optional<column_cell_reader>& cells, std::size_t from, result_cell* out,
                     std::size_t stride, std::size_t rows) {
    if (!cells) {
        for (std::size_t i = 0; i < rows; ++i) out[i * stride] = null_result_cell();
        return;
    }
    for (std::size_t i = 0; i < rows; ++i) cells->write(from + i, out[i * stride]);
}

// time_cell() written in place.
void set_time_cell(result_cell& cell, const mvl::timespec& time) noexcept {
    std::memset(&cell, 0, sizeof cell);
    if (time.is_null()) {
        cell.type = MVL_QUERY_CELL_NULL;
        return;
    }
    cell.type = MVL_QUERY_CELL_TIMESTAMP;
    cell.value.timestamp = {time.seconds, time.nanoseconds};
}

// A keeper's one key read from a numeric column's values: the rows whose value does not come
// before the last kept row's key cell are passed over without building their cells. A null
// value or a kept cell of another type stops the skip; the cell comparison decides those rows.
class numeric_key {
public:
    static std::optional<numeric_key> of(const timestamped_column& column, bool descending) {
        numeric_key key;
        key.type_ = column.type();
        key.descending_ = descending;
        switch (column.kind()) {
            case storage_kind::int64:
                if (key.type_ != MVL_QUERY_CELL_INT64 && key.type_ != MVL_QUERY_CELL_COUNT)
                    return std::nullopt;
                key.ints_ = column.rows<int64_rows>().values.data();
                return key;
            case storage_kind::real:
                if (key.type_ != MVL_QUERY_CELL_DOUBLE) return std::nullopt;
                key.doubles_ = column.rows<double_rows>().values.data();
                return key;
            case storage_kind::timestamps:
                if (key.type_ != MVL_QUERY_CELL_TIMESTAMP) return std::nullopt;
                key.times_ = column.rows<timestamp_rows>().values.data();
                return key;
            default:
                return std::nullopt;
        }
    }

    // The first row of [from, end) that might come before `last`: past every row whose value
    // is not before it, the kept cell's value read once.
    std::size_t skip(std::size_t from, std::size_t end, const result_cell& last) const noexcept {
        if (last.type != type_) return from;
        std::size_t i = from;
        if (doubles_ != nullptr) {
            // A NaN (a null) compares false either way and stops the skip.
            const double bound = last.value.double_value;
            i = descending_ ? skip_doubles<true>(i, end, bound) : skip_doubles<false>(i, end, bound);
        } else if (ints_ != nullptr && type_ == MVL_QUERY_CELL_COUNT) {
            const std::uint64_t bound = last.value.count;
            const auto value = [this](std::size_t r) { return static_cast<std::uint64_t>(ints_[r]); };
            if (descending_)
                while (i < end && ints_[i] != int64_null && value(i) <= bound) ++i;
            else
                while (i < end && ints_[i] != int64_null && value(i) >= bound) ++i;
        } else if (ints_ != nullptr) {
            const std::int64_t bound = last.value.int64_value;
            if (descending_)
                while (i < end && ints_[i] != int64_null && ints_[i] <= bound) ++i;
            else
                while (i < end && ints_[i] != int64_null && ints_[i] >= bound) ++i;
        } else {
            const mvl::timespec bound{last.value.timestamp.tv_sec, last.value.timestamp.tv_nsec};
            if (descending_)
                while (i < end && !times_[i].is_null() && !(bound < times_[i])) ++i;
            else
                while (i < end && !times_[i].is_null() && !(times_[i] < bound)) ++i;
        }
        return i;
    }

private:
    // The first row of [from, end) whose value is not at most (descending) or at least the
    // bound: eight values tested at once, the block that stops it row by row.
    template <bool Descending>
    std::size_t skip_doubles(std::size_t from, std::size_t end, double bound) const noexcept {
        const auto passes = [bound](double v) { return Descending ? v <= bound : v >= bound; };
        std::size_t i = from;
#if defined(__SSE2__)
        const __m128d b = _mm_set1_pd(bound);
        const auto pair_passes = [b](const double* at) {
            const __m128d v = _mm_loadu_pd(at);
            return Descending ? _mm_cmple_pd(v, b) : _mm_cmpge_pd(v, b);  // false for a NaN
        };
        while (end - i >= 8) {
            const double* at = doubles_ + i;
            const __m128d all = _mm_and_pd(_mm_and_pd(pair_passes(at), pair_passes(at + 2)),
                                           _mm_and_pd(pair_passes(at + 4), pair_passes(at + 6)));
            if (_mm_movemask_pd(all) != 3) break;
            i += 8;
        }
#endif
        while (i < end && passes(doubles_[i])) ++i;
        return i;
    }

    std::int32_t type_ = MVL_QUERY_CELL_NULL;
    bool descending_ = false;
    const double* doubles_ = nullptr;
    const std::int64_t* ints_ = nullptr;
    const mvl::timespec* times_ = nullptr;
};

}  // namespace

row_assembler::row_assembler(std::vector<std::string> table_names, const table_name_map* second_names,
                             std::uint32_t width, const std::list<selected_entry>* items,
                             const std::vector<table_lookup_record>* lookups)
    : width_(width),
      lookups_(lookups),
      table_names_(std::move(table_names)),
      second_names_(second_names),
      rows_(width) {
    if (items == nullptr) return;
    std::vector<bool> copied(width_, false);
    for (const selected_entry& item : *items) {
        if (item.position && *item.position >= width_) broken_position(*item.position, width_);
        const item_class kind = classify_expression(item.expression);
        if (item.position && (kind == item_class::literal || kind == item_class::column))
            copied[*item.position] = true;
        if (item.position && (kind == item_class::timestamp || kind == item_class::table))
            specials_.push_back({*item.position, &item.expression, kind,
                                 item.expression.index() == expression_index::identifier});
    }
    for (std::uint32_t p = 0; p < width_; ++p)
        if (copied[p]) copied_positions_.push_back(p);
}

result_cell row_assembler::to_cell(const scalar_value& value) {
    result_cell cell = null_result_cell();
    switch (value.index()) {
        case scalar_index::int64: {
            const std::int64_t v = std::get<std::int64_t>(value);
            if (v == std::numeric_limits<std::int64_t>::min()) break;
            cell.type = MVL_QUERY_CELL_INT64;
            cell.value.int64_value = v;
            break;
        }
        case scalar_index::double_: {
            const double v = std::get<double>(value);
            if (std::isnan(v)) break;
            cell.type = MVL_QUERY_CELL_DOUBLE;
            cell.value.double_value = v;
            break;
        }
        case scalar_index::text: {
            const std::string& text = std::get<std::string>(value);
            if (text.empty()) break;
            cell.type = MVL_QUERY_CELL_STRING;
            cell.value.bytes = {pool_.intern(text.data(), text.size()),
                                static_cast<std::uint32_t>(text.size())};
            break;
        }
        case scalar_index::timespec: {
            const mvl::timespec& t = std::get<mvl::timespec>(value);
            if (t.is_null()) break;
            cell.type = MVL_QUERY_CELL_TIMESTAMP;
            cell.value.timestamp = {t.seconds, t.nanoseconds};
            break;
        }
        case scalar_index::cell:
            cell = std::get<result_cell>(value);
            break;
        default:
            break;
    }
    return cell;
}

table_scalar_context row_assembler::table_context(std::int64_t table_index) {
    table_scalar_context context{&pool_, multitables_name, {}, lookups_};
    if (table_index < 0 || static_cast<std::size_t>(table_index) >= table_names_.size()) return context;
    const std::string& name = table_names_[static_cast<std::size_t>(table_index)];
    context.table_name = name;
    if (second_names_ != nullptr) {
        const auto second = second_names_->find(name);
        if (second != second_names_->end()) context.alternative_name = second->second;
    }
    return context;
}

const std::vector<result_cell>& row_assembler::table_cells(std::int64_t table_index) {
    const auto known = table_cells_.find(table_index);
    if (known != table_cells_.end()) return known->second;
    const table_scalar_context table = table_context(table_index);
    std::vector<result_cell> cells;
    for (const special_item& item : specials_)
        if (item.kind == item_class::table)
            cells.push_back(to_cell(evaluate_scalar_expression(table, *item.value)));
    return table_cells_.emplace(table_index, std::move(cells)).first->second;
}

void row_assembler::evaluate_special_items(std::span<result_cell> row, const mvl::timespec& time,
                                           const std::vector<result_cell>& of_table) {
    if (specials_.empty()) return;
    const timestamp_scalar_context at_time{&pool_, &time};
    std::size_t next_table_cell = 0;
    for (const special_item& item : specials_) {
        result_cell& cell = row[item.position];
        if (item.kind == item_class::table) {
            cell = of_table[next_table_cell++];
        } else if (item.bare) {
            cell = time_cell(time);
        } else {
            cell = to_cell(evaluate_scalar_expression(at_time, *item.value));
        }
    }
}

std::span<result_cell> row_assembler::start_row() {
    if (!keeper_) return rows_.append_row();
    next_row_.assign(width_, null_result_cell());
    return next_row_;
}

bool row_assembler::finish_row() {
    return keeper_ && !keeper_->offer(next_row_);
}

result_rows& row_assembler::rows() {
    if (keeper_) {
        rows_ = keeper_->take(width_);
        keeper_.reset();
    }
    return rows_;
}

row_assembler::column_pass row_assembler::make_pass(std::vector<column_entry> entries) const {
    column_pass pass;
    if (entries.empty()) return pass;
    for (const column_entry& entry : entries) {
        if (!entry.column) throw api_exception(MVL_E_INTERNAL_LOCAL, "a result column without rows");
        if (entry.position >= width_) broken_position(entry.position, width_);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const column_entry& a, const column_entry& b) { return a.position < b.position; });

    std::unordered_set<std::uint32_t> positions;
    pass.aligned = true;
    const std::vector<mvl::timespec>& first_times = times_of(*entries.front().column);
    // Times are two integers without padding: equal times are equal bytes.
    static_assert(sizeof(mvl::timespec) == 2 * sizeof(std::int64_t));
    const auto same_times = [&first_times](const std::vector<mvl::timespec>& times) {
        return &times == &first_times ||
               (times.size() == first_times.size() &&
                (times.empty() ||
                 std::memcmp(times.data(), first_times.data(), times.size() * sizeof(mvl::timespec)) == 0));
    };
    // Rows per range read row by row only where each column's rows are of the same ranges.
    const std::vector<std::uint32_t>* ranges = nullptr;
    for (const column_entry& entry : entries) {
        const std::vector<mvl::timespec>& times = times_of(*entry.column);
        const std::vector<std::uint32_t>& of_rows = entry.column->row_ranges();
        if (!of_rows.empty() && ranges == nullptr) ranges = &of_rows;
        if (!positions.insert(entry.position).second || !same_times(times) ||
            (!of_rows.empty() && of_rows != *ranges)) {
            pass.aligned = false;
            break;
        }
    }
    pass.entries = std::move(entries);
    return pass;
}

void row_assembler::add_pass(const column_pass& pass) {
    if (pass.entries.empty() || full()) return;
    if (!keeper_) {
        std::size_t most = 0;
        for (const column_entry& entry : pass.entries) most = std::max(most, entry.column->size());
        rows_.reserve_more(std::min<std::uint64_t>(most, row_cap_ - rows_.size()));
    }
    if (pass.aligned)
        add_aligned(pass.entries);
    else
        add_merged(pass.entries);
}

void row_assembler::reserve_rows(std::size_t rows) {
    if (!keeper_) rows_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(rows, row_cap_)));
}

result_cell row_assembler::copied_item::at(std::size_t row) const noexcept {
    return cells ? (*cells)(row) : null_result_cell();
}

std::optional<std::vector<row_assembler::key_source>> row_assembler::key_sources(
    const std::vector<copied_item>& copied) const {
    if (!keeper_) return std::nullopt;
    // By position, found once: a PIVOT gives thousands of keys and items, and a call per value.
    // The cell the row ends with is the last copied item's at a position (written after the
    // special ones), else the first special item's.
    std::vector<const copied_item*> copied_at(width_, nullptr);
    for (const copied_item& c : copied) copied_at[c.position] = &c;
    std::vector<const special_item*> special_at(width_, nullptr);
    for (auto s = specials_.rbegin(); s != specials_.rend(); ++s)
        if (s->position < width_) special_at[s->position] = &*s;
    std::vector<key_source> keys;
    keys.reserve(keeper_->keys().size());
    key_steps_ += copied.size() + specials_.size() + keeper_->keys().size();
    for (const order_by_column& key : keeper_->keys()) {
        const auto position = static_cast<std::uint32_t>(key.position);
        key_source source{position, nullptr, false};
        if (const copied_item* item = copied_at[position]) {
            source.item = item;
        } else if (const special_item* special = special_at[position]) {
            // Only a bare "$timestamp" is read without the evaluator.
            if (special->kind != item_class::timestamp || !special->bare) return std::nullopt;
            source.row_time = true;
        }
        keys.push_back(source);
    }
    return keys;
}

void row_assembler::add_aligned(const std::vector<column_entry>& entries) {
    std::int64_t table_index = entries.front().table_index;
    for (const column_entry& entry : entries)
        if (entry.table_index != table_index) table_index = -1;

    // Each literal or column item's column, found once for all rows (none: its cells stay null);
    // the first entry at a position is the one read there.
    std::vector<const timestamped_column*> at_position(width_, nullptr);
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) at_position[e->position] = e->column.get();
    std::vector<copied_item> copied;
    copied.reserve(copied_positions_.size());
    for (const std::uint32_t at : copied_positions_) {
        copied.push_back({at, at_position[at],
                          at_position[at] == nullptr ? std::nullopt
                                                     : std::optional(column_cell_reader(*at_position[at]))});
    }

    const std::vector<result_cell>& of_table = specials_.empty() ? no_cells() : table_cells(table_index);
    if (!keeper_) {
        add_aligned_block(entries, copied, of_table);
        return;
    }
    // Every row of this pass writes the same positions: a row the keeper did not take is
    // overwritten by the next one as it stands.
    const std::vector<mvl::timespec>& times = times_of(*entries.front().column);
    const std::optional<std::vector<key_source>> keys = key_sources(copied);
    // One key of a numeric column (ungrouped, or its group of one) is compared from its values.
    std::optional<numeric_key> typed_key;
    const auto& sizes = keeper_->group_sizes();
    if (keys && keys->size() == 1 && keys->front().item != nullptr && keys->front().item->column != nullptr &&
        (sizes.empty() || sizes.front() != 0))
        typed_key = numeric_key::of(*keys->front().item->column,
                                    keeper_->keys().front().order == ast::sort_order::desc);
    bool held = false;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (typed_key)
            if (const result_cell* last = keeper_->last_kept()) {
                i = typed_key->skip(i, times.size(), last[keys->front().position]);
                if (i == times.size()) break;
            }
        const std::span<result_cell> row = held ? std::span<result_cell>(next_row_) : start_row();
        const mvl::timespec time = times[i].is_null() ? state_time(entries, i) : times[i];
        if (keys) {
            // The keys alone first: a row the keeper would not take is never built.
            for (const key_source& key : *keys)
                row[key.position] = key.row_time          ? time_cell(time)
                                    : key.item != nullptr ? key.item->at(i)
                                                          : null_result_cell();
            if (!keeper_->would_take(row)) {
                held = true;
                continue;
            }
        }
        evaluate_special_items(row, time, of_table);
        for (const copied_item& item : copied) row[item.position] = item.at(i);
        held = finish_row();
    }
}

void row_assembler::add_aligned_block(const std::vector<column_entry>& entries,
                                      const std::vector<copied_item>& copied,
                                      const std::vector<result_cell>& of_table) {
    const std::vector<mvl::timespec>& times = times_of(*entries.front().column);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(times.size(), row_cap_ - rows_.size()));
    if (n == 0) return;
    result_cell* const block = rows_.append_unwritten_rows(n);
    const auto row_time = [&](std::size_t i) {
        return times[i].is_null() ? state_time(entries, i) : times[i];
    };
    // Every cell is written: null where no item writes, then the items in the order a row takes
    // them (the special ones, then the copied ones), so that the last at a position stays.
    std::vector<bool> written(width_, false);
    for (const special_item& item : specials_) written[item.position] = true;
    for (const copied_item& item : copied) written[item.position] = true;
    // Tiles of rows small enough to stay in the cache while each position is written down them.
    constexpr std::size_t tile_rows = 256;
    for (std::size_t first = 0; first < n; first += tile_rows) {
        const std::size_t rows = std::min(tile_rows, n - first);
        result_cell* const tile = block + first * width_;
        for (std::uint32_t p = 0; p < width_; ++p)
            if (!written[p]) copy_item_cells(std::nullopt, 0, tile + p, width_, rows);
        std::size_t next_table_cell = 0;
        for (const special_item& item : specials_) {
            result_cell* const out = tile + item.position;
            if (item.kind == item_class::table) {
                const result_cell cell = of_table[next_table_cell++];
                for (std::size_t i = 0; i < rows; ++i) out[i * width_] = cell;
            } else if (item.bare) {
                for (std::size_t i = 0; i < rows; ++i) set_time_cell(out[i * width_], row_time(first + i));
            } else {
                for (std::size_t i = 0; i < rows; ++i) {
                    const mvl::timespec time = row_time(first + i);
                    const timestamp_scalar_context at_time{&pool_, &time};
                    out[i * width_] = to_cell(evaluate_scalar_expression(at_time, *item.value));
                }
            }
        }
        for (const copied_item& item : copied)
            copy_item_cells(item.cells, first, tile + item.position, width_, rows);
    }
}

// The cursors wait in a heap ordered by (current time, entry order). All those at the least time
// leave it together; the rows of that time are made from them, and each goes back once it has
// passed the time. A row takes, per output position, the first of them (in entry order) still at
// the time, so entries sharing a position hand out their elements one row at a time, in turn.
// `row(time, taken)` is called once a row with the (entry, row index) of each cell it takes, in
// position order; it answers whether to go on.
namespace {

template <class Row>
void walk_merged_rows(const std::vector<column_entry>& entries, Row&& row) {
    struct cursor {
        const column_entry* entry;
        const std::vector<mvl::timespec>* times;
        const std::vector<std::uint32_t>* ranges;  // empty: rows of no range
        std::size_t at;
        bool done() const noexcept { return at >= times->size(); }
        const mvl::timespec& time() const noexcept { return (*times)[at]; }
        std::optional<std::uint32_t> range() const noexcept {
            return ranges->empty() ? std::nullopt : std::optional<std::uint32_t>((*ranges)[at]);
        }
    };
    std::vector<cursor> cursors;
    cursors.reserve(entries.size());
    for (const column_entry& entry : entries)
        cursors.push_back({&entry, &times_of(*entry.column), &entry.column->row_ranges(), 0});

    // A heap whose top is the least (time, index).
    const auto later = [&cursors](std::size_t a, std::size_t b) {
        const mvl::timespec& ta = cursors[a].time();
        const mvl::timespec& tb = cursors[b].time();
        if (ta != tb) return tb < ta;
        return b < a;
    };
    std::vector<std::size_t> waiting;
    waiting.reserve(cursors.size());
    for (std::size_t i = 0; i < cursors.size(); ++i)
        if (!cursors[i].done()) waiting.push_back(i);
    std::make_heap(waiting.begin(), waiting.end(), later);

    // The cursors at the row time, in entry order, and per output position the run of them there:
    // [next, end) are those not yet past the time.
    std::vector<std::size_t> due;
    struct position_run {
        std::size_t next;
        std::size_t end;
    };
    std::vector<position_run> runs;
    std::vector<std::pair<const column_entry*, std::size_t>> taken;
    while (!waiting.empty()) {
        const mvl::timespec time = cursors[waiting.front()].time();
        due.clear();
        while (!waiting.empty() && cursors[waiting.front()].time() == time) {
            std::pop_heap(waiting.begin(), waiting.end(), later);
            due.push_back(waiting.back());
            waiting.pop_back();
        }
        runs.clear();
        for (std::size_t i = 0; i < due.size(); ++i) {
            if (runs.empty() ||
                cursors[due[runs.back().next]].entry->position != cursors[due[i]].entry->position)
                runs.push_back({i, i + 1});
            else
                runs.back().end = i + 1;
        }

        // A column whose times go back (unsorted) ends the time early: the earlier time comes next.
        bool went_back = false;
        while (!runs.empty() && !went_back) {
            // Rows of ranges at one time go range by range: a row holds the least range's rows
            // there and those of no range, the other ranges' rows wait for their own.
            std::optional<std::uint32_t> row_range;
            for (const position_run& run : runs)
                if (const auto range = cursors[due[run.next]].range())
                    row_range = row_range ? std::min(*row_range, *range) : *range;
            taken.clear();
            std::size_t kept = 0;
            for (position_run& run : runs) {
                cursor& c = cursors[due[run.next]];
                if (const auto range = c.range(); range && *range != *row_range) {
                    runs[kept++] = run;
                    continue;
                }
                taken.emplace_back(c.entry, c.at);
                ++c.at;
                if (c.done() || c.time() != time) {
                    if (!c.done() && c.time() < time) went_back = true;
                    ++run.next;
                }
                if (run.next != run.end) runs[kept++] = run;
            }
            runs.resize(kept);
            if (!row(time, taken)) return;
        }
        for (const std::size_t i : due) {
            if (cursors[i].done()) continue;
            waiting.push_back(i);
            std::push_heap(waiting.begin(), waiting.end(), later);
        }
    }
}

}  // namespace

void row_assembler::add_merged(const std::vector<column_entry>& entries) {
    walk_merged_rows(entries, [&](const mvl::timespec& time, const auto& taken) {
        const std::span<result_cell> row = start_row();
        std::int64_t table_index = taken.front().first->table_index;
        for (const auto& [entry, at] : taken) {
            if (entry->table_index != table_index) table_index = -1;
            row[entry->position] = entry->column->cell_at(at);
        }
        evaluate_special_items(row, time, specials_.empty() ? no_cells() : table_cells(table_index));
        finish_row();
        return !full();
    });
}

std::size_t row_assembler::rows_of(const column_pass& pass) const {
    if (pass.entries.empty()) return 0;
    if (pass.aligned) return times_of(*pass.entries.front().column).size();
    std::size_t rows = 0;
    walk_merged_rows(pass.entries, [&rows](const mvl::timespec&, const auto&) {
        ++rows;
        return true;
    });
    return rows;
}

}  // namespace mvl::query
