// mvl::query::ast::parsed_show_disk_usage: SHOW DISK_USAGE ON tables; the tables in text order. A plain
// value.
#pragma once

#include "query/tree/table_source.h"

namespace mvl::query::ast {

struct parsed_show_disk_usage {
    from_list tables;

    friend bool operator==(const parsed_show_disk_usage&, const parsed_show_disk_usage&) = default;
};

}  // namespace mvl::query::ast
