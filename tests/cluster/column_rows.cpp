#include "tests/cluster/column_rows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/memory/unzeroed_allocator.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/primitives.h"
#include "runtime/time/split_time_range.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/condition_answers.h"
#include "tests/cluster/condition_reader.h"
#include "tests/cluster/fetch_conditions.h"
#include "tests/cluster/range_row_limits.h"
#include "tests/cluster/request_fields.h"
#include "tests/cluster/ring_request_handlers.h"
#include "tests/cluster/select_answers.h"

namespace mvl::testing {

namespace {

using serialization::error_code;

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_bytes(std::vector<std::uint8_t>& out, const std::string& s) {
    put_varint(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

std::uint8_t reply_kind(std::uint8_t type) {
    switch (type) {
        case 0:
            return 0;
        case 1:
        case 4:
            return 2;
        case 2:
            return 3;
        case 3:
            return 4;
        default:
            return 1;
    }
}

error_code read_ranges(serialization::input_stream& in, std::vector<truncate_piece>& ranges) {
    std::uint64_t count = 0;
    if (error_code ec = serialization::read_varint64(in, count)) return ec;
    if (count > in.left) return malformed();
    for (std::uint64_t i = 0; i < count; ++i) {
        truncate_piece r;
        if (error_code ec = serialization::read_timespec(in, r.begin)) return ec;
        if (error_code ec = serialization::read_timespec(in, r.end)) return ec;
        ranges.push_back(r);
    }
    return {};
}

std::string name_without_nul(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
    return std::string(bytes.begin(), bytes.end());
}

// One column request of a fetch (134): its key as the reply echoes it and the stored column.
struct fetch_column {
    std::uint8_t kind = 21;
    std::string table;
    std::string column;
    std::vector<std::uint8_t> arguments;  // as received, echoed unchanged
    std::uint64_t argument_count = 0;
    std::uint8_t type = 0;
    std::uint64_t index = 0;
};

error_code read_column_item(serialization::input_stream& in, std::uint8_t& type, std::uint64_t& number) {
    bool has_symbols = false;
    std::string symbols;
    error_code ec = serialization::read_u8(in, type);
    serialization::read_next(ec, in, number);
    if (!ec) ec = serialization::read_bool(in, has_symbols);
    if (!ec && has_symbols) ec = serialization::read_string(in, symbols);
    return ec;
}

// The arguments of one request, copied as they came so the reply's key meets the request's.
error_code copy_arguments(serialization::input_stream& in, fetch_column& c) {
    error_code ec = serialization::read_varint64(in, c.argument_count);
    if (ec || c.argument_count > in.left) return ec ? ec : malformed();
    const std::uint8_t* from = in.next;
    for (std::uint64_t i = 0; i < c.argument_count && !ec; ++i) {
        std::uint8_t alternative = 0;
        std::uint64_t word = 0;
        std::string text;
        ec = serialization::read_u8(in, alternative);
        if (ec) break;
        if (alternative == 0) {
            ec = serialization::read_varint64(in, word);
        } else if (alternative == 1) {
            for (int k = 0; k < 5 && !ec; ++k) ec = serialization::read_varint64(in, word);
        } else if (alternative == 2) {
            ec = serialization::read_string(in, text);
        } else {
            ec = malformed();
        }
    }
    if (!ec) c.arguments.assign(from, in.next);
    return ec;
}

// What a 134 body says past its column requests: the group map's member columns (stored column
// index and name, the groups in order) and the GROUP BY duration.
struct fetch_grouping {
    bool map = false;
    std::vector<std::pair<std::uint64_t, std::string>> columns;
    time::duration step;
    bool by_time() const { return !(step == time::duration{}); }
    bool grouped() const { return map || by_time(); }
    // A map naming no column asks to group by nothing: no node knows that request.
    bool empty_map() const { return map && columns.empty(); }
};

error_code read_group_map(serialization::input_stream& in, fetch_grouping& grouping) {
    std::uint64_t groups = 0;
    error_code ec = serialization::read_varint64(in, groups);
    if (!ec && groups > in.left) ec = malformed();
    for (std::uint64_t g = 0; g < groups && !ec; ++g) {
        std::string name;
        std::uint64_t members = 0;
        ec = serialization::read_string(in, name);
        serialization::read_next(ec, in, members);
        if (!ec && members > in.left / 9) ec = malformed();
        for (std::uint64_t m = 0; m < members && !ec; ++m) {
            std::pair<std::uint64_t, std::string> column;
            ec = serialization::read_u64(in, column.first);
            if (!ec) ec = serialization::read_string(in, column.second);
            grouping.columns.push_back(std::move(column));
        }
    }
    return ec;
}

// The 134 body; the key list is not read. A body may end after its column requests.
error_code read_fetch(serialization::input_stream& in, std::string& table,
                      std::vector<truncate_piece>& ranges, std::uint64_t& row_limit,
                      std::vector<fetch_column>& requests, fetch_grouping& grouping,
                      std::optional<query::v0::conditional_expression>& condition) {
    std::uint64_t columns = 0, number = 0, count = 0;
    std::uint8_t type = 0, byte = 0;
    error_code ec = serialization::read_string(in, table);
    serialization::read_next(ec, in, columns);
    for (std::uint64_t i = 0; i < columns && !ec; ++i) {
        std::string name;
        ec = serialization::read_string(in, name);
        if (!ec) ec = read_column_item(in, type, number);
    }
    serialization::read_next(ec, in, number);  // the trailer
    if (!ec) ec = read_ranges(in, ranges);
    serialization::read_next(ec, in, row_limit);
    // The value: none (0), or a condition written as the evaluation request writes it.
    const serialization::input_stream at_value = in;
    serialization::read_next(ec, in, byte);
    if (!ec && byte != 0) {
        in = at_value;
        query::v0::conditional_expression read;
        if (!read_condition(in, read))
            ec = malformed();
        else
            condition = std::move(read);
    }
    serialization::read_next(ec, in, byte);  // the keyed column: not what a node groups by
    if (!ec) ec = read_column_item(in, type, number);
    if (!ec) ec = read_column_item(in, type, number);
    serialization::read_next(ec, in, count);
    if (!ec && count > in.left) ec = malformed();
    for (std::uint64_t i = 0; i < count && !ec; ++i) {
        fetch_column c;
        ec = serialization::read_u8(in, c.kind);
        if (!ec) ec = serialization::read_string(in, c.table);
        if (!ec) ec = serialization::read_string(in, c.column);
        if (!ec) ec = copy_arguments(in, c);
        serialization::read_next(ec, in, number);
        serialization::read_next(ec, in, number);
        if (!ec) ec = read_column_item(in, c.type, c.index);
        requests.push_back(std::move(c));
    }
    // A body that ends with its column requests asks for no grouping.
    if (ec || in.empty()) return ec;
    serialization::read_next(ec, in, byte);  // the group map's marker
    grouping.map = !ec && byte == serialization::wire_false;
    if (grouping.map)
        ec = read_group_map(in, grouping);
    else if (!ec && byte != serialization::wire_true)
        ec = malformed();
    std::uint64_t years = 0, months = 0, days = 0, seconds = 0, nanoseconds = 0;
    serialization::read_next(ec, in, years);
    serialization::read_next(ec, in, months);
    serialization::read_next(ec, in, days);
    serialization::read_next(ec, in, seconds);
    serialization::read_next(ec, in, nanoseconds);
    grouping.step.years = static_cast<std::int32_t>(years);
    grouping.step.months = static_cast<std::int32_t>(months);
    grouping.step.days = static_cast<std::int32_t>(days);
    grouping.step.seconds = static_cast<std::int64_t>(seconds);
    grouping.step.nanoseconds = static_cast<std::int64_t>(nanoseconds);
    return ec;
}

// A well-formed entry without columns of the road the fetch did not take.
carrier_answer other_road_entry(std::uint8_t tag, std::uint64_t rows) {
    carrier_answer a;
    a.content.push_back(tag);
    put_varint(a.content, rows);
    put_varint(a.content, 0);
    return a;
}

void put_key(std::vector<std::uint8_t>& out, const fetch_column& c) {
    out.push_back(c.kind);
    put_bytes(out, c.table);
    put_bytes(out, c.column);
    put_varint(out, c.argument_count);
    out.insert(out.end(), c.arguments.begin(), c.arguments.end());
}

// The most GROUP BY buckets a fetch may cut: a request for more is refused before any is made.
constexpr std::uint64_t max_group_buckets = 1'000'000;

// Whether the ranges hold more buckets of the step than that: each step is at least its clock
// part and a day per calendar day (28 per month, 365 per year).
bool too_many_buckets(const std::vector<truncate_piece>& ranges, const time::duration& step) {
    const __int128 day = __int128{86'400} * mvl::timespec::nanoseconds_per_second;
    const __int128 least =
        (static_cast<__int128>(step.years) * 365 + static_cast<__int128>(step.months) * 28 + step.days) *
            day +
        static_cast<__int128>(step.seconds) * mvl::timespec::nanoseconds_per_second + step.nanoseconds;
    if (least <= 0) return false;  // a step that does not move on leaves each range whole
    __int128 buckets = 0;
    for (const truncate_piece& r : ranges) {
        const __int128 length =
            (static_cast<__int128>(r.end.seconds) - r.begin.seconds) * mvl::timespec::nanoseconds_per_second +
            (r.end.nanoseconds - r.begin.nanoseconds);
        if (length > 0) buckets += length / least + 1;
        if (buckets > max_group_buckets) return true;
    }
    return false;
}

// Unzeroed: resize() leaves room that the positions are written into next.
using row_positions = std::vector<std::size_t, mvl::unzeroed_allocator<std::size_t>>;

// The rows of one column a read picks in one bucket: positions on the bucket's time line.
struct column_pick {
    const bucket_rows* bucket = nullptr;
    const column_cells* cells = nullptr;
    row_positions positions;
};

// Whether the positions (rising, as a pick holds them) are one run without gaps.
bool consecutive(const row_positions& positions) {
    return !positions.empty() && positions.back() - positions.front() + 1 == positions.size();
}

// The rows in [from, last) the column holds, without a branch per row.
void append_present(row_positions& positions, const std::uint8_t* present, std::size_t from,
                    std::size_t last) {
    if (from >= last) return;
    std::size_t n = positions.size();
    positions.resize(n + (last - from));
    for (std::size_t k = from; k < last; ++k) {
        positions[n] = k;
        n += present[k] != 0;
    }
    positions.resize(n);
}

// The rows in [from, last) the marks keep and the column holds, walking the set bits only.
void append_marked(row_positions& positions, const std::uint8_t* present, const row_marks& marks,
                   std::size_t from, std::size_t last) {
    const std::size_t end_word = std::min(marks.size(), (last + 63) / 64);
    for (std::size_t w = from / 64; w < end_word; ++w) {
        std::uint64_t bits = marks[w];
        if (w == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
        if (w == (last - 1) / 64 && last % 64 != 0) bits &= (std::uint64_t{1} << (last % 64)) - 1;
        while (bits != 0) {
            const std::size_t k = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            if (present[k] != 0) positions.push_back(k);
            bits &= bits - 1;
        }
    }
}

// The marks `kept` holds for the bucket (null: no marks, every row is kept); false when `kept`
// marks rows of other buckets only.
bool marks_of(const std::map<const bucket_rows*, row_marks>* kept, const bucket_rows& bucket,
              const row_marks*& marks) {
    marks = nullptr;
    if (kept == nullptr) return true;
    const auto found = kept->find(&bucket);
    if (found == kept->end()) return false;
    marks = &found->second;
    return true;
}

// The bucket's row spans of the ranges, in order.
std::vector<std::pair<std::size_t, std::size_t>> sorted_spans(const bucket_rows& bucket,
                                                              const std::vector<truncate_piece>& ranges) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const truncate_piece& r : ranges) spans.push_back(bucket.span_of(r));
    std::sort(spans.begin(), spans.end());
    return spans;
}

// Per bucket (in shard start order) the rows of the column inside the ranges, and among the
// rows `kept` marks when it has a mark list for the bucket; a bucket without the column or
// without such rows gives no pick. With `earliest` (0: all), rows that cannot be among the
// earliest `earliest` by time are left out: once that many are picked, a bucket stops after the
// rows sharing the last picked time, and a later bucket whose rows all come after every picked
// row is skipped; keep_first_rows() then finds the same rows as over every pick.
std::vector<column_pick> pick_rows(const std::vector<std::shared_ptr<const bucket_rows>>& buckets,
                                   std::int64_t index, const std::vector<truncate_piece>& ranges,
                                   const std::map<const bucket_rows*, row_marks>* kept = nullptr,
                                   std::uint64_t earliest = 0) {
    std::vector<column_pick> out;
    std::uint64_t picked = 0;
    mvl::timespec latest_picked = mvl::timespec::null();
    for (const auto& bucket : buckets) {
        if (earliest != 0 && picked >= earliest && !bucket->times.empty() &&
            latest_picked < bucket->times.front())
            continue;
        const auto column = bucket->columns.find(index);
        if (column == bucket->columns.end()) continue;
        const row_marks* marks = nullptr;
        if (!marks_of(kept, *bucket, marks)) continue;
        const std::vector<std::pair<std::size_t, std::size_t>> spans = sorted_spans(*bucket, ranges);
        column_pick pick{bucket.get(), &column->second, {}};
        // Every row of the spans is picked unless marks leave most out: then the array grows.
        if (marks == nullptr) {
            std::size_t spanned = 0;
            for (const auto& [first, last] : spans) spanned += last - first;
            pick.positions.reserve(spanned);
        }
        const std::uint8_t* present = column->second.present.data();
        const auto chosen = [present, marks](std::size_t k) {
            return present[k] != 0 && (marks == nullptr || marked(*marks, k));
        };
        std::size_t reached = 0;  // overlapping ranges pick a row once
        // Reached in this bucket: the rows after the first that many share its last time at most.
        const bool reached_here = earliest != 0 && picked < earliest;
        for (auto [first, last] : spans) {
            const std::size_t from = std::max(first, reached);
            if (earliest == 0) {
                // No limit to reach: the presence and the marks alone choose.
                if (marks == nullptr)
                    append_present(pick.positions, present, from, last);
                else if (from < last)
                    append_marked(pick.positions, present, *marks, from, last);
                reached = std::max(reached, last);
                continue;
            }
            for (std::size_t k = from; k < last; ++k) {
                if (!chosen(k)) continue;
                if (reached_here && picked >= earliest && latest_picked < bucket->times[k]) break;
                pick.positions.push_back(k);
                ++picked;
                if (latest_picked.is_null() || latest_picked < bucket->times[k])
                    latest_picked = bucket->times[k];
            }
            reached = std::max(reached, last);
        }
        if (!pick.positions.empty()) out.push_back(std::move(pick));
    }
    return out;
}

// Per bucket (in shard start order) every row inside the ranges, among the rows `kept` marks
// when it has a mark list for the bucket, whatever columns it holds: the rows a GROUP BY column
// selected without aggregation groups. The picks hold no cells.
std::vector<column_pick> pick_every_row(const std::vector<std::shared_ptr<const bucket_rows>>& buckets,
                                        const std::vector<truncate_piece>& ranges,
                                        const std::map<const bucket_rows*, row_marks>* kept) {
    std::vector<column_pick> out;
    for (const auto& bucket : buckets) {
        const row_marks* marks = nullptr;
        if (!marks_of(kept, *bucket, marks)) continue;
        const std::vector<std::pair<std::size_t, std::size_t>> spans = sorted_spans(*bucket, ranges);
        column_pick pick{bucket.get(), nullptr, {}};
        std::size_t reached = 0;  // overlapping ranges pick a row once
        for (const auto& [first, last] : spans) {
            for (std::size_t k = std::max(first, reached); k < last; ++k)
                if (marks == nullptr || marked(*marks, k)) pick.positions.push_back(k);
            reached = std::max(reached, last);
        }
        if (!pick.positions.empty()) out.push_back(std::move(pick));
    }
    return out;
}

// Keeps `limit` rows (0: all) over every pick: the earliest, or the latest; rows of one time keep
// their bucket and position order. Buckets that do not overlap in time are walked only as far as
// the limit reaches.
void keep_first_rows(std::vector<column_pick>& picks, std::uint64_t limit, bool latest) {
    std::size_t total = 0;
    for (const column_pick& p : picks) total += p.positions.size();
    if (limit == 0 || total <= limit) return;
    struct row_at {
        std::size_t pick, at;
    };
    const auto time_of = [&](const row_at& r) {
        return picks[r.pick].bucket->times[picks[r.pick].positions[r.at]];
    };
    bool disjoint = true;
    for (std::size_t i = 1; i < picks.size(); ++i)
        if (!(picks[i - 1].bucket->times[picks[i - 1].positions.back()] <
              picks[i].bucket->times[picks[i].positions.front()]))
            disjoint = false;
    std::vector<row_at> candidates;
    for (std::size_t p = 0; p < picks.size(); ++p)
        for (std::size_t r = 0; r < picks[p].positions.size(); ++r) candidates.push_back({p, r});
    if (disjoint) {
        // Only the rows the limit reaches, with every row sharing the last one's time.
        std::vector<row_at> window;
        const auto take = [&](std::size_t i) { window.push_back(candidates[i]); };
        if (!latest) {
            std::size_t i = 0;
            for (; i < candidates.size() && window.size() < limit; ++i) take(i);
            while (i < candidates.size() && time_of(candidates[i]) == time_of(window.back())) take(i++);
        } else {
            std::size_t i = candidates.size();
            for (; i > 0 && window.size() < limit; --i) take(i - 1);
            while (i > 0 && time_of(candidates[i - 1]) == time_of(window.back())) take(--i);
            std::reverse(window.begin(), window.end());
        }
        candidates = std::move(window);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](const row_at& a, const row_at& b) {
        return latest ? time_of(b) < time_of(a) : time_of(a) < time_of(b);
    });
    candidates.resize(limit);
    std::vector<std::vector<bool>> kept(picks.size());
    for (std::size_t p = 0; p < picks.size(); ++p) kept[p].assign(picks[p].positions.size(), false);
    for (const row_at& r : candidates) kept[r.pick][r.at] = true;
    for (std::size_t p = 0; p < picks.size(); ++p) {
        row_positions positions;
        for (std::size_t r = 0; r < picks[p].positions.size(); ++r)
            if (kept[p][r]) positions.push_back(picks[p].positions[r]);
        picks[p].positions = std::move(positions);
    }
    std::erase_if(picks, [](const column_pick& p) { return p.positions.empty(); });
}

// Eight bytes, least significant first, at `at`.
void store_raw(std::uint8_t* at, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Appends `n` 8-byte words, word(i) for the i-th, through a small buffer: growing the reply by
// resize() would zero-fill the bytes that are written next anyway.
template <class Word>
void append_words(std::vector<std::uint8_t>& out, std::size_t n, Word word) {
    constexpr std::size_t chunk = 512;
    std::uint8_t buffer[chunk * 8];
    for (std::size_t i = 0; i < n;) {
        const std::size_t m = std::min(chunk, n - i);
        for (std::size_t j = 0; j < m; ++j) store_raw(buffer + 8 * j, word(i + j));
        out.insert(out.end(), buffer, buffer + 8 * m);
        i += m;
    }
}

// The values of the picked rows as 8-byte words: a run of consecutive positions of a
// little-endian host is copied as it is held.
template <class T>
void append_values(std::vector<std::uint8_t>& out, const std::vector<T>& values,
                   const row_positions& positions) {
    static_assert(sizeof(T) == 8);
    const std::size_t n = positions.size();
    if (n == 0) return;
    if (std::endian::native == std::endian::little && consecutive(positions)) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(values.data() + positions.front());
        out.insert(out.end(), first, first + 8 * n);
        return;
    }
    append_words(out, n, [&](std::size_t i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &values[positions[i]], 8);
        return bits;
    });
}

// The offsets of the picked rows past their shard's start (put_offsets), and their values as the
// reply kind writes them (put_values).
void put_offsets(std::vector<std::uint8_t>& out, const column_pick& pick) {
    const row_positions& positions = pick.positions;
    const mvl::timespec* times = pick.bucket->times.data();
    const std::int64_t start_ms = pick.bucket->shard_start_ms;
    if (consecutive(positions)) {
        const mvl::timespec* first = times + positions.front();
        append_words(out, positions.size(), [&](std::size_t i) {
            return static_cast<std::uint64_t>(stored_row_offset(start_ms, first[i]));
        });
    } else {
        append_words(out, positions.size(), [&](std::size_t i) {
            return static_cast<std::uint64_t>(stored_row_offset(start_ms, times[positions[i]]));
        });
    }
}

void put_values(std::vector<std::uint8_t>& out, std::uint8_t kind, const column_pick& pick) {
    const row_positions& positions = pick.positions;
    const shard_values& values = pick.cells->values;
    if (kind == 2) {
        put_varint(out, ~std::uint64_t{0});
        put_varint(out, positions.size());
        const auto* texts = std::get_if<std::vector<std::string>>(&values);
        for (const std::size_t k : positions) put_bytes(out, texts != nullptr ? (*texts)[k] : std::string());
        return;
    }
    put_varint(out, positions.size());
    if (kind == 4) {
        const auto* t = std::get_if<std::vector<mvl::timespec>>(&values);
        append_words(out, 2 * positions.size(), [&](std::size_t i) {
            if (t == nullptr) return std::uint64_t{0};
            const mvl::timespec& at = (*t)[positions[i / 2]];
            return static_cast<std::uint64_t>(i % 2 == 0 ? at.seconds : at.nanoseconds);
        });
        return;
    }
    if (const auto* d = std::get_if<std::vector<double>>(&values))
        append_values(out, *d, positions);
    else if (const auto* i = std::get_if<std::vector<std::int64_t>>(&values))
        append_values(out, *i, positions);
    else
        out.insert(out.end(), 8 * positions.size(), 0);
}

// Where a reply holds the offsets of a bucket's picked rows: a later request that picks the same
// rows of the bucket copies them rather than reading every row's time again.
class offset_runs {
public:
    void put(std::vector<std::uint8_t>& out, const column_pick& pick) {
        run& r = runs_[pick.bucket];
        const std::size_t at = out.size();
        if (r.positions != nullptr && *r.positions == pick.positions) {
            out.resize(at + r.length);
            std::memcpy(out.data() + at, out.data() + r.at, r.length);
            return;
        }
        put_offsets(out, pick);
        r = {&pick.positions, at, out.size() - at};
    }

private:
    struct run {
        const row_positions* positions = nullptr;
        std::size_t at = 0, length = 0;
    };
    std::map<const bucket_rows*, run> runs_;
};

// The bytes the offsets and values of a pick take at most for a kind of fixed width (texts: their
// offsets only), with the pick's heading varints: what the reply reserves so it grows once.
std::size_t pick_bytes(std::uint8_t kind, const column_pick& p) {
    return 40 + (kind == 4 ? 24 : 16) * p.positions.size();
}

// The picked rows as stored rows, in time order over every pick (for the aggregation states).
std::vector<stored_row> rows_of(const std::vector<column_pick>& picks) {
    std::vector<stored_row> rows;
    for (const column_pick& p : picks)
        for (const std::size_t k : p.positions)
            rows.push_back({p.bucket->times[k],
                            std::visit([k](const auto& v) -> row_value { return v[k]; }, p.cells->values)});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const stored_row& a, const stored_row& b) { return a.time < b.time; });
    return rows;
}

struct row_handlers {
    cluster& ring;
    node& self;
    shard_store& store;

    carrier_answer read_ranges_request(carrier_call& call) {
        std::span<const std::uint8_t> table;
        std::uint64_t shard = 0, column = 0, value = 0, pairs = 0;
        std::uint8_t type = 0;
        std::vector<truncate_piece> ranges;
        error_code ec = serialization::read_span(call.fields, table);
        serialization::read_next(ec, call.fields, shard);
        serialization::read_next(ec, call.fields, column);
        if (!ec) ec = read_ranges(call.fields, ranges);
        serialization::read_next(ec, call.fields, type);
        serialization::read_next(ec, call.fields, value);
        serialization::read_next(ec, call.fields, pairs);
        std::vector<range_order_pair> order;
        if (ec || !read_range_pairs(call.fields, pairs, order)) return fail(malformed());
        const std::uint8_t kind = reply_kind(type);
        const auto buckets = store.table_rows(name_without_nul(table));
        const bool latest = !order.empty() && order.front().flag == 1;
        std::vector<column_pick> picks =
            pick_rows(buckets, static_cast<std::int64_t>(column), ranges, nullptr, latest ? 0 : value);
        keep_first_rows(picks, value, latest);
        carrier_answer a;
        std::size_t bytes = 20;
        for (const column_pick& p : picks) bytes += pick_bytes(kind, p);
        a.content.reserve(bytes);
        a.content.push_back(kind);
        put_varint(a.content, picks.size());
        for (const column_pick& p : picks) {
            put_varint(a.content, shard);
            put_varint(a.content, static_cast<std::uint64_t>(p.bucket->shard_start_ms));
            put_varint(a.content, p.positions.size());
            put_offsets(a.content, p);
            put_values(a.content, kind, p);
        }
        return a;
    }

    // The grouped answer (tag 2) of a fetch: per request one group per (time bucket, GROUP BY
    // column values) holding rows, with one state each; a plain request groups every row and
    // answers the empty state, the client taking its values from the group keys.
    carrier_answer grouped_answer(const std::string& table,
                                  const std::vector<std::shared_ptr<const bucket_rows>>& buckets,
                                  const std::vector<truncate_piece>& ranges,
                                  const std::vector<fetch_column>& requests, const fetch_grouping& grouping,
                                  const std::map<const bucket_rows*, row_marks>* kept,
                                  const select_answer_faults& faults) {
        // A column the node holds rows of in no bucket of the table is one the table lacks; a
        // node that holds nothing of the table cannot tell.
        for (const auto& column : grouping.columns) {
            const bool known = std::any_of(buckets.begin(), buckets.end(), [&](const auto& b) {
                return b->columns.contains(static_cast<std::int64_t>(column.first));
            });
            if (!known && !buckets.empty())
                return fail(kernel::make_error(kernel::kernel_error::no_such_column));
        }
        // The time buckets, cut from each range's begin as the client cuts them. Without a
        // duration each range is one bucket, named in the key when there are several, so that
        // each range is grouped apart as the table aggregation (127) groups each entry's range.
        std::vector<truncate_piece> intervals;
        const bool named = grouping.by_time() || ranges.size() > 1;
        if (grouping.by_time()) {
            if (too_many_buckets(ranges, grouping.step)) {
                log::log(log::level::warning, "stand-in: request 134 asks for more than {} GROUP BY buckets",
                         max_group_buckets);
                return fail(kernel::make_error(kernel::kernel_error::not_implemented));
            }
            for (const truncate_piece& r : ranges)
                for (const time::interval& i : query::split_time_range({r.begin, r.end}, grouping.step))
                    intervals.push_back({i.begin, i.end});
        } else {
            intervals = ranges;
            std::sort(intervals.begin(), intervals.end(),
                      [](const truncate_piece& a, const truncate_piece& b) { return a.begin < b.begin; });
        }
        std::vector<std::uint64_t> by_indexes;
        for (const auto& column : grouping.columns) by_indexes.push_back(column.first);
        const std::vector<bool> symbols = symbol_key_columns(ring, table, by_indexes);
        std::vector<std::uint8_t> columns;
        std::uint64_t column_count = 0, most_rows = 0;
        for (const fetch_column& c : requests) {
            const bool plain = c.kind == 21;
            // Keyed by the key's bytes as a string: GCC 12 warns falsely on comparing byte vectors.
            std::map<std::string, std::vector<stored_row>> groups;
            std::uint64_t rows = 0;
            const std::vector<column_pick> picks =
                plain ? pick_every_row(buckets, ranges, kept)
                      : pick_rows(buckets, static_cast<std::int64_t>(c.index), ranges, kept);
            for (const column_pick& p : picks) {
                std::vector<const column_cells*> by;
                for (const auto& column : grouping.columns) {
                    const auto at = p.bucket->columns.find(static_cast<std::int64_t>(column.first));
                    by.push_back(at == p.bucket->columns.end() ? nullptr : &at->second);
                }
                for (const std::size_t k : p.positions) {
                    const mvl::timespec& t = p.bucket->times[k];
                    const auto in =
                        std::partition_point(intervals.begin(), intervals.end(),
                                             [&](const truncate_piece& i) { return !(t < i.end); });
                    if (in == intervals.end() || t < in->begin) continue;
                    const std::vector<std::uint8_t> key = group_key_bytes(
                        named ? std::optional(*in) : std::nullopt, key_cells_at(by, symbols, k));
                    std::vector<stored_row>& members = groups[std::string(key.begin(), key.end())];
                    if (plain) continue;
                    members.push_back(
                        {t, std::visit([k](const auto& v) -> row_value { return v[k]; }, p.cells->values)});
                    ++rows;
                }
            }
            most_rows = std::max(most_rows, rows);
            ++column_count;
            put_key(columns, c);
            put_varint(columns, groups.size());
            for (const auto& [key, members] : groups) columns.insert(columns.end(), key.begin(), key.end());
            for (auto& [key, members] : groups) {
                std::stable_sort(members.begin(), members.end(),
                                 [](const stored_row& a, const stored_row& b) { return a.time < b.time; });
                put_varint(columns, 1);
                columns.push_back(c.kind);
                if (!put_aggregation_state(columns, c.kind, members)) {
                    log_unanswered_aggregation(134, c.kind, c.index);
                    return fail(
                        serialization::make_error(serialization::serialization_error::unsupported_type));
                }
            }
        }
        if (faults.wrong_alternative) return other_road_entry(1, most_rows);
        carrier_answer a;
        a.content.push_back(2);
        put_varint(a.content, most_rows);
        put_varint(a.content, column_count + (faults.lying_count ? 1 : 0));
        a.content.insert(a.content.end(), columns.begin(), columns.end());
        return a;
    }

    // 134: per plain column request one series per bucket with rows in the ranges (bucket
    // order), the row limit keeping the first rows by time over all of them; an aggregated
    // request one state over the rows of every bucket addressed; with a grouping the grouped
    // answer.
    carrier_answer select_request(carrier_call& call) {
        std::string table;
        std::vector<truncate_piece> ranges;
        std::uint64_t row_limit = 0;
        std::vector<fetch_column> requests;
        fetch_grouping grouping;
        std::optional<query::v0::conditional_expression> condition;
        if (read_fetch(call.fields, table, ranges, row_limit, requests, grouping, condition))
            return fail(malformed());
        if (grouping.empty_map()) {
            log::log(log::level::warning, "stand-in: request 134 of table {} groups by a map without columns",
                     table);
            return fail(kernel::make_error(kernel::kernel_error::not_implemented));
        }
        std::vector<std::shared_ptr<const bucket_rows>> buckets;
        for (auto& b : store.table_rows(table)) {
            const chord::entry_id id = chord::make_id(b->name.c_str(), b->name.size() + 1);
            if (call.request->id == id || call.request->id == self.info().id) buckets.push_back(std::move(b));
        }
        // The rows the condition keeps, per bucket; no condition keeps every row.
        std::optional<std::map<const bucket_rows*, row_marks>> kept;
        if (condition) {
            carrier_answer failure;
            kept = row_marks_kept_by(*condition, buckets, failure);
            note_fetch_condition(self, std::move(*condition));
            if (!kept) return failure;
        }
        const std::map<const bucket_rows*, row_marks>* marks = kept ? &*kept : nullptr;
        const select_answer_faults faults = select_answer_faults_of(self);
        if (grouping.grouped())
            return grouped_answer(table, buckets, ranges, requests, grouping, marks, faults);
        const bool single_for_plain = !faults.single_for_bucket.empty() && buckets.size() == 1 &&
                                      buckets[0]->name == faults.single_for_bucket;
        // The picks of every request first, so that the header (the largest row count) goes
        // before the entries and the entries are written once, into the answer itself.
        std::vector<std::vector<column_pick>> picked;
        std::uint64_t most_rows = 0;
        for (const fetch_column& c : requests) {
            const bool plain = c.kind == 21 && !single_for_plain;
            std::vector<column_pick>& picks = picked.emplace_back(
                pick_rows(buckets, static_cast<std::int64_t>(c.index), ranges, marks, plain ? row_limit : 0));
            if (!plain) {
                most_rows = std::max<std::uint64_t>(most_rows, 1);
                continue;
            }
            keep_first_rows(picks, row_limit, false);
            std::uint64_t rows = 0;
            for (const column_pick& p : picks) rows += p.positions.size();
            most_rows = std::max(most_rows, faults.base_time_twice ? 2 * rows : rows);
        }
        carrier_answer a;
        std::vector<std::uint8_t>& entries = a.content;
        std::size_t bytes = 30;
        for (std::size_t r = 0; r < requests.size(); ++r) {
            bytes += 64 + requests[r].table.size() + requests[r].column.size() + requests[r].arguments.size();
            for (const column_pick& p : picked[r])
                bytes += pick_bytes(reply_kind(requests[r].type), p) * (faults.base_time_twice ? 2 : 1);
        }
        entries.reserve(bytes);
        offset_runs offsets;
        entries.push_back(1);
        put_varint(entries, most_rows);
        put_varint(entries, requests.size() + (faults.lying_count ? 1 : 0));
        for (std::size_t r = 0; r < requests.size(); ++r) {
            const fetch_column& c = requests[r];
            const std::vector<column_pick>& picks = picked[r];
            put_key(entries, c);
            const bool plain = c.kind == 21 && !single_for_plain;
            if (!plain) {
                // A single value over the rows of every bucket the request names.
                entries.push_back(5);
                if (!put_aggregation_state(entries, single_for_plain ? 8 : c.kind, rows_of(picks))) {
                    log_unanswered_aggregation(134, c.kind, c.index);
                    return fail(
                        serialization::make_error(serialization::serialization_error::unsupported_type));
                }
                continue;
            }
            const std::uint8_t kind = reply_kind(c.type);
            std::vector<const column_pick*> series;
            for (const column_pick& p : picks) series.push_back(&p);
            if (faults.base_time_twice) {
                const std::size_t n = series.size();
                for (std::size_t i = 0; i < n; ++i) series.push_back(series[i]);
            }
            // The column result's tag: blob chunks 1 (blobs and strings), double 2, int64 3 (and
            // symbol codes), time points 4.
            entries.push_back(kind == 0 ? 2 : kind == 2 ? 1 : kind == 4 ? 4 : 3);
            put_varint(entries, series.size());
            for (const column_pick* p : series) {
                put_varint(entries, 0);
                put_varint(entries, static_cast<std::uint64_t>(p->bucket->shard_start_ms));
                put_varint(entries, p->positions.size());
                offsets.put(entries, *p);
                put_values(entries, kind, *p);
            }
        }
        if (faults.wrong_alternative) return other_road_entry(2, most_rows);
        return a;
    }
};

}  // namespace

std::vector<stored_row> column_rows(const bucket_rows& bucket, std::int64_t column_index) {
    std::vector<stored_row> rows;
    const auto column = bucket.columns.find(column_index);
    if (column == bucket.columns.end()) return rows;
    for (std::size_t k = 0; k < bucket.size(); ++k)
        if (column->second.present[k])
            rows.push_back({bucket.times[k], std::visit([k](const auto& v) -> row_value { return v[k]; },
                                                        column->second.values)});
    return rows;
}

std::vector<stored_row> column_rows(const std::vector<shard_write>& writes, std::int64_t column_index) {
    bucket_rows bucket;
    for (const shard_write& w : writes) bucket.merge(w);
    return column_rows(bucket, column_index);
}

bool holds_null_marker(const row_value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i == std::numeric_limits<std::int64_t>::min();
    if (const auto* d = std::get_if<double>(&v)) return std::isnan(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty();
    return std::get<mvl::timespec>(v).is_null();
}

std::vector<bool> symbol_key_columns(cluster& ring, const std::string& table,
                                     const std::vector<std::uint64_t>& indexes) {
    const std::string name = table.ends_with('\0') ? table.substr(0, table.size() - 1) : table;
    const std::optional<stored_table> described =
        ring.node(ring.owner_of(chord::make_id(name.c_str(), name.size() + 1))).tables().find(name);
    std::vector<bool> out;
    out.reserve(indexes.size());
    for (const std::uint64_t i : indexes)
        out.push_back(described && i < described->columns.size() && described->columns[i].type == 5);
    return out;
}

std::vector<key_cell> key_cells_at(const std::vector<const column_cells*>& by,
                                   const std::vector<bool>& symbols, std::size_t k) {
    std::vector<key_cell> key;
    key.reserve(by.size());
    for (std::size_t c = 0; c < by.size(); ++c) {
        key_cell& cell = key.emplace_back();
        if (const column_cells* g = by[c]; g != nullptr && g->present[k]) {
            row_value value = std::visit([k](const auto& v) -> row_value { return v[k]; }, g->values);
            if (!holds_null_marker(value)) {
                cell = std::move(value);
                continue;
            }
        }
        if (symbols[c]) cell = row_value(std::numeric_limits<std::int64_t>::min());
    }
    return key;
}

void install_column_row_handlers(cluster& ring, node& self, shard_store& store) {
    reset_select_answer_faults(self);
    auto handlers = std::make_shared<row_handlers>(row_handlers{ring, self, store});
    self.handlers().set(115, [handlers](carrier_call& call) { return handlers->read_ranges_request(call); });
    self.handlers().set(134, [handlers](carrier_call& call) { return handlers->select_request(call); });
}

}  // namespace mvl::testing
