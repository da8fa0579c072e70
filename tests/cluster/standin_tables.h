// What the stand-in program is told to hold and prints of what it kept, for end-to-end checks of
// programs that push rows to it.
//
// A table option reads "NAME:SHARD_MS:COLUMN=TYPE,COLUMN=TYPE,..." (types by name, in any case,
// or by number: double 0, blob 1, int64 2, timestamp 3, string 4; symbol 5 takes
// "=symbol/TABLE").
// The table is put at the node owning its name.
//
// A kept row prints as "kept TABLE SECONDS.NANOSECONDS VALUE..." (the row's time from its shard
// start and offset, nanoseconds in 9 digits), one value per column in pushed order: an integer in
// decimal, a double as the 16 hexadecimal digits of its bits, a time point like the row's time
// ("null" for the null one), string and blob bytes as they are. Lines come sorted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/cluster/table_catalogue.h"

namespace mvl::testing {

class cluster;

std::optional<std::pair<std::string, stored_table>> parse_table_option(std::string_view text);
void seed_table(cluster& c, const std::string& name, const stored_table& table);

std::vector<std::string> kept_row_lines(cluster& c);

}  // namespace mvl::testing
