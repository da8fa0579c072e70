/*
 * Runs whole argument lists through the parser and checks the record it fills or the exception it
 * throws. The tables cover the choice of operation, the syntax of single values and the shard
 * argument rules; the last test reads the help text and the name table. A helper turns a parse
 * into its error text, so that tables can hold the expected message, with empty text for success.
 */
#include "tools/storage/tool_options.h"

#include <gtest/gtest.h>

#include <boost/program_options/errors.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/storage/storage_tool_testing.h"

namespace mvl::dbtool {
namespace {

using testing::parse;

// Written out in full, so that a changed, missing or reordered operation name shows up here.
const std::string selection_message =
    "Please select exactly one of: analyze, backup, compact, dump-shard, erase-shard, repair, report-size, "
    "restore, "
    "scan, upgrade, verify-backup.";

// The error text of parsing these arguments; empty when they parse.
std::string failure(std::vector<const char*> args) {
    // A new record for each call: parsing writes into it, and a chosen operation would carry over
    // to the next parse.
    options record;
    try {
        parse(record, std::move(args));
    } catch (const std::exception& e) {
        // Copied into the returned string, as the exception's own text ends with the exception.
        return e.what();
    }
    return {};
}

TEST(ToolOptions, ExactlyOneOperationIsChosen) {
    struct row {
        std::vector<const char*> args;
        operation expected;
        std::string backup_directory;
        std::string report_file;
    };
    // Covers the long and short spellings, and which member takes the argument: the three backup
    // operations fill backup_directory, report-size fills report_file, and the rest leave both
    // empty.
    const row rows[] = {
        {{"--database", "d", "--analyze"}, operation::analyze, "", ""},
        {{"--database", "d", "-a"}, operation::analyze, "", ""},
        {{"--database", "d", "-r"}, operation::repair, "", ""},
        {{"--database", "d", "--compact"}, operation::compact, "", ""},
        {{"--database", "d", "--upgrade"}, operation::upgrade, "", ""},
        {{"--database", "d", "--scan"}, operation::scan, "", ""},
        {{"--database", "d", "-b", "bk"}, operation::backup, "bk", ""},
        {{"--database", "d", "--restore", "bk"}, operation::restore, "bk", ""},
        {{"--database", "d", "--verify-backup", "bk"}, operation::verify_backup, "bk", ""},
        {{"--database", "d", "--report-size", "r.csv"}, operation::report_size, "", "r.csv"},
        {{"--database", "d", "--dump-shard", "--shard-id", "x"}, operation::dump_shard, "", ""},
        {{"--database", "d", "--erase-shard", "--table", "t", "--shard-offset", "5"},
         operation::erase_shard,
         "",
         ""},
        // The shard arguments mean nothing to the other operations.
        {{"--database", "d", "--analyze", "--table", "t"}, operation::analyze, "", ""},
    };
    for (const row& r : rows) {
        // Made anew for each row, because a record cannot be copied and keeps what it has parsed.
        options record;
        ASSERT_NO_THROW(parse(record, r.args)) << r.args.back();
        // args[2] is the operation's own word in each row, after "--database d".
        EXPECT_EQ(record.operation, r.expected) << r.args[2];
        EXPECT_EQ(record.database, "d");
        EXPECT_EQ(record.backup_directory, r.backup_directory);
        EXPECT_EQ(record.report_file, r.report_file);
        // Holds for repair, compact and erase-shard too: parsing never clears the flag.
        EXPECT_TRUE(record.read_only);
    }
    // No operation, two plain flags, and two operations that take a value. All must give the same
    // message.
    for (const auto& args : std::vector<std::vector<const char*>>{
             {"--database", "d"},
             {"--database", "d", "--analyze", "--compact"},
             {"--database", "d", "--backup", "x", "--restore", "x"},
         })
        EXPECT_EQ(failure(args), selection_message) << args.back();
}

TEST(ToolOptions, ParserErrorsAndMissingDatabase) {
    EXPECT_NE(failure({"--analyze"}).find("database"), std::string::npos);
    options record;
    // Thrown while the values are notified, before the choice of operation is looked at.
    EXPECT_THROW(parse(record, {"--analyze"}), boost::program_options::required_option);
    options unknown;
    EXPECT_THROW(parse(unknown, {"--database", "d", "--analyze", "--bogus"}),
                 boost::program_options::unknown_option);
    options repeated;
    // A repeated option is an error; the second value does not replace the first.
    EXPECT_THROW(parse(repeated, {"--database", "d", "--database", "e", "--analyze"}),
                 boost::program_options::multiple_occurrences);
}

TEST(ToolOptions, ValueSyntax) {
    struct row {
        std::vector<const char*> extra;
        bool valid;
    };
    // The offsets probe both limits. 9223372036854775807 is the largest signed value and passes,
    // one more is refused, 18446744073709551615 still fits 64 unsigned bits but not the signed
    // offset, and 18446744073709551616 fits neither.
    const row rows[] = {
        {{"--log-level", "detailed"}, true},
        {{"--log-level", "panic"}, true},
        {{"--log-level", "verbose"}, false},
        {{"--log-level", "INFO"}, false},
        {{"--shard-offset", "12"}, true},
        {{"--shard-offset", "0"}, false},
        {{"--shard-offset", "-5"}, false},
        {{"--shard-offset", "12ms"}, false},
        {{"--shard-offset", "+5"}, false},
        {{"--shard-offset", "18446744073709551616"}, false},
        {{"--shard-offset", "9223372036854775807"}, true},
        {{"--shard-offset", "9223372036854775808"}, false},  // would wrap to a negative shard
        {{"--shard-offset", "18446744073709551615"}, false},
        {{"--jobs", "4"}, true},
        {{"--jobs", "x"}, false},
        {{"--jobs", "-1"}, false},  // would wrap to the largest thread count
        {{"--paranoid-checks", "false"}, true},
    };
    for (const row& r : rows) {
        // Analyze has no use for an offset, yet a bad one must fail here too, because the value is
        // checked whatever the operation.
        std::vector<const char*> args = {"--database", "d", "--analyze"};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        EXPECT_EQ(failure(args).empty(), r.valid) << r.extra[0] << " " << r.extra[1];
    }

    // Several options in one parse, to show that each reaches its own member. The offset needs
    // more than 32 bits.
    options record;
    parse(record, {"--database", "d", "--analyze", "--log-level", "warning", "--shard-offset",
                   "1600000000000", "--paranoid-checks", "false", "--all-versions"});
    EXPECT_EQ(record.log_level, mvl::log::level::warning);
    EXPECT_EQ(record.shard_offset, 1'600'000'000'000);
    EXPECT_FALSE(record.paranoid_checks);
    EXPECT_TRUE(record.all_versions);
    EXPECT_FALSE(record.force);

    // With just the required arguments, the record must end up with the declared defaults.
    options defaults;
    parse(defaults, {"--database", "d", "--analyze"});
    EXPECT_EQ(defaults.log_level, mvl::log::level::info);
    EXPECT_EQ(defaults.jobs, 1u);
    EXPECT_TRUE(defaults.paranoid_checks);
    // The flag without a value takes its implicit value, true.
    options alone;
    parse(alone, {"--database", "d", "--analyze", "--paranoid-checks"});
    EXPECT_TRUE(alone.paranoid_checks);
    // The parser replaces a job count of 0 by the hardware's thread count.
    options zero;
    parse(zero, {"--database", "d", "--analyze", "-j", "0"});
    EXPECT_EQ(zero.jobs, std::thread::hardware_concurrency());
}

TEST(ToolOptions, ShardArgumentsOfDumpAndErase) {
    const std::string either =
        "Please specify either the exact shard id (--shard-id) or, the table (--table) and the shard offset "
        "(--shard-offset)";
    struct row {
        std::vector<const char*> args;
        std::string message;
    };
    // The first two rows add the table or the offset to an id and get the same message. The bare
    // --erase-shard lacks both parts and is asked for the table first. The last row is complete
    // and parses.
    const row rows[] = {
        {{"--erase-shard", "--shard-id", "x", "--table", "t"}, either},
        {{"--dump-shard", "--shard-id", "x", "--shard-offset", "3"}, either},
        {{"--dump-shard", "--table", "t"}, "Please specify the shard offset using the --shard-offset option"},
        {{"--dump-shard", "--shard-offset", "3"}, "Please specify the table using the --table option"},
        {{"--erase-shard"}, "Please specify the table using the --table option"},
        {{"--dump-shard", "--table", "t", "--shard-offset", "3"}, ""},
    };
    for (const row& r : rows) {
        // The database is always given, so that its absence cannot hide the shard message.
        std::vector<const char*> args = {"--database", "d"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        // The number of arguments tells apart rows that start with the same operation.
        EXPECT_EQ(failure(args), r.message) << r.args[0] << " " << r.args.size();
    }
}

TEST(ToolOptions, DescriptionsAndNames) {
    options record;
    // Both descriptions are rendered as help would print them; Boost adds the colon after each
    // group name.
    std::ostringstream visible, full;
    visible << record.visible_description;
    full << record.full_description;
    for (const char* group : {"Common:", "Operations:", "Tables:"}) {
        EXPECT_NE(visible.str().find(group), std::string::npos) << group;
        EXPECT_NE(full.str().find(group), std::string::npos) << group;
    }
    // These must be missing from the visible text and present in the full one, which is the
    // description the parser uses.
    for (const char* hidden :
         {"Advanced operations:", "--dump-shard", "--erase-shard", "-h [ --help ]", "-v [ --version ]"}) {
        EXPECT_EQ(visible.str().find(hidden), std::string::npos) << hidden;
        EXPECT_NE(full.str().find(hidden), std::string::npos) << hidden;
    }
    EXPECT_NE(visible.str().find("(=info)"), std::string::npos);
    // Compares positions in the rendered text: version comes before the first group, and the
    // advanced group before the tables.
    EXPECT_LT(full.str().find("--version"), full.str().find("Common:"));
    EXPECT_LT(full.str().find("Advanced operations:"), full.str().find("Tables:"));

    // One entry for each code except none, which has no name and cannot be chosen.
    EXPECT_EQ(operation_names().size(), 11u);
    EXPECT_EQ(operation_names().at("report-size"), operation::report_size);
    // Pins the number behind the name. The codes are not consecutive (there is no 2), so they do
    // not follow from a position in the list.
    EXPECT_EQ(static_cast<int>(operation_names().at("verify-backup")), 6);
    // The list is alphabetical, so these two are its ends.
    EXPECT_EQ(operation_name_list().front(), "analyze");
    EXPECT_EQ(operation_name_list().back(), "verify-backup");
}

}  // namespace
}  // namespace mvl::dbtool
