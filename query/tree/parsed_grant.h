// mvl::query::ast::parsed_grant: GRANT privileges ON tables TO users, as written.
// privileges is the combined value of the list; tables and users keep text order. A plain value.
#pragma once

#include <string>
#include <vector>

#include "query/tree/privilege.h"
#include "query/tree/table_source.h"

namespace mvl::query::ast {

struct parsed_grant {
    auth::privilege privileges{auth::privilege::none};
    from_list tables;
    std::vector<std::string> users;

    friend bool operator==(const parsed_grant&, const parsed_grant&) = default;
};

}  // namespace mvl::query::ast
