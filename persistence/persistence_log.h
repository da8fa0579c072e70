// Log lines of the persistence layer.
//
// - A line goes to the process logger (runtime/log/log.h: dropped when no logger runs or the level
//   is below its threshold), or, while one is installed, to a sink that receives the level and
//   the formatted text instead (tests record lines this way).
// - set_log_sink is meant for tests; log() may be called from any thread.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

#include "runtime/log/log.h"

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
        return;
    }
    mvl::log::log(static_cast<mvl::log::level>(level), fmt::string_view(format), args...);
}

}  // namespace mvl::persistence
