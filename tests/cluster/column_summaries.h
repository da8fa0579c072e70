// A node's column summaries (typed_aggregation_states.h) kept between aggregation requests: the
// next code asked over the same column and rows is answered without another pass.
//
// - Per table, the bucket snapshots the summaries were computed from; a request that sees other
//   snapshots (a bucket changed, came or went) drops the table's summaries first. The kept
//   snapshots stay pinned: the shard store changes a bucket in place only while nobody else
//   holds it, so a pinned one is never changed under its summaries and a change comes as a new
//   snapshot.
// - A summary is keyed by its spans: per span the column's cells (one snapshot's column) and its
//   rows [first, last).
// - Bounded: at most `tables` tables and `per_table` summaries each; past either bound the
//   oldest table, or the table's summaries, are dropped.
// Safe from any thread; the pass runs outside the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/cluster/typed_aggregation_states.h"

namespace mvl::testing {

class column_summaries {
public:
    explicit column_summaries(std::size_t tables = 16, std::size_t per_table = 4096);

    // A summary of one column over the spans that answers the code, each span a run of one of
    // `snapshots` (the table's buckets as the request saw them); null where the typed road takes
    // no code. One kept without what the code needs is replaced by a full one.
    std::shared_ptr<const column_summary> summary_of(
        std::string_view table, const std::vector<std::shared_ptr<const bucket_rows>>& snapshots,
        std::span<const column_span> spans, std::uint8_t code);

    // The summaries kept, all tables (for tests).
    std::size_t size() const;

private:
    using key = std::vector<std::tuple<const column_cells*, std::size_t, std::size_t>>;
    struct table_summaries {
        std::uint64_t used = 0;  // the request count when last asked: the least used goes first
        std::vector<std::shared_ptr<const bucket_rows>> snapshots;
        std::map<key, std::shared_ptr<const column_summary>> summaries;
    };

    const std::size_t tables_;
    const std::size_t per_table_;
    mutable std::mutex mutex_;
    std::uint64_t requests_ = 0;
    std::map<std::string, table_summaries, std::less<>> kept_;
};

}  // namespace mvl::testing
