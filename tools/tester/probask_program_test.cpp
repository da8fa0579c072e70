// probask itself against a stand-in cluster that this test serves: the frame, the three timed
// counts with the maxima the nodes receive, and the refusals that stop it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/serialization/primitives.h"
#include "tests/cluster/cluster.h"
#include "tools/stress/program_run_testing.h"
#include "tools/tester/tester_options.h"

namespace mvl::tester {
namespace {

using mvl::stress::testing::banner_of;
using mvl::stress::testing::help_text_of;
using mvl::stress::testing::occurrences;
using mvl::stress::testing::program_run;
using mvl::testing::direction;
using mvl::testing::fault_trigger;

// Leads the payload as a u16. count_maxima passes over requests with another id, and
// ARefusedCountStopsTheRun makes a node refuse on this one.
constexpr std::uint16_t affix_count_message = 15;

// Built from a fresh record's description, so the expected text follows the options, including the
// default URI, without a copy kept here.
std::string help_text() {
    const tester_options record;
    return help_text_of(tester_title, record.description);
}

// gtest builds the fixture anew for each test, so logs, faults and connection counts start empty
// and the tests can compare exact totals.
class ProbaskProgram : public ::testing::Test {
protected:
    // Names the fixture's cluster in front of the test's own arguments. A test that wants another
    // URI calls program_.run() itself, since program_options refuses a second --uri.
    program_run run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--uri", nodes_->uri()});
        return program_.run(args);
    }
    // Summed over the nodes, so 0 means that no node at all was reached.
    std::size_t connections() {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nodes_->size(); ++i) n += nodes_->node(i).connections_accepted();
        return n;
    }
    // The maximum of every affix count node i was sent, in order: the payload is the message id,
    // the flag, then the affix, its kind and the maximum.
    std::vector<std::uint64_t> count_maxima(std::size_t i) {
        std::vector<std::uint64_t> maxima;
        for (const auto& entry : nodes_->node(i).log().entries(direction::in)) {
            // An entry without a decoded message has no payload to look into.
            if (!entry.message) continue;
            auto note = [&](const chord::chord_carrier_request& r) {
                serialization::input_stream in(r.payload);
                std::uint16_t id = 0;
                std::uint8_t flag = 0, kind = 0;
                std::string affix;
                std::uint64_t maximum = 0;
                // The reads yield a true value on failure. A payload too short for an id, or one
                // with another id, is some other request and is left out; from here on a failed
                // read fails the test. ASSERT_FALSE returns from this lambda only, so the scan
                // goes on with the next request.
                if (serialization::read_u16(in, id) || id != affix_count_message) return;
                ASSERT_FALSE(serialization::read_u8(in, flag));
                ASSERT_FALSE(serialization::read_string(in, affix));
                ASSERT_FALSE(serialization::read_u8(in, kind));
                ASSERT_FALSE(serialization::read_varint64(in, maximum));
                // For the tag red the affix is "..tag.'red'."; the closing apostrophe and dot keep
                // the name of a longer tag, such as redder, from beginning with it.
                EXPECT_EQ(affix, "..tag.'" + tag_ + "'.");
                EXPECT_EQ(kind, 1);
                maxima.push_back(maximum);
            };
            // A request arrives alone or in a batch with others; both forms are looked through, or
            // a batched count would go missing from the result.
            if (const auto* one = std::get_if<chord::chord_carrier_request>(&*entry.message)) note(*one);
            if (const auto* many = std::get_if<std::vector<chord::chord_carrier_request>>(&*entry.message))
                for (const auto& r : *many) note(r);
        }
        return maxima;
    }

    // The tag count_maxima expects in each affix: a test that counts another one sets it here
    // before it runs the program.
    std::string tag_ = "red";
    std::unique_ptr<mvl::testing::cluster> nodes_ = mvl::testing::cluster::start(3);
    mvl::stress::testing::program_runner program_{PROBASK_PROGRAM};
};

TEST_F(ProbaskProgram, HelpVersionAndMisuse) {
    const std::string banner = banner_of(tester_title);
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // Misuse puts the help on standard output as well and keeps the reason on standard error. In
    // the second row the help wins although a tag is given.
    const row rows[] = {
        {{"--help"}, 0, help_text(), ""},
        {{"--tag", "x", "-h"}, 0, help_text(), ""},
        {{"--version"}, 0, banner + "\n", ""},
        {{"--bogus"}, 1, help_text(), "Invalid command line: unrecognised option '--bogus'\n"},
        {{"--tag", "t", "u"},
         1,
         help_text(),
         "Invalid command line: unexpected argument 'u': the programs take no positional arguments\n"},
    };
    for (const row& r : rows) {
        const program_run result = program_.run(r.args);
        // Both streams are compared whole, so a stray log line on the console would fail a row.
        EXPECT_EQ(result.status, r.status) << r.args.front();
        EXPECT_EQ(result.out, r.out) << r.args.front();
        EXPECT_EQ(result.err, r.err) << r.args.front();
    }
    // Program and help_text() draw on the same description, so their agreement alone would not
    // show that the option is described.
    EXPECT_NE(help_text().find("tag to test"), std::string::npos);
}

TEST_F(ProbaskProgram, CountsTheTaggedEntriesThreeTimesWithGrowingMaxima) {
    // Twelve lies below the smallest maximum, 1,000, so no count is cut short and all three report
    // 12. The blue entry would make it 13 if the tag were ignored.
    for (int i = 0; i < 12; ++i) nodes_->attach_tag("entry" + std::to_string(i), tag_);
    nodes_->attach_tag("other", "blue");
    const program_run result = run({"--tag", tag_});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string& out = result.out;
    // The log's lines may stand between the report's blocks, never inside a line of it.
    const auto start = out.find(banner_of(tester_title) + "\nTesting " + nodes_->uri() +
                                " on tag red\n\nConnecting to " + nodes_->uri() + "...\n");
    ASSERT_NE(start, std::string::npos) << out;
    EXPECT_NE(out.find(" --- Took ", start), std::string::npos) << out;
    // Each search starts where the previous block was found, which checks the order too. If one
    // block is missing, the searches after it start from npos and fail as well.
    const auto first = out.find("\nTesting: count_tagged with max 1,000Found 12 aliases\n --- Took ", start);
    const auto second =
        out.find("\nTesting: count_tagged with max 10,000\nFound 12 aliases\n --- Took ", first);
    const auto third =
        out.find("\nTesting: count_tagged with max 100,000\nFound 12 aliases\n --- Took ", second);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_NE(third, std::string::npos) << out;
    // Four timed steps end in a blank line: the connection and the three counts.
    EXPECT_EQ(occurrences(out, " ms\n\n"), 4u) << out;
    // The log lines carry the stress tool's name.
    EXPECT_NE(out.find("shutting down drubnik\n"), std::string::npos) << out;
    // Every node is asked once per count, whichever entries it holds; the equality also rules out
    // a repeated request.
    for (std::size_t i = 0; i < nodes_->size(); ++i)
        EXPECT_EQ(count_maxima(i), (std::vector<std::uint64_t>{1'000, 10'000, 100'000})) << "node " << i;
}

TEST_F(ProbaskProgram, ATagOnNoEntryCountsZeroEachTime) {
    nodes_->attach_tag("entry", "blue");
    // Set before the run, since count_maxima checks the affix against it.
    tag_ = "green";
    const program_run result = run({"--tag", tag_});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(occurrences(result.out, "Found 0 aliases\n --- Took "), 3u) << result.out;
    // Finding nothing does not end the run early: the node still receives all three counts.
    EXPECT_EQ(count_maxima(0).size(), 3u);
}

TEST_F(ProbaskProgram, MissingOrUnnameableTagsAreRefusedBeforeConnecting) {
    struct row {
        std::vector<std::string> args;
        std::string err, panic;
    };
    // The tool itself writes `err` to standard error; `panic` is the logged exception, which the
    // console log puts on standard output.
    const row rows[] = {
        {{}, "Please specify a tag (see --help)\n", "exception caught: no tag specified\n"},
        {{"--tag", ""}, "Please specify a tag (see --help)\n", "exception caught: no tag specified\n"},
        {{"--tag", "it's"},
         "Please specify a tag of printable characters without apostrophes (see --help)\n",
         "exception caught: invalid tag specified\n"},
        {{"--tag", "tab\tbed"},
         "Please specify a tag of printable characters without apostrophes (see --help)\n",
         "exception caught: invalid tag specified\n"},
    };
    for (const row& r : rows) {
        const program_run result = run(r.args);
        // The first row has no arguments, so args.front() cannot label a failure here as it does
        // in HelpVersionAndMisuse.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, r.err);
        EXPECT_NE(result.out.find(r.panic), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Connecting"), std::string::npos) << result.out;
    }
    // Checked after all four runs: none of them reached a node.
    EXPECT_EQ(connections(), 0u);
}

TEST_F(ProbaskProgram, ARefusedCountStopsTheRun) {
    nodes_->attach_tag("entry", tag_);
    // Only node 1 refuses, which is enough to fail the whole count.
    nodes_->node(1).faults().conflict(fault_trigger::on_message(affix_count_message));
    const program_run result = run({"--tag", tag_});
    EXPECT_EQ(result.status, 1);
    // rfind() from position 0 matches only at the start, so this tests the beginning of the text
    // and leaves the status message after it open.
    EXPECT_EQ(result.err.rfind("Cannot count tagged entries: red: ", 0), 0u) << result.err;
    EXPECT_NE(result.out.find("exception caught: Cannot count tagged entries\n"), std::string::npos)
        << result.out;
    // The heading is printed before its count, so its absence shows that the second count was not
    // begun.
    EXPECT_EQ(result.out.find("max 10,000"), std::string::npos) << result.out;
    // The refused request is in node 1's log too, and no node saw the maximum 10,000.
    for (std::size_t i = 0; i < nodes_->size(); ++i)
        EXPECT_EQ(count_maxima(i), (std::vector<std::uint64_t>{1'000})) << "node " << i;
}

TEST_F(ProbaskProgram, AnUnreachableClusterIsNamed) {
    // Goes past run(), which would add the URI of the fixture's cluster.
    const program_run result = program_.run({"--tag", "red", "--uri", "mvl://127.0.0.1:1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("Cannot connect to mvl://127.0.0.1:1: ", 0), 0u) << result.err;
    EXPECT_NE(result.out.find("exception caught: Cannot connect\n"), std::string::npos) << result.out;
    // What the handle knows of the failure ends the line: here, the form a URI must have.
    const program_run bare = program_.run({"--tag", "red", "--uri", "127.0.0.1:1"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err.rfind("Cannot connect to 127.0.0.1:1: ", 0), 0u) << bare.err;
    EXPECT_NE(bare.err.find("the form is mvl://host:port"), std::string::npos) << bare.err;
}

TEST(ProbaskOutput, AnUnwritableStandardErrorKeepsTheStatus) {
    // Each row pairs arguments with the status they must still give. The third has no tag, so it
    // is refused before "x" is used as a URI.
    mvl::stress::testing::expect_unwritable_errors_keep_the_status(
        PROBASK_PROGRAM, {{{"--bogus"}, 1},
                          {{"--tag", "red", "--uri", "mvl://127.0.0.1:1"}, 1},
                          {{"--uri", "x"}, 1},
                          {{"--version"}, 0}});
}

// --version, --help and a whole count whose output cannot be written: the run fails and says why.
TEST(ProbaskOutput, AnUnwritableStandardOutputFailsTheRun) {
    // The cluster answers and the tag is valid, so the lost output is what makes the run fail.
    const auto nodes = mvl::testing::cluster::start(1);
    nodes->attach_tag("entry", "red");
    mvl::stress::testing::expect_unwritable_output_fails(PROBASK_PROGRAM,
                                                         {{"--uri", nodes->uri(), "--tag", "red"}});
}

}  // namespace
}  // namespace mvl::tester
