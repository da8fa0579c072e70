// Selected entries that print alike (tables included) at one output position feed that column
// the same cells: every walk that turns entries into columns takes each such entry once, or the
// column's rows, or its folded values, would come twice.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "query/tree/selected_entry.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {

class repeated_entries {
public:
    // True when an entry given earlier sat at this entry's position with the same qualified text.
    bool repeats(const selected_entry& entry) {
        return entry.position && !seen_.emplace(*entry.position, to_string(entry.expression, true)).second;
    }

private:
    std::set<std::pair<std::uint32_t, std::string>> seen_;
};

}  // namespace mvl::query
