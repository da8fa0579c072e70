/*
 * Translates an entry type code to its text by scanning a small constant table. The codes have
 * gaps and include -1, so they cannot serve as array indexes.
 */
#include "runtime/names/entry_type_display_names.h"

#include <array>
#include <utility>

namespace mvl::kernel {

namespace {

// The row count is part of the type and must change with the rows: one row too many does not
// compile, while one too few leaves an extra pair with code 0 and an empty name.
constexpr std::array<std::pair<std::int8_t, std::string_view>, 22> names{{
    {0, "blob"},
    {1, "integer"},
    {2, "hset"},
    {4, "hset leaf (internal)"},
    {5, "tag"},
    {7, "tag leaf (internal)"},
    {8, "deque"},
    {9, "deque leaf (internal)"},
    {17, "stream"},
    {18, "timeseries"},
    {20, "double bucket (internal)"},
    {21, "blob bucket (internal)"},
    {22, "int64 bucket (internal)"},
    {23, "timestamp bucket (internal)"},
    {24, "string bucket (internal)"},
    {30, "double bucket index (internal)"},
    {31, "blob bucket index (internal)"},
    {32, "int64 bucket index (internal)"},
    {33, "timestamp bucket index (internal)"},
    {34, "string bucket index (internal)"},
    {50, "directory (internal)"},
    {-1, "undefined"},
}};

}  // namespace

std::string_view entry_type_display_name(std::int8_t type) noexcept {
    for (const auto& [code, name] : names)
        if (code == type) return name;
    return "unknown";
}

}  // namespace mvl::kernel
