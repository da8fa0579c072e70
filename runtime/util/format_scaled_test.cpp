/*
 * Checks the scaled texts row by row, including the change of number form, the limit on the unit's
 * length and the cap on the prefix.
 */
#include "runtime/util/format_scaled.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatScaled, Table) {
    struct row {
        std::uint64_t value;
        double base;
        const char* unit;
        const char* expected;
    };
    // A base of 1e6 leaves 99,999 and 100,000 undivided, so those rows show where Karma turns from
    // fixed to scientific form. With base 2 the division stops after eight steps: 2^64 / 2^8 =
    // 2^56, about 7.206e16.
    const row rows[] = {
        {1536, 1024.0, "B", "1.5 KiB"},
        {0, 1024.0, "B", "0.0 B"},
        {1, 1024.0, "B", "1.0 B"},
        {1023, 1024.0, "B", "1023.0 B"},
        {1024, 1024.0, "B", "1.0 KiB"},
        {1024 * 1024 * 5 / 2, 1024.0, "B", "2.5 MiB"},
        {1024ULL * 1024 * 1024 * 3, 1024.0, "B", "3.0 GiB"},
        {1000, 1024.0, "B", "1000.0 B"},
        {99'999, 1e6, "B", "99999.0 B"},
        {100'000, 1e6, "B", "1.0e05 B"},
        {1'234'567, 1024.0, "B", "1.177 MiB"},
        {18'446'744'073'709'551'615ULL, 1024.0, "B", "16.0 EiB"},
        {1536, 1024.0, "", "1.5 Ki"},
        {1536, 1024.0, "abcdefghijklmnopqrstuvwxy", "1.5 Kiabcdefghijklmnopqrstuvwxy"},  // 25 characters
        {1536, 1024.0, "abcdefghijklmnopqrstuvwxyz", ""},                                // 26 characters
        {18'446'744'073'709'551'615ULL, 2.0, "B", "7.206e16 YiB"},  // a small base stops at the last prefix
    };
    for (const auto& r : rows) {
        EXPECT_EQ(mvl::util::format_scaled(r.value, r.base, r.unit), r.expected) << r.value << " " << r.base;
    }
}

}  // namespace
