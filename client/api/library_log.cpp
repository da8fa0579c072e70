#include "client/api/library_log.h"

#include <atomic>

namespace mvl::api {
namespace {
std::atomic<log_sink> current_sink{nullptr};
}

log_sink set_log_sink(log_sink sink) noexcept { return current_sink.exchange(sink); }

bool log_enabled() noexcept { return current_sink.load(std::memory_order_relaxed) != nullptr; }

void log_line(std::uint8_t level, std::string_view text) noexcept {
    if (const log_sink sink = current_sink.load(std::memory_order_acquire)) {
        try {
            sink(level, text);
        } catch (...) {
            // Logging never fails towards the caller.
        }
    }
}

}  // namespace mvl::api
