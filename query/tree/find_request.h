// mvl::query::find_request: what a FIND(...) source asks for, as the FIND grammar builds it.
//
// Local stand-in until the FIND grammar lands: the list of find conditions (kept as their texts
// here) and the RECURSIVE flag. A plain value: copying duplicates the list.
#pragma once

#include <string>
#include <vector>

namespace mvl::query {

struct find_request {
    std::vector<std::string> conditions;
    bool recursive{false};
    friend bool operator==(const find_request&, const find_request&) = default;
};

}  // namespace mvl::query
