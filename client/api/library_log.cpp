/*
 * Forwards each line to the process logger and then to an optional sink kept in one atomic
 * pointer, which is loaded once per line so that the null check and the call see the same
 * function.
 */
#include "client/api/library_log.h"

#include <atomic>

#include "runtime/log/log.h"

namespace mvl::api {
namespace {
std::atomic<log_sink> current_sink{nullptr};
}

log_sink set_log_sink(log_sink sink) noexcept {
    return current_sink.exchange(sink);
}

void log_line(std::uint8_t level, std::string_view text) noexcept {
    mvl::log::log(static_cast<mvl::log::level>(level), "{}", text);
    if (const log_sink sink = current_sink.load(std::memory_order_acquire)) {
        try {
            sink(level, text);
        } catch (...) {
            // Logging never fails towards the caller.
        }
    }
}

}  // namespace mvl::api
