/*
 * Splits the ranges of a copy by sweeping them and the sorted point times together, once, from
 * past to future. Each time picks its range, then its shard, and the shard's clipped piece extends
 * the last piece or starts a new one. When the sweep leaves a range, add_gaps turns what the
 * pieces left over into erasures, so both outputs come out in time order.
 */
#include "tools/replicate/copy_write_ranges.h"

#include <fmt/format.h>

#include <algorithm>

#include "query/tree/tree_printer.h"
#include "tools/replicate/range_sizing.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/wide_time.h"

namespace mvl::replicate {

namespace {

using namespace wide_time;

bool before(const mvl::timespec& a, const mvl::timespec& b) noexcept {
    return nanoseconds_of(a) < nanoseconds_of(b);
}

// The range's gaps between its pieces (which lie inside it, in order) go to `erased`.
void add_gaps(const time_range& range, std::span<const time_range> pieces, std::vector<time_range>& erased) {
    // For a range of 0 to 100 s with one piece of 20 to 22 s, the gaps are 0 to 20 s and 22 to 100
    // s. Empty gaps are not written.
    mvl::timespec cursor = range.begin;
    for (const time_range& piece : pieces) {
        if (before(cursor, piece.begin)) erased.push_back({cursor, piece.begin});
        cursor = piece.end;
    }
    if (before(cursor, range.end)) erased.push_back({cursor, range.end});
}

}  // namespace

copy_write_ranges cut_around_points(std::span<const time_range> ranges, std::vector<mvl::timespec> times,
                                    std::int64_t shard_size_ms) {
    const std::vector<time_range> merged = merge_ranges({ranges.begin(), ranges.end()});
    std::sort(times.begin(), times.end(), before);
    // A size of zero or less counts as 1 ms, which keeps the shard width positive.
    const wide shard_ms = std::max<std::int64_t>(shard_size_ms, 1);
    copy_write_ranges out;
    std::size_t at = 0;           // the range of the current time
    std::size_t first_piece = 0;  // the first piece of that range
    for (const mvl::timespec& t : times) {
        // Ends are exclusive: a time equal to a range's end belongs to a later range or to none.
        while (at < merged.size() && !before(t, merged[at].end)) {
            add_gaps(merged[at], std::span(out.truncated).subspan(first_piece), out.erased);
            first_piece = out.truncated.size();
            ++at;
        }
        if (at == merged.size() || before(t, merged[at].begin))
            throw replicate_error(fmt::format("The source gave a point at {} outside the ranges read.",
                                              mvl::query::format_time_point(t)));
        const time_range& in = merged[at];
        const wide start = shard_start_ns(t, shard_ms);
        const wide stop = start + shard_ms * ns_per_ms;
        // Clipped at the range's own bounds, which may lie past what a time point normalises to.
        const time_range piece{start > nanoseconds_of(in.begin) ? from_nanoseconds(start) : in.begin,
                               stop < nanoseconds_of(in.end) ? from_nanoseconds(stop) : in.end};
        // Pieces join only within one range, hence the first_piece test. Times ascend, so the new
        // end is never before the old one, and a second point of the same shard changes nothing.
        if (out.truncated.size() > first_piece && !before(out.truncated.back().end, piece.begin)) {
            out.truncated.back().end = piece.end;
        } else {
            out.truncated.push_back(piece);
        }
    }
    // Ranges from the last point's on still need their gaps; one without pieces is erased whole.
    for (; at < merged.size(); ++at) {
        add_gaps(merged[at], std::span(out.truncated).subspan(first_piece), out.erased);
        first_piece = out.truncated.size();
    }
    return out;
}

}  // namespace mvl::replicate
