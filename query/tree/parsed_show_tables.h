// mvl::query::ast::parsed_show_tables: SHOW TABLES [LIMIT n]; max_count 0 when no LIMIT is written.
#pragma once

#include <cstdint>

namespace mvl::query::ast {

struct parsed_show_tables {
    std::uint64_t max_count{0};

    friend bool operator==(const parsed_show_tables&, const parsed_show_tables&) = default;
};

}  // namespace mvl::query::ast
