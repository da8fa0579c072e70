// mvl::query::ast::parsed_trim: TRIM TABLE tables [IN time ranges]. Without IN the time ranges
// are default_time_ranges() (the whole time line). A plain value.
#pragma once

#include "query/tree/table_source.h"
#include "query/tree/time_ranges_spec.h"

namespace mvl::query::ast {

struct parsed_trim {
    from_list tables;
    time_ranges_spec time_ranges;

    friend bool operator==(const parsed_trim&, const parsed_trim&) = default;
};

}  // namespace mvl::query::ast
