// The layout kit and the progress screen's frame, against golden texts.
#include "tools/import/progress_kit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <locale>

#include "tools/import/progress_screen.h"

namespace mvl::itch {
namespace {

TEST(ProgressKit, GoldenTexts) {
    using namespace std::string_literals;
    struct golden {
        const char* name;
        kit::component_ptr c;
        std::size_t width;
        std::string text;
    };
    const kit::style green = kit::color(32);
    // In the bar case the limit cuts 10 columns to 4, and half of them, 2, are filled; in the flow
    // case "abc" leaves 2 of 5 columns for the bar. The two green texts share one escape because
    // to_text() compares cells and does not see where one component ends and the next begins.
    const golden cases[] = {
        {"plain text, no attribute", kit::text("ab"), 10, "ab\n"},
        {"one escape for a run of one style", kit::text("abc", kit::bold), 10, "\x1b[1mabc\n"},
        {"normal is an explicit reset", kit::text("x", kit::normal), 10, "\x1b[0mx\n"},
        {"a flow writes only the changes",
         kit::flow({kit::text("a", green), kit::text("b", green), kit::text("c", kit::color(36, true))}), 10,
         "\x1b[32mab\x1b[1;36mc\n"},
        {"no style writes nothing even after a style", kit::flow({kit::text("a", green), kit::text("b")}), 10,
         "\x1b[32mab\n"},
        {"a stack is one row each", kit::stack({kit::text("a"), kit::text("b", kit::bold)}), 10,
         "a\n\x1b[1mb\n"},
        {"text wraps at the width", kit::text("abcde"), 2, "ab\ncd\ne\n"},
        {"a bar over the limited width",
         kit::width_limit(4, kit::bar(0.5f, {' ', kit::background(46)}, {'#', kit::background(44)})), 10,
         "\x1b[44m##\x1b[46m  \n"},
        {"a bar's fraction is clamped", kit::bar(7.0f, {'.', kit::no_style}, {'#', kit::no_style}), 3,
         "###\n"},
        {"a flow gives its children the width left",
         kit::flow({kit::text("abc"), kit::bar(1.0f, {'.', kit::no_style}, {'#', kit::no_style})}), 5,
         "abc##\n"},
        {"shorter children of a flow are padded",
         kit::flow({kit::stack({kit::text("a"), kit::text("b")}), kit::text("c")}), 5, "ac\nb\n"},
    };
    for (const golden& g : cases) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(kit::to_text(kit::render(*g.c, g.width)), g.text);
    }
}

TEST(ProgressKit, Transitions) {
    EXPECT_EQ(kit::transition("a\nb\n", "a\nb\n"), "");
    EXPECT_EQ(kit::clear_lines(2), "\x1b[1A\x1b[2K\x1b[1A\x1b[2K\r");
    EXPECT_EQ(kit::transition("a\nb\n", "c\n"), "\x1b[1A\x1b[2K\x1b[1A\x1b[2K\rc\n");
    // With no previous frame there is nothing to erase, and only the "\r" comes before the text.
    EXPECT_EQ(kit::transition("", "c\n"), "\rc\n");
}

TEST(ProgressScreen, RatesAndSizes) {
    EXPECT_EQ(size_to_text(0, "iB", 1024), "0.0 iB");
    // 1,572,864 is divided by 1024 twice, giving 1.5 and the second prefix, M.
    EXPECT_EQ(size_to_text(1536 * 1024, "iB", 1024), "1.5 MiB");
    // Two spaces are right here: one is the empty prefix's, the other belongs to the unit.
    EXPECT_EQ(size_to_text(999, " rows", 1000), "999.0  rows");
    EXPECT_EQ(size_to_text(1234, " rows", 1000), "1.234 K rows");
    EXPECT_EQ(size_to_text(1, std::string(26, 'u'), 1000), "");
    // 200 more in half a second is 400 per second, and 300 over the 2 s since the start is 150.
    const speeds s = compute_speeds(100, 300, 500'000'000, 0, 0, 2'000'000'000);
    EXPECT_EQ(s.instantaneous, 400.0);
    EXPECT_EQ(s.average, 150.0);
    // With an end time set, the average covers 1 s and ignores the later now, so a finished run
    // keeps its figure.
    const speeds fixed = compute_speeds(300, 300, 0, 0, 1'000'000'000, 9'000'000'000);
    EXPECT_EQ(fixed.instantaneous, 0.0);
    EXPECT_EQ(fixed.average, 300.0);
}

// Each call takes up to ten errors out of the log, so the number and order of calls matter to the
// tests below.
std::string frame_text(const options& o, const statistics& stats, error_log& errors) {
    return kit::to_text(kit::render(*make_screen(o, stats, errors, {}, 0, 0), screen_width));
}

TEST(ProgressScreen, FrameContents) {
    options o;
    o.file = "day.itch";
    o.threads = 1;
    statistics stats;
    stats.file_size = 1000;
    error_log errors;
    const std::string first = frame_text(o, stats, errors);
    EXPECT_NE(
        first.find(
            "Reading: day.itch | Connected to: mvl://127.0.0.1:2836 | 1 thread | shard size 3600000ms\n"),
        std::string::npos)
        << first;
    EXPECT_NE(first.find("000.00 % - "), std::string::npos);
    EXPECT_NE(first.find("100.00 % - "), std::string::npos);  // 0 of 0 rows
    EXPECT_NE(first.find("No error"), std::string::npos);
    // rfind with position 0 can match only at the start, so this checks that the frame begins with
    // the title.
    EXPECT_EQ(first.rfind("\x1b[1mMorvalen Nasdaq ITCH orders and trades loader\n", 0), 0u);
    o.threads = 2;
    EXPECT_NE(frame_text(o, stats, errors).find("| 2 threads |"), std::string::npos);

    // Twelve errors need two frames: the first shows 0 to 9, the second 10 and 11, and a third is
    // back to "No error". The newline in the searched text keeps a match from ending inside a
    // longer message.
    for (int i = 0; i < 12; ++i) errors.push("failure " + std::to_string(i));
    const std::string ten = frame_text(o, stats, errors);
    EXPECT_NE(ten.find("ms ago: failure 9\n"), std::string::npos);
    EXPECT_EQ(ten.find("failure 10"), std::string::npos);
    const std::string two = frame_text(o, stats, errors);
    EXPECT_NE(two.find("ms ago: failure 10\n"), std::string::npos);
    EXPECT_NE(two.find("ms ago: failure 11\n"), std::string::npos);
    EXPECT_EQ(two.find("failure 9"), std::string::npos);
    EXPECT_NE(frame_text(o, stats, errors).find("No error"), std::string::npos);
}

TEST(ProgressScreen, TotalLineIsGroupedWholeSeconds) {
    // The digit grouping comes from the global locale, so the test sets it and puts the old one
    // back. The checks are EXPECTs, so a failure still reaches the restore. std::locale throws if
    // the system does not have en_US.UTF-8.
    const std::locale before = std::locale::global(std::locale("en_US.UTF-8"));
    // The run lasts 1,234.9 s from a start at 5 ns; the fraction is dropped, not rounded.
    EXPECT_EQ(total_elapsed_line(5, 5 + 1'234'900'000'000), "Total elapsed time: 1,234 seconds");
    EXPECT_EQ(total_elapsed_line(0, 999'999'999), "Total elapsed time: 0 seconds");
    std::locale::global(before);
}

// A pipe is not a terminal, so the run takes its error-reporting path and must leave fd alone. The
// inner scope joins the thread before the write end is closed.
TEST(ProgressScreen, NothingIsDrawnWithoutATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        options o;
        statistics stats;
        error_log errors;
        progress_run screen(o, stats, errors, fds[1]);
    }
    ::close(fds[1]);
    char byte;
    // A result of 0 is end of file: the write end is closed and no byte was ever written. If the
    // write end were still open, this read would block.
    EXPECT_EQ(::read(fds[0], &byte, 1), 0);
    ::close(fds[0]);
}

}  // namespace
}  // namespace mvl::itch
