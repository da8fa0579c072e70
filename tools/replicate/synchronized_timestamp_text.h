// The text of the synchronised timestamp blob: "{seconds}.{nanoseconds}", both plain decimal
// integers (no padding, no terminator).
//
// Reading takes a signed 64-bit integer (an optional "-", then digits; no "+" nor blank), a ".",
// and a second such integer; what follows is ignored and the nanoseconds are not range-checked.
// A failure names the place where reading stopped with a caret under it.
// Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "runtime/time/time_point.h"

namespace mvl::replicate {

// The blob entry that holds the text.
inline constexpr std::string_view synchronized_timestamp_entry =
    "$mvl.replication_logs.synchronized_timestamp";

std::string format_synchronized_timestamp(const mvl::timespec& t);

// The time point, or the failure text "expected '<sec>.<nsec>', got '{}'.\n{}\n{:>{}}".
std::variant<mvl::timespec, std::string> parse_synchronized_timestamp(std::string_view text);

// The same, a failure thrown as corruption_error for the blob entry.
mvl::timespec read_synchronized_timestamp_text(std::string_view text);

}  // namespace mvl::replicate
