// A whole text read as one time point (the time point grammar's forms, no surrounding
// whitespace), for callers outside the query language such as the feed handler's timestamps.
// Builds a parser per call (so "now" is the time of the call); any thread.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/time/time_point.h"

namespace mvl::query {

// Empty when the text is not exactly one time point (also for a bad fraction).
std::optional<timespec> read_time_point(std::string_view text);

}  // namespace mvl::query
