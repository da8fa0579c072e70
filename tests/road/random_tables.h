// Generated tables for the randomized road tests: two or three tables of every column type that
// share their key values, rows in spans of a few minutes (one in 1900, one across the epoch, one in
// 2021, one past 2262 when switched on) cut into 10-second shards, so that a minute's group spans
// six shards on several nodes and a range of centuries holds millions of shards. Cells are null
// first, last and in the middle of groups; rows written apart leave every cell but k, d and i
// absent, and some shards hold only such rows. Before the epoch a few rows stand a nanosecond or a
// few hundred from the ends of shards (and within the last second before 1970), each table's at
// times of its own. Doubles are multiples of 1/4 so that every sum is exact whatever order the
// nodes fold in.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"

namespace mvl::road_testing::random_tables {

constexpr std::int64_t ns_per_s = 1'000'000'000;

// A time as seconds since the epoch (negative before 1970) and nanoseconds in [0, 1e9): it holds
// the times past 2262 that 64-bit nanoseconds cannot.
struct point {
    std::int64_t s = 0;
    std::int64_t ns = 0;
    auto operator<=>(const point&) const = default;
};

inline point plus_ns(point p, std::int64_t ns) {
    std::int64_t total = p.ns + ns % ns_per_s;
    std::int64_t s = p.s + ns / ns_per_s + (total >= ns_per_s ? 1 : 0) - (total < 0 ? 1 : 0);
    total = ((total % ns_per_s) + ns_per_s) % ns_per_s;
    return {s, total};
}

// Nanoseconds from a to b, wide enough for ranges of centuries.
inline __int128 ns_between(point a, point b) {
    return static_cast<__int128>(b.s - a.s) * ns_per_s + (b.ns - a.ns);
}

// The time `ns` past p, for any span of the 64-bit seconds.
inline point plus_wide_ns(point p, __int128 ns) {
    const __int128 total = static_cast<__int128>(p.s) * ns_per_s + p.ns + ns;
    __int128 s = total / ns_per_s;
    if (total % ns_per_s < 0) --s;
    return {static_cast<std::int64_t>(s), static_cast<std::int64_t>(total - s * ns_per_s)};
}

inline std::string time_text(point p) {
    using namespace std::chrono;
    const sys_seconds at{seconds(p.s)};
    const sys_days day = floor<days>(at);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> clock{at - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(), p.ns);
}

struct table_features {
    bool before_1970 = true;       // a span across the epoch
    bool long_before_1970 = true;  // a span in 1900
    bool after_2262 = true;        // a span in 2300
    bool absent_cells = true;      // rows written apart with k, d and i only
    bool null_texts = true;        // null STRING, SYMBOL and BLOB cells
    // Two rows of one table at one time: their order, and so which of them first and last take,
    // is the order the nodes keep, which the model does not know and leaves out.
    bool shared_times = true;
    // rows before 1970 next to the ends of shards and within the last second before the epoch
    bool near_shard_ends = true;
};

// The columns a row written apart lacks.
inline constexpr std::string_view apart_columns[] = {"s", "y", "b", "ts"};

struct row {
    point t;
    std::int64_t k = 0;  // never null: the condition k >= 0 keeps every row
    std::optional<double> d;
    std::optional<std::int64_t> i;
    std::optional<std::string> s;
    std::optional<std::string> y;  // SYMBOL(syms)
    std::optional<std::string> b;  // BLOB
    std::optional<point> ts;
    bool whole = true;  // false: written apart, only k, d and i present
    // Of a row written apart, the columns an UPDATE gave a cell since: bit n for apart_columns[n].
    std::uint8_t gained = 0;

    // Whether the row holds a cell (perhaps a null) of the column.
    bool holds(std::string_view column) const {
        if (whole) return true;
        for (std::size_t n = 0; n < std::size(apart_columns); ++n)
            if (column == apart_columns[n]) return (gained >> n & 1) != 0;
        return true;
    }
};

struct table {
    std::string name;
    std::vector<row> rows;  // in time order
};

// A span of time that holds rows; statements draw their ranges around the spans.
struct span {
    point begin;
    std::int64_t length_ns = 0;
};

struct tables {
    std::vector<span> spans;
    std::vector<table> all;
};

constexpr const char* create_columns =
    "(k INT64, d DOUBLE, i INT64, s STRING, y SYMBOL(syms), b BLOB, ts TIMESTAMP) SHARD_SIZE = 10s";

inline std::vector<span> spans_of(const table_features& f) {
    std::vector<span> out;
    constexpr std::int64_t minutes4 = 240 * ns_per_s;
    if (f.long_before_1970) out.push_back({{-2'208'988'800, 0}, minutes4});  // 1900-01-01T00:00
    if (f.before_1970) out.push_back({{-120, 0}, minutes4});           // 1969-12-31T23:58 .. 1970-01-01T00:02
    out.push_back({{1'609'459'200, 0}, minutes4});                     // 2021-01-01T00:00
    if (f.after_2262) out.push_back({{10'413'792'000, 0}, minutes4});  // 2300-01-01T00:00
    return out;
}

// Offsets into the span across the epoch of a few rows of table `n` before 1970: a nanosecond or a
// few hundred before and after the 10-second marks, and within the last second before the epoch
// (where a time's nanoseconds and its seconds' sign differ).
inline std::vector<std::int64_t> near_shard_ends(const span& sp, std::size_t n) {
    const auto table = static_cast<std::int64_t>(n);
    const std::int64_t epoch = -sp.begin.s * ns_per_s;
    std::vector<std::int64_t> out;
    for (const std::int64_t mark : {-10, -20, -60}) {
        out.push_back(epoch + mark * ns_per_s - 1 - 3 * table);
        out.push_back(epoch + mark * ns_per_s + 250 + 7 * table);
    }
    out.push_back(epoch - 999'999'750 + 11 * table);
    out.push_back(epoch - 250 - 13 * table);
    return out;
}

// `rows_per_span` rows of each table in each span; the same seed gives the same tables.
inline tables generate(std::mt19937_64& random, const table_features& f, std::size_t table_count,
                       std::size_t rows_per_span) {
    tables out;
    out.spans = spans_of(f);
    const auto chance = [&random](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    const auto pick = [&random](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    static const char* const symbols[] = {"AA", "BB", "CC", "DD"};
    for (std::size_t n = 0; n < table_count; ++n) {
        table t;
        t.name = fmt::format("t{}", n);
        for (const span& sp : out.spans) {
            std::vector<std::int64_t> offsets;
            for (std::size_t r = 0; r < rows_per_span; ++r) {
                // Milliseconds with a few nanoseconds, so the fractions travel whole.
                offsets.push_back(pick(0, sp.length_ns / 1'000'000 - 1) * 1'000'000 + pick(0, 3) * 7);
                if (f.shared_times && r > 0 && chance(8)) offsets.back() = offsets[r - 1];
            }
            if (f.near_shard_ends && sp.begin.s < 0 && sp.begin.s > -1'000'000)
                for (const std::int64_t at : near_shard_ends(sp, n)) offsets.push_back(at);
            std::sort(offsets.begin(), offsets.end());
            if (!f.shared_times) offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
            // Runs of nulls, so that groups begin and end with them as well as hold them inside.
            int null_run = 0;
            for (const std::int64_t offset : offsets) {
                row r;
                r.t = plus_ns(sp.begin, offset);
                r.k = pick(0, 4);
                if (null_run > 0)
                    --null_run;
                else if (chance(4))
                    null_run = static_cast<int>(pick(2, 8));
                const bool nulls = null_run > 0;
                if (!nulls && !chance(12)) r.d = static_cast<double>(pick(-80, 80)) * 0.25;
                if (!nulls && !chance(12)) r.i = pick(-30, 30);
                // Every fifth shard holds only rows written apart: there the columns but k, d
                // and i have no cell at all.
                const bool apart_shard = (offset / (10 * ns_per_s)) % 5 == 3;
                r.whole = !f.absent_cells || (!apart_shard && !chance(15));
                if (r.whole) {
                    const bool text_null = f.null_texts && (nulls || chance(12));
                    if (!text_null) r.s = fmt::format("s{}", pick(0, 6));
                    if (!text_null || !f.null_texts) r.y = symbols[pick(0, 3)];
                    if (!(f.null_texts && chance(12))) r.b = fmt::format("b{}", pick(0, 5));
                    if (!chance(12)) r.ts = plus_ns(r.t, pick(-5'000, 5'000) * 1'000'000);
                }
                t.rows.push_back(std::move(r));
            }
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

inline std::string optional_text(const std::optional<std::string>& v) {
    return v ? fmt::format("'{}'", *v) : std::string("NULL");
}

// The columns a row holds after $timestamp, k, d and i: every one of a whole row, those gained by
// one written apart.
inline std::vector<std::string_view> held_text_columns(const row& r) {
    std::vector<std::string_view> out;
    for (const std::string_view c : apart_columns)
        if (r.holds(c)) out.push_back(c);
    return out;
}

inline std::string insert_values(const row& r) {
    std::string out =
        fmt::format("({}, {}, {}, {}", time_text(r.t), r.k, r.d ? fmt::format("{}", *r.d) : "NULL",
                    r.i ? std::to_string(*r.i) : "NULL");
    for (const std::string_view c : held_text_columns(r)) {
        if (c == "s") out += ", " + optional_text(r.s);
        if (c == "y") out += ", " + optional_text(r.y);
        if (c == "b") out += ", " + optional_text(r.b);
        if (c == "ts") out += ", " + (r.ts ? time_text(*r.ts) : std::string("NULL"));
    }
    return out + ")";
}

// The INSERT statements that write the table: whole rows with every column first, then the rows
// written apart, each set of columns they hold apart.
inline std::vector<std::string> insert_statements(const table& t) {
    std::vector<std::string> out;
    std::vector<std::uint8_t> masks = {0xff};
    for (const row& r : t.rows)
        if (!r.whole && std::find(masks.begin(), masks.end(), r.gained) == masks.end())
            masks.push_back(r.gained);
    for (const std::uint8_t mask : masks) {
        std::string text, head;
        std::size_t in_text = 0;
        for (const row& r : t.rows) {
            if ((r.whole ? 0xff : r.gained) != mask) continue;
            if (head.empty()) {
                head = fmt::format("INSERT INTO {} ($timestamp, k, d, i", t.name);
                for (const std::string_view c : held_text_columns(r)) head += fmt::format(", {}", c);
                head += ") VALUES ";
            }
            text += (in_text == 0 ? head : std::string(", ")) + insert_values(r);
            if (++in_text == 200) {
                out.push_back(std::move(text));
                text.clear();
                in_text = 0;
            }
        }
        if (in_text != 0) out.push_back(std::move(text));
    }
    return out;
}

// Creates and writes every table through the handle; the first failure's statement and message,
// empty when all went through.
inline std::string write(mvl_handle_t h, const tables& written) {
    std::vector<std::string> statements;
    for (const table& t : written.all) {
        statements.push_back(fmt::format("CREATE TABLE {} {}", t.name, create_columns));
        for (std::string& s : insert_statements(t)) statements.push_back(std::move(s));
    }
    for (const std::string& s : statements) {
        mvl_query_result_t* result = nullptr;
        const mvl_error_t status = mvl_query(h, s.c_str(), &result);
        std::string message;
        if (result != nullptr && result->message != nullptr)
            message.assign(result->message, result->message_length);
        mvl_release(h, result);
        if (status != MVL_SUCCESS)
            return fmt::format("{:#x} {} from {}", static_cast<std::uint32_t>(status), message,
                               s.substr(0, 200));
    }
    return {};
}

}  // namespace mvl::road_testing::random_tables
