// vorlisk through its binary: the frame's answers, the command-line checks with the usage text,
// and the runs that end before the first chunk query.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/requests/connected_cluster_testing.h"
#include "tools/clone/clone_options.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::clone {
namespace {

using stress::testing::banner_of;
using stress::testing::program_run;
using stress::testing::program_runner;

// The log shares the console with the program's own output.
std::string console(const program_run& r) {
    return r.out + r.err;
}

std::string usage_text() {
    std::ostringstream options;
    options << make_clone_options();
    return "\nvorlisk\nCopies a table into another within the same cluster, assuming:\n"
           " - the source table is NOT written to during the operation.\n"
           " - this application is the only writer to the destination table.\n\nOptions:\n" +
           options.str() + "\n";
}

TEST(VorliskProgram, CommandLineAnswersAndRefusals) {
    program_runner vorlisk(VORLISK_PROGRAM);
    const std::string prefix = "Invalid command line: ";
    const std::vector<std::string> base = {"--cluster", "mvl://127.0.0.1:1"};
    const auto with_base = [&](std::vector<std::string> more) {
        std::vector<std::string> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out;  // "" for the usage text, "banner" for the banner
        std::string err;
    };
    const std::vector<row> rows = {
        {{}, 1, "", prefix + "You must specify the '--cluster' parameter.\n"},
        {{"--bogus", "--batch-count", "x", "-v"}, 0, "banner", ""},
        {{"-h", "--version"}, 0, "banner", ""},
        {{"--source", "-h", "--cluster"}, 0, "", ""},
        {{"--help-hidden"}, 0, "", ""},
        {with_base({"--user-security-file", "user.json", "--source", "a", "--dest", "b"}), 1, "",
         prefix + "Neither or both of the destination security file and the public key file must be set.\n"},
        {with_base({"--start-date", "2020-01-01"}), 1, "",
         prefix + "Neither or both of the start date and end date must be set.\n"},
        {with_base({"--start-date", "2020-01-01x", "--end-date", "2020-01-02"}), 1, "",
         prefix + "'--start-date' argument could not be parsed: expected 'YYYY-mm-ddTHH:MM:SS.nsec', got "
                  "'2020-01-01x'.\n2020-01-01x\n          ^.\n"},
        {with_base({"--start-date", "2020-01-01", "--end-date", "zz"}), 1, "",
         prefix + "'--end-date' argument could not be parsed: expected 'YYYY-mm-ddTHH:MM:SS.nsec', got "
                  "'zz'.\nzz\n^.\n"},
        {with_base({"--log-level", "6"}), 1, "",
         prefix +
             "Tried to parse log level '6'. It must be detailed/0, debug/1, info/2, warning/3, error/4 or "
             "panic/5.\n"},
        {with_base({"--source", "a"}), 1, "", prefix + "'--source' and '--dest' must be set.\n"},
        {with_base({"--source", "a\"b", "--dest", "b"}), 1, "",
         prefix + "'--source' must not hold a double quote or a control character.\n"},
        {with_base({"--source", "a\tb", "--dest", "b"}), 1, "",
         prefix + "'--source' must not hold a double quote or a control character.\n"},
        {with_base({"--source", "a", "--dest", "b", "--batch-count", "0"}), 1, "",
         prefix + "'--batch-count' must be at least 1, got 0.\n"},
        {with_base({"--source", "a", "--dest", "b", "--batch-count", "-3"}), 1, "",
         prefix + "'--batch-count' must be at least 1, got -3.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        const program_run result = vorlisk.run(r.args);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.out, r.out == "banner" ? banner_of("morvalen clone") + "\n" : usage_text());
        EXPECT_EQ(result.err, r.err);
    }
    // The library's own conversion error, after the prefix.
    const program_run bad_count =
        vorlisk.run(with_base({"--source", "a", "--dest", "b", "--batch-count", "two"}));
    EXPECT_EQ(bad_count.status, 1);
    EXPECT_EQ(bad_count.err.rfind(prefix, 0), 0u);
    EXPECT_NE(bad_count.err.find("batch-count"), std::string::npos) << bad_count.err;
    EXPECT_EQ(bad_count.out, usage_text());
}

// A stand-in cluster of three nodes holding the tables the run reads, and vorlisk run on it.
struct cloning_cluster : mvl::testing::connected_cluster {
    cloning_cluster() : connected_cluster(3) {}
    void add_table(const std::string& name, std::vector<mvl::testing::stored_column> columns) {
        mvl::testing::stored_table t;
        t.shard_size_ms = 1000;
        t.columns = std::move(columns);
        nodes->node(owner(name)).tables().put(name, std::move(t));
        seed_typed(name, mvl::testing::entry_types::table);
    }
    program_run clone(const std::string& source, const std::string& dest) {
        return program_runner(VORLISK_PROGRAM)
            .run({"--cluster", nodes->uri(), "--source", source, "--dest", dest});
    }
};

TEST(VorliskProgram, RunsThatEndBeforeTheFirstChunk) {
    cloning_cluster c;
    c.add_table("three", {{"a", 0, ""}, {"b", 2, ""}, {"c", 4, ""}});
    c.add_table("four", {{"a", 0, ""}, {"b", 2, ""}, {"c", 4, ""}, {"d", 1, ""}});
    c.add_table("swapped", {{"b", 2, ""}, {"a", 0, ""}, {"c", 4, ""}});
    c.add_table("bare1", {});
    c.add_table("bare2", {});

    const program_run counts = c.clone("three", "four");
    EXPECT_EQ(counts.status, 1);
    EXPECT_NE(console(counts).find("source column count (3) differs from destination column count (4)"),
              std::string::npos)
        << console(counts);
    EXPECT_EQ(stress::testing::occurrences(console(counts), "differs"), 1u);

    const program_run order = c.clone("three", "swapped");
    EXPECT_EQ(order.status, 1);
    EXPECT_EQ(stress::testing::occurrences(console(order),
                                           "source column name (a) differs from destination column name (b)"),
              1u);
    EXPECT_EQ(stress::testing::occurrences(console(order),
                                           "source column name (b) differs from destination column name (a)"),
              1u);
    EXPECT_EQ(stress::testing::occurrences(console(order),
                                           "source column type (0) differs from destination column type (2)"),
              1u);
    EXPECT_EQ(stress::testing::occurrences(console(order),
                                           "source column type (2) differs from destination column type (0)"),
              1u);
    EXPECT_EQ(stress::testing::occurrences(console(order), "differs"), 4u) << console(order);
    EXPECT_EQ(console(order).find("Pushing"), std::string::npos);

    const program_run bare = c.clone("bare1", "bare2");
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(console(bare).find(
                  "exception caught: While initializing the timeseries 'bare2' batch table: MVL API "),
              std::string::npos)
        << console(bare);

    const program_run missing = c.clone("nothing", "three");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(console(missing).find(
                  std::string("exception caught: While retrieving the timeseries 'nothing' columns info "
                              "in the cluster at ") +
                  c.nodes->uri() + ": MVL API "),
              std::string::npos)
        << console(missing);

    // Nothing listens there any more.
    const std::string gone = c.nodes->uri();
    c.nodes.reset();
    const program_run unreachable =
        program_runner(VORLISK_PROGRAM).run({"--cluster", gone, "--source", "a", "--dest", "b"});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_NE(console(unreachable)
                  .find("exception caught: While connecting to the cluster at '" + gone + "': MVL API "),
              std::string::npos)
        << console(unreachable);
}

}  // namespace
}  // namespace mvl::clone
