// ferrando stopped by a signal while it imports: the program itself against stand-in nodes that
// hold its first push, so that the signal surely comes in the middle of the file. The first
// SIGINT or SIGTERM ends the reading; every table then holds exactly the rows of the messages
// before the point the program reports, and it exits with 128 + the signal's number. A second
// signal ends it at once.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cluster/cluster.h"
#include "tests/itch/itch_writer.h"
#include "tests/support/temp_directory.h"
#include "tools/import/file_prefix_testing.h"
#include "tools/import/statistics.h"

namespace mvl::itch::ferrando_stop_program_test {
namespace {

constexpr std::uint16_t async_push = 146;

// Every node's pushes wait at the gate until it opens; the gate counts those that came.
struct push_gate {
    std::mutex mutex;
    std::condition_variable changed;
    int pushes = 0;
    bool open = false;

    void hold(mvl::testing::cluster& nodes) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            auto& handlers = nodes.node(i).handlers();
            handlers.set(async_push,
                         [this, next = handlers.find(async_push)](mvl::testing::carrier_call& call) {
                             std::unique_lock lock(mutex);
                             ++pushes;
                             changed.notify_all();
                             changed.wait(lock, [&] { return open; });
                             lock.unlock();
                             return next(call);
                         });
        }
    }
    void let_through() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// ferrando as a child process with both output streams in one file.
class child_program {
public:
    child_program(const std::vector<std::string>& args, const std::filesystem::path& output) {
        std::vector<std::string> words{FERRANDO_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string out = output.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~child_program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    child_program(const child_program&) = delete;
    child_program& operator=(const child_program&) = delete;

    // False once the program has ended (its status is then kept for finish()).
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, &raw_, WNOHANG) != pid_) return true;
        pid_ = -1;
        return false;
    }
    void signal(int number) {
        ::kill(pid_, number);
        // Until one of its threads has taken the signal, it waits in the process's pending set.
        while (pending(number)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The exit status, -1 when a signal ended it.
    int finish() {
        if (pid_ > 0 && ::waitpid(pid_, &raw_, 0) == pid_) pid_ = -1;
        return WIFEXITED(raw_) ? WEXITSTATUS(raw_) : -1;
    }

private:
    // An ended program (a zombie until finish()) takes no signal: nothing is pending for it.
    bool pending(int number) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("State:") && line.find('Z') != std::string::npos) return false;
            if (line.starts_with("ShdPnd:"))
                return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1) & 1) != 0;
        }
        return false;
    }

    pid_t pid_ = -1;
    int raw_ = -1;
};

void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint64_t ungrouped(std::string text) {
    std::erase(text, ',');
    return std::stoull(text);
}

// A generated day, stand-in nodes whose pushes wait at the gate, and ferrando started on them with
// one writer: once its first push waits, its reading stalls too once the writer's ring is full,
// some 10,000 messages in; the signal is taken while it stalls, and the run, let go on, stops
// there (or, if the signal's handler is slow to run, a little later), far from the file's end.
struct stopped_import {
    // Before the nodes: a push let through may still be leaving the gate while they stop.
    push_gate gate;
    std::unique_ptr<mvl::testing::cluster> nodes = mvl::testing::cluster::start(2);
    mvl::testing::temp_directory dir;
    std::vector<std::uint8_t> file;
    std::unique_ptr<child_program> program;

    stopped_import() {
        testing::file_knobs knobs;
        knobs.seed = 5;
        knobs.symbols = 5;
        knobs.messages_per_symbol = 30000;
        knobs.unknown_types = true;
        testing::file_summary summary;
        file = testing::write_itch_file(knobs, summary);
        write_bytes(dir.path() / "day.itch", file);
        gate.hold(*nodes);
        program = std::make_unique<child_program>(
            std::vector<std::string>{"--file", (dir.path() / "day.itch").string(), "--date", "2021/03/04",
                                     "--cluster", nodes->uri(), "--threads", "1"},
            dir.path() / "out");
    }
    // The pushes are let through before the nodes go, whatever the test did.
    ~stopped_import() {
        gate.let_through();
        program.reset();
    }

    // True once the first push waits; false when the program ended before.
    bool first_push_waits() {
        std::unique_lock lock(gate.mutex);
        while (gate.pushes == 0) {
            if (!program->running()) return false;
            gate.changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        return true;
    }
    std::string output() const { return mvl::testing::read_file(dir.path() / "out"); }

    // The times of a table's stored rows (nanoseconds since midnight of the import date), sorted.
    std::vector<std::uint64_t> stored_times(const std::string& table) {
        const std::int64_t midnight_ms =
            std::chrono::sys_days{std::chrono::year{2021} / 3 / 4}.time_since_epoch().count() * 86'400'000ll;
        std::vector<std::uint64_t> times;
        for (std::size_t i = 0; i < nodes->size(); ++i)
            for (const mvl::testing::shard_write& w : nodes->node(i).shards().table_writes(table))
                for (const std::int64_t offset : w.offsets)
                    times.push_back(
                        static_cast<std::uint64_t>((w.shard_start_ms - midnight_ms) * 1'000'000 + offset));
        std::sort(times.begin(), times.end());
        return times;
    }
};

TEST(FerrandoStop, TheFirstSignalWritesEveryMessageReadAndSaysWhereTheReadingStopped) {
    for (const int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        stopped_import run;
        ASSERT_TRUE(run.first_push_waits()) << run.output();
        run.program->signal(number);
        run.gate.let_through();
        const int status = run.program->finish();
        const std::string output = run.output();
        EXPECT_EQ(status, 128 + number) << output;
        const std::regex line(
            "\nInterrupted by signal ([0-9]+): read ([0-9,]+) of ([0-9,]+) bytes \\(([0-9,]+) "
            "messages\\); every message read was written, none after\\.\n$");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(output, m, line)) << output;
        // The stop is said at once, before anything the end of the run prints.
        EXPECT_EQ(output.rfind(stopping_text(number) + "Total elapsed time: ", 0), 0u) << output;
        EXPECT_EQ(std::stoi(m[1]), number);
        EXPECT_EQ(ungrouped(m[3]), run.file.size());
        const std::uint64_t read = ungrouped(m[2]);
        EXPECT_LT(read, run.file.size()) << "the reading was not stopped";
        const testing::file_prefix expected = testing::prefix_of(run.file, read);
        EXPECT_EQ(expected.frames_end, read) << "not a frame boundary";
        EXPECT_EQ(ungrouped(m[4]), expected.frames);
        // Each table: the rows of the messages read, each once, none of a later message.
        std::uint64_t rows = 0;
        for (auto [table, times] : expected.row_times) {
            SCOPED_TRACE(table);
            std::sort(times.begin(), times.end());
            EXPECT_EQ(run.stored_times(table), times);
            rows += times.size();
        }
        EXPECT_GT(rows, 1000u);
    }
}

// A stop while the cluster has stopped answering: the program says at once that it stops, tries no
// push again and ends within about one time-out, saying that only the rows pushed before were
// written (here none; those of the push in flight may have been), where without the stop it would
// go on pushing while the pushes fail.
TEST(FerrandoStop, AStopWhileTheClusterDoesNotAnswerEndsWithinOneTimeOut) {
    const auto nodes = mvl::testing::cluster::start(2);
    for (std::size_t i = 0; i < nodes->size(); ++i)
        nodes->node(i).faults().silence(mvl::testing::fault_trigger::on_message(async_push, -1));
    const auto pushes = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nodes->size(); ++i)
            for (const auto& e : nodes->node(i).log().entries(mvl::testing::direction::in))
                n += std::count(e.message_ids.begin(), e.message_ids.end(), async_push);
        return n;
    };
    mvl::testing::temp_directory dir;
    testing::file_knobs knobs;
    knobs.seed = 9;
    knobs.symbols = 5;
    knobs.messages_per_symbol = 30000;
    testing::file_summary summary;
    write_bytes(dir.path() / "day.itch", testing::write_itch_file(knobs, summary));
    child_program program({"--file", (dir.path() / "day.itch").string(), "--date", "2021/03/04", "--cluster",
                           nodes->uri(), "--threads", "1", "--timeout", "1s"},
                          dir.path() / "out");
    const auto output = [&] { return mvl::testing::read_file(dir.path() / "out"); };
    for (int i = 0; i < 6000 && pushes() == 0 && program.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(program.running()) << output();
    program.signal(SIGINT);
    const std::size_t at_the_signal = pushes();
    for (int i = 0; i < 500 && output().find("Stopping on signal") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(output().find(stopping_text(SIGINT)), 0u) << output();
    for (int i = 0; i < 3000 && program.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(program.running()) << "still running 30 s after the signal\n" << output();
    EXPECT_EQ(program.finish(), 128 + SIGINT) << output();
    // The push in flight may be tried once more; nothing after it.
    EXPECT_LE(pushes(), at_the_signal + 1);
    const std::regex line(
        "Interrupted by signal 2: read [0-9,]+ of [0-9,]+ bytes \\([0-9,]+ messages\\); the cluster stopped "
        "answering: of the rows read, 0 were written, [0-9,]+ may have been, the others were not\\.\n$");
    EXPECT_TRUE(std::regex_search(output(), line)) << output();
    EXPECT_EQ(output().find("exception caught"), std::string::npos) << output();
}

TEST(FerrandoStop, ASecondSignalEndsTheProgramAtOnce) {
    stopped_import run;
    ASSERT_TRUE(run.first_push_waits()) << run.output();
    run.program->signal(SIGINT);
    // The push still waits: only the second signal can end the program now.
    run.program->signal(SIGTERM);
    const int status = run.program->finish();
    const std::string output = run.output();
    EXPECT_EQ(status, 128 + SIGTERM) << output;
    EXPECT_EQ(output.find("Total elapsed time"), std::string::npos) << output;
    EXPECT_EQ(output.find("Interrupted"), std::string::npos) << output;
}

}  // namespace
}  // namespace mvl::itch::ferrando_stop_program_test
