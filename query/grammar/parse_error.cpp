#include "query/grammar/parse_error.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "runtime/platform/system_info.h"

namespace mvl::query {
namespace {

// 0 when the system does not tell: then only the depth bound holds.
std::uintptr_t nesting_stack_floor() noexcept {
    const std::uintptr_t low = sys::current_thread_stack_floor();
    return low == 0 ? 0 : low + nesting_stack_reserve;
}

// Appends "At line N: <head>.\n<line>\n<spaces>^".
void append_located(std::string& out, std::string_view head, const char* first, const char* last,
                    const char* where) {
    std::size_t line = 1 + static_cast<std::size_t>(std::count(first, where, '\n'));
    const char* start = where;
    while (start != first && start[-1] != '\n') --start;
    const char* end = where;
    while (end != last && *end != '\r' && *end != '\n') ++end;
    out += "At line ";
    out += std::to_string(line);
    out += ": ";
    out += head;
    out += ".\n";
    out.append(start, end);
    out += '\n';
    out.append(static_cast<std::size_t>(where - start), ' ');
    out += '^';
}

}  // namespace

void format_parse_error(std::string& message, std::string_view expected, const char* first, const char* last,
                        const char* where, const boost::spirit::info& what) {
    std::string head = "expected ";
    if (!expected.empty()) {
        head.append(expected);
    } else {
        std::ostringstream described;
        described << what;
        head += described.str();
    }
    // An element that failed inside a sequence gives its position back, to before the blanks its
    // skipper passed: the report stands at the token that is there, on that token's line.
    while (where != last && (*where == ' ' || (*where >= '\t' && *where <= '\r'))) ++where;
    std::string text;
    append_located(text, head, first, last, where);
    message = std::move(text);
}

namespace {
// The last answer of the headroom test on this thread. Every guarded level asks it before the
// depth bound can refuse the next one, so at a refusal it tells which of the two refused.
thread_local bool stack_refused_last = false;
}  // namespace

bool nesting_stack_exhausted() noexcept {
    static thread_local const std::uintptr_t floor = nesting_stack_floor();
    stack_refused_last = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < floor;
    return stack_refused_last;
}

std::string format_nesting_error(const char* first, const char* last, const char* where) {
    std::string text;
    append_located(text,
                   stack_refused_last ? std::string("the query nests too deeply for the thread's stack")
                                      : nesting_too_deep::nesting_text(),
                   first, last, where);
    return text;
}

std::string format_refusal(const char* first, const char* last, const refused_query_text& e) {
    std::string text;
    append_located(text, e.what(), first, last, e.where);
    return text;
}

}  // namespace mvl::query
