// The steps of a pass on the two clusters: the replication log and the synchronised timestamp in
// the destination, the firehose in the source, the appliers on the pool; and the whole run from
// the command line's options.
//
// - The log: one string point per operation at (number s, 0 ns). Reading it expands each
//   whole-table placeholder into the table's creation and its column copies (range sizing on the
//   source), written in place of the placeholder in one truncating write.
// - A placeholder of a table that the source no longer has is dropped from the log with a warning:
//   nothing of it is left to copy, and the firehose holds its removal.
// - resync_destination: the synchronised timestamp and every destination table go, so that the
//   next loop copies everything afresh. set_synchronized_timestamp: an empty log and the given
//   time, so that the loop replays from there without a copy.
// The steps run on the thread that built the pool; expansions and applications on its workers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tools/replicate/environment.h"
#include "tools/replicate/replicate_options.h"
#include "tools/replicate/replication_log.h"
#include "tools/replicate/synchronize.h"

namespace mvl::replicate {

class cluster_steps final : public synchronization_steps {
public:
    cluster_steps(replication_pool& pool, std::string firehose_table)
        : pool_(pool), firehose_(std::move(firehose_table)) {}

    std::optional<mvl::timespec> synchronized_timestamp() override;
    mvl::timespec last_firehose_timestamp() override;
    void create_replication_logs() override;
    void create_synchronized_timestamp(const mvl::timespec& t) override;
    void update_synchronized_timestamp(const mvl::timespec& t) override;
    void add_tags_actualization_operations() override;
    update_operations get_logs_operations(std::uint32_t batch_size) override;
    std::optional<std::uint32_t> last_logged_index() override;
    firehose_operations get_firehose_operations(const mvl::timespec& from, const mvl::timespec& to,
                                                std::uint32_t batch_size, std::uint32_t first_index) override;
    void write_operations_to_log(const update_operations& batch) override;
    void apply_operations(update_operations batch) override;

private:
    environment& main() { return pool_.environment(); }
    replication_pool& pool_;
    std::string firehose_;
};

// The points into the log's column: appended, or written over `replace` (which alone erases).
void write_log_points(const api::cluster& destination, std::span<const log_point> points,
                      std::span<const time_range> replace);

// The log table dropped when present and made again empty.
void recreate_replication_log(const api::cluster& destination);

void resync_destination(environment& env);
void set_synchronized_timestamp(environment& env, const mvl::timespec& t);

// What a pass stopped by a signal says: the firehose position the destination's timestamp holds.
std::string interrupted_line(const mvl::timespec& position);

// One pass from connected clusters to the final timing line; 0, or an exception. SIGINT or
// SIGTERM ends it before the next log read or window, with the interrupted line on standard
// error and 128 + the signal's number; a second signal ends the process at once. A point copy
// replaces its ranges whole, so one that a signal or a kill cut short is made again by the next
// run without a row stored twice.
int run_replication(const replicate_options& options);

}  // namespace mvl::replicate
