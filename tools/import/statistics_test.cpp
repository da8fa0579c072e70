// The run's closing line: every kind of trouble makes it and shows its own count; a clean run
// has none.
#include "tools/import/statistics.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mvl::itch {
namespace {

struct trouble {
    const char* name;
    std::uint64_t errors = 0;
    std::uint64_t dropped = 0;
    std::uint64_t in_doubt = 0;
    std::uint64_t damaged = 0;
};

TEST(ImportProblemsText, CountsEveryKindOfTroubleAndNothingForACleanRun) {
    const std::vector<trouble> cases = {
        {"clean"},
        {"errors only", 3},
        {"dropped rows only", 0, 7},
        {"rows in doubt only", 0, 0, 11},
        {"damaged frames only", 0, 0, 0, 2},
        {"all", 1, 2, 3, 4},
    };
    for (const trouble& c : cases) {
        SCOPED_TRACE(c.name);
        statistics s;
        s.writers.errors = c.errors;
        s.writers.dropped_rows = c.dropped;
        s.writers.in_doubt_rows = c.in_doubt;
        s.read.damaged_frames = c.damaged;
        if (c.damaged != 0) s.read.first_damage_offset = 40;
        const std::string text = import_problems_text(s);
        if (c.errors + c.dropped + c.in_doubt + c.damaged == 0) {
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_NE(text.find(fmt::format("{} errors, {} dropped rows, {} rows in doubt and {} damaged frames",
                                        c.errors, c.dropped, c.in_doubt, c.damaged)),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("(the first at byte 40)") != std::string::npos, c.damaged != 0) << text;
    }
}

}  // namespace
}  // namespace mvl::itch
