/*
 * Keeps the time each transaction was last heard of and hands over those silent for too long, with
 * one mutex around the time-out and the map.
 */
#include "tests/cluster/transaction_timeouts.h"

#include <variant>

#include "tests/cluster/request_fields.h"

namespace mvl::testing {

void transaction_timeouts::set_timeout_ms(std::uint64_t ms) {
    std::lock_guard lock(mutex_);
    timeout_ms_ = ms;
    // Switching off forgets the known transactions, so a later time-out does not end them.
    if (ms == 0) last_heard_.clear();
}

void transaction_timeouts::heard(const mvl::uuid& transaction) {
    std::lock_guard lock(mutex_);
    if (timeout_ms_ == 0) return;
    // A repeated request overwrites the entry, which restarts its time.
    last_heard_[{transaction.first, transaction.second, transaction.id, transaction.counter}] = {
        transaction, clock::now()};
}

void transaction_timeouts::heard_in(const protocol::message& request) {
    // No lock is taken here: heard() takes the mutex itself, and it is not recursive.
    const auto note = [this](const chord::chord_carrier_request& r) {
        if ((r.options & transactional_option) != 0 && r.uuid != mvl::uuid{}) heard(r.uuid);
    };
    if (const auto* one = std::get_if<chord::chord_carrier_request>(&request)) note(*one);
    if (const auto* many = std::get_if<std::vector<chord::chord_carrier_request>>(&request))
        for (const auto& r : *many) note(r);
}

std::vector<mvl::uuid> transaction_timeouts::take_timed_out() {
    std::lock_guard lock(mutex_);
    std::vector<mvl::uuid> out;
    if (timeout_ms_ == 0) return out;
    const clock::time_point due = clock::now() - std::chrono::milliseconds(timeout_ms_);
    for (auto it = last_heard_.begin(); it != last_heard_.end();) {
        // With a time-out of 50, one heard at 100 is due from 150 on. Erasing it means it is
        // reported once.
        if (it->second.second <= due) {
            out.push_back(it->second.first);
            it = last_heard_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

}  // namespace mvl::testing
