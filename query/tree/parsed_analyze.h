// mvl::query::ast::parsed_analyze: ANALYZE columns FROM tables [IN time ranges].
//
// An empty column list stands for '*'. Without IN the time ranges hold the one interval from
// 1970-01-01 to 5000-01-01 (analyze_default_time_range) and no filter. A plain value.
#pragma once

#include <string>
#include <vector>

#include "query/tree/table_source.h"
#include "query/tree/time_ranges_spec.h"

namespace mvl::query::ast {

struct parsed_analyze {
    std::vector<std::string> columns;
    from_list tables;
    time_ranges_spec time_ranges;

    friend bool operator==(const parsed_analyze&, const parsed_analyze&) = default;
};

// [1970-01-01T00:00:00Z, 5000-01-01T00:00:00Z) and nothing else.
inline time_ranges_spec analyze_default_time_range() {
    return default_time_ranges();
}

}  // namespace mvl::query::ast
