/*
 * Scales a number by repeated division, with the count of divisions choosing the prefix, and has
 * Karma write number, prefix and unit into one string.
 */
#include "runtime/util/format_scaled.h"

#include <boost/spirit/include/karma.hpp>
#include <cstring>
#include <iterator>

namespace mvl::util {

namespace {
constexpr const char* prefixes[] = {" ", " Ki", " Mi", " Gi", " Ti", " Pi", " Ei", " Zi", " Yi"};
constexpr std::size_t last_prefix = std::size(prefixes) - 1;
constexpr std::size_t max_unit_length = 25;
}  // namespace

std::string format_scaled(std::uint64_t value, double base, const char* unit) {
    // The null test must come first, since strlen needs a string.
    if (unit == nullptr || std::strlen(unit) > max_unit_length) return {};
    // Values above 2^53 may round: the largest 64-bit value becomes 2^64, which six divisions by
    // 1,024 bring to exactly 16, at " Ei".
    double d = static_cast<double>(value);
    std::size_t i = 0;
    // Capped at the last prefix, so a small base never indexes past the table.
    while (d >= base && i < last_prefix) {
        ++i;
        d /= base;
    }
    namespace karma = boost::spirit::karma;
    std::string out;
    auto sink = std::back_inserter(out);
    const std::string prefix = prefixes[i];
    const std::string unit_text = unit;
    if (!karma::generate(sink, karma::double_ << karma::string << karma::string, d, prefix, unit_text)) {
        return {};
    }
    return out;
}

}  // namespace mvl::util
