/*
 * Classifies the text of a number by what can hold it: a signed 64-bit integer, else a finite
 * double, else neither. Both public functions build on the same two readings.
 */
#include "query/grammar/number_range.h"

#include <boost/spirit/include/qi.hpp>
#include <cmath>
#include <cstdint>

namespace mvl::query {
namespace {

namespace qi = boost::spirit::qi;

bool integer_shaped(const std::string& text) {
    return text.find_first_of(".eE") == std::string::npos;
}

// An overflowing value fails in the parser and leftover characters fail the comparison, so true
// means the whole text was read.
bool reads_as_int64(const std::string& text) {
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    std::int64_t v = 0;
    return qi::parse(first, last, qi::int_parser<std::int64_t, 10, 1, -1>(), v) && first == last;
}

// The real parser reads a mantissa times a power of ten within its table as infinity.
std::optional<double> finite_double(const std::string& text) {
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    double v = 0;
    if (!qi::parse(first, last, qi::double_, v) || first != last || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> wide_integer_value(const std::string& text) {
    if (!integer_shaped(text) || reads_as_int64(text)) return std::nullopt;
    return finite_double(text);
}

// 1e999 gives true, and so does text that is no number at all, since neither has a finite double.
bool beyond_every_cell(const std::string& text) {
    if (integer_shaped(text) && reads_as_int64(text)) return false;
    return !finite_double(text);
}

}  // namespace mvl::query
