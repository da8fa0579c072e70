// The run's closing line: every kind of trouble makes it and shows its own count; a clean run
// has none.
#include "tools/import/statistics.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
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

// The line after a stop signal: the messages read count the decoded and the stepped-over ones,
// numbers grouped by the global locale; only a run without trouble claims every message read.
TEST(InterruptedText, SaysHowFarTheReadingWentAndWhetherEveryMessageReadWasWritten) {
    struct stop_case {
        int signal;
        std::uint64_t read_bytes, file_size, decoded, skipped;
        bool clean;
        const char* expected;
        // A lost cluster after the stop: its one failed push, the rows pushed and in doubt.
        bool lost = false;
        std::uint64_t pushed = 0, in_doubt = 0;
    };
    const stop_case cases[] = {
        {2, 1'234'567, 9'876'543, 12'000, 345, true,
         "Interrupted by signal 2: read 1,234,567 of 9,876,543 bytes (12,345 messages); every message read "
         "was written, none after.\n"},
        {15, 0, 10, 0, 0, true,
         "Interrupted by signal 15: read 0 of 10 bytes (0 messages); every message read was written, none "
         "after.\n"},
        {2, 4'096, 8'192, 100, 28, false,
         "Interrupted by signal 2: read 4,096 of 8,192 bytes (128 messages); none after them was written.\n"},
        {15, 4'096, 8'192, 100, 28, false,
         "Interrupted by signal 15: read 4,096 of 8,192 bytes (128 messages); the cluster stopped answering: "
         "of the rows read, 12,000 were written, 1,000 may have been, the others were not.\n",
         true, 12'000, 1'000},
    };
    const std::locale before = std::locale::global(std::locale("en_US.UTF-8"));
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.expected);
        statistics s;
        s.read_bytes = c.read_bytes;
        s.file_size = c.file_size;
        s.decoded_messages = c.decoded;
        s.skipped_messages = c.skipped;
        s.writers.stopping = true;
        s.writers.unreached_pushes_in_a_row = c.lost ? 1 : 0;
        s.writers.pushed_rows = c.pushed;
        s.writers.in_doubt_rows = c.in_doubt;
        EXPECT_EQ(interrupted_text(c.signal, s, c.clean), c.expected);
    }
    std::locale::global(before);
}

}  // namespace
}  // namespace mvl::itch
