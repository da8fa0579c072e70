// Log lines of the persistence layer.
//
// - Every line goes through one process-wide sink with a level (0 detailed ... 5 panic) and the
//   formatted text; without a sink a line is dropped, as it is when no logger runs.
// - The program frame points the sink at the process logger; tests point it at a recorder.
// - set_log_sink is meant for start-up and tests; log() may be called from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace mvl::persistence {

enum class log_level : std::uint8_t { detailed = 0, debug, info, warning, error, panic };

using log_sink = void (*)(log_level level, std::string_view text);

// Returns the sink that was installed before.
log_sink set_log_sink(log_sink sink) noexcept;
log_sink current_log_sink() noexcept;

template <class... Args>
void log(log_level level, fmt::format_string<Args...> format, Args&&... args) {
    if (const log_sink sink = current_log_sink()) {
        const std::string text = fmt::format(format, std::forward<Args>(args)...);
        sink(level, text);
    }
}

}  // namespace mvl::persistence
