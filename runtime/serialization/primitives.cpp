/*
 * Turns error codes into a wire pair of value and category id and back, with the shared category
 * registry translating between category objects and ids.
 */
#include "runtime/serialization/primitives.h"

#include <boost/system/system_category.hpp>

#include "runtime/errors/category_registry.h"

namespace mvl::serialization {

error_code_field to_error_code_field(const error_code& ec) noexcept {
    const auto& registry = util::error_category_registry::instance();
    // A clear code travels as the system category whatever category object it carries.
    const boost::system::error_category& category = ec ? ec.category() : boost::system::system_category();
    // A negative value wraps here, -1 to 0xFFFFFFFF, and the cast in from_error_code_field turns
    // it back.
    return {static_cast<std::uint32_t>(ec.value()), registry.id_of(category)};
}

error_code from_error_code_field(std::uint32_t value, std::uint8_t category_id) noexcept {
    const auto& category = util::error_category_registry::instance().category_from_id(category_id);
    return error_code(static_cast<int>(value), category);
}

error_code read_error_code(input_stream& in, error_code& value) noexcept {
    // Reading through a copy keeps `in` and `value` untouched when the id is missing after a good
    // value.
    input_stream probe = in;
    std::uint32_t raw = 0;
    std::uint8_t id = 0;
    if (error_code ec = read_varint32(probe, raw)) return ec;
    if (error_code ec = read_u8(probe, id)) return ec;
    value = from_error_code_field(raw, id);
    in = probe;
    return {};
}

}  // namespace mvl::serialization
