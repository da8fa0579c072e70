// The error category of converting JSON values into library types. It is not registered, so
// its codes travel with id 0 (the generic category) on the wire.
#pragma once

#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>

namespace mvl::json {
const boost::system::error_category& json_category() noexcept;

enum class json_error : int {
    expected_null = 0x10001,
    expected_object,
    expected_array,
    expected_string,
    expected_boolean,
    expected_number,
    expected_integer,
    expected_time_point,
    expected_id,
    expected_endpoint,
};
inline boost::system::error_code make_error(json_error e) noexcept {
    return {static_cast<int>(e), json_category()};
}
}  // namespace mvl::json
