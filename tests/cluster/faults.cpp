/*
 * Checks each frame a node reads against the armed faults and returns copies of those that fire.
 * Matching, counting down and dropping spent faults share one lock, so an add or clear from
 * another thread falls wholly before or after a frame.
 */
#include "tests/cluster/faults.h"

#include <algorithm>

namespace mvl::testing {

namespace {

bool matches(const fault& f, const frame_facts& frame) {
    if (f.trigger.count == 0) return false;
    if (f.trigger.alternative && *f.trigger.alternative != frame.alternative) return false;
    if (f.trigger.message_id && std::find(frame.message_ids.begin(), frame.message_ids.end(),
                                          *f.trigger.message_id) == frame.message_ids.end())
        return false;
    if (f.kind == fault_kind::close && frame.frame_number < f.after) return false;
    return true;
}

}  // namespace

void fault_script::add(const fault& f) {
    std::lock_guard lock(mutex_);
    faults_.push_back(f);
}

void fault_script::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::size_t fault_script::armed() const {
    std::lock_guard lock(mutex_);
    return faults_.size();
}

std::size_t fault_script::unfired() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(faults_.begin(), faults_.end(), [](const fault& f) { return !f.fired; }));
}

std::vector<fault> fault_script::fire(const frame_facts& frame) {
    std::lock_guard lock(mutex_);
    std::vector<fault> fired;
    for (fault& f : faults_) {
        if (!matches(f, frame)) continue;
        if (f.trigger.pass > 0) {
            --f.trigger.pass;
            continue;
        }
        // Copied before the changes below, so the caller gets the trigger as it stood before this
        // firing.
        fired.push_back(f);
        f.fired = true;
        // Only the two filters are cleared; a close still waits for its `after`-th frame on each
        // connection.
        if (f.trigger.lasting) {
            f.trigger.alternative.reset();
            f.trigger.message_id.reset();
        }
        // A negative count stays as it is and never reaches the 0 that erase_if drops.
        if (f.trigger.count > 0) --f.trigger.count;
    }
    std::erase_if(faults_, [](const fault& f) { return f.trigger.count == 0; });
    return fired;
}

}  // namespace mvl::testing
