/*
 * Plans a batch push by working out, table by table, which time shards the rows and truncate
 * ranges touch. plan_shards first has plan_tables check the input, collect the columns and cut the
 * truncate ranges at shard borders into one shared list. It then runs a shard_walk over a table's
 * timestamps and its slice of that list, merging both into slots that carry a shard start and two
 * counts. Slots hold no positions, so a reader must take rows and pieces in order, adding up the
 * counts as it goes. The offset writers stand apart and turn a run of timestamps into nanoseconds
 * since a shard's start.
 */
#include "client/batch/push_plan.h"

#include <cstring>
#include <limits>

#include "client/wire/shard_rows.h"
#include "client/wire/shard_spans.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

using wide = query::wide_time;
using query::shard_end_ns;
using query::shard_number_at;

mvl::timespec to_timespec(const mvl_timespec_t& t) noexcept {
    return {t.tv_sec, t.tv_nsec};
}

query::shard_position position_of(const mvl::timespec& t, std::int64_t shard_ms) noexcept {
    return query::shard_key(t, &shard_ms);
}

// The next row's position. Rows mostly follow in time order, so a row that falls in the shard of
// the row before (`start_ms`, from position_of) is placed without a division; others, and every
// time before the epoch, go through position_of.
query::shard_position next_position(const mvl::timespec& t, std::int64_t start_ms,
                                    std::int64_t shard_ms) noexcept {
    const std::int64_t ms = query::shard_milliseconds(t);
    // With start_ms 4000 and 1000 ms shards, 4999 stays in the shard with 999 ms of offset, while
    // 5000 goes to position_of. Testing the sign and order first keeps the subtraction from
    // overflowing.
    if (start_ms >= 0 && ms >= start_ms && ms - start_ms < shard_ms)
        return {start_ms, query::shard_offset(t, ms - start_ms)};
    return position_of(t, shard_ms);
}

}  // namespace

// Ranges are half-open, and the pieces keep the order of the input. Counting comes before cutting,
// so a failed call returns no pieces.
split_ranges_result split_ranges_by_shard(std::vector<time::interval> ranges, std::int64_t shard_ms) {
    split_ranges_result result;
    if (shard_ms <= 0) {
        result.status = MVL_E_INVALID_ARGUMENT;
        return result;
    }
    std::uint64_t total = 0;
    for (const time::interval& range : ranges) {
        const wide begin = query::wide_nanoseconds(range.begin);
        const wide end = query::wide_nanoseconds(range.end);
        if (begin >= end) continue;
        // The end is exclusive, so the last shard is that of end - 1. With 1000 ms shards, 0.5 s
        // to 2 s gives 1 - 0 + 1 = 2 pieces, cut at 1 s; using end itself would count a third.
        const wide count = shard_number_at(end - 1, shard_ms) - shard_number_at(begin, shard_ms) + 1;
        // The limit holds for one range, not for the sum over the ranges.
        if (count > static_cast<wide>(max_pieces_per_range)) {
            log::log(log::level::error,
                     "a truncate range of {} s to {} s cuts into more than {} shards of {} ms",
                     range.begin.seconds, range.end.seconds, max_pieces_per_range, shard_ms);
            result.status = MVL_E_INVALID_ARGUMENT;
            return result;
        }
        total += static_cast<std::uint64_t>(count);
    }
    result.pieces.reserve(total);
    for (const time::interval& range : ranges) {
        const wide end = query::wide_nanoseconds(range.end);
        // An empty or reversed range fails the loop condition at once, matching the skip in the
        // counting pass.
        for (wide b = query::wide_nanoseconds(range.begin); b < end;) {
            const wide e = std::min(end, shard_end_ns(shard_number_at(b, shard_ms), shard_ms));
            result.pieces.push_back({query::time_of_wide(b), query::time_of_wide(e)});
            b = e;
        }
    }
    return result;
}

// Needs room for 8 bytes per row at out. For a row at 5 s + 250 ns and start_ms 4000 it writes
// 5000000250 - 4000000000 = 1000000250.
void write_shard_row_offsets(strided_span<mvl_timespec_t> run, std::int64_t start_ms,
                             std::uint8_t* out) noexcept {
    // shard_offset(t, shard_milliseconds(t) - start) in the same wrapping 64-bit arithmetic:
    // ns % 10^6 + (s * 1000 + ns / 10^6 - start) * 10^6 is s * 10^9 + ns - start * 10^6, without
    // the division.
    const std::uint64_t start_ns = static_cast<std::uint64_t>(start_ms) * 1'000'000u;
    for (std::size_t i = 0; i < run.size(); ++i, out += sizeof(std::uint64_t)) {
        const mvl_timespec_t& t = run[i];
        const std::uint64_t offset = static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
                                     static_cast<std::uint64_t>(t.tv_nsec) - start_ns;
        // Copying bytes lets out have any alignment.
        std::memcpy(out, &offset, sizeof offset);
    }
}

void shard_row_offsets(strided_span<mvl_timespec_t> run, std::int64_t start_ms,
                       std::vector<std::int64_t>& out) {
    out.resize(run.size());
    write_shard_row_offsets(run, start_ms, reinterpret_cast<std::uint8_t*>(out.data()));
}

// Replaces plan.tables but appends to plan.ranges. An error returns at once and leaves the plan
// partly filled.
mvl_error_t plan_tables(const mvl_exp_batch_push_table* tables, std::size_t table_count,
                        const mvl_exp_batch_push_table_schema* schemas, bool truncate, push_plan& plan) {
    std::size_t total_ranges = 0;
    for (std::size_t i = 0; i < table_count; ++i) total_ranges += tables[i].truncate_range_count;
    plan.tables.assign(table_count, table_plan{});
    if (truncate) plan.ranges.reserve(total_ranges);

    for (std::size_t i = 0; i < table_count; ++i) {
        const mvl_exp_batch_push_table& table = tables[i];
        const mvl_exp_batch_push_table_schema& schema = schemas[i];
        table_plan& tp = plan.tables[i];
        tp.column_names.reserve(table.column_count);
        tp.column_indexes.reserve(table.column_count);
        for (std::size_t k = 0; k < table.column_count; ++k) {
            tp.column_names.emplace_back(table.columns[k].name.data, table.columns[k].name.length);
            tp.column_indexes.push_back(static_cast<std::int64_t>(schema.columns[k].index));
        }

        // An index rather than a pointer, since later tables may make plan.ranges reallocate.
        tp.first_piece = plan.ranges.size();
        if (truncate && table.truncate_range_count != 0) {
            std::vector<time::interval> ranges(table.truncate_range_count);
            for (std::size_t r = 0; r < ranges.size(); ++r)
                ranges[r] = {
                    query::time_of_wide(query::wide_nanoseconds(to_timespec(table.truncate_ranges[r].begin))),
                    query::time_of_wide(query::wide_nanoseconds(to_timespec(table.truncate_ranges[r].end)))};
            time::normalize_ranges(ranges);
            // Also rejects a shard size of zero or less, even if the ranges turn out empty.
            split_ranges_result split = split_ranges_by_shard(std::move(ranges), schema.shard_size);
            if (split.status != MVL_SUCCESS) return split.status;
            plan.ranges.insert(plan.ranges.end(), split.pieces.begin(), split.pieces.end());
        }
        tp.piece_count = plan.ranges.size() - tp.first_piece;
        // A table with nothing to push or truncate may have any shard size; plan_shards skips it
        // by the same test, which must stay in step with this one.
        if (table.row_count == 0 && tp.piece_count == 0) continue;
        if (schema.shard_size <= 0) return MVL_E_INVALID_ARGUMENT;  // would divide by zero
    }
    return MVL_SUCCESS;
}

shard_walk::shard_walk(strided_span<mvl_timespec_t> times, std::int64_t shard_ms,
                       std::span<const time::interval> pieces) noexcept
    : times_(times), shard_ms_(shard_ms), pieces_(pieces) {
    // While j_ is below the row count, row_start_ holds the shard start of row j_; next() relies
    // on this.
    if (!times_.empty()) row_start_ = position_of(to_timespec(times_[0]), shard_ms_).start_ms;
}

// Merges two ascending sequences, taking the lower shard start. Rows in shards 0, 0, 2000 and
// pieces in 1000, 2000 give three slots: 0 with two rows, 1000 with one piece, 2000 with one of
// each. Only neighbours are grouped, so rows that return to an earlier shard open another slot for
// it.
bool shard_walk::next(shard_slot& slot) noexcept {
    const std::size_t rows = times_.size();
    if (j_ >= rows && r_ >= pieces_.size()) return false;
    // A side that has run out compares as the latest start, so the other side wins.
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    slot = shard_slot{};
    const std::int64_t row_start = j_ < rows ? row_start_ : none;
    const auto piece_start_of = [&](std::size_t at) {
        return position_of(pieces_[at].begin, shard_ms_).start_ms;
    };
    const std::int64_t piece_start = r_ < pieces_.size() ? piece_start_of(r_) : none;
    bool set_by_rows = false;
    if (row_start <= piece_start) {
        slot.start_ms = row_start;
        set_by_rows = true;
        while (j_ < rows && row_start_ == slot.start_ms) {
            ++slot.row_count;
            if (++j_ < rows)
                row_start_ = next_position(to_timespec(times_[j_]), row_start_, shard_ms_).start_ms;
        }
    }
    // Compares with the local row_start, taken before the loop above moved row_start_ on. Pieces
    // join the slot if they share the rows' shard, or form one without rows if they come first.
    if ((set_by_rows && piece_start == slot.start_ms) || piece_start < row_start) {
        slot.start_ms = piece_start;
        while (r_ < pieces_.size() && piece_start_of(r_) == slot.start_ms) {
            ++slot.range_count;
            ++r_;
        }
    }
    return true;
}

mvl_error_t plan_shards(const mvl_exp_batch_push_table* tables, std::size_t table_count,
                        const mvl_exp_batch_push_table_schema* schemas, bool truncate, push_plan& plan,
                        const std::size_t* row_strides) {
    if (const mvl_error_t s = plan_tables(tables, table_count, schemas, truncate, plan); s != MVL_SUCCESS)
        return s;
    // Room for one shard per table is only a starting size; the list grows as needed.
    plan.shards.reserve(table_count);
    for (std::size_t i = 0; i < table_count; ++i) {
        table_plan& tp = plan.tables[i];
        if (tables[i].row_count == 0 && tp.piece_count == 0) continue;
        // The walk views plan.ranges, which is complete by now and must not change while the walk
        // runs.
        shard_walk walk(timestamps_of(tables[i], row_strides != nullptr ? row_strides[i] : 0),
                        schemas[i].shard_size,
                        std::span<const time::interval>(plan.ranges).subspan(tp.first_piece, tp.piece_count));
        for (shard_slot slot; walk.next(slot);) {
            plan.shards.push_back(slot);
            ++tp.shard_count;
        }
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::client
