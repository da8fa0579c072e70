// One replication pass after the sessions are open: make sure the log and the synchronised
// timestamp exist (planning a full copy at the very first pass), drain the log, then replay the
// firehose window by window up to the target.
//
// - A window's operations enter the log before the synchronised timestamp moves to the window's
//   end, and are applied after; a stop anywhere leaves a state the next pass resumes from.
// - A window is numbered after what the log still holds (operations that failed earlier), so
//   that erasing an applied operation never takes a leftover of the same number with it.
// - An operation that the drain reads `repeat_bound` times without its job erasing it stops the
//   pass with replicate_error, rather than being read again for ever.
// - `watch.stopped` is asked before each log read of the drain, before each window and once the
//   target is reached: true ends the pass there, with every batch begun applied (or left in the
//   log) and the log and the timestamp as they are. `watch.reading` is told, before each read of
//   the drain and of the firehose, the position the destination then stands at (nothing the pass
//   waits for can change it); `watch.writing` before the pass writes (its first write included:
//   the reads before it leave the destination as the caller left it).
// Sequential on the calling thread; parallel work happens inside the steps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "runtime/time/time_point.h"
#include "tools/replicate/firehose_window.h"
#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

// The cluster side of a pass.
class synchronization_steps {
public:
    virtual ~synchronization_steps() = default;
    // Absent when the destination has no synchronised timestamp.
    virtual std::optional<mvl::timespec> synchronized_timestamp() = 0;
    virtual mvl::timespec last_firehose_timestamp() = 0;
    virtual void create_replication_logs() = 0;
    virtual void create_synchronized_timestamp(const mvl::timespec& t) = 0;
    virtual void update_synchronized_timestamp(const mvl::timespec& t) = 0;
    virtual void add_tags_actualization_operations() = 0;
    virtual update_operations get_logs_operations(std::uint32_t batch_size) = 0;
    virtual std::optional<std::uint32_t> last_logged_index() = 0;
    virtual firehose_operations get_firehose_operations(const mvl::timespec& from, const mvl::timespec& to,
                                                        std::uint32_t batch_size,
                                                        std::uint32_t first_index) = 0;
    virtual void write_operations_to_log(const update_operations& batch) = 0;
    virtual void apply_operations(update_operations batch) = 0;
};

inline constexpr unsigned default_repeat_bound = 3;

// Where a pass ended: the firehose position applied or logged, and whether `stopped` ended it
// before the target.
struct synchronization_end {
    mvl::timespec position;
    bool stopped = false;
};

// What a pass tells its caller about a stop; each member optional.
struct pass_watch {
    std::function<bool()> stopped;
    std::function<void(const mvl::timespec& position)> reading;
    std::function<void()> writing;
};

synchronization_end synchronize(synchronization_steps& steps, const mvl::timespec& target,
                                std::uint32_t batch_size, bool actualize_all_tags,
                                unsigned repeat_bound = default_repeat_bound, const pass_watch& watch = {});

}  // namespace mvl::replicate
