// mvl::query::ast::parsed_show_table: SHOW TABLE tables; the tables in text order. A plain value.
#pragma once

#include "query/tree/table_source.h"

namespace mvl::query::ast {

struct parsed_show_table {
    from_list tables;

    friend bool operator==(const parsed_show_table&, const parsed_show_table&) = default;
};

}  // namespace mvl::query::ast
