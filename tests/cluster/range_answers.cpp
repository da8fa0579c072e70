/*
 * Answers two read requests of a test node from the writes its shard store keeps. Each handler
 * decodes its fields from the call's input stream in wire order, replies with a malformed error as
 * soon as one does not decode, and then walks the table's writes. The selected-rows path gathers
 * bucket rows into chunks and encodes them in one go; the timestamp path collects whole writes'
 * row times and leaves sorting, duplicates and range tests to stamps_in_ranges(). No state is kept
 * between calls.
 */
#include "tests/cluster/range_answers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/request_fields.h"

namespace mvl::testing {

namespace {

using serialization::error_code;
using serialization::input_stream;

// The node's own reading of the requested type: the kind byte and the stored values it needs.
struct reply_kind {
    std::uint8_t kind = 0;
    std::size_t stored = 0;  // index into shard_values
};
// The kind byte and the stored index are separate because they do not map one to one: int64
// columns serve type 2 as kind 3 and type 5 as kind 1. An unknown type returns false and leaves
// out as it was.
bool kind_of_type(std::uint8_t type, reply_kind& out) {
    switch (type) {
        case 0:
            out = {0, 1};
            return true;
        case 1:
        case 4:
            out = {2, 2};
            return true;
        case 2:
            out = {3, 0};
            return true;
        case 3:
            out = {4, 3};
            return true;
        case 5:
            out = {1, 0};
            return true;
        default:
            return false;
    }
}

void put_values(std::vector<std::uint8_t>& out, const shard_values& values) {
    if (const auto* texts = std::get_if<std::vector<std::string>>(&values)) {
        // The all-ones value stands where a plain vector has its element count, so a reader can
        // tell the two forms apart. The string count follows, then each string as its length and
        // bytes.
        put_varint(out, ~std::uint64_t{0});
        put_varint(out, texts->size());
        for (const std::string& t : *texts) {
            put_varint(out, t.size());
            out.insert(out.end(), t.begin(), t.end());
        }
        return;
    }
    std::visit(
        [&](const auto& v) {
            // The lambda is instantiated for the string alternative too, although that case has
            // returned above. Without this test put_plain() would compile for it and copy the
            // string objects' memory instead of their text.
            if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::vector<std::string>>)
                put_plain(out, v);
        },
        values);
}

// The rows of one chunk, gathered from stored columns.
struct chunk_rows {
    std::int64_t base_ms = 0;
    std::vector<std::int64_t> offsets;
    shard_values values;

    // Both variants must hold the same vector type, or std::get throws. answer_selected() ensures
    // this by checking the column's index before it takes rows. Offsets and values grow together,
    // so entry i of one belongs to entry i of the other.
    void take(const shard_values& from, std::size_t row, std::int64_t offset) {
        offsets.push_back(offset);
        std::visit(
            [&](auto& into) {
                using vector = std::decay_t<decltype(into)>;
                into.push_back(std::get<vector>(from)[row]);
            },
            values);
    }
};

// The numbering must agree with the index() of shard_values, since answer_selected() compares that
// index with the same stored number.
shard_values empty_values(std::size_t stored) {
    switch (stored) {
        case 0:
            return std::vector<std::int64_t>{};
        case 1:
            return std::vector<double>{};
        case 2:
            return std::vector<std::string>{};
        default:
            return std::vector<mvl::timespec>{};
    }
}

carrier_answer answer_chunks(const reply_kind& kind, std::uint64_t shard_size,
                             const std::vector<chunk_rows>& chunks) {
    carrier_answer a;
    a.content.push_back(kind.kind);
    put_varint(a.content, chunks.size());
    for (const chunk_rows& c : chunks) {
        put_varint(a.content, shard_size);
        // A base before 1970 is negative and goes out as its two's complement bits, which takes
        // ten varint bytes.
        put_varint(a.content, static_cast<std::uint64_t>(c.base_ms));
        put_plain(a.content, c.offsets);
        put_values(a.content, c.values);
    }
    return a;
}

// The pointer leads into the write's own columns, so the write must outlive it. Null means that
// the write lacks the column, which callers treat as rows without a value, not as an error.
const shard_column* column_of(const shard_write& w, std::uint64_t index) {
    for (const shard_column& c : w.columns)
        if (static_cast<std::uint64_t>(c.index) == index) return &c;
    return nullptr;
}

bool read_head(input_stream& in, std::string& table, std::uint64_t& shard_size, std::uint64_t& column) {
    std::span<const std::uint8_t> name;
    // The read functions return an error code that is true on failure, so the chain stops at the
    // first field that does not decode.
    if (serialization::read_span(in, name) || serialization::read_varint64(in, shard_size) ||
        serialization::read_varint64(in, column))
        return false;
    table.assign(name.begin(), name.end());
    return true;
}

// [begin, end) as the request sends it, normalised; compared as time points, so a range past
// 2262 or before 1970 holds the rows it names.
using time_range = std::pair<mvl::timespec, mvl::timespec>;

bool read_ranges(input_stream& in, std::vector<time_range>& ranges) {
    std::uint64_t count = 0;
    // A range takes at least four bytes, so a count above the bytes left cannot be genuine and is
    // refused before the loop.
    if (serialization::read_varint64(in, count) || count > in.left) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t v[4] = {};
        for (auto& x : v) {
            std::uint64_t raw = 0;
            if (serialization::read_varint64(in, raw)) return false;
            // Signed values travel as their 64-bit pattern, so the cast brings back seconds before
            // 1970.
            x = static_cast<std::int64_t>(raw);
        }
        ranges.emplace_back(mvl::timespec::normalized({v[0], v[1]}), mvl::timespec::normalized({v[2], v[3]}));
    }
    return true;
}

carrier_answer answer_selected(shard_store& store, carrier_call& call) {
    input_stream& in = call.fields;
    std::string table;
    std::uint64_t shard_size = 0, column = 0, count = 0;
    std::uint8_t type = 0;
    reply_kind kind;
    if (!read_head(in, table, shard_size, column) || serialization::read_u8(in, type) ||
        !kind_of_type(type, kind) || serialization::read_varint64(in, count) || count > in.left)
        return fail(malformed());
    // The writes stay in this local vector for the whole call because column_of() returns pointers
    // into them.
    const std::vector<shard_write> writes = store.table_state_writes(table);
    std::vector<chunk_rows> chunks;
    for (std::uint64_t b = 0; b < count; ++b) {
        std::span<const std::uint8_t> bucket;
        std::uint64_t rows = 0;
        if (serialization::read_span(in, bucket) || serialization::read_varint64(in, rows) ||
            (rows + 63) / 64 > in.left)
            return fail(malformed());
        std::vector<std::uint64_t> words((rows + 63) / 64);
        for (auto& w : words)
            if (serialization::read_varint64(in, w)) return fail(malformed());
        const std::string_view name(reinterpret_cast<const char*>(bucket.data()), bucket.size());
        std::optional<chunk_rows> chunk;
        // Row numbers run on over all writes of the bucket: after a first write of 3 rows, the
        // second write's first row is number 3.
        std::uint64_t row = 0;
        for (const shard_write& w : writes) {
            if (w.bucket != name) continue;
            const shard_column* c = column_of(w, column);
            // The type is checked before any row is looked at, so a column of another type fails
            // the whole request even when the bitmap selects none of its rows.
            if (c != nullptr && c->values.index() != kind.stored)
                return fail(kernel::make_error(kernel::kernel_error::unexpected_value));
            // The first write of the bucket sets the base even if it lacks the column, so the base
            // does not depend on which rows are selected.
            if (!chunk) chunk = chunk_rows{w.shard_start_ms, {}, empty_values(kind.stored)};
            for (std::size_t r = 0; r < w.offsets.size(); ++r, ++row) {
                // Rows of a write without the column are skipped but still counted by the loop
                // header, which keeps later rows in line with their bits. Row 70 is bit 6 of word
                // 1.
                if (c == nullptr || row >= rows || (words[row / 64] >> (row % 64) & 1) == 0) continue;
                // Offsets are rebased from the write's start to the chunk's. With a base of 1000
                // ms, a write starting at 3000 ms and an offset of 5 ns, the result is
                // 2,000,000,005 ns.
                chunk->take(c->values, r, (w.shard_start_ms - chunk->base_ms) * 1'000'000 + w.offsets[r]);
            }
        }
        // A bitmap that picks no row adds no chunk, so a reply can hold fewer chunks than the
        // request has bitmaps.
        if (chunk && !chunk->offsets.empty()) chunks.push_back(std::move(*chunk));
    }
    return answer_chunks(kind, shard_size, chunks);
}

// The stamps of the rows that hold any of the columns, inside some range; each once, in order.
carrier_answer answer_timestamps(shard_store& store, carrier_call& call) {
    input_stream& in = call.fields;
    std::span<const std::uint8_t> name;
    std::uint64_t shard_size = 0, count = 0;
    if (serialization::read_span(in, name) || serialization::read_varint64(in, shard_size) ||
        serialization::read_varint64(in, count) || count > in.left / 8)
        return fail(malformed());
    std::vector<std::uint64_t> columns(count);
    for (auto& c : columns)
        if (serialization::read_u64(in, c)) return fail(malformed());
    std::vector<time_range> ranges;
    if (!read_ranges(in, ranges)) return fail(malformed());
    std::vector<mvl::timespec> times;
    const std::string table(name.begin(), name.end());
    for (const shard_write& w : store.table_state_writes(table)) {
        // An empty column list matches no write and gives a count of zero.
        const bool holds = std::any_of(columns.begin(), columns.end(),
                                       [&](std::uint64_t c) { return column_of(w, c) != nullptr; });
        if (!holds) continue;
        for (const std::int64_t offset : w.offsets)
            times.push_back(stored_row_time(w.shard_start_ms, offset));
    }
    const std::vector<mvl::timespec> stamps = stamps_in_ranges(std::move(times), std::move(ranges));
    carrier_answer a;
    put_varint(a.content, stamps.size());
    for (const mvl::timespec& t : stamps) {
        // The pair is copied as it lies in memory, 16 bytes per stamp in the host's byte order.
        const std::int64_t parts[2] = {t.seconds, t.nanoseconds};
        const auto* raw = reinterpret_cast<const std::uint8_t*>(parts);
        a.content.insert(a.content.end(), raw, raw + sizeof parts);
    }
    return a;
}

}  // namespace

std::vector<mvl::timespec> stamps_in_ranges(std::vector<mvl::timespec> times,
                                            std::vector<std::pair<mvl::timespec, mvl::timespec>> ranges) {
    // Sorted times let the walk below move through the ranges once, and put equal times side by
    // side, which std::unique needs.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::sort(ranges.begin(), ranges.end());
    // In step: the ranges begun by a time, and the furthest end among them.
    std::vector<mvl::timespec> kept;
    std::size_t next = 0;
    std::optional<mvl::timespec> reach;
    for (const mvl::timespec& t : times) {
        // Ranges are sorted by begin, so those begun by t form a prefix that only grows. Keeping
        // the furthest end is enough: with [0, 10) and [2, 3), reach stays 10 and the time 5 is
        // kept.
        for (; next < ranges.size() && !(t < ranges[next].first); ++next)
            if (!reach || *reach < ranges[next].second) reach = ranges[next].second;
        if (reach && t < *reach) kept.push_back(t);
    }
    return kept;
}

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        // The low seven bits go first, with the top bit set while more follow: 300 becomes 0xAC,
        // 0x02. Zero skips the loop and is written as one zero byte.
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void install_range_handlers(node& self, shard_store& store) {
    // The handlers hold the store by reference, so it must outlive their use by the node.
    self.handlers().set(125, [&store](carrier_call& call) { return answer_selected(store, call); });
    self.handlers().set(133, [&store](carrier_call& call) { return answer_timestamps(store, call); });
}

}  // namespace mvl::testing
