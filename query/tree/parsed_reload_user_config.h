// mvl::query::ast::parsed_reload_user_config: RELOAD USER CONFIG [FROM FILE 'name'].
// filename is empty when the statement names no file. A plain value.
#pragma once

#include <string>

namespace mvl::query::ast {

struct parsed_reload_user_config {
    std::string filename;

    friend bool operator==(const parsed_reload_user_config&, const parsed_reload_user_config&) = default;
};

}  // namespace mvl::query::ast
