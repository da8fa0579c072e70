// Second counts as ISO timestamps, including the ends of the 64-bit range a corrupt record holds.
#include "persistence/storage_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace mvl::persistence {
namespace {

TEST(StorageText, IsoTimes) {
    struct row {
        std::int64_t seconds;
        const char* expected;
    };
    const row rows[] = {
        {0, "1970-01-01T00:00:00.000000000"},
        {1000, "1970-01-01T00:16:40.000000000"},
        {951782400, "2000-02-29T00:00:00.000000000"},
        {1766309445, "2025-12-21T09:30:45.000000000"},
        {-1, "1969-12-31T23:59:59.000000000"},
        {-86401, "1969-12-30T23:59:59.000000000"},
        // A corrupt stored time still has its date, however far out.
        {std::numeric_limits<std::int64_t>::max(), "292277026596-12-04T15:30:07.000000000"},
        {std::numeric_limits<std::int64_t>::min(), "-292277022657-01-27T08:29:52.000000000"},
    };
    for (const row& r : rows) EXPECT_EQ(iso_time_text(r.seconds), r.expected) << r.seconds;
}

}  // namespace
}  // namespace mvl::persistence
