/*
 * Copies and appends message lists under the mutex the readers also take, so a reader sees whole
 * entries only.
 */
#include "client/network/message_sink.h"

namespace mvl::client {

void message_sink::add(std::string_view entry_name, std::span<const std::string> messages) {
    if (!active() || messages.empty()) return;
    message_entry entry{std::string(entry_name), std::vector<std::string>(messages.begin(), messages.end())};
    // The strings are already copied here, so the lock covers only the append.
    const std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<message_entry> message_sink::entries() const {
    const std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::size_t message_sink::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace mvl::client
