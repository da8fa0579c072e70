// The row selections of a multi-table SELECT: which rows of one bucket of one column a column
// restriction selected, and the per-column map of them over the query's time ranges.
//
// - bucket_selection: bit (i mod 64) of selection_words[i / 64] is row i; one word per 64 rows,
//   rounded up. Row i's time stamp is base_time (ms) + row_offsets[i] (ns), point_time(). A copy
//   copies every field; a move leaves the source with zero rows.
// - offsets_identity: records whose offsets come from one fetch carry one stamp (a copy keeps
//   it), so that combining them needs no look at 8 bytes per row to know they hold the same rows.
//   0 is no stamp. Whatever changes row_offsets in place drops the stamp (rebase, merge_rows do);
//   records with different stamps or none are compared offset by offset.
// - range_selection: one time range of one column and its buckets in ascending base_time order
//   (several may share one base_time).
// - column_selections: column reference -> its range selections in ascending interval order,
//   hashed and compared by the reference's texts. It lives for one statement.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <list>
#include <vector>

#include "client/wire/range_requests.h"
#include "query/tree/identifier.h"
#include "runtime/memory/buffer.h"
#include "runtime/time/calendar.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

struct bucket_selection {
    mvl::buffer data;
    std::vector<std::uint64_t> selection_words;
    std::uint32_t row_count{0};
    std::int64_t base_time{0};              // milliseconds
    std::vector<std::int64_t> row_offsets;  // nanoseconds from base_time, one per row
    std::uint64_t offsets_identity{0};

    bucket_selection() = default;
    bucket_selection(const bucket_selection&) = default;
    bucket_selection& operator=(const bucket_selection&) = default;
    bucket_selection(bucket_selection&& other) noexcept
        : data(std::move(other.data)),
          selection_words(std::move(other.selection_words)),
          row_count(other.row_count),
          base_time(other.base_time),
          row_offsets(std::move(other.row_offsets)),
          offsets_identity(other.offsets_identity) {
        other.row_count = 0;
        other.offsets_identity = 0;
    }
    bucket_selection& operator=(bucket_selection&& other) noexcept {
        if (this != &other) {
            data = std::move(other.data);
            selection_words = std::move(other.selection_words);
            row_count = other.row_count;
            base_time = other.base_time;
            row_offsets = std::move(other.row_offsets);
            offsets_identity = other.offsets_identity;
            other.row_count = 0;
            other.offsets_identity = 0;
        }
        return *this;
    }

    // A copy expressed on another base: offsets shifted by (old - new) x 1,000,000 so that every
    // row keeps its time stamp.
    static bucket_selection rebase(const bucket_selection& source, std::int64_t new_base_time);

    // Makes `into` hold the rows of both in ascending offset order, one row per offset; for an
    // offset both hold, into's bit stays. The byte buffer stays. Linear when both hold their
    // offsets in ascending order (as buckets do); other orders are sorted first.
    static void merge_rows(bucket_selection& into, const bucket_selection& other);

    // Gives the offsets a stamp no other offsets of this process carry: done once where a fetch's
    // offsets are first put in a record, before the selections of that fetch are copied from it.
    void stamp_offsets() noexcept;

    bool selected(std::size_t row) const noexcept { return (selection_words[row / 64] >> (row % 64)) & 1u; }
};

inline std::size_t words_for_rows(std::size_t rows) noexcept {
    return rows / 64 + (rows % 64 != 0 ? 1 : 0);
}

// Both hold the same rows: the same base_time and equal offsets, known from a shared stamp
// without reading the offsets, and compared element by element otherwise.
bool same_rows(const bucket_selection& a, const bucket_selection& b) noexcept;

// The time of a point at base_ms (milliseconds) + offset_ns (nanoseconds), both signed, into
// {seconds, nanoseconds in [0, 1e9)}. Summed in milliseconds, not in 64 bits of nanoseconds,
// which end at 2262-04-11T23:47:16.854775807: every time a base can name keeps its place.
// Inline: the merges of received series call it once a point.
inline mvl::timespec point_time(std::int64_t base_ms, std::int64_t offset_ns) noexcept {
    return client::timespec_from_ms_ns(base_ms, offset_ns);
}

// point_time() of row i; {0, 0} past the offsets.
mvl::timespec timestamp_at(const bucket_selection& b, std::size_t i) noexcept;

using selection_list = std::list<bucket_selection>;

struct range_selection {
    time::interval interval;
    selection_list buckets;
};

// Intervals are ordered by begin, then by end.
inline bool interval_before(const time::interval& a, const time::interval& b) noexcept {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
}

using column_selections =
    tsl::robin_map<identifier, std::vector<range_selection>, identifier_hash, identifier_equal>;

}  // namespace mvl::query
