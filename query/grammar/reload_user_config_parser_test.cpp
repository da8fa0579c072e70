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
    const row rows[] = {
        {"RELOAD USER CONFIG", "", 18},
        {"reload user config", "", 18},
        {"RELOAD USER CONFIG FROM FILE 'users.json'", "users.json", 41},
        {"Reload\nUser\nConfig\nFrom\nFile\n'it\\'s.json'", "it's.json", 42},
        {"RELOAD USER CONFIG FROMAGE", "", 18},
        {"RELOAD USER CONFIG FILE 'x'", "", 18},
        {"RELOAD USER CONFIG;", "", 18},
    };
    for (const auto& r : rows) {
        const auto out = run(r.text);
        ASSERT_TRUE(out.matched) << r.text << ": " << out.message;
        EXPECT_EQ(out.value.filename, r.filename) << r.text;
        EXPECT_EQ(out.consumed, r.consumed) << r.text;
    }
    EXPECT_FALSE(run("RELOADUSER CONFIG").matched);
}

TEST(ReloadUserConfigGrammar, FailuresNameTheStep) {
    struct failure_case {
        std::string text;
        std::string expected;
        std::size_t caret;
    };
    const failure_case cases[] = {
        {"RELOAD", "USER CONFIG", 6},
        {"RELOAD USER", "USER CONFIG", 7},
        {"RELOAD CONFIG", "USER CONFIG", 7},
        {"RELOAD USERCONFIG", "USER CONFIG", 7},
        {"RELOAD USER CONFIG FROM 'x'", "FILE 'filename'", 24},
        {"RELOAD USER CONFIG FROM FILE users.json", "FILE 'filename'", 29},
        {"RELOAD USER CONFIG FROM FILE 'users.json", "FILE 'filename'", 40},
    };
    for (const auto& c : cases) {
        const auto out = run(c.text);
        EXPECT_TRUE(out.hard_failure) << c.text;
        EXPECT_EQ(out.message, statement_testing::one_line_report(c.text, c.expected, c.caret)) << c.text;
    }
}

}  // namespace
