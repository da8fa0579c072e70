// Whether a text matches a pattern literal of a condition: the whole text, first byte to last,
// against the literal's compiled expression. The fold and the evaluator both answer through it, so
// that one `~` never answers two ways. An empty pattern is never compiled and matches nothing.
// A match the engine abandons at its complexity or stack limit throws boost::regex_error (the
// patterns and the values both come from outside); memory exhaustion throws std::bad_alloc.
#pragma once

#include <boost/regex.hpp>

#include "query/tree/condition.h"

namespace mvl::query {

inline bool whole_text_matches(const regex& pattern, const char* first, const char* last) {
    if (pattern.compiled.empty()) return false;
    return boost::regex_match(first, last, pattern.compiled);
}

}  // namespace mvl::query
