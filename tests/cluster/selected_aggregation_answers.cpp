/*
 * Answers table aggregation requests 127 and 130 from rows given by the test, keeping just the
 * rows the request selects. The body is parsed into a read_table_aggregation, selected_rows()
 * filters the stored entries by it, and the reply is built from what is left. A selection names
 * rows by their place within a time bucket, so the places are worked out from the full set of rows
 * before any is dropped. Both handlers share the rows, the call counters and the log.
 */
#include "tests/cluster/selected_aggregation_answers.h"

#include <algorithm>
#include <map>
#include <set>

#include "runtime/serialization/primitives.h"
#include "tests/cluster/request_fields.h"

namespace mvl::testing {

namespace {

using serialization::error_code;

error_code read_range(serialization::input_stream& in, mvl::time::interval& range) {
    if (error_code ec = serialization::read_timespec(in, range.begin)) return ec;
    return serialization::read_timespec(in, range.end);
}

// Reads a count of records, each a time range with its buckets; a bucket is a shard name, a number
// of rows, a bitmap of them and the bucket's start.
error_code read_selection(serialization::input_stream& in, std::vector<client::bucket_selection>& out) {
    std::uint64_t records = 0;
    if (error_code ec = serialization::read_varint64(in, records)) return ec;
    // A record takes at least one byte, so a count above the bytes left cannot be met; checking it
    // first keeps a broken count from driving the resize.
    if (records > in.left) return malformed();
    out.resize(static_cast<std::size_t>(records));
    for (client::bucket_selection& s : out) {
        std::uint64_t buckets = 0;
        error_code ec = read_range(in, s.range);
        serialization::read_next(ec, in, buckets);
        if (ec) return ec;
        if (buckets > in.left) return malformed();
        s.buckets.resize(static_cast<std::size_t>(buckets));
        for (client::bucket_rows& b : s.buckets) {
            std::span<const std::uint8_t> shard;
            if (error_code e = serialization::read_span(in, shard)) return e;
            b.rows.shard.assign(shard.begin(), shard.end());
            std::uint32_t rows = 0;
            if (error_code e = serialization::read_varint32(in, rows)) return e;
            b.rows.rows = rows;
            // One bit per row, rounded up to whole words: 64 rows take 1 word, 65 take 2, 0 take
            // none. Widening first keeps the + 63 from wrapping near the 32-bit limit.
            b.rows.words.resize((std::size_t{rows} + 63) / 64);
            if (b.rows.words.size() > in.left) return malformed();
            for (std::uint64_t& word : b.rows.words)
                if (error_code e = serialization::read_varint64(in, word)) return e;
            std::uint64_t bucket = 0;
            if (error_code e = serialization::read_varint64(in, bucket)) return e;
            b.bucket = static_cast<std::int64_t>(bucket);
        }
    }
    return {};
}

// Rounds towards minus infinity where / rounds towards zero, so times before the epoch fall in the
// bucket that starts before them: floor_div(-1, 1000) is -1, not 0. b must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

std::int64_t milliseconds_of(const mvl::timespec& t) {
    return t.seconds * 1000 + floor_div(t.nanoseconds, 1'000'000);
}

// Per bucket start, the node's distinct row times in order: a row's place is its row number.
using bucket_rows_by_time = std::map<std::int64_t, std::vector<mvl::timespec>>;

// The same row is stored under several columns and codes, and the set counts its time once;
// otherwise the row numbers would shift. With a shard of 60'000 ms a row at 61 s goes to bucket
// 60'000.
bucket_rows_by_time rows_by_bucket(const std::vector<aggregation_answer_entry>& rows, std::int64_t shard_ms) {
    std::map<std::int64_t, std::set<mvl::timespec>> times;
    for (const aggregation_answer_entry& e : rows)
        for (const aggregation_answer_column& c : e.columns)
            for (const aggregation_answer_group& g : c.groups)
                for (const auto& [code, stored] : g.states)
                    for (const stored_row& r : stored)
                        times[floor_div(milliseconds_of(r.time), shard_ms) * shard_ms].insert(r.time);
    bucket_rows_by_time out;
    for (auto& [bucket, set] : times) out[bucket].assign(set.begin(), set.end());
    return out;
}

// Points into the request, so it is valid as long as the request is; null when the request does
// not name this range, column and code.
const read_column_aggregation* asked(const read_table_aggregation& request, const mvl::time::interval& range,
                                     std::uint64_t column, std::uint8_t code) {
    for (const read_aggregation_entry& e : request.entries) {
        if (!(e.range == range)) continue;
        for (const read_column_aggregation& c : e.columns)
            if (c.column == column && c.code == code) return &c;
    }
    return nullptr;
}

// buckets must come from the same rows and shard size as time: at() throws for an unknown bucket,
// and lower_bound gives the row's number just because its time is in the list.
bool holds(const std::vector<client::bucket_selection>& selection, const bucket_rows_by_time& buckets,
           std::int64_t shard_ms, const mvl::timespec& time) {
    const std::int64_t bucket = floor_div(milliseconds_of(time), shard_ms) * shard_ms;
    const std::vector<mvl::timespec>& times = buckets.at(bucket);
    const auto row =
        static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), time) - times.begin());
    for (const client::bucket_selection& s : selection) {
        // The end of the range is exclusive.
        if (time < s.range.begin || !(time < s.range.end)) continue;
        // Row 70 is bit 6 of word 1. The row is checked against both the announced count and the
        // words present before the bitmap is read.
        for (const client::bucket_rows& b : s.buckets)
            if (b.bucket == bucket && row < b.rows.rows && row / 64 < b.rows.words.size() &&
                ((b.rows.words[row / 64] >> (row % 64)) & 1) != 0)
                return true;
    }
    return false;
}

}  // namespace

boost::system::error_code read_table_aggregation_request(serialization::input_stream& in,
                                                         read_table_aggregation& out) {
    std::string_view table;
    std::uint64_t shard = 0;
    std::uint64_t entries = 0;
    error_code ec = serialization::read_span(in, table);
    serialization::read_next(ec, in, shard);
    serialization::read_next(ec, in, entries);
    if (ec) return ec;
    // The name may come with its terminating NUL, which would make comparisons with a plain string
    // fail.
    if (!table.empty() && table.back() == '\0') table.remove_suffix(1);
    out.table = std::string(table);
    out.shard_size_ms = static_cast<std::int64_t>(shard);
    if (entries > in.left) return malformed();
    out.entries.resize(static_cast<std::size_t>(entries));
    for (read_aggregation_entry& e : out.entries) {
        std::uint64_t group_by = 0;
        ec = read_range(in, e.range);
        serialization::read_next(ec, in, group_by);
        if (ec) return ec;
        // These indexes have a fixed width of 8 bytes. Dividing what is left, rather than
        // multiplying the count, cannot overflow.
        if (group_by > in.left / 8) return malformed();
        e.group_by.resize(static_cast<std::size_t>(group_by));
        for (std::uint64_t& index : e.group_by)
            if (error_code g = serialization::read_u64(in, index)) return g;
        std::uint64_t columns = 0;
        if (error_code g = serialization::read_varint64(in, columns)) return g;
        if (columns > in.left) return malformed();
        e.columns.resize(static_cast<std::size_t>(columns));
        for (read_column_aggregation& c : e.columns) {
            std::uint8_t marker = 0;
            ec = serialization::read_varint64(in, c.column);
            serialization::read_next(ec, in, c.code);
            serialization::read_next(ec, in, marker);
            if (ec) return ec;
            // Marker 4 leaves the selection unset, which keeps all rows; 128 announces one. A
            // selection that is present but empty keeps none, so the two must stay distinct.
            if (marker == 4) continue;
            if (marker != 128) return malformed();
            if (error_code s = read_selection(in, c.selection.emplace())) return s;
        }
    }
    if (!in.empty()) return malformed();
    return {};
}

std::vector<aggregation_answer_entry> selected_rows(const std::vector<aggregation_answer_entry>& rows,
                                                    const read_table_aggregation& request) {
    // A size of 0 would divide by zero in floor_div(), so anything not positive becomes 1 ms.
    const std::int64_t shard_ms = request.shard_size_ms > 0 ? request.shard_size_ms : 1;
    const bucket_rows_by_time buckets = rows_by_bucket(rows, shard_ms);
    std::vector<aggregation_answer_entry> out;
    for (const aggregation_answer_entry& e : rows) {
        // Copies the nesting level by level and drops a state, group, column or entry left without
        // rows. Rows under a range, column and code the request does not name are kept.
        aggregation_answer_entry kept{e.range, e.group_by, {}};
        for (const aggregation_answer_column& c : e.columns) {
            aggregation_answer_column column{c.index, {}};
            for (const aggregation_answer_group& g : c.groups) {
                aggregation_answer_group group{g.key, {}};
                for (const auto& [code, stored] : g.states) {
                    const read_column_aggregation* a = asked(request, e.range, c.index, code);
                    std::vector<stored_row> taken;
                    for (const stored_row& r : stored)
                        if (a == nullptr || !a->selection || holds(*a->selection, buckets, shard_ms, r.time))
                            taken.push_back(r);
                    if (!taken.empty()) group.states.emplace_back(code, std::move(taken));
                }
                if (!group.states.empty()) column.groups.push_back(std::move(group));
            }
            if (!column.groups.empty()) kept.columns.push_back(std::move(column));
        }
        if (!kept.columns.empty()) out.push_back(std::move(kept));
    }
    return out;
}

void answer_selected_table_aggregations(node& n, std::vector<aggregation_answer_entry> rows,
                                        const std::shared_ptr<table_aggregation_calls>& calls,
                                        const std::shared_ptr<selected_aggregation_log>& log) {
    // One constant copy serves both handlers and lives as long as either of them.
    const auto held = std::make_shared<const std::vector<aggregation_answer_entry>>(std::move(rows));
    for (const std::uint16_t id : {std::uint16_t{127}, std::uint16_t{130}})
        n.handlers().set(id, [held, calls, log, id](carrier_call& call) {
            // Counted before parsing, so a malformed request counts as a call but is not logged.
            ++(id == 127 ? calls->plain : calls->restricted);
            read_table_aggregation request;
            if (error_code ec = read_table_aggregation_request(call.fields, request)) return fail(ec);
            carrier_answer a;
            a.content = table_aggregation_reply(selected_rows(*held, request));
            {
                // The request is moved into the log after the reply has been computed from it; the
                // lock covers just the append.
                const std::lock_guard lock(log->mutex);
                log->requests.push_back(std::move(request));
            }
            return a;
        });
}

}  // namespace mvl::testing
