// mvl::query::ast::parsed_nuke: the one bucket NUKE BUCKET acts on, by id or by offset and table.
//
// The by-id form leaves table_name empty and offset 0; the by-offset form leaves id empty. No
// flag tells the forms apart. A plain value.
#pragma once

#include <chrono>
#include <string>
#include <utility>

namespace mvl::query::ast {

struct parsed_nuke {
    std::string id;
    std::string table_name;
    std::chrono::milliseconds offset{0};

    static parsed_nuke by_id(std::string id) { return {std::move(id), {}, std::chrono::milliseconds(0)}; }
    static parsed_nuke by_offset(std::chrono::milliseconds offset, std::string table) {
        return {{}, std::move(table), offset};
    }

    friend bool operator==(const parsed_nuke&, const parsed_nuke&) = default;
};

}  // namespace mvl::query::ast
