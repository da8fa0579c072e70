/*
 * Turns the time ranges of one column into batches small enough to copy, using point counts alone.
 * split_ranges_by_size drives the rest: it merges the input, has the counter count it, then cuts
 * crowded leaves with split_crowded_range and recounts the pieces level by level, and finally
 * packs the leaves into batches. The leaves stay in time order throughout, which the packing
 * relies on to join neighbours. Time arithmetic is done in wide nanoseconds, since the largest
 * time point does not fit 64 bits in that unit.
 */
#include "tools/replicate/range_sizing.h"

#include <fmt/format.h>

#include <algorithm>

#include "query/tree/tree_printer.h"
#include "runtime/log/log.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/wide_time.h"

namespace mvl::replicate {

namespace {

using namespace wide_time;

struct sized_leaf {
    time_range range;
    std::uint64_t count = 0;
    // Cut once without effect: counted, never cut again.
    bool whole = false;
};

// Counts are matched to ranges by position, so a short answer would otherwise be read past its
// end.
std::vector<std::uint64_t> checked(std::vector<std::uint64_t> counts, std::size_t asked) {
    if (counts.size() != asked)
        throw replicate_error(fmt::format("Got {} point counts for {} ranges.", counts.size(), asked));
    return counts;
}

}  // namespace

std::uint64_t point_size_estimate(std::int32_t column_type) noexcept {
    switch (column_type) {
        case 0:  // double
        case 2:  // int64
            return 24;
        case 3:  // timestamp
            return 32;
        default:  // blob, string, symbol, and what has no estimate of its own
            return 224;
    }
}

std::uint64_t point_limit(std::uint64_t buffer_size, std::int32_t column_type) noexcept {
    // With a buffer of 4,800 and type 0 this is 4,800 / 2 / 24 = 100. The floor of 1 matters
    // beyond tiny buffers: split_ranges_by_size divides by the limit.
    return std::max<std::uint64_t>(1, buffer_size / 2 / point_size_estimate(column_type));
}

std::vector<time_range> merge_ranges(std::vector<time_range> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const time_range& a, const time_range& b) { return a.begin < b.begin; });
    std::vector<time_range> merged;
    for (const time_range& r : ranges) {
        if (!merged.empty() && r.begin <= merged.back().end) {
            // The max keeps the longer end when a range lies inside the merged one: [10, 40)
            // followed by [15, 20) stays [10, 40).
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

std::vector<time_range> split_crowded_range(const time_range& range, std::int64_t shard_size_ms,
                                            std::uint64_t parts) {
    const wide begin = nanoseconds_of(range.begin);
    const wide end = nanoseconds_of(range.end);
    // The division rounds down, so there can be more pieces than parts: 10 ms in 4 parts gives a
    // step of 2 ms and five pieces.
    wide step_ms =
        (milliseconds_of(range.end) - milliseconds_of(range.begin)) / wide{std::max<std::uint64_t>(parts, 1)};
    if (step_ms == 0) {
        mvl::log::log(mvl::log::level::warning,
                      "Lots of data in small range ({}, {}). Trying to split it by milliseconds...\n",
                      mvl::query::format_time_point(range.begin), mvl::query::format_time_point(range.end));
        // A step of 0 would keep the loops below from ever advancing.
        step_ms = 1;
    }
    const wide step = step_ms * ns_per_ms;
    const wide shard_ms = std::max<std::int64_t>(shard_size_ms, 1);

    std::vector<time_range> pieces;
    // The range ends no later than the shard it begins in. Ends are exclusive, so an end exactly
    // on the boundary still counts as inside.
    if (end <= shard_start_ns(range.begin, shard_ms) + shard_ms * ns_per_ms) {
        wide piece_begin = begin;
        // A cut at the end itself is left out, so the last piece is never empty. When the first
        // cut already reaches the end, the range comes back as one piece, which the caller takes
        // as "cannot be cut".
        for (wide cut = begin + step; cut < end; cut += step) {
            pieces.push_back({from_nanoseconds(piece_begin), from_nanoseconds(cut)});
            piece_begin = cut;
        }
        pieces.push_back({from_nanoseconds(piece_begin), range.end});
        pieces.front().begin = range.begin;
        return pieces;
    }
    wide piece_begin = begin;
    for (wide t = begin + step; t < end; t += step) {
        const wide start = shard_start_ns(from_nanoseconds(t), shard_ms);
        // Several steps may fall into one shard; only the first moves the cut. For [500, 2500) ms,
        // 1,000 ms shards and a 500 ms step, the steps at 1000, 1500 and 2000 round down to 1000,
        // 1000 and 2000, giving cuts at 1000 and 2000.
        if (start > piece_begin) {
            pieces.push_back({from_nanoseconds(piece_begin), from_nanoseconds(start)});
            piece_begin = start;
        }
    }
    // For example [59000, 60001) ms in 6 parts steps by 166 ms; the last step, 59996, still rounds
    // down to 59000.
    if (pieces.empty()) {
        // No step landed past a boundary (the range crosses one within its last step): cutting at
        // the first boundary still makes progress where the steps would give the range back whole.
        const wide boundary = shard_start_ns(range.begin, shard_ms) + shard_ms * ns_per_ms;
        pieces.push_back({range.begin, from_nanoseconds(boundary)});
        piece_begin = boundary;
    }
    pieces.push_back({from_nanoseconds(piece_begin), range.end});
    pieces.front().begin = range.begin;
    return pieces;
}

std::vector<std::vector<time_range>> pack_ranges_into_batches(std::span<const counted_range> leaves,
                                                              std::uint64_t limit) {
    std::vector<std::vector<time_range>> batches;
    std::uint64_t total = 0;
    for (const counted_range& leaf : leaves) {
        total += leaf.count;
        // A leaf over the limit leaves total above it, so the next leaf opens a new batch even
        // with a count of 0. With a limit of 100, counts 40, 50, 30 reach 90, then 120, and the
        // third starts the second batch.
        if (batches.empty() || total > limit) {
            batches.push_back({leaf.range});
            total = leaf.count;
            continue;
        }
        time_range& last = batches.back().back();
        if (leaf.range.begin == last.end) {
            last.end = leaf.range.end;
        } else {
            batches.back().push_back(leaf.range);
        }
    }
    return batches;
}

std::vector<std::vector<time_range>> split_ranges_by_size(point_counter& counter,
                                                          std::span<const time_range> ranges,
                                                          const range_sizing_parameters& parameters) {
    if (ranges.empty()) return {};
    const std::uint64_t limit = point_limit(parameters.buffer_size, parameters.column_type);
    const std::vector<time_range> merged = merge_ranges({ranges.begin(), ranges.end()});

    counted_bounds first_level = counter.count_with_bounds(merged);
    const std::vector<std::uint64_t> counts = checked(std::move(first_level.counts), merged.size());
    std::vector<sized_leaf> leaves;
    leaves.reserve(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) leaves.push_back({merged[i], counts[i]});
    if (first_level.first) leaves.front().range.begin = *first_level.first;
    // Ends are exclusive, so the last point stays inside only if the range ends 1 ns after it.
    if (first_level.last) leaves.back().range.end = mvl::timespec(*first_level.last).add_nanoseconds(1);

    auto crowded = [&](const sized_leaf& leaf) { return leaf.count > limit && !leaf.whole; };
    // Each level replaces the crowded leaves by their pieces, in place, and counts the new pieces
    // in one call; the tree is kept flat, in time order.
    while (std::any_of(leaves.begin(), leaves.end(), crowded)) {
        std::vector<sized_leaf> next;
        // Positions in next rather than pointers, because next reallocates as it grows.
        std::vector<std::size_t> fresh;
        for (sized_leaf& leaf : leaves) {
            if (!crowded(leaf)) {
                next.push_back(leaf);
                continue;
            }
            // Aims at pieces about half full, to leave room for uneven data: 1,000 points with a
            // limit of 100 ask for 20 parts. 150 points would ask for 3 and get the minimum of 4.
            // The product is wide so that a huge count cannot overflow.
            const wide wanted = wide{2} * leaf.count / limit;
            const auto parts = static_cast<std::uint64_t>(std::max<wide>(wanted, 4));
            std::vector<time_range> pieces = split_crowded_range(leaf.range, parameters.shard_size_ms, parts);
            if (pieces.size() == 1) {
                leaf.whole = true;
                next.push_back(leaf);
                continue;
            }
            for (const time_range& piece : pieces) {
                fresh.push_back(next.size());
                next.push_back({piece, 0});
            }
        }
        leaves = std::move(next);
        // Every crowded leaf turned out to be whole, so there is nothing new to count.
        if (fresh.empty()) break;
        if (fresh.size() >= 10'000)
            mvl::log::log(mvl::log::level::warning,
                          "A lot of count aggregations have been queried at once ({}).", fresh.size());
        std::vector<time_range> asked;
        asked.reserve(fresh.size());
        for (std::size_t i : fresh) asked.push_back(leaves[i].range);
        const std::vector<std::uint64_t> fresh_counts = checked(counter.count(asked), asked.size());
        for (std::size_t k = 0; k < fresh.size(); ++k) leaves[fresh[k]].count = fresh_counts[k];
    }

    std::vector<counted_range> packed;
    packed.reserve(leaves.size());
    // Leaves without points are kept too, so the batches still cover the gaps between points
    // inside the merged ranges.
    for (const sized_leaf& leaf : leaves) packed.push_back({leaf.range, leaf.count});
    return pack_ranges_into_batches(packed, limit);
}

}  // namespace mvl::replicate
