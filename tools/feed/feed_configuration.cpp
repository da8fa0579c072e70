/*
 * Fills the feed's configuration from a JSON document and checks the result.
 * load_configuration_file parses the file and passes the document to read_configuration_keys,
 * where read_key looks up one key at a time and a read_value overload, chosen by the field's type,
 * checks and stores it. Wrong value types come back as error codes with the key and value filled
 * in, while validate_feed_configuration throws. Validation is a separate call, to be made once the
 * values are final.
 */
#include "tools/feed/feed_configuration.h"

#include <boost/system/errc.hpp>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "runtime/errors/json_category.h"

namespace mvl::feed {

namespace {

using boost::system::error_code;
using mvl::json::json_error;

// The type is checked before get, which would throw on a mismatch. The field is written only on
// success, as in the other overloads.
error_code read_value(const nlohmann::json& value, std::string& field) {
    if (!value.is_string()) return mvl::json::make_error(json_error::expected_string);
    field = value.get<std::string>();
    return {};
}

error_code read_value(const nlohmann::json& value, bool& field) {
    if (!value.is_boolean()) return mvl::json::make_error(json_error::expected_boolean);
    field = value.get<bool>();
    return {};
}

// Counts that do not fit the signed field, negative numbers and non-finite ones are refused
// rather than wrapped: a wrapped delay or timeout would be a silent surprise.
error_code read_value(const nlohmann::json& value, std::chrono::milliseconds& field) {
    constexpr auto max_count = std::numeric_limits<std::chrono::milliseconds::rep>::max();
    // The parser stores integers of 0 or more as unsigned, so counts up to 2^63 - 1 pass here and
    // larger ones are refused.
    if (value.is_number_unsigned()) {
        const auto count = value.get<std::uint64_t>();
        if (count > static_cast<std::uint64_t>(max_count))
            return mvl::json::make_error(json_error::expected_number);
        field = std::chrono::milliseconds(static_cast<std::int64_t>(count));
        return {};
    }
    if (value.is_number_float()) {
        // Written as negated comparisons so that NaN, for which every comparison is false, is
        // refused too. Converting a double outside the range to an integer would be undefined.
        const double number = value.get<double>();
        // 2^63 is exactly representable; every double below it truncates into the count.
        if (!(number >= 0.0) || !(number < 9223372036854775808.0))
            return mvl::json::make_error(json_error::expected_number);
        // The fraction is dropped: 1500.9 becomes 1500 ms, and 0.9 becomes 0.
        field = std::chrono::milliseconds(static_cast<std::int64_t>(std::trunc(number)));
        return {};
    }
    // Negative integers end here with the values that are not numbers, as the parser does not
    // store them as unsigned.
    return mvl::json::make_error(json_error::expected_number);
}

// Does nothing once an earlier key has failed, so the first error is the one reported. An absent
// key leaves the field's present value, which lets defaults show through; a key set to null is
// present and fails the type check.
template <typename Field>
void read_key(const nlohmann::json& document, const char* key, Field& field, error_code& result,
              configuration_key_error& error) {
    if (result) return;
    const auto found = document.find(key);
    if (found == document.end()) return;
    result = read_value(*found, field);
    if (!result) return;
    error.code = result;
    error.path = key;  // the file's keys are flat: the path is the key itself
    error.offending_value = *found;
}

}  // namespace

feed_configuration default_feed_configuration() {
    return {};
}

// Keys are tried in the order below, not in the file's order: with both product and push_delay
// wrong, product is reported. Fields read before the failure keep their new values. Unknown keys
// are ignored. When the document is not an object, error is left untouched.
boost::system::error_code read_configuration_keys(const nlohmann::json& document,
                                                  feed_configuration& configuration,
                                                  configuration_key_error& error) {
    if (!document.is_object()) return mvl::json::make_error(json_error::expected_object);
    error_code result;
    read_key(document, "mvl_url", configuration.mvl_url, result, error);
    read_key(document, "exchange", configuration.exchange, result, error);
    read_key(document, "product", configuration.product, result, error);
    read_key(document, "websocket_host", configuration.websocket_host, result, error);
    read_key(document, "websocket_port", configuration.websocket_port, result, error);
    read_key(document, "rest_host", configuration.rest_host, result, error);
    read_key(document, "rest_port", configuration.rest_port, result, error);
    read_key(document, "push_mode", configuration.push_mode, result, error);
    read_key(document, "push_delay", configuration.push_delay, result, error);
    read_key(document, "handshake_timeout", configuration.handshake_timeout, result, error);
    read_key(document, "idle_timeout", configuration.idle_timeout, result, error);
    read_key(document, "load_snapshot", configuration.load_snapshot, result, error);
    read_key(document, "capture_orders", configuration.capture_orders, result, error);
    read_key(document, "capture_ticker", configuration.capture_ticker, result, error);
    read_key(document, "capture_trades", configuration.capture_trades, result, error);
    return result;
}

boost::system::error_code load_configuration_file(const std::filesystem::path& path,
                                                  feed_configuration& configuration,
                                                  configuration_key_error& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return make_error_code(boost::system::errc::bad_file_descriptor);
    // Malformed JSON throws nlohmann's parse_error here; it does not come back as an error code.
    const nlohmann::json document = nlohmann::json::parse(file);
    if (file.bad()) return make_error_code(boost::system::errc::io_error);
    return read_configuration_keys(document, configuration, error);
}

// Turns the type errors of read_value into words for a message; other codes give their own text.
std::string expected_value_text(const boost::system::error_code& code) {
    if (code == mvl::json::make_error(json_error::expected_string)) return "a string";
    if (code == mvl::json::make_error(json_error::expected_boolean)) return "true or false";
    if (code == mvl::json::make_error(json_error::expected_number))
        return "a number of milliseconds, 0 or more";
    return code.message();
}

// Throws at the first rule broken.
void validate_feed_configuration(const feed_configuration& configuration) {
    if (!configuration.capture_orders && !configuration.capture_ticker && !configuration.capture_trades)
        throw std::runtime_error("no capture configured");
    // Reading accepts 0, so it is refused here, as is 0.5, which was truncated to 0. An idle
    // timeout of 0 is valid and turns that limit off.
    if (configuration.handshake_timeout.count() <= 0)
        throw std::runtime_error("invalid handshake timeout value");
    const std::string& mode = configuration.push_mode;
    // The match is exact, including case: "Fast" is refused.
    if (mode != "async" && mode != "transactional" && mode != "fast")
        throw std::runtime_error("invalid push mode");
}

}  // namespace mvl::feed
