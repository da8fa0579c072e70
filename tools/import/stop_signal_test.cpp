// The stop handler: the first SIGINT or SIGTERM sets the flag and the process goes on; a second
// one ends it at once with 128 + its number; afterwards the signals are handled as before.
#include "tools/import/stop_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace mvl::itch::stop_signal_test {
namespace {

std::atomic<int> noted{0};
void note(int number) {
    noted.store(number);
}

// The test's own dispositions of both signals while it runs, and the process's given back after.
class own_dispositions {
public:
    own_dispositions() {
        struct sigaction mine = {};
        mine.sa_handler = note;
        sigemptyset(&mine.sa_mask);
        sigaction(SIGINT, &mine, &before_[0]);
        struct sigaction ignored = {};
        ignored.sa_handler = SIG_IGN;
        sigemptyset(&ignored.sa_mask);
        sigaction(SIGTERM, &ignored, &before_[1]);
    }
    ~own_dispositions() {
        sigaction(SIGINT, &before_[0], nullptr);
        sigaction(SIGTERM, &before_[1], nullptr);
    }

private:
    struct sigaction before_[2];
};

void (*handler_of(int number))(int) {
    struct sigaction now = {};
    sigaction(number, nullptr, &now);
    return now.sa_handler;
}

TEST(StopSignal, TheFirstSignalSetsTheFlagAndTheDispositionsComeBackAfter) {
    const own_dispositions own;
    for (const int number : {SIGINT, SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        noted.store(0);
        {
            const stop_signal stop;
            // A stop of an earlier run does not carry over.
            EXPECT_EQ(stop.received().load(), 0);
            std::raise(number);
            EXPECT_EQ(stop.received().load(), number);
            EXPECT_EQ(noted.load(), 0) << "the earlier handler ran";
        }
        ASSERT_EQ(handler_of(SIGINT), &note) << "not given back";
        ASSERT_EQ(handler_of(SIGTERM), SIG_IGN) << "not given back";
        std::raise(SIGINT);
        EXPECT_EQ(noted.load(), SIGINT);
        EXPECT_EQ(stop_signal::received().load(), number) << "a signal after the stop's lifetime counted";
    }
}

[[noreturn]] void stop_twice(int first, int second) {
    const stop_signal stop;
    std::raise(first);
    if (stop.received().load() != first) std::_Exit(2);
    std::raise(second);
    std::_Exit(0);  // not reached: the second signal ends the process
}

TEST(StopSignal, TheSecondSignalEndsTheProcessWithItsNumber) {
    struct pair {
        int first, second;
    };
    for (const pair p : {pair{SIGINT, SIGINT}, pair{SIGINT, SIGTERM}, pair{SIGTERM, SIGINT}}) {
        SCOPED_TRACE(p.second);
        EXPECT_EXIT(stop_twice(p.first, p.second), ::testing::ExitedWithCode(128 + p.second), "");
    }
}

}  // namespace
}  // namespace mvl::itch::stop_signal_test
