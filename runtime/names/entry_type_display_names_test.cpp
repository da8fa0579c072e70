/*
 * Samples the table at both ends and in between, and checks that codes in its gaps, such as 3 and
 * 19, give the fallback text.
 */
#include "runtime/names/entry_type_display_names.h"

#include <gtest/gtest.h>

namespace mvl::kernel {
namespace {

TEST(EntryTypeDisplayNames, NamesEveryKnownCodeAndNoOther) {
    // Codes are held as int so that a failure prints a number; std::int8_t would be streamed as a
    // character.
    const std::pair<int, std::string_view> cases[] = {
        {0, "blob"},
        {1, "integer"},
        {4, "hset leaf (internal)"},
        {18, "timeseries"},
        {24, "string bucket (internal)"},
        {34, "string bucket index (internal)"},
        {50, "directory (internal)"},
        {-1, "undefined"},
        {3, "unknown"},
        {19, "unknown"},
        {51, "unknown"},
        {-128, "unknown"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(entry_type_display_name(static_cast<std::int8_t>(code)), name) << code;
}

}  // namespace
}  // namespace mvl::kernel
