// mvl::query::ast::parsed_show_grants: SHOW GRANTS ON tables; the tables in text order. A plain value.
#pragma once

#include "query/tree/table_source.h"

namespace mvl::query::ast {

struct parsed_show_grants {
    from_list tables;

    friend bool operator==(const parsed_show_grants&, const parsed_show_grants&) = default;
};

}  // namespace mvl::query::ast
