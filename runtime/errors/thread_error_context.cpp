/*
 * Gives each thread its own call context through a thread-local object and joins the entry names
 * with dots.
 */
#include "runtime/errors/thread_error_context.h"

namespace mvl::sys {

std::string call_context::joined() const {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) text.push_back('.');
        text.append(entries[i]);
    }
    return text;
}

call_context& thread_error_context() noexcept {
    thread_local call_context context;
    return context;
}

}  // namespace mvl::sys
