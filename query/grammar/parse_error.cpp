#include "query/grammar/parse_error.h"

#include <algorithm>
#include <sstream>

namespace mvl::query {
namespace {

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
    std::string text;
    append_located(text, head, first, last, where);
    message = std::move(text);
}

std::string format_nesting_error(const char* first, const char* last, const char* where) {
    std::string text;
    append_located(text, nesting_too_deep::nesting_text(), first, last, where);
    return text;
}

std::string format_refusal(const char* first, const char* last, const refused_query_text& e) {
    std::string text;
    append_located(text, e.what(), first, last, e.where);
    return text;
}

}  // namespace mvl::query
