// mvl::query::ast::parsed_drop_table: DROP TABLE [IF EXISTS] tables; the tables in written
// order. A plain value.
#pragma once

#include "query/tree/table_source.h"

namespace mvl::query::ast {

struct parsed_drop_table {
    bool if_exists{false};
    from_list tables;

    friend bool operator==(const parsed_drop_table&, const parsed_drop_table&) = default;
};

}  // namespace mvl::query::ast
