/*
 * Joins call names with dots, outermost first, so "a" and "b" read "a.b", and gives each thread
 * its own list.
 */
#include "client/api/call_name_scope.h"

namespace mvl::api {

std::string call_names::joined() const {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) text += '.';
        text += entries[i];
    }
    return text;
}

call_names& thread_call_names() noexcept {
    thread_local call_names names;
    return names;
}

}  // namespace mvl::api
