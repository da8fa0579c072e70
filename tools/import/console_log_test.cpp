// The console log's lines: transient lines blanked and replaced, whole lines split at newlines,
// the prefix on each, and the level threshold that keeps the unsorted-data warning off.
#include "tools/import/console_log.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace mvl::itch {
namespace {

// One call of write; the steps of a sequence go to the same log, so each sees the state left by
// the one before.
struct write_step {
    bool transient;
    std::string text;
};

TEST(ConsoleLog, WritesTransientAndWholeLines) {
    struct sequence {
        const char* name;
        std::string prefix;
        std::vector<write_step> steps;
        std::string written;
    };
    // In the second sequence "> long one" is 2 + 8 = 10 characters, so ten spaces are expected
    // between the returns.
    const sequence sequences[] = {
        {"two transient writes leave one line", "", {{true, "12%"}, {true, "57%"}}, "12%\r   \r57%"},
        {"the blank covers the prefix too",
         "> ",
         {{true, "long one"}, {true, "x"}},
         "> long one\r          \r> x"},
        {"a whole line after a transient one starts a new line",
         "",
         {{true, "50%"}, {false, "done"}},
         "50%\ndone\n"},
        {"a transient line after a whole one blanks nothing", "", {{false, "a"}, {true, "b"}}, "a\nb"},
        {"every piece a line, empty ones included", "- ", {{false, "one\n\ntwo"}}, "- one\n- \n- two\n"},
        {"a final newline gives an empty last line", "", {{false, "x\n"}}, "x\n\n"},
        {"an empty text is one empty line", "", {{false, ""}}, "\n"},
    };
    for (const sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        // A new log per sequence, so no open transient line carries over.
        console_log log(s.prefix);
        std::ostringstream out;
        for (const write_step& step : s.steps) log.write(step.transient, false, out, step.text);
        EXPECT_EQ(out.str(), s.written);
    }
}

TEST(ConsoleLog, TheThresholdPassesOnlyLevelsAtOrAboveIt) {
    // Built serialising, so these writes also take the lock.
    console_log log("", true, 4);
    std::ostringstream out;
    // Dropped completely: not even a prefix or an empty line may appear for it.
    log.write_at(3, out, "below");
    log.write_at(4, out, "at");
    log.write_at(9, out, "above");
    EXPECT_EQ(out.str(), "at\nabove\n");
    // The process's log stops the level-3 warnings and lets level 5 through.
    EXPECT_FALSE(console_log::process().passes(3));
    EXPECT_TRUE(console_log::process().passes(console_log::process_threshold));
}

TEST(ConsoleLog, AHighlightedTextGoesToStandardOutput) {
    console_log log("p:");
    std::ostringstream out;
    std::ostringstream captured;
    // The old buffer is kept because it must be put back before captured is destroyed; otherwise
    // std::cout would go on writing to a dead buffer.
    std::streambuf* const kept = std::cout.rdbuf(captured.rdbuf());
    log.write(false, true, out, "look");
    std::cout.rdbuf(kept);
    // Only the coloured text moves to standard output; the prefix and the newline stay on the
    // given stream.
    EXPECT_EQ(out.str(), "p:\n");
    EXPECT_EQ(captured.str(), "\x1b[30;47mlook\x1b[0m");
}

}  // namespace
}  // namespace mvl::itch
