/*
 * Keeps the installed sink in one atomic pointer, so a log() during a swap reads a whole value.
 */
#include "persistence/persistence_log.h"

#include <atomic>

namespace mvl::persistence {
namespace {
std::atomic<log_sink> installed_sink{nullptr};
}

log_sink set_log_sink(log_sink sink) noexcept {
    return installed_sink.exchange(sink);
}

log_sink current_log_sink() noexcept {
    return installed_sink.load(std::memory_order_acquire);
}

}  // namespace mvl::persistence
