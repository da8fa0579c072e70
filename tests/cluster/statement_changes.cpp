/*
 * Carries out statements that change stored rows: 137 erases rows, 138 assigns values, 139 erases
 * column values in time ranges and 142 erases repeated rows. A request is decoded into one
 * structure, its column references are checked, and the change is then applied at once or staged
 * in the store under the transaction's uuid. Applying first marks the affected rows of every
 * bucket and only then modifies them, so a condition that fails to evaluate leaves the rows
 * untouched. The checks must come before applying, which relies on the assigned columns being
 * listed.
 */
#include "tests/cluster/statement_changes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/condition_answers.h"
#include "tests/cluster/condition_reader.h"
#include "tests/cluster/request_fields.h"
#include "tests/cluster/ring_request_handlers.h"

namespace mvl::testing {

namespace {

using serialization::error_code;
using serialization::input_stream;

// A column as the request describes it. Keys and assignments refer to it by index, not by its
// position in the list.
struct listed_column {
    std::string name;
    std::uint8_t type = 0;  // the column type: 0 double, 1 blob, 2 int64, 3 timestamp, 4 string, 5 symbol
    std::int64_t index = 0;
};

// The alternative of shard_values a column of each type holds: int64 0, double 1, text 2, time 3.
std::size_t stored_kind(std::uint8_t type) {
    // Indexed by column type: blob and string share the text alternative, and symbol (5) is stored
    // as int64, so kinds[5] is 0. An unknown type also falls back to int64.
    static constexpr std::size_t kinds[] = {1, 2, 0, 3, 2, 0};
    return type < std::size(kinds) ? kinds[type] : 0;
}

using cell_value = std::variant<std::monostate, std::int64_t, double, mvl::timespec, std::string>;

// A value left at monostate stands for null and is accepted by columns of every type.
struct assignment {
    std::int64_t index = 0;
    cell_value value;
};

// The decoded form shared by the four statements. Keys are filled only for 142, assignments only
// for 138, and a condition is read for all but 139; the other fields stay empty.
struct statement_request {
    std::uint16_t id = 0;
    std::string table;
    std::vector<listed_column> columns;
    std::vector<truncate_piece> ranges;
    std::vector<std::int64_t> keys;
    std::optional<query::v0::conditional_expression> condition;
    std::vector<assignment> assignments;
};

// Reads a count, the columns and one trailing number. Symbol table names and the trailer are read
// only to move the stream past them. After an error the list may end in a half-read column, so it
// must not be used then.
error_code read_columns(input_stream& in, std::vector<listed_column>& out) {
    std::uint64_t count = 0, trailer = 0;
    error_code ec = serialization::read_varint64(in, count);
    // Every entry takes at least one byte, so a count above the bytes left cannot be honest;
    // refusing it here also bounds the loop.
    if (!ec && count > in.left) return malformed();
    for (std::uint64_t i = 0; i < count && !ec; ++i) {
        listed_column c;
        std::uint64_t number = 0;
        bool has_symbols = false;
        std::string symbols;
        ec = serialization::read_string(in, c.name);
        serialization::read_next(ec, in, c.type);
        serialization::read_next(ec, in, number);
        if (!ec) ec = serialization::read_bool(in, has_symbols);
        if (!ec && has_symbols) ec = serialization::read_string(in, symbols);
        c.index = static_cast<std::int64_t>(number);
        out.push_back(std::move(c));
    }
    serialization::read_next(ec, in, trailer);
    return ec;
}

// Reads begin and end pairs as they come, without sorting or merging them; the code that uses the
// ranges copes with overlaps.
error_code read_ranges(input_stream& in, std::vector<truncate_piece>& out) {
    std::uint64_t count = 0;
    error_code ec = serialization::read_varint64(in, count);
    if (!ec && count > in.left) return malformed();
    for (std::uint64_t i = 0; i < count && !ec; ++i) {
        truncate_piece r;
        ec = serialization::read_timespec(in, r.begin);
        if (!ec) ec = serialization::read_timespec(in, r.end);
        out.push_back(r);
    }
    return ec;
}

// A condition, or the type byte 0 of no value.
error_code read_condition_or_none(input_stream& in, std::optional<query::v0::conditional_expression>& out) {
    // The first byte is only peeked at. When it is not 0 it belongs to the condition, so the
    // stream is set back to this copy before the condition is read.
    const input_stream at = in;
    std::uint8_t byte = 0;
    if (error_code ec = serialization::read_u8(in, byte)) return ec;
    // The zero byte stays consumed and the output stays empty, which later means that the ranges
    // alone select the rows.
    if (byte == 0) return {};
    in = at;
    query::v0::conditional_expression read;
    if (!read_condition(in, read)) return malformed();
    out = std::move(read);
    return {};
}

error_code read_raw64(input_stream& in, std::uint64_t& v) {
    return serialization::read_u64(in, v);
}

// Each assignment is a column index, a value tag and the value. These tags are not the column type
// numbers: an int64 has tag 1 here but column type 2, and a double has tag 2 but column type 0.
error_code read_assignments(input_stream& in, std::vector<assignment>& out) {
    std::uint64_t count = 0;
    error_code ec = serialization::read_varint64(in, count);
    if (!ec && count > in.left) return malformed();
    for (std::uint64_t i = 0; i < count && !ec; ++i) {
        assignment a;
        std::uint64_t key = 0, raw = 0;
        std::uint8_t type = 0;
        ec = serialization::read_varint64(in, key);
        serialization::read_next(ec, in, type);
        if (ec) break;
        a.index = static_cast<std::int64_t>(key);
        switch (type) {
            case 0:
                break;
            case 1:
                ec = read_raw64(in, raw);
                a.value = static_cast<std::int64_t>(raw);
                break;
            case 2: {
                ec = read_raw64(in, raw);
                double d = 0;
                // Copies the bits instead of converting the number: 0x3ff0000000000000 becomes
                // 1.0.
                std::memcpy(&d, &raw, 8);
                a.value = d;
                break;
            }
            case 3: {
                mvl::timespec t;
                ec = serialization::read_timespec(in, t);
                a.value = t;
                break;
            }
            case 4: {
                std::string text;
                ec = serialization::read_string(in, text);
                a.value = std::move(text);
                break;
            }
            default:
                // The length of a value with an unknown tag is unknown too, so reading cannot go
                // on.
                ec = malformed();
        }
        out.push_back(std::move(a));
    }
    return ec;
}

// The fields have no markers of their own, so they must be read in exactly this order, and the id
// decides which optional parts follow. The first error stops all later reads.
error_code read_request(std::uint16_t id, input_stream& in, statement_request& r) {
    r.id = id;
    error_code ec = serialization::read_string(in, r.table);
    if (!ec) ec = read_columns(in, r.columns);
    if (!ec) ec = read_ranges(in, r.ranges);
    if (!ec && id == 142) {
        std::uint64_t count = 0;
        ec = serialization::read_varint64(in, count);
        if (!ec && count > in.left) ec = malformed();
        for (std::uint64_t i = 0; i < count && !ec; ++i) {
            std::uint64_t key = 0;
            std::string name;
            ec = serialization::read_varint64(in, key);
            if (!ec) ec = serialization::read_string(in, name);
            // Only the index is kept; the key's name is read to reach the next entry.
            r.keys.push_back(static_cast<std::int64_t>(key));
        }
    }
    if (!ec && id != 139) ec = read_condition_or_none(in, r.condition);
    if (!ec && id == 138) ec = read_assignments(in, r.assignments);
    // Leftover bytes mean that the request was not laid out as its id promises, so it is refused
    // instead of being carried out in part.
    if (!ec && !in.empty()) ec = malformed();
    return ec;
}

// Returns a pointer into the request's own list, good only while that list is unchanged, or null
// for an index that is not listed.
const listed_column* listed(const statement_request& r, std::int64_t index) {
    for (const listed_column& c : r.columns)
        if (c.index == index) return &c;
    return nullptr;
}

// The kernel error of an assignment or key the request's columns cannot take; logged with the
// column's name.
std::optional<error_code> check_columns(const statement_request& r) {
    // Logs the reason and hands back the error, so each check can return in one step. An unlisted
    // column is logged with an empty name.
    const auto refuse = [&](kernel::kernel_error e, std::int64_t index, const char* why) {
        const listed_column* c = listed(r, index);
        log::log(log::level::warning, "stand-in: request {} on table '{}': column {} ('{}') {}", r.id,
                 r.table, index, c != nullptr ? c->name : std::string(), why);
        return kernel::make_error(e);
    };
    for (const std::int64_t key : r.keys)
        if (listed(r, key) == nullptr)
            return refuse(kernel::kernel_error::no_such_column, key, "is not a column");
    // Once this loop has passed, every assigned index is listed; apply depends on that when it
    // dereferences the lookup without a test.
    for (const assignment& a : r.assignments) {
        const listed_column* c = listed(r, a.index);
        if (c == nullptr) return refuse(kernel::kernel_error::no_such_column, a.index, "is not a column");
        if (std::holds_alternative<std::monostate>(a.value)) continue;
        // Indexed by stored kind, giving the matching alternative of cell_value. A string column
        // has type 4 and stored kind 2, and entry 2 is 4, the std::string alternative. There is no
        // conversion: an integer for a double column is refused.
        static constexpr std::size_t taken_by_kind[] = {1, 2, 4, 3};  // the value's alternative
        if (a.value.index() != taken_by_kind[stored_kind(c->type)])
            return refuse(kernel::kernel_error::incompatible_type, a.index,
                          "cannot take a value of that type");
    }
    return std::nullopt;
}

// Marks the rows of the bucket inside the request's ranges.
std::vector<bool> in_ranges(const bucket_rows& b, const std::vector<truncate_piece>& ranges) {
    // Overlapping ranges set the same mark twice, which does no harm. With no ranges nothing is
    // marked, so such a statement affects no row.
    std::vector<bool> marks(b.size(), false);
    for (const truncate_piece& r : ranges) {
        const auto [first, last] = b.span_of(r);
        for (std::size_t k = first; k < last; ++k) marks[k] = true;
    }
    return marks;
}

bool same_value(const shard_values& values, std::size_t a, std::size_t b) {
    return std::visit(
        [&](const auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            if constexpr (std::is_same_v<T, double>) {
                // NaN differs from itself under ==, so without this two rows holding NaN would not
                // count as repeated. A NaN and a number still differ.
                if (std::isnan(v[a]) || std::isnan(v[b])) return std::isnan(v[a]) && std::isnan(v[b]);
            }
            return v[a] == v[b];
        },
        values);
}

// Rows of one time sharing every key column's value with an earlier row of that time.
std::vector<bool> duplicate_rows(const bucket_rows& b, const std::vector<std::int64_t>& keys) {
    // The first row of each group of equals stays unmarked. With key values 1, 1, 2, 1 at one
    // time, the second and fourth rows are marked. With no keys, every row after the first of its
    // time is marked.
    std::vector<bool> marks(b.size(), false);
    std::vector<const column_cells*> columns;
    for (const std::int64_t k : keys) {
        const auto at = b.columns.find(k);
        // A key column the bucket does not hold becomes null and is treated as equal in all rows,
        // so the remaining keys decide.
        columns.push_back(at == b.columns.end() ? nullptr : &at->second);
    }
    for (std::size_t first = 0; first < b.size();) {
        // Finds the run [first, last) of rows with one time. Only neighbouring rows are grouped,
        // so equal times must be adjacent.
        std::size_t last = first + 1;
        while (last < b.size() && b.times[last] == b.times[first]) ++last;
        for (std::size_t k = first + 1; k < last; ++k)
            for (std::size_t earlier = first; earlier < k && !marks[k]; ++earlier) {
                // A marked row equals an unmarked one before it, so comparing with the unmarked
                // rows is enough.
                if (marks[earlier]) continue;
                const bool same = std::all_of(columns.begin(), columns.end(), [&](const column_cells* c) {
                    return c == nullptr || same_value(c->values, k, earlier);
                });
                if (same) marks[k] = true;
            }
        first = last;
    }
    return marks;
}

// Writes one value into the marked rows of one column, creating the column in the bucket if
// needed. The marks must not outnumber the bucket's rows, since they index its cells directly.
void assign(bucket_rows& b, const listed_column& column, const assignment& a, const std::vector<bool>& rows) {
    auto [at, added] = b.columns.try_emplace(a.index);
    column_cells& cells = at->second;
    // A new column gets the vector type of its stored kind and then one absent null cell per row,
    // so that it lines up with the bucket's other columns before any cell is written.
    if (added) {
        cells.name = column.name;
        switch (stored_kind(column.type)) {
            case 0:
                cells.values.emplace<std::vector<std::int64_t>>();
                break;
            case 1:
                cells.values.emplace<std::vector<double>>();
                break;
            case 2:
                cells.values.emplace<std::vector<std::string>>();
                break;
            default:
                cells.values.emplace<std::vector<mvl::timespec>>();
        }
        append_null_markers(cells.values, b.size());
        cells.present.assign(b.size(), 0);
    }
    // Obtains the null marker for this column's type: a copy keeps the alternative, is emptied,
    // and receives a single marker.
    shard_values null_cell = cells.values;
    std::visit([](auto& v) { v.clear(); }, null_cell);
    append_null_markers(null_cell, 1);
    std::visit(
        [&](auto& values) {
            using V = std::decay_t<decltype(values)>;
            using T = typename V::value_type;
            T value = std::get<V>(null_cell).front();
            // For a null assignment get_if finds nothing and the marker remains as the value to
            // write.
            if (const T* given = std::get_if<T>(&a.value)) value = *given;
            for (std::size_t k = 0; k < rows.size(); ++k)
                if (rows[k]) {
                    values[k] = value;
                    // Set for an assigned null as well, so the cell then counts as present.
                    cells.present[k] = 1;
                }
        },
        cells.values);
}

// The index a listed column has in the bucket when the change is made: found by its name, since
// a column dropped in the same transaction moves the ones after it down; a column known by
// index only (rows seeded without names) keeps its index.
std::optional<std::int64_t> current_index(const bucket_rows& b, const listed_column& c) {
    // A column listed as "x" at 3 that now sits at 2 is found at 2. If "x" is gone and 3 holds a
    // column with another name, the result is empty, so that other column is not touched.
    for (const auto& [index, cells] : b.columns)
        if (cells.name == c.name) return index;
    const auto at = b.columns.find(c.index);
    if (at != b.columns.end() && at->second.name.empty()) return c.index;
    return std::nullopt;
}

// Holds references only, so the node and the store must outlive the installed handlers.
struct change_handlers {
    node& self;
    shard_store& store;

    // The rows of one bucket the statement acts on: inside its ranges and kept by its condition.
    static std::vector<bool> acted_on(const statement_request& r, const bucket_rows& b,
                                      const std::map<const bucket_rows*, std::vector<bool>>* kept) {
        // Without a condition the ranges decide alone. With one, a bucket missing from the map, or
        // a row beyond its marks, counts as not kept.
        std::vector<bool> rows = in_ranges(b, r.ranges);
        if (kept != nullptr) {
            const auto found = kept->find(&b);
            for (std::size_t k = 0; k < rows.size(); ++k)
                rows[k] = rows[k] && found != kept->end() && k < found->second.size() && found->second[k];
        }
        return rows;
    }

    // The change on the node's buckets of the table; false (with `failure`) when the condition
    // fails to evaluate.
    static bool apply(shard_store& shards, statement_request& r, carrier_answer& failure,
                      std::uint64_t& count) {
        // All marks are computed before the first change, so the condition and the search for
        // repeats see the rows as they were.
        const auto buckets = shards.table_rows(r.table);
        std::optional<std::map<const bucket_rows*, std::vector<bool>>> kept;
        if (r.condition) {
            kept = rows_kept_by(*r.condition, buckets, failure);
            if (!kept) return false;
        }
        // The marks are keyed by the buckets read above; each is found again by its name.
        std::map<std::string, std::vector<bool>> rows_of;
        for (const auto& b : buckets) {
            std::vector<bool> rows = acted_on(r, *b, kept ? &*kept : nullptr);
            if (r.id == 142) {
                // Repeats are looked for in the whole bucket and only then limited to the selected
                // rows. A row can therefore be erased as a repeat of an earlier row that lies
                // outside the ranges or fails the condition.
                const std::vector<bool> repeated = duplicate_rows(*b, r.keys);
                for (std::size_t k = 0; k < rows.size(); ++k) rows[k] = rows[k] && repeated[k];
            }
            rows_of.emplace(b->name, std::move(rows));
        }
        shards.change_rows(r.table, [&](bucket_rows& b) {
            const auto found = rows_of.find(b.name);
            // A bucket that was not among those marked above is left alone.
            if (found == rows_of.end()) return;
            const std::vector<bool>& rows = found->second;
            // This statement goes by columns and ranges and does not use the marks; its count is
            // of erased column values, while the last branch counts rows. An assignment adds
            // nothing to the count.
            if (r.id == 139) {
                for (const listed_column& c : r.columns)
                    if (const auto index = current_index(b, c))
                        count += b.erase_column_rows(*index, r.ranges);
            } else if (r.id == 138) {
                for (const assignment& a : r.assignments) assign(b, *listed(r, a.index), a, rows);
            } else {
                count += static_cast<std::uint64_t>(std::count(rows.begin(), rows.end(), true));
                b.erase_rows(rows);
            }
        });
        return true;
    }

    // Refuses in a fixed order: wrong options or node, unreadable request, then unusable columns.
    // No row is changed before these have passed.
    carrier_answer handle(carrier_call& call) {
        if (call.request->options != statement_option || call.request->id != self.info().id)
            return fail(kernel::make_error(kernel::kernel_error::unexpected_value));
        // Shared because a staged change still needs the request after this call has returned.
        auto request = std::make_shared<statement_request>();
        if (read_request(call.message_id, call.fields, *request)) return fail(malformed());
        if (const auto refused = check_columns(*request)) return fail(*refused);
        // Staging needs both the transactional option and a uuid other than the zero one, since
        // the uuid is the key the change waits under.
        const bool staged =
            (call.request->options & transactional_option) != 0 && call.request->uuid != mvl::uuid{};
        if (!staged) {
            carrier_answer a;
            std::uint64_t count = 0;
            // On failure apply has already filled the answer with the condition's error.
            if (!apply(store, *request, a, count)) return a;
            a.value = static_cast<std::int64_t>(count);
            return a;
        }
        // The condition is evaluated now so that a failing one is answered; the change itself
        // waits for the commit and then acts on the rows as they are.
        if (request->condition) {
            carrier_answer failure;
            // The kept rows are thrown away here; only whether the evaluation succeeds matters at
            // this point.
            if (!rows_kept_by(*request->condition, store.table_rows(request->table), failure)) return failure;
        }
        // A range erasure answers how many points it is to erase.
        carrier_answer a;
        if (request->id == 139)
            for (const auto& b : store.table_rows(request->table))
                for (const listed_column& c : request->columns) {
                    const auto index = current_index(*b, c);
                    if (!index) continue;
                    // Cannot miss, as current_index returns only indexes found in this bucket.
                    const auto at = b->columns.find(*index);
                    // Keeps a point covered by two ranges from being counted twice: ranges over
                    // rows 0 to 2 and 2 to 4 of a full column give 5, not 6.
                    std::vector<bool> seen(b->size(), false);
                    for (const truncate_piece& r : request->ranges) {
                        const auto [first, last] = b->span_of(r);
                        for (std::size_t k = first; k < last; ++k)
                            if (at->second.present[k] && !seen[k]) {
                                seen[k] = true;
                                ++a.value;
                            }
                    }
                }
        shard_store& shards = store;
        store.stage(call.request->uuid, [&shards, request] {
            // The client has its answer by the time this runs, so the count and any failure have
            // nowhere to go.
            carrier_answer ignored;
            std::uint64_t count = 0;
            (void)apply(shards, *request, ignored, count);
        });
        return a;
    }
};

}  // namespace

void install_statement_change_handlers(node& self, shard_store& store) {
    // One handler object serves all four ids; the installed functions share its ownership and keep
    // it alive after this function returns.
    auto handlers = std::make_shared<change_handlers>(change_handlers{self, store});
    for (const std::uint16_t id :
         {std::uint16_t{137}, std::uint16_t{138}, std::uint16_t{139}, std::uint16_t{142}})
        self.handlers().set(id, [handlers](carrier_call& call) { return handlers->handle(call); });
}

}  // namespace mvl::testing
