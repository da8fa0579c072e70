// One statement through mvl_query on a stand-in ring: its status and its message text.
#pragma once

#include <string>

#include "tests/entries/entry_ring_testing.h"

namespace mvl::query::testing {

struct ran {
    mvl_error_t status = MVL_SUCCESS;
    std::string message;
};

inline ran query(entries::testing::entry_ring& r, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    ran out;
    out.status = mvl_query(r.opened.h, text.c_str(), &result);
    if (result != nullptr && result->message != nullptr)
        out.message.assign(result->message, result->message_length);
    if (result != nullptr) mvl_release(r.opened.h, result);
    return out;
}

}  // namespace mvl::query::testing
