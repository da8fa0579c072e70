// The stand-in exchange's program, as a user starts it by hand to point tolvask at: options it does
// not know and files it cannot read are refused before it writes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_directory.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::feed::standin_exchange_program_test {
namespace {

constexpr const char* usage = "usage: mvl_standin_exchange DIRECTORY [FRAMES_FILE [BOOK_FILE]]\n";

TEST(StandinExchangeProgram, RefusesWhatItDoesNotKnowAndWritesNothing) {
    mvl::testing::temp_directory work;
    // Run from the empty directory, so that any directory the program makes shows up there.
    mvl::stress::testing::program_runner exchange("cd '" + work.path().string() + "' && " +
                                                  MVL_STANDIN_EXCHANGE_PROGRAM);
    const std::string missing = (work.path() / "missing.txt").string();
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } rows[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"dir", "--help"}, 0, usage, ""},
        {{"--version"}, 2, "", std::string("mvl_standin_exchange: unknown option --version\n") + usage},
        {{"dir", "frames", "-x"}, 2, "", std::string("mvl_standin_exchange: unknown option -x\n") + usage},
        {{}, 2, "", usage},
        {{"dir", "a", "b", "c"}, 2, "", usage},
        {{"dir", missing}, 1, "", "mvl_standin_exchange: cannot read the frames file " + missing + "\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.empty() ? "(none)" : r.args[0] + (r.args.size() > 1 ? " " + r.args[1] : ""));
        const mvl::stress::testing::program_run run = exchange.run(r.args);
        EXPECT_EQ(run.status, r.status);
        EXPECT_EQ(run.out, r.out);
        EXPECT_EQ(run.err, r.err);
        EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "the program wrote into its directory";
    }
}

}  // namespace
}  // namespace mvl::feed::standin_exchange_program_test
