/*
 * Starts the tolvask program with chosen arguments and compares its exit status, standard output
 * and standard error with expected text. Refusals come in two kinds: those of the command line or
 * configuration file go to standard error with the help on standard output, while those of the
 * exchange and product are logged on standard output. The target check is also called directly,
 * which shows the normalised names that a program run would not. Configuration files are written
 * into a temporary directory that the fixture holds for the length of a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/feed/feed_program.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::feed {
namespace {

using mvl::stress::testing::banner_of;
using mvl::stress::testing::program_run;
using mvl::stress::testing::program_runner;

// Gives each test its own directory, a runner for the program and the expected help. The help is
// generated from make_feed_options instead of being copied here, so a new or reworded option needs
// no edit in these tests.
class TolvaskProgram : public ::testing::Test {
protected:
    TolvaskProgram() {
        // The configuration and path are there for make_feed_options to work on; their values are
        // not looked at afterwards.
        feed_configuration configuration;
        std::string path;
        help_ = mvl::stress::testing::help_text_of(feed_title, make_feed_options(configuration, path));
    }
    std::string file(const char* name, const char* text) {
        const auto path = dir_.path() / name;
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is returned. Binary mode keeps the bytes as given, and reusing a name
        // within a test replaces the earlier file.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    mvl::testing::temp_directory dir_;
    program_runner tolvask_{TOLVASK_PROGRAM};
    std::string help_;
};

// The rows fix which request wins. Version beats help when both are given, and either one beats an
// unknown option. Help is also printed when --load-snapshot lacks its argument, which would be an
// error without it.
TEST_F(TolvaskProgram, VersionAndHelp) {
    struct row {
        std::vector<std::string> args;
        bool help;
    } rows[] = {
        {{"--version"}, false},
        {{"--help", "--version"}, false},
        {{"-v", "--bogus"}, false},
        {{"-h"}, true},
        {{"--bogus", "-h"}, true},
        {{"--help-hidden"}, true},
        {{"--load-snapshot", "--help"}, true},
    };
    for (const row& r : rows) {
        const program_run result = tolvask_.run(r.args);
        // Every row has at least one argument, so args[0] exists.
        SCOPED_TRACE(r.args[0]);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, r.help ? help_ : banner_of(feed_title) + "\n");
        EXPECT_EQ(result.err, "");
    }
}

// Refusals of the command line and of the configuration file: on standard error, then the help.
TEST_F(TolvaskProgram, RefusedConfiguration) {
    // The array, number and string files are valid JSON, as is one.json below, but not objects;
    // they must be refused for that and not as broken text.
    const std::string array = file("array.json", "[]");
    const std::string number = file("number.json", "12");
    const std::string string = file("string.json", "\"x\"");
    // From here the files are objects with one unacceptable value. A value of the wrong type, or a
    // negative delay, is reported with the file, the key and the value found.
    const std::string port = file("port.json", R"({"websocket_port": 443})");
    const std::string negative = file("negative.json", R"({"push_delay": -1})");
    const std::string flag = file("flag.json", R"({"capture_orders": "yes"})");
    // The zero timeout and the "Async" mode get a short message without the file name, unlike the
    // port, delay and flag rows.
    const std::string zero = file("zero.json", R"({"handshake_timeout": 0})");
    const std::string async = file("async.json", R"({"push_mode": "Async"})");
    // Each switch is valid by itself; the refusal comes from all three being off together.
    const std::string nothing = file(
        "nothing.json", R"({"capture_orders": false, "capture_ticker": false, "capture_trades": false})");
    // Never created, so opening it fails with the system's own message for a missing file.
    const std::string missing = (dir_.path() / "missing.json").string();
    const std::string one = file("one.json", "[1]");
    // These words and the empty text are not JSON at all, so they are left out of the rows and
    // used in the last loop.
    const std::string words = file("words.json", "not json at all");
    const std::string empty = file("empty.json", "");
    const std::string directory = dir_.path().string();
    // A link to itself: the file cannot be opened, for that reason.
    const std::string looped = (dir_.path() / "looped.json").string();
    std::filesystem::create_symlink(looped, looped);
    const std::string not_object = ": its text is not a JSON object";
    struct row {
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {{"--load-snapshot"}, "the required argument for option '--load-snapshot' is missing"},
        {{"--load-snapshot", "maybe"},
         "the argument ('maybe') for option '--load-snapshot' is invalid. Valid choices are 'on|off', "
         "'yes|no', '1|0' and 'true|false'"},
        {{"--bogus"}, "unrecognised option '--bogus'"},
        {{"--product", "BTC-USD", "stray"},
         "unexpected argument 'stray': the programs take no positional arguments"},
        {{"-c", missing}, "cannot load configuration file: " + missing + ": No such file or directory"},
        {{"-c", looped}, "cannot load configuration file: " + looped + ": Too many levels of symbolic links"},
        {{"-c", directory}, "cannot load configuration file: " + directory + ": it is a directory"},
        {{"--config", array}, "cannot load configuration file: " + array + not_object},
        {{"--config", number}, "cannot load configuration file: " + number + not_object},
        {{"--config=" + string}, "cannot load configuration file: " + string + not_object},
        {{"--config", one}, "cannot load configuration file: " + one + not_object},
        {{"--config", port},
         "cannot load configuration file: " + port +
             ": the value of \"websocket_port\" is 443, not a string"},
        {{"--config", negative},
         "cannot load configuration file: " + negative +
             ": the value of \"push_delay\" is -1, not a number of milliseconds, 0 or more"},
        {{"--config", flag},
         "cannot load configuration file: " + flag +
             ": the value of \"capture_orders\" is \"yes\", not true or false"},
        {{"--config", zero}, "invalid handshake timeout value"},
        {{"--config", async}, "invalid push mode"},
        {{"--config", nothing}, "no capture configured"},
    };
    for (const row& r : rows) {
        const program_run result = tolvask_.run(r.args);
        SCOPED_TRACE(r.message);
        EXPECT_EQ(result.status, 1);
        // Compared whole, so standard error may hold nothing beyond this one line.
        EXPECT_EQ(result.err, "Invalid command line: " + r.message + "\n");
        // The help goes to standard output, apart from the message.
        EXPECT_EQ(result.out, help_);
    }
    // Text that is not JSON: the file, then the reader's own account of where.
    for (const std::string& path : {file("broken.json", "{\"product\": "), words, empty}) {
        const program_run broken = tolvask_.run({"--config", path});
        EXPECT_EQ(broken.status, 1);
        // rfind from position 0 is a prefix test: the path and the kind of error are fixed, while
        // the parser's wording after them may vary.
        EXPECT_EQ(broken.err.rfind("Invalid command line: cannot load configuration file: " + path +
                                       ": not JSON: [json.exception.parse_error",
                                   0),
                  0u)
            << broken.err;
    }
}

// The checks of what to stream run under the logger: their refusals are logged, exit status 1.
TEST_F(TolvaskProgram, StreamTargetChecks) {
    const std::string kraken = file("kraken.json", R"({"exchange": "kraken"})");
    const std::string empty = file("empty.json", "{}");
    // Both values are acceptable, the port as a string and the delay with a fraction, so the run
    // gets past the file and stops at the missing product.
    const std::string port = file("port.json", R"({"websocket_port": "443", "push_delay": 2500.9})");
    struct row {
        std::vector<std::string> args;
        std::string logged;
    } rows[] = {
        {{}, "please specify a product"},
        {{"--config", empty}, "please specify a product"},
        {{"--config", port}, "please specify a product"},
        {{"--exchange", "", "--product", "BTC-USD"}, "please specify an exchange"},
        {{"--exchange", "kraken", "--product", "BTC-USD"},
         "only the coinbase exchange is supported at the moment"},
        // The file's exchange wins over the option.
        {{"--exchange", "coinbase", "--product", "BTC-USD", "--config", kraken},
         "only the coinbase exchange is supported at the moment"},
        {{"--product", "btc-usd'; DROP TABLE x"}, "invalid product name: BTC-USD'; DROP TABLE X"},
        {{"--product", "BTC--USD"}, "invalid product name: BTC--USD"},
        {{"--product", "-BTC"}, "invalid product name: -BTC"},
        {{"--product", "BTC/USD"}, "invalid product name: BTC/USD"},
        {{"--product", "BTC-USD-"}, "invalid product name: BTC-USD-"},
    };
    // With no arguments the complaint is about the product, so the exchange has a default; an
    // explicitly empty one is refused. Product names appear in upper case in the messages because
    // they are converted before being checked. Doubled, leading and trailing hyphens are refused.
    for (const row& r : rows) {
        const program_run result = tolvask_.run(r.args);
        // Traced by the message, since the first row has no args[0].
        SCOPED_TRACE(r.logged);
        EXPECT_EQ(result.status, 1);
        // The newline in the searched text pins the end of the message, so a longer one would not
        // match.
        EXPECT_NE(result.out.find("panic   exception caught: " + r.logged + "\n"), std::string::npos)
            << result.out;
        // The refusal must end the run without the shutdown message.
        EXPECT_EQ(result.out.find("shutting down"), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

// Accepted names have one or more parts joined by single hyphens, and digits are allowed, as in
// "1inch-eur". With both names empty the exchange is reported first. In the last row the two bytes
// of the accented letter stay as they are while the letters around them become upper case.
TEST(FeedTarget, NormalisedAndChecked) {
    struct row {
        const char* exchange;
        const char* product;
        const char* refusal;  // null: accepted as coinbase and `normal`
        const char* normal;
    } rows[] = {
        {"Coinbase", "btc-usd", nullptr, "BTC-USD"},
        {"COINBASE", "ETH-BTC", nullptr, "ETH-BTC"},
        {"coinbase", "usdc", nullptr, "USDC"},
        {"coinbase", "1inch-eur", nullptr, "1INCH-EUR"},
        {"coinbase", "a-b-c", nullptr, "A-B-C"},
        {"", "", "please specify an exchange", nullptr},
        {"coinbase", "", "please specify a product", nullptr},
        {"kraken", "btc-usd", "only the coinbase exchange is supported at the moment", nullptr},
        {"coinbase", "btc usd", "invalid product name: BTC USD", nullptr},
        {"coinbase", "btc_usd", "invalid product name: BTC_USD", nullptr},
        {"coinbase", "-", "invalid product name: -", nullptr},
        {"coinbase", "b\xc3\xa9-usd", "invalid product name: B\xc3\xa9-USD", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.product);
        // Made anew for each row because check_feed_target rewrites the names in place.
        feed_configuration c;
        c.exchange = r.exchange;
        c.product = r.product;
        // The refusal decides the branch; normal is null in the refused rows and must not be read
        // there.
        if (r.refusal == nullptr) {
            EXPECT_NO_THROW(check_feed_target(c));
            EXPECT_EQ(c.exchange, "coinbase");
            EXPECT_EQ(c.product, r.normal);
            continue;
        }
        // Caught by hand so that the text can be compared. An exception that is not a
        // runtime_error escapes and fails the test.
        try {
            check_feed_target(c);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // Made a std::string so that the characters are compared and not two pointers.
            EXPECT_EQ(e.what(), std::string(r.refusal));
        }
    }
}

TEST(TolvaskOutput, AnUnwritableStandardErrorKeepsTheStatus) {
    // Each entry pairs a command line with its status; 1 for --bogus and 0 for --version are the
    // same as in the tests above. The configuration path must not exist.
    mvl::stress::testing::expect_unwritable_errors_keep_the_status(
        TOLVASK_PROGRAM,
        {{{"--bogus"}, 1}, {{"--config", "/nonexistent/tolvask.json"}, 1}, {{"--version"}, 0}});
}

// --version and --help whose output cannot be written: the run fails and says why.
TEST(TolvaskOutput, AnUnwritableStandardOutputFailsTheRun) {
    mvl::stress::testing::expect_unwritable_output_fails(TOLVASK_PROGRAM);
}

}  // namespace
}  // namespace mvl::feed
