/*
 * Checks the program frame by running it in-process with chosen arguments and comparing exit
 * status, captured stdout and stderr, and the log file it leaves in a temporary directory. A
 * fixture builds one program definition with a title, a name, options and log settings. A test
 * then swaps in its own work, parser or usage hook and usually goes through run(), which adds the
 * program name, captures both streams and restores the locale. The frame changes state shared by
 * the whole process, namely the global locale, the current logger and the fault scope depth, so
 * tests check it afterwards or put it back.
 */
#include "runtime/util/program_frame.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/system/errc.hpp>
#include <clocale>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/platform/fault_handler.h"
#include "runtime/util/no_ipa.h"
#include "runtime/util/version.h"
#include "tests/support/temp_directory.h"

namespace {

namespace po = boost::program_options;

// Built from the same two functions as the printed text, so the expectations hold for whatever
// version is built in. It ends with one newline already; the "\n" that tests append to it is the
// blank line that follows the banner.
const std::string banner =
    fmt::format("Probe version {} build {}\nCopyright (c) the morvalen developers. All rights reserved.\n",
                mvl::util::version_text(), mvl::util::build_text());

TEST(SelectLocale, FirstAcceptedNameWins) {
    // The first name uses a hyphen and no encoding, a form the C library does not know, so the
    // search moves on and takes the second. en_GB.UTF-8 stands after it to show that the search
    // stops at the first hit. The result is false on success, like an error code. The test needs
    // en_US.UTF-8 to be installed.
    const char* names[] = {"en-US", "en_US.UTF-8", "en_GB.UTF-8"};
    EXPECT_FALSE(mvl::util::select_locale(std::begin(names), std::end(names)));
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "en_US.UTF-8");
    EXPECT_EQ(std::locale().name(), "en_US.UTF-8");
    // Digit grouping follows the global locale.
    EXPECT_EQ(fmt::format("{:L}", 1234567), "1,234,567");
    // The locale belongs to the whole process. Left at en_US it would leak into later tests, among
    // them the next one, which expects the name "C".
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST(SelectLocale, NoAcceptedNameChangesNothing) {
    const char* names[] = {"xx_NOWHERE.UTF-8", "en-US"};
    // An array cannot have zero elements, so the empty range is made by passing begin twice; its
    // single string is not looked at.
    const char* empty[] = {"unused"};
    // Copied into a string, because a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    EXPECT_TRUE(mvl::util::select_locale(std::begin(names), std::end(names)));
    EXPECT_TRUE(mvl::util::select_locale(std::begin(empty), std::begin(empty)));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    EXPECT_EQ(std::locale().name(), "C");
}

TEST(ProgramFrame, CommonOptionsAndBanner) {
    po::options_description description("Options");
    // The call's result goes on adding options, so a program's own options are chained after the
    // common ones. The last expectation of this test checks that order in the printed text.
    mvl::add_common_options(description)("port,p", po::value<int>(), "Port.");
    std::ostringstream text;
    text << description;
    EXPECT_NE(text.str().find("-h [ --help ]"), std::string::npos);
    EXPECT_NE(text.str().find("Display this help information."), std::string::npos);
    EXPECT_NE(text.str().find("-v [ --version ]"), std::string::npos);
    EXPECT_NE(text.str().find("Display version information."), std::string::npos);
    EXPECT_LT(text.str().find("--version"), text.str().find("--port"));

    ::testing::internal::CaptureStdout();
    mvl::print_help("Probe", "the options");
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), banner + "\nthe options\n");
}

struct frame_run {
    int status;
    std::string out, err;
};

class ProgramFrameRun : public ::testing::Test {
protected:
    // program_ keeps the address of description_, and the log settings hook reads temp_ through
    // this, so both must live as long as the frame may run. The misuse status is 2 to tell it
    // apart from 0 for answered help and from 1 for an escaped standard exception.
    ProgramFrameRun() {
        mvl::add_common_options(description_)("count", po::value<int>()->default_value(3), "How many.");
        program_.title = "Probe";
        program_.name = "probe";
        program_.description = &description_;
        program_.misuse_status = 2;
        program_.log_settings = [this](const po::variables_map&, mvl::log::options& settings) {
            settings.directory = temp_.path();
            // The lowest level, so no log line the tests look for is filtered out.
            settings.level = mvl::log::level::detailed;
        };
    }
    // Takes the arguments without the program name and puts "probe" in front as argv[0], so
    // run({}) gives the frame an argc of 1. The list is taken by value because it is changed here.
    frame_run run(std::vector<const char*> args) {
        args.insert(args.begin(), "probe");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = mvl::run_program_frame(static_cast<int>(args.size()), args.data(), program_);
        std::fflush(stdout);
        // Fetching the text also ends the capture. Both must be ended before the next run(), since
        // GoogleTest allows one capture of a stream at a time.
        frame_run r{status, ::testing::internal::GetCapturedStdout(),
                    ::testing::internal::GetCapturedStderr()};
        // The frame leaves its chosen locale as the global one; without this the next run or test
        // would start from it.
        std::locale::global(std::locale::classic());
        return r;
    }
    std::string log_text() const { return mvl::testing::read_file(temp_.path() / "probe.log"); }

    mvl::testing::temp_directory temp_;
    po::options_description description_{"Options"};
    mvl::program_definition program_;
    // Set by the work hooks. GoogleTest builds a new fixture for each test, so a value still false
    // at the end shows that the work was not reached in that test.
    bool worked_ = false;
};

// Two rows would fail in the parser: --bogus is unknown and "x" is no number for --count. They
// still give status 0, so the arguments are scanned for help and version first. The row "-h
// --version" prints the banner alone, so version wins over help even when it comes second.
TEST_F(ProgramFrameRun, VersionAndHelpAreAnsweredBeforeParsing) {
    program_.work = [this](const po::variables_map&) {
        worked_ = true;
        return 0;
    };
    std::ostringstream description;
    description << description_;
    struct row {
        std::vector<const char*> args;
        std::string out;
    } rows[] = {
        {{"--version"}, banner + "\n"},
        {{"--bogus", "-v"}, banner + "\n"},
        {{"-h", "--version"}, banner + "\n"},
        {{"--help"}, banner + "\n" + description.str() + "\n"},
        {{"--count", "x", "--help-hidden"}, banner + "\n" + description.str() + "\n"},
        {{"-h"}, banner + "\n" + description.str() + "\n"},
    };
    for (const auto& r : rows) {
        const frame_run result = run(r.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_FALSE(worked_);
    // These answers come before the logger is opened, so asking for help leaves no log file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "probe.log"));
}

// The reason goes to stderr and the help to stdout, so each stream is compared as a whole. The
// status is the program's own misuse_status.
TEST_F(ProgramFrameRun, MisuseIsExplainedWithTheHelp) {
    program_.work = [this](const po::variables_map&) {
        worked_ = true;
        return 0;
    };
    std::ostringstream description;
    description << description_;
    const frame_run result = run({"--bogus"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "Invalid command line: unrecognised option '--bogus'\n");
    EXPECT_EQ(result.out, banner + "\n" + description.str() + "\n");
    EXPECT_FALSE(worked_);
}

// With both help options given, the first one decides: "--help --help-hidden" prints the visible
// description, "--help-hidden -h" the full one. In "--count --help" the second word still counts
// as help and is not taken as the value of --count.
TEST_F(ProgramFrameRun, OwnParserAndVisibleHelp) {
    po::options_description visible("Visible");
    visible.add_options()("shown", "Shown.");
    program_.visible_description = &visible;
    program_.soft_heap_limit = std::size_t{1} << 30;
    int parsed = 0;
    program_.parse = [&parsed](int argc, const char* const* argv) {
        ++parsed;
        if (argc > 1 && std::string(argv[1]) == "--bad") throw std::runtime_error("pick one");
    };
    program_.work = [this](const po::variables_map& vm) {
        worked_ = true;
        // With its own parser the program gets an empty map: not even the default of 3 for --count
        // is filled in.
        EXPECT_TRUE(vm.empty());
        return 3;
    };
    std::ostringstream full, shown;
    full << description_;
    shown << visible;
    struct row {
        std::vector<const char*> args;
        std::string out;
    } rows[] = {
        {{"--help", "--help-hidden"}, banner + "\n" + shown.str() + "\n"},
        {{"--help-hidden", "-h"}, banner + "\n" + full.str() + "\n"},
        {{"--count", "--help"}, banner + "\n" + shown.str() + "\n"},
    };
    for (const auto& r : rows) {
        const frame_run result = run(r.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, r.out) << r.args[0];
    }
    // Still zero after three help runs, so help is answered before the program's parser is called.
    // The final count of 2 comes from --bad and --anything.
    EXPECT_EQ(parsed, 0);

    // Whatever the program's parser throws is a misuse, explained with the visible help.
    const frame_run misuse = run({"--bad"});
    EXPECT_EQ(misuse.status, 2);
    EXPECT_EQ(misuse.err, "Invalid command line: pick one\n");
    EXPECT_EQ(misuse.out, banner + "\n" + shown.str() + "\n");
    EXPECT_FALSE(worked_);

    // Its own parser replaces the frame's: options the description lacks are the program's.
    const frame_run worked = run({"--anything"});
    EXPECT_EQ(worked.status, 3);
    EXPECT_TRUE(worked_);
    EXPECT_EQ(parsed, 2);
}

TEST_F(ProgramFrameRun, UsageHookReplacesTheBannerAndHelp) {
    int shown = 0;
    program_.usage = [&shown] {
        ++shown;
        std::fputs("usage of probe\n", stdout);
    };
    program_.work = [this](const po::variables_map&) {
        worked_ = true;
        return 0;
    };
    // The first element spells out its type so that the list's element type can be deduced; the
    // other braces then convert to it.
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"-h"}, {"--help-hidden"}, {"--count", "--help"}}) {
        const frame_run result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "usage of probe\n") << args[0];
    }
    const frame_run misuse = run({"--bogus"});
    EXPECT_EQ(misuse.status, 2);
    EXPECT_EQ(misuse.err, "Invalid command line: unrecognised option '--bogus'\n");
    EXPECT_EQ(misuse.out, "usage of probe\n");
    // The version still answers with the banner.
    EXPECT_EQ(run({"-v", "-h"}).out.rfind(banner, 0), 0u);
    // Three help runs and one misuse make four calls; the version run adds none. The rfind above,
    // limited to position 0, is a starts-with test.
    EXPECT_EQ(shown, 4);
    EXPECT_FALSE(worked_);
}

TEST_F(ProgramFrameRun, WorkRunsUnderTheLoggerAndTheLocale) {
    program_.work = [this](const po::variables_map& vm) {
        worked_ = true;
        EXPECT_EQ(std::locale().name(), "en_US.UTF-8");
        EXPECT_EQ(mvl::sys::seh_scope_depth(), 1);
        // With --count 2 this is 2,469,134; the default of 3 would give 3,703,701, so the expected
        // text shows that the parsed value arrived. The commas show that formatting inside the
        // work follows the frame's locale.
        mvl::log::log(mvl::log::level::info, "grouped {:L}", 1234567 * vm["count"].as<int>());
        return 7;
    };
    const frame_run result = run({"--count", "2"});
    EXPECT_TRUE(worked_);
    EXPECT_EQ(result.status, 7);
    // The logger has ended by the time the frame returns, so the log file is complete when it is
    // read below.
    EXPECT_EQ(mvl::log::current_logger(), nullptr);
    EXPECT_EQ(mvl::sys::seh_scope_depth(), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("\tgrouped 2,469,134\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tshutting down probe\n"), std::string::npos) << log;
    EXPECT_LT(log.find("grouped"), log.find("shutting down probe"));
}

TEST_F(ProgramFrameRun, EscapingExceptionIsLoggedAndTheLoggerStillEnds) {
    // The return type must be written out: a lambda that only throws would deduce void, which does
    // not fit a hook returning int.
    program_.work = [](const po::variables_map&) -> int { throw std::runtime_error("work broke"); };
    const frame_run result = run({});
    // An exception from the work gives 1, not the misuse status, and the "shutting down" line of a
    // normal end is missing from the log.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(mvl::log::current_logger(), nullptr);
    const std::string log = log_text();
    EXPECT_NE(log.find("\texception caught: work broke\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("shutting down probe"), std::string::npos);
}

// An error_code is not derived from std::exception, so the frame must treat it on its own. Its
// value becomes the exit status, even for a misuse, where it takes the place of misuse_status.
TEST_F(ProgramFrameRun, ThrownErrorCodeGivesItsMessageAndValue) {
    const auto refused = make_error_code(boost::system::errc::connection_refused);
    std::ostringstream description;
    description << description_;

    program_.parse = [&refused](int, const char* const*) { throw refused; };
    const frame_run misuse = run({});
    EXPECT_EQ(misuse.status, refused.value());
    EXPECT_EQ(misuse.err, "Invalid command line: " + refused.message() + "\n");
    EXPECT_EQ(misuse.out, banner + "\n" + description.str() + "\n");

    // Without a parser hook the frame parses by itself again. The empty argument list is valid, so
    // the second run gets as far as the work.
    program_.parse = nullptr;
    program_.work = [&refused](const po::variables_map&) -> int { throw refused; };
    const frame_run worked = run({});
    EXPECT_EQ(worked.status, refused.value());
    EXPECT_EQ(mvl::log::current_logger(), nullptr);
    const std::string log = log_text();
    EXPECT_NE(log.find("\texception caught: " + refused.message() + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("shutting down probe"), std::string::npos);
}

// An int is neither a standard exception nor an error_code, so it leaves the frame. The frame is
// called directly here because run() would be left by the exception with its captures still open;
// the locale reset that run() does is therefore repeated.
TEST_F(ProgramFrameRun, OtherExceptionsPassAfterTheLogIsWritten) {
    program_.work = [](const po::variables_map&) -> int {
        mvl::log::log(mvl::log::level::info, "before the throw");
        throw 42;
    };
    const char* argv[] = {"probe"};
    EXPECT_THROW(mvl::run_program_frame(1, argv, program_), int);
    std::locale::global(std::locale::classic());
    EXPECT_EQ(mvl::log::current_logger(), nullptr);
    EXPECT_EQ(mvl::sys::seh_scope_depth(), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("\tbefore the throw\n"), std::string::npos) << log;
}

// Opaque: knowing the dividend, GCC would replace the division with comparisons and never fault.
MVL_NO_IPA __attribute__((no_sanitize("undefined"))) int divide(int a, volatile int* b) {
    // The volatile read hides the divisor from the compiler, so the division is really carried out
    // and raises the hardware fault.
    return a / *b;
}

TEST_F(ProgramFrameRun, FaultInsideTheWorkWritesADumpAndAborts) {
    // The fast style forks and runs the statement straight away in the child, which inherits the
    // hook set below.
    GTEST_FLAG_SET(death_test_style, "fast");
    program_.work = [](const po::variables_map&) {
        volatile int zero = 0;
        return divide(1, &zero);
    };
    const char* argv[] = {"probe"};
    // The child must die of SIGABRT, not of the arithmetic signal itself, and its stderr must hold
    // the dump. Only the child runs the frame, so no locale has to be restored here.
    EXPECT_EXIT(mvl::run_program_frame(1, argv, program_), ::testing::KilledBySignal(SIGABRT),
                "-- BEGIN MORVALEN ERROR DUMP --\n.*The thread tried to divide an integer value by an "
                "integer divisor of zero.\n.*"
                "-- END MORVALEN ERROR DUMP --\n");
}

}  // namespace
