// mvl_itch_generate as a user runs it: --help lists every option on standard output and exits 0,
// a bad command line says why and exits 2, a good one writes the file and its summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_directory.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::itch::testing::itch_generate_program_test {
namespace {

using args = std::vector<std::string>;

// Puts --help alone, after a valid option, and after a value that would be refused by itself, to
// show that it wins over the rest of the line.
TEST(ItchGenerateProgram, HelpListsEveryOptionAndExitsZero) {
    mvl::stress::testing::program_runner generator(ITCH_GENERATE_PROGRAM);
    for (const args& help :
         {args{"--help"}, args{"--out", "f", "--help"}, args{"--symbols", "0", "--help"}}) {
        SCOPED_TRACE(help.size());
        const mvl::stress::testing::program_run o = generator.run(help);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        // The options are searched with their value names, so the help must keep both the spelling
        // and the placeholder.
        for (const char* option :
             {"--out FILE", "--summary FILE", "--seed N", "--symbols N", "--messages N", "--repeat N",
              "--unsorted", "--repeated-locate", "--inner-space", "--high-bytes", "--unknown-types",
              "--longer-frames", "--short-frame", "--zero-length", "--cut-tail", "--help"})
            EXPECT_NE(o.out.find(option), std::string::npos) << option;
    }
}

TEST(ItchGenerateProgram, ABadCommandLineExitsTwoAndAGoodOneWritesTheFile) {
    mvl::stress::testing::program_runner generator(ITCH_GENERATE_PROGRAM);
    mvl::testing::temp_directory dir;
    const std::string file = (dir.path() / "day.itch").string();
    const std::string summary = (dir.path() / "day.txt").string();
    struct bad {
        args arguments;
        std::string says;
    };
    // 0 and 60000 are the values just outside the accepted range of --symbols. --frames has a
    // valid number but an unknown name, so it reaches the same "bad option" message.
    const std::vector<bad> refused = {
        {{}, "--out is required"},
        {{"--out", file, "--symbols", "0"}, "bad option --symbols 0"},
        {{"--out", file, "--symbols", "60000"}, "bad option --symbols 60000"},
        {{"--out", file, "--seed", "x"}, "bad option --seed x"},
        {{"--out", file, "--frames", "3"}, "bad option --frames 3"},
        {{"--out"}, "missing value after --out"},
    };
    for (const bad& b : refused) {
        SCOPED_TRACE(b.says);
        const mvl::stress::testing::program_run o = generator.run(b.arguments);
        EXPECT_EQ(o.status, 2);
        // A substring is enough because the program puts its own name before the reason and a hint
        // after it.
        EXPECT_NE(o.err.find(b.says), std::string::npos) << o.err;
    }
    const mvl::stress::testing::program_run o = generator.run(
        {"--out", file, "--summary", summary, "--symbols", "2", "--messages", "10", "--seed", "7"});
    // An ASSERT, because the file checks below mean nothing after a failed run.
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(mvl::testing::read_file(file).empty());
    const std::string text = mvl::testing::read_file(summary);
    // rfind with position 0 can match only at the start of the text, so this is a "starts with"
    // test. The run gives no --repeat, hence the default 1.
    EXPECT_EQ(text.rfind("repeat 1\n", 0), 0u) << text;
    EXPECT_NE(text.find("frames "), std::string::npos) << text;
}

}  // namespace
}  // namespace mvl::itch::testing::itch_generate_program_test
