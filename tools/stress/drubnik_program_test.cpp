// drubnik itself against a stand-in cluster that this test serves: the frame, the confirmation,
// the workers' blobs and reads as the nodes see them, the report, and the failure paths.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/names/entry_id.h"
#include "tests/cluster/cluster.h"
#include "tools/stress/program_run_testing.h"
#include "tools/stress/stress_options.h"

namespace mvl::stress {
namespace {

using mvl::testing::direction;
using mvl::testing::fault_trigger;
using testing::banner_of;
using testing::help_text_of;
using testing::occurrences;
using testing::program_run;

constexpr std::uint16_t blob_get_message = 1;
constexpr std::uint16_t blob_put_message = 30;

std::string help_text() {
    const stress_options record;
    return help_text_of(stress_title, record.description);
}

chord::entry_id id_of(const std::string& alias) {
    return chord::make_id(alias.c_str(), alias.size() + 1);
}

class DrubnikProgram : public ::testing::Test {
protected:
    program_run run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--uri", nodes_->uri()});
        return program_.run(args, input);
    }
    // The carrier requests of one message id the nodes were sent for the entry.
    std::size_t requests_for(const std::string& alias, std::uint16_t message_id) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nodes_->size(); ++i) {
            for (const auto& entry : nodes_->node(i).log().entries(direction::in)) {
                if (!entry.message) continue;
                const auto* request = std::get_if<chord::chord_carrier_request>(&*entry.message);
                if (request != nullptr && request->id == id_of(alias) && entry.message_ids.size() == 1 &&
                    entry.message_ids.front() == message_id)
                    ++n;
            }
        }
        return n;
    }
    std::size_t connections() {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nodes_->size(); ++i) n += nodes_->node(i).connections_accepted();
        return n;
    }
    mvl::testing::node& owner_of(const std::string& alias) {
        return nodes_->node(nodes_->owner_of(id_of(alias)));
    }

    std::unique_ptr<mvl::testing::cluster> nodes_ = mvl::testing::cluster::start(3);
    testing::program_runner program_{DRUBNIK_PROGRAM};
};

TEST_F(DrubnikProgram, HelpVersionAndMisuse) {
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err_start;
    };
    const std::string banner = banner_of(stress_title);
    const row rows[] = {
        {{"--help"}, 0, help_text(), ""},
        {{"-h", "--count", "x"}, 0, help_text(), ""},
        {{"--version"}, 0, banner + "\n", ""},
        {{"-v", "--help"}, 0, banner + "\n", ""},
        {{"--bogus"}, 1, help_text(), "Invalid command line: unrecognised option '--bogus'\n"},
        {{"--count", "3", "4"},
         1,
         help_text(),
         "Invalid command line: unexpected argument '4': the programs take no positional arguments\n"},
        {{"--count", "many"}, 1, help_text(), "Invalid command line: "},
        // No free slot would ever open, and the average would divide by zero.
        {{"--backoff", "0"},
         1,
         help_text(),
         "Invalid command line: the argument ('0') for option '--backoff'"},
        {{"-t", "0"}, 1, help_text(), "Invalid command line: the argument ('0') for option '--threads'"},
        // A minus sign would wrap to the largest count.
        {{"-c", "-1"}, 1, help_text(), "Invalid command line: the argument ('-1') for option '--count'"},
        {{"--size=-2"}, 1, help_text(), "Invalid command line: the argument ('-2') for option '--size'"},
        {{"-t", "-1"}, 1, help_text(), "Invalid command line: the argument ('-1') for option '--threads'"},
        {{"--backoff", " -1"},
         1,
         help_text(),
         "Invalid command line: the argument (' -1') for option '--backoff'"},
    };
    for (const row& r : rows) {
        const program_run result = program_.run(r.args);
        EXPECT_EQ(result.status, r.status) << r.args.front();
        EXPECT_EQ(result.out, r.out) << r.args.front();
        if (r.err_start.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err.rfind(r.err_start, 0), 0u) << result.err;
        }
    }
    EXPECT_NE(help_text().find("Assume that the answer to warning"), std::string::npos);
    EXPECT_EQ(connections(), 0u);
}

TEST_F(DrubnikProgram, OnlyAPlainYAnswerStartsTheRun) {
    const std::string question =
        "WARNING: drubnik is designed to test the limits of your cluster, and will likely cause errors. It "
        "is "
        "not suitable as a benchmarking tool: for this purpose, use other tools, e.g. pacerix.\nDo you want "
        "to "
        "continue? (y/N) ";
    for (const char* refused : {"yes\n", "n\n", "\n", "", " y\n", "yy\n"}) {
        const program_run result = run({}, refused);
        EXPECT_EQ(result.status, 1) << refused;
        EXPECT_EQ(result.err, "Warning not accepted. Exiting.\n") << refused;
        EXPECT_NE(result.out.find(banner_of(stress_title) + question), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Stressing"), std::string::npos);
    }
    EXPECT_EQ(connections(), 0u);
    for (const char* accepted : {"y\n", "Y\n", "y"}) {
        const program_run result = run({"-c", "2"}, accepted);
        EXPECT_EQ(result.status, 0) << accepted << result.err;
        EXPECT_NE(result.out.find(question), std::string::npos);
        EXPECT_NE(result.out.find("Cumulated frequency: "), std::string::npos) << result.out;
    }
    // Without a question the banner is still printed.
    const program_run assumed = run({"--assume-yes", "-c", "1"});
    EXPECT_EQ(assumed.status, 0) << assumed.err;
    EXPECT_NE(assumed.out.find(banner_of(stress_title) + "\nStressing "), std::string::npos) << assumed.out;
    EXPECT_EQ(assumed.out.find("WARNING"), std::string::npos);
}

TEST_F(DrubnikProgram, ThreeThreadsReadTheirOwnBlobsAndRemoveThem) {
    const program_run result = run({"-y", "-t", "3", "-c", "7", "-s", "2000"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const std::string alias : {"alias1", "alias2", "alias3"}) {
        EXPECT_EQ(requests_for(alias, blob_put_message), 1u) << alias;
        EXPECT_EQ(requests_for(alias, blob_get_message), 7u) << alias;
        EXPECT_FALSE(nodes_->entry(alias).has_value()) << alias;
    }
    EXPECT_EQ(requests_for("alias4", blob_put_message), 0u);

    EXPECT_NE(
        result.out.find("\nStressing " + nodes_->uri() + " with 3 thread(s).\nEach thread will retrieve "),
        std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(" 7 times.\n\n"), std::string::npos) << result.out;
    const std::regex thread(
        " - Thread #0([0-2]):\n               -     Count: 7\n               -  Duration: ([0-9]+) "
        "microseconds\n"
        "               - Frequency: ([0-9.e+]+) Hz\n");
    std::vector<std::string> seen;
    for (std::sregex_iterator it(result.out.begin(), result.out.end(), thread), end; it != end; ++it) {
        seen.push_back((*it)[1]);
        EXPECT_GT(std::stoll((*it)[2]), 0);
        EXPECT_NEAR(std::stod((*it)[3]), 7e6 / std::stod((*it)[2]), 1e-6 * std::stod((*it)[3]));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2"})) << result.out;
    const std::regex totals("\n  Average frequency: ([0-9.e+]+) Hz\nCumulated frequency: ([0-9.e+]+) Hz\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(result.out, m, totals)) << result.out;
    EXPECT_NEAR(std::stod(m[1]) * 3, std::stod(m[2]), 1e-6 * std::stod(m[2]));
    EXPECT_NE(result.out.find("shutting down drubnik\n"), std::string::npos);
}

TEST_F(DrubnikProgram, AnEntryUnderAnAliasIsNeitherReplacedNorRemoved) {
    mvl::testing::stored_entry users;
    users.content = {'m', 'i', 'n', 'e'};
    nodes_->put_entry("alias2", users);
    const program_run result = run({"-y", "-t", "3", "-c", "5"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Cannot use the alias alias2: an entry of that name already exists.\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(nodes_->entry("alias2"), users);
    // The worker made before it removed its blob; none read anything.
    EXPECT_FALSE(nodes_->entry("alias1").has_value());
    EXPECT_FALSE(nodes_->entry("alias3").has_value());
    EXPECT_EQ(requests_for("alias1", blob_get_message), 0u);
    EXPECT_EQ(result.out.find(" - Thread #00:"), std::string::npos) << result.out;
}

TEST_F(DrubnikProgram, AStopSignalEndsTheReadsAndRemovesTheBlobs) {
    for (const int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        program_.start({"--uri", nodes_->uri(), "-y", "-t", "2", "-c", "3000000", "--backoff", "1"});
        // Both workers read before the signal comes.
        for (int i = 0; i < 6000 && (requests_for("alias1", blob_get_message) == 0 ||
                                     requests_for("alias2", blob_get_message) == 0);
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(program_.running()) << program_.finish().err;
        program_.signal(number);
        const program_run result = program_.finish();
        EXPECT_EQ(result.status, 128 + number) << result.err;
        EXPECT_EQ(result.err,
                  "Stopping on signal " + std::to_string(number) +
                      ": the reads stop and the blobs written are removed; a second signal ends the "
                      "program at once.\nInterrupted: the reads were stopped and the blobs removed.\n");
        for (const std::string alias : {"alias1", "alias2"}) {
            EXPECT_GT(requests_for(alias, blob_get_message), 0u) << alias;
            EXPECT_FALSE(nodes_->entry(alias).has_value()) << alias;
        }
        EXPECT_EQ(result.out.find(" - Thread #00:"), std::string::npos) << result.out;
        nodes_ = mvl::testing::cluster::start(3);
    }
}

// A stop while the first worker connects to a cluster that does not answer: nothing is written,
// so the run ends at once, not after the connection's time-out.
TEST_F(DrubnikProgram, AStopWhileConnectingToASilentClusterEndsTheRunAtOnce) {
    for (std::size_t i = 0; i < nodes_->size(); ++i) nodes_->node(i).faults().silence(fault_trigger::any(-1));
    const auto frames_in = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nodes_->size(); ++i)
            n += nodes_->node(i).log().entries(direction::in).size();
        return n;
    };
    program_.start({"--uri", nodes_->uri(), "-y", "-t", "2"});
    for (int i = 0; i < 6000 && frames_in() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(program_.running()) << program_.finish().err;
    program_.signal(SIGTERM);
    for (int i = 0; i < 3000 && program_.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(program_.running()) << "still waiting 30 s after the signal";
    const program_run result = program_.finish();
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
    EXPECT_EQ(result.err,
              "Stopping on signal 15 at once: nothing written waits for an answer.\nInterrupted: no blob was "
              "written.\n");
    EXPECT_EQ(requests_for("alias1", blob_put_message), 0u);
}

TEST_F(DrubnikProgram, CountZeroReadsNothingAndStillRemovesTheBlob) {
    const program_run result = run({"-y", "-c", "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(requests_for("alias1", blob_put_message), 1u);
    EXPECT_EQ(requests_for("alias1", blob_get_message), 0u);
    EXPECT_FALSE(nodes_->entry("alias1").has_value());
    EXPECT_NE(result.out.find("               -     Count: 0\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("               - Frequency: 0 Hz\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n  Average frequency: 0 Hz\nCumulated frequency: 0 Hz\n"), std::string::npos);
}

TEST_F(DrubnikProgram, BackoffOneSendsEachReadOnlyAfterTheLastWasAnswered) {
    const program_run result = run({"-y", "-c", "12", "--backoff", "1"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Every frame the owner gets comes after the answer to the one before: no read overlaps.
    const auto entries = owner_of("alias1").log().entries();
    std::size_t reads = 0;
    int in_flight = 0;
    for (const auto& entry : entries) {
        if (entry.dir == direction::out) {
            --in_flight;
            continue;
        }
        EXPECT_EQ(in_flight, 0) << "a frame arrived before the previous one was answered";
        ++in_flight;
        if (entry.message_ids == std::vector<std::uint16_t>{blob_get_message}) ++reads;
    }
    EXPECT_EQ(reads, 12u);
}

TEST_F(DrubnikProgram, EmptyContentAndUnreachableClusterFail) {
    const program_run empty = run({"-y", "-s", "0"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "Cannot randomize content: Invalid argument\n");
    EXPECT_EQ(connections(), 0u);

    // Nothing listens on port 1 of the loopback.
    const program_run unreachable = program_.run({"-y", "--uri", "mvl://127.0.0.1:1"});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_EQ(unreachable.err.rfind("Cannot connect to mvl://127.0.0.1:1: ", 0), 0u) << unreachable.err;
    EXPECT_NE(unreachable.out.find("panic   exception caught: Cannot connect\n"), std::string::npos)
        << unreachable.out;
    EXPECT_EQ(unreachable.out.find(" - Thread #00:"), std::string::npos);
    // What the handle knows of the failure ends the line: here, the form a URI must have.
    const program_run bare = program_.run({"-y", "--uri", "127.0.0.1:1"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.err.find("the form is mvl://host:port"), std::string::npos) << bare.err;
}

TEST_F(DrubnikProgram, ReadsBeyondMemoryEndTheRunAndLeaveNoBlob) {
    // 2^63 requests cannot even be sized: the worker's failure reaches the frame.
    const program_run result = run({"-y", "-c", "9223372036854775808"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("panic   exception caught: "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(" - Thread #00:"), std::string::npos) << result.out;
    EXPECT_EQ(requests_for("alias1", blob_put_message), 1u);
    EXPECT_EQ(requests_for("alias1", blob_get_message), 0u);
    EXPECT_FALSE(nodes_->entry("alias1").has_value());
}

TEST_F(DrubnikProgram, FailedReadsAreCountedAndNamedAfterTheReport) {
    // The node refuses four reads with a conflict.
    owner_of("alias1").faults().conflict(fault_trigger::on_message(blob_get_message, 4));
    const program_run refused = run({"-y", "-c", "10"});
    ASSERT_EQ(refused.status, 0) << refused.err;
    EXPECT_EQ(requests_for("alias1", blob_get_message), 10u);
    const auto report = refused.out.find("               -     Count: 10\n");
    EXPECT_NE(report, std::string::npos) << refused.out;
    EXPECT_EQ(occurrences(refused.err, "Thread #00: 4 of 10 reads failed, the last with: "), 1u)
        << refused.err;
    EXPECT_FALSE(nodes_->entry("alias1").has_value());
}

TEST_F(DrubnikProgram, DroppedConnectionsEndTheReadsTheyCarried) {
    // The node closes every connection that brings a read, unanswered; the replay meets the same.
    owner_of("alias1").faults().close_on_frame(1, fault_trigger::on_message(blob_get_message, -1));
    const program_run dropped = run({"-y", "-c", "10", "--backoff", "3"});
    ASSERT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_NE(dropped.out.find("               -     Count: 10\n"), std::string::npos) << dropped.out;
    EXPECT_NE(dropped.out.find("Cumulated frequency: "), std::string::npos) << dropped.out;
    EXPECT_EQ(occurrences(dropped.err, "Thread #00: 10 of 10 reads failed, the last with: "), 1u)
        << dropped.err;
    EXPECT_GE(requests_for("alias1", blob_get_message), 10u);
    EXPECT_FALSE(nodes_->entry("alias1").has_value());
}

TEST(DrubnikOutput, AnUnwritableStandardErrorKeepsTheStatus) {
    mvl::stress::testing::expect_unwritable_errors_keep_the_status(DRUBNIK_PROGRAM,
                                                                   {{{"--bogus"}, 1},
                                                                    {{"-y", "--uri", "mvl://127.0.0.1:1"}, 1},
                                                                    {{"-y", "-s", "0"}, 1},
                                                                    {{"--version"}, 0}});
}

// --version, --help and a whole run whose output cannot be written: the run fails and says why.
TEST(DrubnikOutput, AnUnwritableStandardOutputFailsTheRun) {
    const auto nodes = mvl::testing::cluster::start(1);
    mvl::stress::testing::expect_unwritable_output_fails(
        DRUBNIK_PROGRAM, {{"--uri", nodes->uri(), "-y", "-t", "1", "-c", "2"}});
}

}  // namespace
}  // namespace mvl::stress
