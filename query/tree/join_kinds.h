// The vocabulary of an ASOF join: its kind, and how the joined values are interpolated.
//
// - join_type, one byte: 0 no join; 1 left, 2 right, 3 outer (kept for planning, never written
//   by the grammar); 4 asof left, 5 asof right, 6 asof full (LEFT/RIGHT/FULL ASOF JOIN tables);
//   7 asof right time (ASOF JOIN over generated time ranges).
// - interpolation_spec: method, then limit direction; CONSTANT/FORWARD unless INTERPOLATE(...)
//   says otherwise. The numeric values are contracts shared with planning.
#pragma once

#include <cstdint>

namespace mvl::query {

enum class join_type : std::uint8_t {
    none = 0,
    left = 1,
    right = 2,
    outer = 3,
    asof_left = 4,
    asof_right = 5,
    asof_full = 6,
    asof_right_time = 7,
};
enum class interpolation_direction : std::int32_t { none = 0, forward = 1, backward = 2, both = 3 };
enum class interpolation_type : std::int32_t { constant = 0, linear = 1 };

static_assert(sizeof(join_type) == 1);

// The ASOF joins: asof left, asof right, asof full and asof right time.
constexpr bool is_asof_join(join_type kind) noexcept {
    return kind >= join_type::asof_left && kind <= join_type::asof_right_time;
}
static_assert(sizeof(interpolation_direction) == 4 && sizeof(interpolation_type) == 4);

struct interpolation_spec {
    interpolation_type method{interpolation_type::constant};
    interpolation_direction limit_direction{interpolation_direction::forward};
    friend bool operator==(const interpolation_spec&, const interpolation_spec&) = default;
};

}  // namespace mvl::query
