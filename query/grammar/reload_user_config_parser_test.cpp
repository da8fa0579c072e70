/*
 * Runs the grammar on whole statements and checks the file name, the bytes taken, and the text and
 * offset reported for each failing step.
 */
#include "query/grammar/reload_user_config_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using ast::parsed_reload_user_config;

auto run(const std::string& text) {
    return statement_testing::run_statement<reload_user_config_parser, parsed_reload_user_config>(text);
}

TEST(ReloadUserConfigGrammar, OptionalFileName) {
    struct row {
        std::string text;
        std::string filename;
        std::size_t consumed;
    };
    // Taking fewer bytes than the text has is still a match; the rest is left to the caller. The
    // optional FROM part fails softly on FROMAGE, and 19 is the 18 bytes of the statement plus the
    // blank after it. The escaped quote counts as two bytes of input but gives one character of
    // the name.
    const row rows[] = {
        {"RELOAD USER CONFIG", "", 18},
        {"reload user config", "", 18},
        {"RELOAD USER CONFIG FROM FILE 'users.json'", "users.json", 41},
        {"Reload\nUser\nConfig\nFrom\nFile\n'it\\'s.json'", "it's.json", 41},
        {"RELOAD USER CONFIG FROMAGE", "", 19},
        {"RELOAD USER CONFIG FILE 'x'", "", 19},
        {"RELOAD USER CONFIG;", "", 18},
    };
    for (const auto& r : rows) {
        const auto out = run(r.text);
        ASSERT_TRUE(out.matched) << r.text << ": " << out.message;
        EXPECT_EQ(out.value.filename, r.filename) << r.text;
        EXPECT_EQ(out.consumed, r.consumed) << r.text;
    }
    // A keyword must end at a word boundary, so RELOAD does not match here.
    EXPECT_FALSE(run("RELOADUSER CONFIG").matched);
}

TEST(ReloadUserConfigGrammar, FailuresNameTheStep) {
    // Offsets fall after skipped blanks, as 7 in "RELOAD CONFIG". The unclosed quote is reported
    // at 40, the end of the input, and still with the FILE text.
    const statement_testing::failure_case cases[] = {
        {"RELOAD", "USER CONFIG", 6},
        {"RELOAD USER", "USER CONFIG", 7},
        {"RELOAD CONFIG", "USER CONFIG", 7},
        {"RELOAD USERCONFIG", "USER CONFIG", 7},
        {"RELOAD USER CONFIG FROM 'x'", "FILE 'filename'", 24},
        {"RELOAD USER CONFIG FROM FILE users.json", "FILE 'filename'", 29},
        {"RELOAD USER CONFIG FROM FILE 'users.json", "FILE 'filename'", 40},
    };
    statement_testing::expect_reports<reload_user_config_parser, parsed_reload_user_config>(cases);
}

}  // namespace
