// The firehose read over the source cluster, and what building a window's operations asks of it.
//
// - cluster_firehose_reader: the seven-column query first on every read; when the cluster
//   refuses it (mvl::api::exception), the six-column one. A result of the wrong shape is
//   corruption_error and is not retried.
// - last_firehose_timestamp: the newest firehose row's stamp (a `last` aggregation of
//   `message_id`); replicate_error "Got empty firehose" when there is none.
// - cluster_point_counter: range sizing's counts as count, first and last aggregations of the
//   column, one aggregate call a level.
// - cluster_window_sources: a table the source no longer has gives no batches (its points
//   changes are skipped with a warning by the window's rules).
// One object per thread: each works on the connections of the thread's environment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/cluster.h"
#include "tools/replicate/environment.h"
#include "tools/replicate/firehose_window.h"
#include "tools/replicate/range_sizing.h"

namespace mvl::replicate {

class cluster_firehose_reader final : public firehose_reader {
public:
    cluster_firehose_reader(const api::cluster& source, std::string firehose_table)
        : source_(source), table_(std::move(firehose_table)) {}
    firehose_rows read(const mvl::timespec& from, const mvl::timespec& to,
                       std::optional<std::uint32_t> limit) override;

private:
    firehose_rows read_format(std::size_t column_count, const mvl::timespec& from, const mvl::timespec& to,
                              std::optional<std::uint32_t> limit);
    const api::cluster& source_;
    std::string table_;
};

mvl::timespec last_firehose_timestamp(const api::cluster& source, const std::string& firehose_table);

class cluster_point_counter final : public point_counter {
public:
    cluster_point_counter(const api::cluster& source, const std::string& table, const std::string& column,
                          std::int32_t column_type)
        : source_(source), table_(table), column_(column), type_(column_type) {}
    std::vector<std::uint64_t> count(std::span<const time_range> ranges) override;
    counted_bounds count_with_bounds(std::span<const time_range> ranges) override;

private:
    const api::cluster& source_;
    const std::string& table_;
    const std::string& column_;
    std::int32_t type_;
};

class cluster_window_sources final : public window_sources {
public:
    explicit cluster_window_sources(environment& env) : env_(env) {}
    void forget_table(const std::string& table) override;
    std::optional<std::vector<std::vector<time_range>>> split_points(
        const std::string& table, const std::string& column, std::span<const time_range> ranges) override;

private:
    environment& env_;
};

// The window [from, to) of the firehose as operations numbered from `first_index`.
firehose_operations get_firehose_operations(environment& env, const std::string& firehose_table,
                                            const mvl::timespec& from, const mvl::timespec& to,
                                            std::uint32_t batch_size, std::uint32_t first_index);

}  // namespace mvl::replicate
