// The one road by which this layer writes log lines (levels as the logger's: 0 detailed .. 5 panic).
//
// Lines go to the process logger (nothing when none runs) and, when one is installed, to a sink
// that reads them back (tests). Safe from any thread; never fails towards the caller.
#pragma once

#include <cstdint>
#include <string_view>

namespace mvl::api {

using log_sink = void (*)(std::uint8_t level, std::string_view text);

// Replaces the sink and answers the previous one; nullptr drops every line.
log_sink set_log_sink(log_sink sink) noexcept;
void log_line(std::uint8_t level, std::string_view text) noexcept;

}  // namespace mvl::api
