#include "query/tree/condition.h"

namespace mvl::query {

regex::regex(std::string pattern_, bool case_sensitive_)
    : case_sensitive(case_sensitive_), pattern(std::move(pattern_)) {
    if (pattern.empty()) return;
    // Only whether a value matches counts: without sub-matches the matcher keeps no state per
    // repetition, so a long value against a repeated group answers.
    auto flags = boost::regex::extended | boost::regex::optimize | boost::regex::nosubs;
    if (!case_sensitive) flags |= boost::regex::icase;
    compiled.assign(pattern, flags);
}

}  // namespace mvl::query
