#include "tests/cluster/column_rows.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/condition_answers.h"
#include "tests/cluster/condition_reader.h"
#include "tests/cluster/fetch_conditions.h"
#include "tests/cluster/range_row_limits.h"
#include "tests/cluster/ring_request_handlers.h"
#include "tests/cluster/select_answers.h"

namespace mvl::testing {

namespace {

using serialization::error_code;

constexpr std::int64_t ns_per_ms = 1'000'000;
constexpr std::int64_t ns_per_s = 1'000'000'000;

error_code malformed() {
    return serialization::make_error(serialization::serialization_error::unexpected_end);
}

mvl::timespec time_of(std::int64_t start_ms, std::int64_t offset_ns) {
    const __int128 total = static_cast<__int128>(start_ms) * ns_per_ms + offset_ns;
    __int128 s = total / ns_per_s;
    __int128 ns = total % ns_per_s;
    if (ns < 0) {
        ns += ns_per_s;
        --s;
    }
    return {static_cast<std::int64_t>(s), static_cast<std::int64_t>(ns)};
}

bool inside(const mvl::timespec& t, const truncate_piece& r) {
    return !(t < r.begin) && t < r.end;
}

row_value value_at(const shard_values& values, std::size_t i) {
    return std::visit([i](const auto& v) -> row_value { return v.at(i); }, values);
}

std::size_t value_count(const shard_values& values) {
    return std::visit([](const auto& v) { return v.size(); }, values);
}

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_raw(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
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

void put_values(std::vector<std::uint8_t>& out, std::uint8_t kind,
                const std::vector<const stored_row*>& rows) {
    if (kind == 2) {
        put_varint(out, ~std::uint64_t{0});
        put_varint(out, rows.size());
        for (const stored_row* r : rows) {
            const auto* text = std::get_if<std::string>(&r->value);
            put_bytes(out, text != nullptr ? *text : std::string());
        }
        return;
    }
    put_varint(out, rows.size());
    for (const stored_row* r : rows) {
        if (kind == 4) {
            const auto* t = std::get_if<mvl::timespec>(&r->value);
            put_raw(out, static_cast<std::uint64_t>(t != nullptr ? t->seconds : 0));
            put_raw(out, static_cast<std::uint64_t>(t != nullptr ? t->nanoseconds : 0));
        } else if (const auto* d = std::get_if<double>(&r->value)) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, d, 8);
            put_raw(out, bits);
        } else if (const auto* i = std::get_if<std::int64_t>(&r->value)) {
            put_raw(out, static_cast<std::uint64_t>(*i));
        } else {
            put_raw(out, 0);
        }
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
// index and name, the groups in order) and the GROUP BY duration (its clock part; a calendar part
// is not answered).
struct fetch_grouping {
    std::vector<std::pair<std::uint64_t, std::string>> columns;
    std::int64_t duration_ns = 0;
    bool calendar = false;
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
    if (!ec && byte == serialization::wire_false)
        ec = read_group_map(in, grouping);
    else if (!ec && byte != serialization::wire_true)
        ec = malformed();
    std::uint64_t years = 0, months = 0, days = 0, seconds = 0, nanoseconds = 0;
    serialization::read_next(ec, in, years);
    serialization::read_next(ec, in, months);
    serialization::read_next(ec, in, days);
    serialization::read_next(ec, in, seconds);
    serialization::read_next(ec, in, nanoseconds);
    grouping.calendar = years != 0 || months != 0 || days != 0;
    grouping.duration_ns =
        static_cast<std::int64_t>(seconds) * ns_per_s + static_cast<std::int64_t>(nanoseconds);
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

struct row_handlers {
    node& self;
    shard_store& store;

    std::vector<std::string> buckets_of(const std::string& table) const {
        const std::string prefix = bucket_prefix_of(table);
        std::vector<std::string> out;
        for (const std::string& b : store.buckets())
            if (b.starts_with(prefix)) out.push_back(b);
        return out;
    }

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
        std::vector<std::uint8_t> chunks;
        std::size_t chunk_count = 0;
        std::vector<std::int64_t> starts;
        std::vector<std::vector<stored_row>> bucket_rows;
        std::vector<std::vector<const stored_row*>> picked_rows;
        for (const std::string& bucket : buckets_of(name_without_nul(table))) {
            const std::vector<shard_write> writes = store.bucket(bucket);
            if (writes.empty()) continue;
            starts.push_back(writes.front().shard_start_ms);
            bucket_rows.push_back(column_rows(writes, static_cast<std::int64_t>(column)));
        }
        for (const std::vector<stored_row>& rows : bucket_rows) {
            std::vector<const stored_row*>& picked = picked_rows.emplace_back();
            for (const stored_row& r : rows)
                if (std::any_of(ranges.begin(), ranges.end(),
                                [&](const truncate_piece& p) { return inside(r.time, p); }))
                    picked.push_back(&r);
        }
        keep_limited_rows(picked_rows, value, order);
        for (std::size_t b = 0; b < picked_rows.size(); ++b) {
            const std::int64_t start = starts[b];
            const std::vector<const stored_row*>& picked = picked_rows[b];
            if (picked.empty()) continue;
            ++chunk_count;
            put_varint(chunks, shard);
            put_varint(chunks, static_cast<std::uint64_t>(start));
            put_varint(chunks, picked.size());
            for (const stored_row* r : picked) {
                const __int128 offset =
                    (static_cast<__int128>(r->time.seconds) * ns_per_s + r->time.nanoseconds) -
                    static_cast<__int128>(start) * ns_per_ms;
                put_raw(chunks, static_cast<std::uint64_t>(static_cast<std::int64_t>(offset)));
            }
            put_values(chunks, kind, picked);
        }
        carrier_answer a;
        a.content.push_back(kind);
        put_varint(a.content, chunk_count);
        a.content.insert(a.content.end(), chunks.begin(), chunks.end());
        return a;
    }

    // Whether the table has every column the group map names: a column the node's kept writes of
    // the table never carried is one it lacks. A node that keeps nothing of the table cannot tell.
    bool has_group_map_columns(const std::string& table, const fetch_grouping& grouping) const {
        std::vector<std::int64_t> known;
        for (const std::string& bucket : buckets_of(table))
            for (const shard_write& w : store.bucket(bucket))
                for (const shard_column& c : w.columns) known.push_back(c.index);
        if (known.empty()) return true;
        return std::all_of(grouping.columns.begin(), grouping.columns.end(), [&](const auto& column) {
            return std::find(known.begin(), known.end(), static_cast<std::int64_t>(column.first)) !=
                   known.end();
        });
    }

    // 134: per plain column request one series per bucket of the table with rows in the ranges
    // (bucket order); the row limit keeps the first rows by time over all of them.
    carrier_answer select_request(carrier_call& call) {
        std::string table;
        std::vector<truncate_piece> ranges;
        std::uint64_t row_limit = 0;
        std::vector<fetch_column> requests;
        fetch_grouping grouping;
        std::optional<query::v0::conditional_expression> condition;
        if (read_fetch(call.fields, table, ranges, row_limit, requests, grouping, condition))
            return fail(malformed());
        // The rows the condition keeps, per bucket; no condition keeps every row.
        std::optional<std::map<std::string, std::set<mvl::timespec>>> kept;
        if (condition) {
            carrier_answer failure;
            kept = rows_kept_by(*condition, store.table_writes(table), failure);
            note_fetch_condition(self, std::move(*condition));
            if (!kept) return failure;
        }
        const select_answer_faults faults = select_answer_faults_of(self);
        std::vector<std::string> buckets;
        for (const std::string& b : buckets_of(table)) {
            const chord::entry_id id = chord::make_id(b.c_str(), b.size() + 1);
            if (call.request->id == id || call.request->id == self.info().id) buckets.push_back(b);
        }
        const auto rows_in_ranges = [&](const std::string& bucket, std::uint64_t index) {
            std::vector<stored_row> picked;
            const std::set<mvl::timespec>* selected = nullptr;
            if (kept) {
                const auto found = kept->find(bucket);
                if (found == kept->end()) return picked;
                selected = &found->second;
            }
            for (const stored_row& r : column_rows(store.bucket(bucket), static_cast<std::int64_t>(index)))
                if (std::any_of(ranges.begin(), ranges.end(),
                                [&](const truncate_piece& piece) { return inside(r.time, piece); }) &&
                    (selected == nullptr || selected->contains(r.time)))
                    picked.push_back(r);
            return picked;
        };
        const auto all_rows = [&](std::uint64_t index) {
            std::vector<stored_row> rows;
            for (const std::string& bucket : buckets) {
                const auto picked = rows_in_ranges(bucket, index);
                rows.insert(rows.end(), picked.begin(), picked.end());
            }
            std::stable_sort(rows.begin(), rows.end(),
                             [](const stored_row& a, const stored_row& b) { return a.time < b.time; });
            return rows;
        };
        const bool grouped = grouping.duration_ns > 0 || !grouping.columns.empty();
        if (grouped) {
            if (grouping.calendar)
                return fail(serialization::make_error(serialization::serialization_error::unsupported_type));
            if (!has_group_map_columns(table, grouping))
                return fail(kernel::make_error(kernel::kernel_error::no_such_column));
            // Per aggregated column request its groups; plain columns are not answered here.
            std::vector<std::uint8_t> columns;
            std::uint64_t column_count = 0, most_rows = 0;
            std::vector<std::vector<stored_row>> by;
            if (grouping.duration_ns <= 0)
                for (const auto& column : grouping.columns) by.push_back(all_rows(column.first));
            for (const fetch_column& c : requests) {
                if (c.kind == 21) continue;
                const std::vector<stored_row> rows = all_rows(c.index);
                most_rows = std::max<std::uint64_t>(most_rows, rows.size());
                const std::vector<row_group> groups = group_rows(rows, grouping.duration_ns, by);
                ++column_count;
                put_key(columns, c);
                put_varint(columns, groups.size());
                for (const row_group& g : groups) columns.insert(columns.end(), g.key.begin(), g.key.end());
                for (const row_group& g : groups) {
                    put_varint(columns, 1);
                    columns.push_back(c.kind);
                    if (!put_aggregation_state(columns, c.kind, g.rows))
                        return fail(
                            serialization::make_error(serialization::serialization_error::unsupported_type));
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
        const bool single_for_plain = !faults.single_for_bucket.empty() && buckets.size() == 1 &&
                                      buckets[0] == faults.single_for_bucket;
        std::vector<std::uint8_t> entries;
        std::uint64_t most_rows = 0;
        for (const fetch_column& c : requests) {
            put_key(entries, c);
            if (c.kind != 21 || single_for_plain) {
                // A single value over the rows of every bucket the request names.
                entries.push_back(5);
                if (!put_aggregation_state(entries, single_for_plain ? 8 : c.kind, all_rows(c.index)))
                    return fail(
                        serialization::make_error(serialization::serialization_error::unsupported_type));
                most_rows = std::max<std::uint64_t>(most_rows, 1);
                continue;
            }
            const std::uint8_t kind = reply_kind(c.type);
            struct picked_rows {
                std::int64_t start = 0;
                std::vector<stored_row> rows;
            };
            std::vector<picked_rows> series;
            for (const std::string& bucket : buckets) {
                const std::vector<shard_write> writes = store.bucket(bucket);
                if (writes.empty()) continue;
                series.push_back({writes.front().shard_start_ms, rows_in_ranges(bucket, c.index)});
            }
            if (row_limit != 0) {
                // The earliest rows over every series, the first series first within one time.
                std::vector<std::pair<std::size_t, std::size_t>> order;
                for (std::size_t si = 0; si < series.size(); ++si)
                    for (std::size_t ri = 0; ri < series[si].rows.size(); ++ri) order.emplace_back(si, ri);
                std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
                    return series[a.first].rows[a.second].time < series[b.first].rows[b.second].time;
                });
                std::vector<std::vector<bool>> kept(series.size());
                for (std::size_t si = 0; si < series.size(); ++si)
                    kept[si].assign(series[si].rows.size(), false);
                for (std::size_t i = 0; i < order.size() && i < row_limit; ++i)
                    kept[order[i].first][order[i].second] = true;
                for (std::size_t si = 0; si < series.size(); ++si) {
                    std::vector<stored_row> rows;
                    for (std::size_t ri = 0; ri < series[si].rows.size(); ++ri)
                        if (kept[si][ri]) rows.push_back(series[si].rows[ri]);
                    series[si].rows = std::move(rows);
                }
            }
            std::erase_if(series, [](const picked_rows& p) { return p.rows.empty(); });
            if (faults.base_time_twice) {
                const std::size_t n = series.size();
                for (std::size_t i = 0; i < n; ++i) series.push_back(series[i]);
            }
            // The column result's tag: blob chunks 1 (blobs and strings), double 2, int64 3 (and
            // symbol codes), time points 4.
            entries.push_back(kind == 0 ? 2 : kind == 2 ? 1 : kind == 4 ? 4 : 3);
            put_varint(entries, series.size());
            std::uint64_t rows = 0;
            for (const picked_rows& p : series) {
                put_varint(entries, 0);
                put_varint(entries, static_cast<std::uint64_t>(p.start));
                put_varint(entries, p.rows.size());
                std::vector<const stored_row*> pointers;
                for (const stored_row& r : p.rows) {
                    const __int128 offset =
                        (static_cast<__int128>(r.time.seconds) * ns_per_s + r.time.nanoseconds) -
                        static_cast<__int128>(p.start) * ns_per_ms;
                    put_raw(entries, static_cast<std::uint64_t>(static_cast<std::int64_t>(offset)));
                    pointers.push_back(&r);
                }
                put_values(entries, kind, pointers);
                rows += p.rows.size();
            }
            most_rows = std::max(most_rows, rows);
        }
        if (faults.wrong_alternative) return other_road_entry(2, most_rows);
        carrier_answer a;
        a.content.push_back(1);
        put_varint(a.content, most_rows);
        put_varint(a.content, requests.size() + (faults.lying_count ? 1 : 0));
        a.content.insert(a.content.end(), entries.begin(), entries.end());
        return a;
    }

    carrier_answer erase_request(carrier_call& call) {
        if (call.request->options != statement_option || call.request->id != self.info().id)
            return fail(kernel::make_error(kernel::kernel_error::unexpected_value));
        std::string table;
        std::uint64_t columns = 0, trailer = 0;
        std::vector<std::int64_t> indexes;
        std::vector<truncate_piece> ranges;
        error_code ec = serialization::read_string(call.fields, table);
        serialization::read_next(ec, call.fields, columns);
        if (ec || columns > call.fields.left) return fail(malformed());
        for (std::uint64_t i = 0; i < columns && !ec; ++i) {
            std::string name, symbols;
            std::uint8_t kind = 0;
            std::uint64_t number = 0;
            bool has_symbols = false;
            ec = serialization::read_string(call.fields, name);
            serialization::read_next(ec, call.fields, kind);
            serialization::read_next(ec, call.fields, number);
            if (!ec) ec = serialization::read_bool(call.fields, has_symbols);
            if (!ec && has_symbols) ec = serialization::read_string(call.fields, symbols);
            indexes.push_back(static_cast<std::int64_t>(number));
        }
        serialization::read_next(ec, call.fields, trailer);
        if (!ec) ec = read_ranges(call.fields, ranges);
        if (ec || !call.fields.empty()) return fail(malformed());
        std::uint64_t erased = 0;
        for (const std::string& bucket : buckets_of(table)) {
            const std::vector<shard_write> writes = store.bucket(bucket);
            for (const std::int64_t index : indexes) {
                for (const stored_row& r : column_rows(writes, index))
                    if (std::any_of(ranges.begin(), ranges.end(),
                                    [&](const truncate_piece& p) { return inside(r.time, p); }))
                        ++erased;
                shard_write erasure;
                erasure.message_id = 139;
                erasure.table = table;
                erasure.bucket = bucket;
                erasure.shard_start_ms = writes.empty() ? 0 : writes.front().shard_start_ms;
                shard_column c;
                c.index = index;
                erasure.columns.push_back(std::move(c));
                erasure.pieces = ranges;
                store.keep(bucket, std::move(erasure));
            }
        }
        carrier_answer a;
        a.value = static_cast<std::int64_t>(erased);
        return a;
    }
};

}  // namespace

std::vector<stored_row> column_rows(const std::vector<shard_write>& writes, std::int64_t column_index) {
    std::vector<stored_row> rows;
    for (const shard_write& w : writes) {
        const auto c = std::find_if(w.columns.begin(), w.columns.end(),
                                    [&](const shard_column& col) { return col.index == column_index; });
        if (c == w.columns.end()) continue;
        std::erase_if(rows, [&](const stored_row& r) {
            return std::any_of(w.pieces.begin(), w.pieces.end(),
                               [&](const truncate_piece& p) { return inside(r.time, p); });
        });
        if (w.message_id == 139) continue;
        const std::vector<std::int64_t>& offsets = c->offsets.empty() ? w.offsets : c->offsets;
        const std::size_t n = std::min(offsets.size(), value_count(c->values));
        for (std::size_t i = 0; i < n; ++i)
            rows.push_back({time_of(w.shard_start_ms, offsets[i]), value_at(c->values, i)});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const stored_row& a, const stored_row& b) { return a.time < b.time; });
    return rows;
}

mvl::timespec stored_row_time(std::int64_t shard_start_ms, std::int64_t offset_ns) {
    return time_of(shard_start_ms, offset_ns);
}

std::string bucket_prefix_of(const std::string& table) {
    return "..ts." + table + ".bkt.";
}

void install_column_row_handlers(cluster&, node& self, shard_store& store) {
    reset_select_answer_faults(self);
    auto handlers = std::make_shared<row_handlers>(row_handlers{self, store});
    self.handlers().set(115, [handlers](carrier_call& call) { return handlers->read_ranges_request(call); });
    self.handlers().set(139, [handlers](carrier_call& call) { return handlers->erase_request(call); });
    self.handlers().set(134, [handlers](carrier_call& call) { return handlers->select_request(call); });
}

}  // namespace mvl::testing
