// The names of the entry types, shared by the C interface's checks and the FIND grammar's TYPE=.
//
// The order is significant: reading a name takes its row (INTEGER and INT are one type), printing
// a type takes the first row that holds it, so type 1 prints "INTEGER". Values are the kernel's
// one-byte entry type codes. A constant table, read by any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mvl::kernel {

struct entry_type_name {
    std::string_view name;
    std::uint8_t type;
};

inline constexpr std::array<entry_type_name, 8> entry_type_name_table{{
    {"BLOB", 0},
    {"INTEGER", 1},
    {"INT", 1},
    {"HSET", 2},
    {"TAG", 5},
    {"STREAM", 17},
    {"DEQUE", 8},
    {"TS", 18},
}};

}  // namespace mvl::kernel
