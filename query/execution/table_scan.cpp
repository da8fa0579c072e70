/*
 * Folds rows of received plain columns into the groups of one statement. scan_tables opens a
 * table_rows for each table, whose cursors come from the select items and the GROUP BY columns,
 * then repeatedly hands the table with the earliest next row to scan_row. scan_row turns that row
 * into a group key and one state per cursor, and merges the states into context.state. Entry keys
 * are settled while the cursors are built, before the first row is read, so the row loop compares
 * no names.
 */
#include "query/execution/table_scan.h"

#include <cstring>
#include <functional>

#include "query/execution/bucket_times.h"
#include "query/execution/row_seeds.h"
#include "query/execution/scan_results.h"
#include "query/grammar/name_tables.h"

namespace mvl::query {

namespace {

constexpr std::int32_t string_result_type = 5;

// Borrows the column from the shared pointer in context.columns, so that table must stay unchanged
// while a cursor is in use. `rows` is taken once when the cursor is built.
struct column_cursor {
    const timestamped_column* column;
    aggregation_type code;
    group_column_key entry_key;
    column_request_key reported;  // the column's key with the cursor's code
    std::size_t row = 0;
    std::size_t rows = 0;
};

struct group_by_cursor {
    const timestamped_column* column;
    std::size_t row = 0;
    std::size_t rows = 0;
};

// Counts values, not times; row_time() indexes the times with the same row, so the two vectors
// have to be of equal length.
std::size_t row_count(const timestamped_column& column) noexcept {
    return std::visit([](const auto& r) { return r.values.size(); }, column.storage());
}

// The key keeps its default kind, which is what marks a plain column. The result points into the
// map and is null for a missing column; the shared pointer behind it may itself be empty, hence
// the double check where a cursor is made.
const std::shared_ptr<timestamped_column>* find_plain(const scan_column_table& columns,
                                                      const chord::entry_id& id, const std::string& table,
                                                      const std::string& column) {
    column_request_key key;
    key.column.table_id = id;
    key.column.table = table;
    key.column.column = column;
    const auto it = columns.find(key);
    return it == columns.end() ? nullptr : &it->second;
}

// Searches linearly by entry key, so of several tables feeding one entry the first one's reported
// key is kept.
void note_scanned(scan_state& state, const group_column_key& entry_key, const column_request_key& reported) {
    if (reported.kind == column_request_key::default_kind) return;
    for (const auto& [key, known] : state.scanned)
        if (key == entry_key) return;
    state.scanned.emplace_back(entry_key, reported);
}

// Grouped by a duration alone over several tables, every aggregation the items read: one
// written with its table beside the same column unqualified anywhere keeps its table's rows apart.
std::vector<column_request_key> every_request(const scan_context& context, bool several_tables) {
    std::vector<column_request_key> out;
    // With one table, or with GROUP BY columns, the list stays empty and build_scan_cursors
    // compares a request with its own item's reads alone.
    if (!several_tables || !context.group_by.columns.empty()) return out;
    for (const scan_item& item : context.items)
        for (const column_request_key& request : item.requests)
            if (request.kind != column_request_key::default_kind) out.push_back(request);
    return out;
}

// Whether two of the scanned tables or more hold the column a request reads without its table:
// where the scan merges its tables, its entries then stand for all of them from the start,
// whatever rows reach a group, as the nodes' roads file an entry several tables' requests feed.
bool fed_by_several_tables(const scan_context& context, std::span<const api::entry_key> tables,
                           const column_request_key& request) {
    if (!context.merges_tables || !request.column.table.empty()) return false;
    std::size_t holding = 0;
    for (const api::entry_key& table : tables)
        if (find_plain(context.columns, table.id, table.alias, request.column.column) != nullptr) ++holding;
    // Example: `price` held by t1 and t2 gives 2 and the entry stands for both; held by t1 alone
    // it gives 1 and the entry keeps t1.
    return holding >= 2;
}

std::vector<column_cursor> build_scan_cursors(const scan_context& context, const api::entry_key& table,
                                              std::span<const api::entry_key> tables) {
    std::vector<column_cursor> cursors;
    cursors.reserve(context.columns.size());
    // An unnamed record stands for a joined table: requests then keep the table they were written
    // with instead of taking this one's.
    const bool named = !table.alias.empty();
    const reads_by_column by_buckets(every_request(context, tables.size() > 1));
    for (const scan_item& item : context.items) {
        const reads_by_column of_item(item.requests);
        for (const column_request_key& request : item.requests) {
            // Skipped before note_scanned(), so such a column neither gets an entry nor limits how
            // many rows are read.
            if (request.column.column.starts_with('$')) continue;
            if (named && !request.column.table.empty() && request.column.table != table.alias) continue;
            column_request_key reported;
            reported.kind = request.kind;
            reported.column =
                named ? table_column_id{table.id, table.alias, request.column.column} : request.column;
            // Beside the same aggregation unqualified in this item (by a duration alone in any
            // item), or the column written with another table in this item, it keeps its table's
            // rows apart (the one block's "t.c").
            const bool apart =
                named && (context.group_by.columns.empty() ? read_apart(request, of_item, by_buckets)
                                                           : read_apart(request, of_item));
            // Computed before filed_key() replaces `reported`, because the entry key is derived
            // from the table being scanned and from `apart`.
            const group_column_key entry_key = read_entry_key(item.position, reported, apart);
            reported =
                filed_key(entry_key, reported, named && fed_by_several_tables(context, tables, request));
            // Must come before the lookup below, which leaves the loop body for a missing column:
            // the entry is recorded even when nothing can be read for it.
            note_scanned(context.state, entry_key, reported);
            const auto* found =
                named ? find_plain(context.columns, table.id, table.alias, request.column.column)
                      : find_plain(context.columns, request.column.table_id, request.column.table,
                                   request.column.column);
            if (found == nullptr || !*found) continue;
            // Cursor order follows item and request order, and it matters: the last cursor's time
            // decides the row's bucket and its place in the merge.
            cursors.push_back({found->get(), static_cast<aggregation_type>(request.kind), entry_key,
                               std::move(reported), 0, row_count(**found)});
        }
    }
    return cursors;
}

// A column found in neither place adds no cursor, so the key's count byte is lower and its rows do
// not meet those of a table that has the column.
void add_group_by_cursor(const scan_context& context, std::vector<group_by_cursor>& cursors,
                         const api::entry_key& table, const std::string& column) {
    const auto* found = find_plain(context.columns, table.id, table.alias, column);
    if (found == nullptr) {
        const api::entry_key& multi = multitables_key();
        found = find_plain(context.columns, multi.id, multi.alias, column);
    }
    if (found == nullptr || !*found) return;
    cursors.push_back({found->get(), 0, row_count(**found)});
}

// The order of the cursors is the order of the values in the key. Rows of two tables can share a
// group only if both tables list their GROUP BY columns in the same order.
std::vector<group_by_cursor> build_group_by_cursors(const scan_context& context,
                                                    const api::entry_key& table) {
    std::vector<group_by_cursor> cursors;
    for (const auto& [record, names] : context.group_by.columns) {
        if (!table.alias.empty() && record.alias != table.alias) continue;
        for (const std::string& name : names) add_group_by_cursor(context, cursors, record, name);
    }
    return cursors;
}

template <class T>
void put(std::vector<std::uint8_t>& out, const T& v) {
    // The write position can be unaligned, for instance right after a kind byte, so the value is
    // copied bytewise rather than stored through a typed pointer.
    const std::size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

// Appends the cursor's value as one key item.
void write_group_key_value(std::vector<std::uint8_t>& out, const group_by_cursor& c) {
    // Adds 9 bytes for an integer or a double, 17 for a timestamp and 5 plus the length for a byte
    // string.
    std::visit(
        [&](const auto& rows) {
            using value_type = typename std::decay_t<decltype(rows)>::value_type;
            const auto& v = rows.values[c.row];
            if constexpr (std::is_same_v<value_type, std::int64_t>) {
                out.push_back(static_cast<std::uint8_t>(key_tag::int64));
                put(out, v);
            } else if constexpr (std::is_same_v<value_type, double>) {
                out.push_back(static_cast<std::uint8_t>(key_tag::real));
                put(out, v);
            } else if constexpr (std::is_same_v<value_type, mvl::timespec>) {
                out.push_back(static_cast<std::uint8_t>(key_tag::timestamp));
                put(out, v.seconds);
                put(out, v.nanoseconds);
            } else {
                out.push_back(static_cast<std::uint8_t>(key_tag::bytes));
                // A null buffer is written with length 0, just like an empty one, so both land in
                // the same group. The length test below also keeps a null buffer from being
                // dereferenced.
                const std::uint32_t length = v ? static_cast<std::uint32_t>(v->size()) : 0;
                put(out, length);
                if (length != 0) out.insert(out.end(), v->data(), v->data() + length);
            }
        },
        c.column->storage());
}

// The reference points into the column; `row` must be below row_count().
const mvl::timespec& row_time(const timestamped_column& column, std::size_t row) {
    return std::visit([row](const auto& r) -> const mvl::timespec& { return r.times[row]; },
                      column.storage());
}

}  // namespace

// Each step mixes the running hash back in, so the order of the four times counts and exchanging
// start and end gives a different sequence of steps. scan_row looks up with bytes in a scratch
// buffer and stores a copy, so the key has to be hashed by content.
std::size_t scan_group_key_hash::operator()(const scan_group_key& key) const noexcept {
    std::size_t h = group_key_hash{}(key.bytes);
    for (const std::int64_t word :
         {key.start.seconds, key.start.nanoseconds, key.end.seconds, key.end.nanoseconds})
        h ^= std::hash<std::int64_t>{}(word) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

namespace {

// One table's cursors, advanced a row at a time.
struct table_rows {
    std::vector<column_cursor> cursors;
    std::vector<group_by_cursor> group_cursors;
    // One seeded state per entry of `cursors`, at the same index, reused from row to row.
    std::vector<aggregation_state> slots;

    // One exhausted cursor ends the table, since a row needs a value from each of them. Without
    // cursors this can return false, so callers test for empty cursors first.
    bool done() const noexcept {
        for (const auto& c : cursors)
            if (c.row == c.rows) return true;
        for (const auto& c : group_cursors)
            if (c.row == c.rows) return true;
        return false;
    }
    // Needs at least one cursor and done() to be false. It reads the same cursor that ends up
    // deciding the bucket in scan_row, so merge order and bucket agree.
    const mvl::timespec& next_time() const { return row_time(*cursors.back().column, cursors.back().row); }
};

table_rows open_table_rows(const scan_context& context, const api::entry_key& table,
                           std::span<const api::entry_key> tables) {
    table_rows t;
    t.cursors = build_scan_cursors(context, table, tables);
    // A table with nothing to aggregate is left without cursors, and scan_tables never picks it,
    // even if it has GROUP BY columns.
    if (t.cursors.empty()) return t;
    t.group_cursors = build_group_by_cursors(context, table);
    t.slots.resize(t.cursors.size());
    return t;
}

// Folds the table's next row into its group; `key_bytes` is the caller's scratch buffer.
void scan_row(const scan_context& context, table_rows& t, std::vector<std::uint8_t>& key_bytes) {
    const bool grouped = !context.group_by.columns.empty();
    const time::duration& duration = context.group_by.duration;
    const bool by_range = context.group_by.by_range;
    const bool by_duration = duration.has_calendar_part() || duration.has_clock_part();
    // Grouped by columns alone over several ranges, each range is grouped apart, as the nodes
    // group each range's rows.
    const bool columns_by_range = grouped && !by_duration && context.group_by.ranges.size() > 1;
    const bool bucketed = by_range || columns_by_range || by_duration;
    scan_state& state = context.state;

    scan_group_key key;
    // If none of the GROUP BY columns was found for this table, the key bytes stay null and its
    // rows share the group without a key.
    if (grouped && !t.group_cursors.empty()) {
        // Reserves the header, which can be filled in only after the values are written. One
        // integer column gives 5 + 9 = 14 bytes: total 14, count 1.
        key_bytes.assign(group_key_header_size, 0);
        for (auto& c : t.group_cursors) {
            write_group_key_value(key_bytes, c);
            ++c.row;
        }
        const auto total = static_cast<std::uint32_t>(key_bytes.size());
        std::memcpy(key_bytes.data(), &total, sizeof total);
        key_bytes[4] = static_cast<std::uint8_t>(t.group_cursors.size());
        key.bytes = key_bytes.data();
    }
    mvl::timespec bucket_time;
    for (std::size_t i = 0; i < t.cursors.size(); ++i) {
        column_cursor& c = t.cursors[i];
        // Overwritten by each cursor in turn, so the last one's time remains. It has to be read
        // before the row is advanced.
        if (bucketed) bucket_time = row_time(*c.column, c.row);
        t.slots[i] = seed_row(c.code, *c.column, c.row);
        ++c.row;
    }
    if (by_range) {
        // Rows outside every range are none the nodes would fold.
        const time::interval* range = range_holding(bucket_time, context.group_by.ranges);
        // The cursors have already moved on, so returning here drops the row without stalling the
        // loop in scan_tables.
        if (range == nullptr) return;
        key.start = range->begin;
        key.end = range->end;
    } else if (columns_by_range) {
        // Unlike the case above, a row in no range is kept, in a group with null bounds.
        if (const time::interval* range = range_holding(bucket_time, context.group_by.ranges)) {
            key.start = range->begin;
            key.end = range->end;
        }
    } else if (bucketed) {
        const time::interval bucket = range_bucket(bucket_time, context.group_by.ranges, duration);
        key.start = bucket.begin;
        key.end = bucket.end;
    }

    auto group = state.groups.find(key);
    if (group == state.groups.end()) {
        // Until here the key points into the scratch buffer, which the next row overwrites; the
        // stored key must own bytes that last as long as the groups.
        if (key.bytes != nullptr) key.bytes = state.arena.copy(key_bytes.data(), key_bytes.size());
        group = state.groups.try_emplace(key).first;
    }
    // A robin_map iterator gives const access through `->`; value() is the way to the mutable
    // group.
    group_columns& columns = group.value();
    for (std::size_t i = 0; i < t.cursors.size(); ++i) {
        const column_cursor& c = t.cursors[i];
        // Index 3 is the byte-string point. Other states over a string column, such as a count,
        // pass through unchanged.
        if (c.column->type() == string_result_type && t.slots[i].index() == 3) {
            auto& point = std::get<3>(t.slots[i]);
            t.slots[i] = string_point{point.timestamp, std::move(point.value), point.count};
        }
        accumulate_aggregation(columns, c.entry_key, c.reported, t.slots[i]);
    }
}

}  // namespace

void scan_tables(const scan_context& context, const api::entry_key& table) {
    // With a span of one table, no entry can be fed by several tables, so each keeps the table it
    // was read from.
    scan_tables(context, std::span<const api::entry_key>(&table, 1));
}

void scan_tables(const scan_context& context, std::span<const api::entry_key> tables) {
    std::vector<table_rows> open;
    open.reserve(tables.size());
    // Every table is opened before any row is folded, so state.scanned is complete even if a later
    // row throws.
    for (const api::entry_key& table : tables) open.push_back(open_table_rows(context, table, tables));
    std::vector<std::uint8_t> key_bytes;
    for (;;) {
        // The earliest next row of all tables, the first table's on a tie.
        table_rows* next = nullptr;
        // done() is tested before next_time(), which would otherwise read past the end. The strict
        // comparison keeps the earlier table on equal times. Each table's rows are taken as
        // stored, so the result is in time order only if each table's own rows are.
        for (table_rows& t : open)
            if (!t.cursors.empty() && !t.done() && (next == nullptr || t.next_time() < next->next_time()))
                next = &t;
        if (next == nullptr) return;
        scan_row(context, *next, key_bytes);
    }
}

}  // namespace mvl::query
