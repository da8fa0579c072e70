#include "query/market/market_text.h"

#include <locale.h>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "query/grammar/time_point_text.h"

namespace mvl::finance {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

const char* skip_digits(const char* p, const char* end) noexcept {
    while (p != end && is_digit(*p)) ++p;
    return p;
}

// The end of the JSON number at the start of [p, end), or null when there is none.
const char* json_number_end(const char* p, const char* end) noexcept {
    if (p != end && *p == '-') ++p;
    if (p == end || !is_digit(*p)) return nullptr;
    if (*p == '0') {
        ++p;
        if (p != end && is_digit(*p)) return nullptr;
    } else {
        p = skip_digits(p, end);
    }
    if (p != end && *p == '.') {
        ++p;
        if (p == end || !is_digit(*p)) return nullptr;
        p = skip_digits(p, end);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !is_digit(*p)) return nullptr;
        p = skip_digits(p, end);
    }
    return p;
}

locale_t c_numeric_locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

double parse_decimal_text(std::string_view text) noexcept {
    const char* first = text.data();
    const char* last = json_number_end(first, first + text.size());
    if (last == nullptr) return not_a_number;
    double value = 0;
    const auto read = std::from_chars(first, last, value, std::chars_format::general);
    if (read.ec == std::errc{} && read.ptr == last) return value;
    // Past the range of doubles from_chars reports instead of rounding to 0 or infinity as
    // strtod does; the C locale keeps "." the decimal point whatever the process uses.
    try {
        const std::string copy(first, last);
        return strtod_l(copy.c_str(), nullptr, c_numeric_locale());
    } catch (...) {
        return not_a_number;
    }
}

double parse_decimal(const nlohmann::json& value) {
    const auto* text = value.get_ptr<const std::string*>();
    // The library's own type error (302 "type must be string, but is ...").
    if (text == nullptr) return parse_decimal_text(value.get<std::string>());
    return parse_decimal_text(*text);
}

double json_number_or_nan(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object() || value.empty()) return not_a_number;
    const auto member = value.find(std::string(key));
    if (member == value.end()) return not_a_number;
    return parse_decimal(*member);
}

order_id parse_order_id(std::string_view text) {
    const boost::uuids::uuid u = boost::uuids::string_generator()(text.begin(), text.end());
    order_id id;
    std::memcpy(id.data(), u.data, id.size());
    return id;
}

mvl::timespec parse_time_text(std::string_view text) {
    return query::read_time_point(text).value_or(mvl::timespec{0, 0});
}

}  // namespace mvl::finance
