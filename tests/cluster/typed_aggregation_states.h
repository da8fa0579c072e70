// The aggregation states of aggregation_states.h computed straight from a bucket's typed column:
// no stored row per value, no copy of the rows. It answers byte for byte what
// put_aggregation_state() answers over the same rows (the present, non-null rows of each span in
// span order), for int64, double and time point columns and the codes count, first, last, min,
// max, abs_min, abs_max (any of those kinds) and sum, mean, sum_of_abs, sum_of_squares,
// quadratic_mean, product, harmonic_mean, spread (numbers). Anything else (texts, columns of
// several kinds, other codes, a code the kind has no state for) it leaves to the generic road:
// false, nothing written.
//
// summarise_column() makes one pass over the spans and keeps what those codes need, so that
// several codes over the same rows cost one pass (column_summaries.h keeps them); null where the
// typed road takes no code at all (no spans, several kinds, texts). A summary that is not `full`
// skips the magnitude picks and the folds past the sum, which only the codes of
// needs_full_summary() read; summary_answers() tells whether a summary answers a code, and
// put_summarised_state() writes nothing for one it does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tests/cluster/bucket_rows.h"

namespace mvl::testing {

// Rows [first, last) of one bucket's time line and the column's cells over it.
struct column_span {
    const mvl::timespec* times = nullptr;
    const column_cells* cells = nullptr;
    std::size_t first = 0;
    std::size_t last = 0;
};

struct column_summary;

std::shared_ptr<const column_summary> summarise_column(std::span<const column_span> spans, bool full);
bool needs_full_summary(std::uint8_t code);
// Whether the typed road answers the code over any kind (the codes above).
bool typed_road_takes(std::uint8_t code);
bool summary_answers(const column_summary& summary, std::uint8_t code);
bool put_summarised_state(std::vector<std::uint8_t>& out, std::uint8_t code, const column_summary& summary);

bool put_typed_aggregation_state(std::vector<std::uint8_t>& out, std::uint8_t code,
                                 std::span<const column_span> spans);

}  // namespace mvl::testing
