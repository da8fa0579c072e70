#include "query/tree/pattern_nesting.h"

#include <algorithm>

namespace mvl::query {

namespace {

// The position of the ']' that closes the bracket expression opened at `open`, or the end of the
// pattern when none does (the compiler then refuses the pattern).
std::size_t bracket_end(std::string_view pattern, std::size_t open) noexcept {
    std::size_t i = open + 1;
    if (i < pattern.size() && pattern[i] == '^') ++i;
    if (i < pattern.size() && pattern[i] == ']') ++i;  // a ']' first is a character of the list
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == ']') return i;
        if (c == '[' && i + 1 < pattern.size() &&
            (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
            const char closing[] = {pattern[i + 1], ']', '\0'};
            const std::size_t end = pattern.find(closing, i + 2);
            if (end == std::string_view::npos) return pattern.size();
            i = end + 2;
            continue;
        }
        ++i;
    }
    return pattern.size();
}

}  // namespace

std::size_t pattern_group_depth(std::string_view pattern) noexcept {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        switch (pattern[i]) {
            case '\\':
                ++i;
                break;
            case '[':
                i = bracket_end(pattern, i);
                break;
            case '(':
                deepest = std::max(deepest, ++depth);
                break;
            case ')':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

}  // namespace mvl::query
