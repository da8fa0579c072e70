// Test support shared by the replication program's unit tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>

#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

// The largest seconds and nanoseconds: the end of the whole time line.
inline constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

// Readable failures: "(b.n, e.n)" ranges and "kind index table ..." operations.
inline void PrintTo(const time_range& r, std::ostream* os) {
    *os << "[" << r.begin.seconds << "." << r.begin.nanoseconds << ", " << r.end.seconds << "."
        << r.end.nanoseconds << ")";
}

inline void PrintTo(const update_operations& batch, std::ostream* os) {
    auto one = [&](const auto& op) {
        *os << "{" << static_cast<int>(op.kind) << " #" << op.index << " " << op.table;
        if constexpr (requires { op.column; }) {
            *os << "." << op.column;
            for (const time_range& r : op.ranges) PrintTo(r, os);
        }
        if constexpr (requires { op.renames; }) {
            for (const auto& [from, to] : op.renames) *os << " " << from << "->" << to;
        }
        *os << "} ";
    };
    std::apply([&](const auto&... v) { ((std::for_each(v.begin(), v.end(), one)), ...); }, batch.by_kind);
}

}  // namespace mvl::replicate
