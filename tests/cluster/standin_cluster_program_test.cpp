// The standalone program as the end-to-end tests use it: it prints where it listens, serves
// until a stop signal, then stops cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cluster/raw_client.h"
#include "tests/support/temp_directory.h"

// Runs the built program as a child process and checks it from outside, by its output lines, its
// exit status and the ports it prints. A test constructs a program, reads up to a known line with
// lines_until, then calls stop to signal the child and collect its status. Output that follows the
// stop can still be read, because the pipe stays open until the object is destroyed. environ is
// passed on so that the child runs with the test's own environment.
extern char** environ;

namespace mvl::testing::standin_cluster_program_test {
namespace {

// A child process with its standard output on a pipe and its standard error in a file.
class program {
public:
    // Starts the child at once. A failure is not thrown but leaves pid_ at -1, which started()
    // reports. The parent closes its copy of the write end afterwards; while it stayed open, a
    // read would never see the end of output when the child exits.
    explicit program(std::vector<std::string> args, const std::string& error_file = "/dev/null") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Truncates the file, so programs that run one after another with the same error file each
        // leave only their own messages.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Done before the pointers are collected below, because inserting moves the strings and
        // would leave those pointers stale.
        args.insert(args.begin(), MVL_STANDIN_CLUSTER_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // pid_ is reset because its content is unspecified after a failed spawn.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~program() {
        // The guard is vital: kill with pid -1 would signal every process the user may signal. A
        // child still running here, as after a failed assertion, is killed and reaped so that it
        // does not outlive the test.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // Output lines until one equals `last` (included); empty when the time runs out first.
    std::vector<std::string> lines_until(const std::string& last, std::chrono::milliseconds timeout) {
        // Bytes read past the wanted line stay in pending_ for the next call. With "ready\nsto"
        // pending, a call for "ready" leaves "sto" behind, to be completed later. Lines gathered
        // before a failure are dropped with the empty answer.
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                lines.push_back(pending_.substr(0, nl));
                pending_.erase(0, nl + 1);
                if (lines.back() == last) return lines;
            }
            // Computed afresh on each turn, so output that trickles in cannot stretch the wait
            // beyond the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            // Zero is the end of output: a child that exits without printing the wanted line ends
            // the wait at once, not after the full timeout.
            if (n <= 0) return {};
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Sends the signal and gives the exit status (-1 when it did not exit normally).
    int stop(int signal_number) {
        ::kill(pid_, signal_number);
        // Waits without a time limit, so a child that ignores the signal hangs the test.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The child is reaped and its number may be reused, so the destructor must not signal it.
        // started() is false from here on.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

std::vector<boost::asio::ip::tcp::endpoint> endpoints_of(const std::vector<std::string>& lines) {
    std::vector<boost::asio::ip::tcp::endpoint> out;
    for (const auto& line : lines) {
        if (line.rfind("node ", 0) != 0) continue;
        const std::string at = line.substr(line.rfind(' ') + 1);
        const auto colon = at.rfind(':');
        out.emplace_back(boost::asio::ip::make_address(at.substr(0, colon)),
                         static_cast<std::uint16_t>(std::stoi(at.substr(colon + 1))));
    }
    return out;
}

TEST(StandinClusterProgram, ServesItsNodesAndStopsOnEitherSignal) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        program p({"--nodes", "3"});
        ASSERT_TRUE(p.started());
        const auto lines = p.lines_until("ready", std::chrono::milliseconds(10000));
        ASSERT_FALSE(lines.empty());
        const auto endpoints = endpoints_of(lines);
        ASSERT_EQ(endpoints.size(), 3u);
        std::string uri = "cluster uri mvl://";
        // By append: GCC 12 at -O3 falsely reports overlapping copies in "literal" + temporary.
        for (std::size_t i = 0; i < endpoints.size(); ++i)
            uri.append(i ? "," : "")
                .append(endpoints[i].address().to_string())
                .append(":")
                .append(std::to_string(endpoints[i].port()));
        EXPECT_EQ(lines[3], uri);
        for (const auto& at : endpoints) {
            // Connects to each printed address, which shows that every node serves where its line
            // says and not merely that the line was printed.
            raw_client client(at);
            protocol::message reply;
            ASSERT_TRUE(client.exchange(chord::chord_request_timestamp{}, reply));
            EXPECT_EQ(reply.index(), 12u);
        }
        EXPECT_EQ(p.stop(signal_number), 0);
        // The child has already exited, but what it wrote remains in the pipe and is read now.
        EXPECT_FALSE(p.lines_until("stopped", std::chrono::milliseconds(10000)).empty());
    }
}

TEST(StandinClusterProgram, WritesKeyFilesForASecureCluster) {
    temp_directory dir;
    program p({"--nodes", "1", "--security-dir", dir.path().string(), "--user", "carol"});
    const auto lines = p.lines_until("ready", std::chrono::milliseconds(10000));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "cluster public key file " + (dir.path() / "cluster.pub").string());
    EXPECT_EQ(lines[1], "user security file " + (dir.path() / "user.json").string());
    EXPECT_EQ(read_file(dir.path() / "cluster.pub").substr(0, 1), "P");
    EXPECT_NE(read_file(dir.path() / "user.json").find("\"username\":\"carol\""), std::string::npos);
    EXPECT_EQ(p.stop(SIGTERM), 0);
}

// The first line of the refusal names what is wrong; the usage line follows it.
TEST(StandinClusterProgram, RefusesABadCommandLine) {
    struct refusal {
        std::vector<std::string> args;
        std::string reason;
    };
    // The pairs around "--bogus" and "--version" check that an unknown name is reported as such
    // whether or not an argument follows it. "0" nodes is a valid number below the maximum and is
    // refused by its own test.
    const refusal refusals[] = {
        {{"--nodes", "0"}, "--nodes takes 1 to 64"},
        {{"--nodes"}, "missing value after --nodes"},
        {{"--bogus", "1"}, "unknown option --bogus"},
        {{"--nodes", "2", "--bogus"}, "unknown option --bogus"},
        {{"--version"}, "unknown option --version"},
        {{"--print-rows", "--version"}, "unknown option --version"},
        {{"--port", "70000"}, "--port takes a port number"},
        {{"--table", "t"}, "--table takes NAME:SHARD_MS:COLUMN=TYPE,..."},
        {{"--table", "t:0"}, "--table takes NAME:SHARD_MS:COLUMN=TYPE,..."},
        {{"--table", ":5"}, "--table takes NAME:SHARD_MS:COLUMN=TYPE,..."},
    };
    temp_directory dir;
    const std::string errors = (dir.path() / "stderr.txt").string();
    for (const auto& [args, reason] : refusals) {
        program p(args, errors);
        ASSERT_TRUE(p.started());
        EXPECT_TRUE(p.lines_until("ready", std::chrono::milliseconds(10000)).empty());
        EXPECT_EQ(p.stop(0), 2) << args.back();  // signal 0: only waits for the exit
        // Read only after stop() has waited for the exit, when the message is complete.
        const std::string text = read_file(errors);
        EXPECT_EQ(text.substr(0, text.find('\n')), "mvl_standin_cluster: " + reason) << args.back();
    }
}

// A security directory that cannot be made (its parent is a file) is a refusal with a reason.
TEST(StandinClusterProgram, ReportsASecurityDirectoryItCannotWrite) {
    temp_directory dir;
    const auto file = dir.path() / "plain";
    // A plain file stands where a parent directory is needed, so creating "keys" below it fails
    // whatever rights the test runs with.
    write_file(file, "not a directory");
    const std::string errors = (dir.path() / "stderr.txt").string();
    program p({"--nodes", "1", "--security-dir", (file / "keys").string()}, errors);
    ASSERT_TRUE(p.started());
    EXPECT_TRUE(p.lines_until("ready", std::chrono::milliseconds(10000)).empty());
    EXPECT_EQ(p.stop(0), 1);
    // Compares only the beginning: the text after the colon comes from the exception and may
    // differ between systems.
    EXPECT_EQ(read_file(errors).rfind("mvl_standin_cluster: cannot write the security files into " +
                                          (file / "keys").string() + ": ",
                                      0),
              0u);
}

}  // namespace
}  // namespace mvl::testing::standin_cluster_program_test
