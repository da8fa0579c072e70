// mvl::query::ast::parsed_revoke: REVOKE privileges ON tables FROM users, as written.
// privileges is the combined value of the list; tables and users keep text order. A plain value.
#pragma once

#include <string>
#include <vector>

#include "query/tree/privilege.h"
#include "query/tree/table_source.h"

namespace mvl::query::ast {

struct parsed_revoke {
    auth::privilege privileges{auth::privilege::none};
    from_list tables;
    std::vector<std::string> users;

    friend bool operator==(const parsed_revoke&, const parsed_revoke&) = default;
};

}  // namespace mvl::query::ast
