#include "tools/replicate/synchronize.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <tuple>

#include "query/tree/tree_printer.h"
#include "runtime/log/log.h"
#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {

namespace {

// Counts how often each operation came back from the log in this drain. An operation is its kind,
// number and table: a number freed by an applied operation is given again to the next ones that
// a placeholder expands into, which are other operations.
class repeat_guard {
public:
    explicit repeat_guard(unsigned bound) : bound_(bound) {}
    void note(const update_operations& batch) {
        std::apply([&](const auto&... v) { (note_all(v), ...); }, batch.by_kind);
    }

private:
    template <class Ops>
    void note_all(const Ops& ops) {
        for (const auto& op : ops) {
            unsigned& reads = reads_[{static_cast<std::uint64_t>(Ops::value_type::kind), op.index, op.table}];
            if (++reads >= bound_)
                throw replicate_error(
                    fmt::format("The operation {} on the table '{}' was read {} times from the replication "
                                "log without being "
                                "applied: stopping the synchronization.",
                                op.index, op.table, reads));
        }
    }
    unsigned bound_;
    std::map<std::tuple<std::uint64_t, std::uint32_t, std::string>, unsigned> reads_;
};

}  // namespace

synchronization_end synchronize(synchronization_steps& steps, const mvl::timespec& target,
                                std::uint32_t batch_size, bool actualize_all_tags, unsigned repeat_bound,
                                const pass_watch& watch) {
    const auto stop_now = [&] { return watch.stopped && watch.stopped(); };
    const auto reading = [&](const mvl::timespec& at) {
        if (watch.reading) watch.reading(at);
    };
    const auto writing = [&] {
        if (watch.writing) watch.writing();
    };
    mvl::timespec position;
    if (const std::optional<mvl::timespec> stored = steps.synchronized_timestamp()) {
        position = *stored;
    } else {
        // Read before the log is made: changes after it are replayed over the copy.
        position = steps.last_firehose_timestamp();
        writing();
        steps.create_replication_logs();
        steps.create_synchronized_timestamp(position);
    }
    if (actualize_all_tags) {
        writing();
        steps.add_tags_actualization_operations();
    }

    repeat_guard guard(repeat_bound);
    for (;;) {
        if (stop_now()) return {position, true};
        reading(position);
        update_operations batch = steps.get_logs_operations(batch_size);
        writing();
        if (batch.empty()) break;
        guard.note(batch);
        steps.apply_operations(std::move(batch));
    }

    // A window is logged, then the timestamp moves, then it is applied: only whole windows.
    while (position < target) {
        if (stop_now()) return {position, true};
        reading(position);
        const std::optional<std::uint32_t> last = steps.last_logged_index();
        firehose_operations window = steps.get_firehose_operations(mvl::timespec(position).add_nanoseconds(1),
                                                                   mvl::timespec(target).add_nanoseconds(1),
                                                                   batch_size, last ? *last + 1 : 0);
        writing();
        position = window.reached;
        steps.write_operations_to_log(window.operations);
        steps.update_synchronized_timestamp(position);
        steps.apply_operations(std::move(window.operations));
    }
    // A stop during the last window ends the pass as any other: the caller says where it stands.
    if (stop_now()) return {position, true};
    mvl::log::log(mvl::log::level::info, "Clusters synchronized on firehose's timestamp {}.",
                  mvl::query::format_time_point(position));
    return {position, false};
}

}  // namespace mvl::replicate
