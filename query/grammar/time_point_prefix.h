// The time point that a text begins with, read by one parser kept for many texts (entry contents
// converted row after row): building the grammar costs far more than one parse.
// - read() matches the longest time point at the start of the text; whatever follows it is left
//   unread. No match, and the bad-fraction failure, give an empty result.
// - "now" and its kin are fixed when the reader is built. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "runtime/time/time_point.h"

namespace mvl::query {

struct timespec_parser;

class time_point_prefix_reader {
public:
    time_point_prefix_reader();
    ~time_point_prefix_reader();
    time_point_prefix_reader(const time_point_prefix_reader&) = delete;
    time_point_prefix_reader& operator=(const time_point_prefix_reader&) = delete;

    std::optional<timespec> read(std::string_view text) const;

private:
    std::unique_ptr<const timespec_parser> parser_;
    std::int64_t ticks_;  // the clock when the reader was built
};

}  // namespace mvl::query
