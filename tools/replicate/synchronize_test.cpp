#include "tools/replicate/synchronize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {
namespace {

// Both clusters as a pass sees them: the log as numbered operations, the firehose as windows
// handed out in turn; every call is written down in order.
class pass_recorder : public synchronization_steps {
public:
    std::optional<mvl::timespec> synchronized_timestamp() override {
        calls.push_back("read timestamp");
        return stored;
    }
    mvl::timespec last_firehose_timestamp() override {
        calls.push_back("last firehose");
        if (!newest) throw replicate_error("Got empty firehose");
        return *newest;
    }
    void create_replication_logs() override {
        calls.push_back("create logs");
        log[0] = {0, "T"};
    }
    void create_synchronized_timestamp(const mvl::timespec& t) override {
        calls.push_back(fmt::format("create timestamp {}.{}", t.seconds, t.nanoseconds));
        stored = t;
    }
    void update_synchronized_timestamp(const mvl::timespec& t) override {
        calls.push_back(fmt::format("update timestamp {}.{}", t.seconds, t.nanoseconds));
        stored = t;
    }
    void add_tags_actualization_operations() override { calls.push_back("tags"); }
    update_operations get_logs_operations(std::uint32_t n) override {
        calls.push_back("read log");
        update_operations b;
        for (const auto& [index, op] : log)
            if (b.size() < n) b.of<update_type::create_table>().push_back(op);
        return b;
    }
    std::optional<std::uint32_t> last_logged_index() override {
        if (log.empty()) return std::nullopt;
        return log.rbegin()->first;
    }
    firehose_operations get_firehose_operations(const mvl::timespec& from, const mvl::timespec& to,
                                                std::uint32_t, std::uint32_t first_index) override {
        calls.push_back(fmt::format("window {}.{} {}.{} from #{}", from.seconds, from.nanoseconds, to.seconds,
                                    to.nanoseconds, first_index));
        firehose_operations w;
        w.reached = windows.front();
        windows.pop_front();
        w.operations.of<update_type::create_table>().push_back({first_index, "W"});
        return w;
    }
    void write_operations_to_log(const update_operations& b) override {
        for (const auto& op : b.of<update_type::create_table>()) log[op.index] = op;
        calls.push_back("write log");
    }
    void apply_operations(update_operations b) override {
        calls.push_back(fmt::format("apply {}", b.size()));
        for (const auto& op : b.of<update_type::create_table>())
            if (op.table != stubborn) log.erase(op.index);
    }

    std::optional<mvl::timespec> stored;
    std::optional<mvl::timespec> newest;
    std::map<std::uint32_t, create_table_operation> log;
    std::deque<mvl::timespec> windows;
    std::string stubborn;  // operations of this table fail every time
    std::vector<std::string> calls;
};

TEST(Synchronize, FirstPassPlansTheCopyThenReplays) {
    mvl::testing::log_capture log;
    pass_recorder p;
    p.newest = mvl::timespec{50, 0};
    p.windows = {{80, 0}, {100, 0}};
    synchronize(p, {100, 0}, 10, true);
    EXPECT_EQ(p.calls, (std::vector<std::string>{
                           "read timestamp", "last firehose", "create logs", "create timestamp 50.0", "tags",
                           "read log", "apply 1", "read log", "window 50.1 100.1 from #0", "write log",
                           "update timestamp 80.0", "apply 1", "window 80.1 100.1 from #0", "write log",
                           "update timestamp 100.0", "apply 1"}));
    EXPECT_EQ(log.count("2 Clusters synchronized on firehose's timestamp 1970-01-01T00:01:40.000000000."),
              1u);
}

TEST(Synchronize, LaterPasses) {
    {
        pass_recorder p;  // a target not after the position reads no window
        p.stored = mvl::timespec{70, 5};
        synchronize(p, {70, 5}, 10, false);
        EXPECT_EQ(p.calls, (std::vector<std::string>{"read timestamp", "read log"}));
        // One window then reaches the target (its end minus 1 ns) and the pass ends.
        p.windows = {{100, 0}};
        synchronize(p, {100, 0}, 10, false);
        EXPECT_EQ(p.calls.size(), 8u);
        EXPECT_EQ(p.calls[4], "window 70.6 100.1 from #0");
        EXPECT_EQ(p.stored, (mvl::timespec{100, 0}));
        EXPECT_TRUE(p.windows.empty());
    }
    {
        pass_recorder p;  // a first pass on an empty firehose writes nothing
        EXPECT_THROW(synchronize(p, {100, 0}, 10, false), replicate_error);
        EXPECT_EQ(p.calls, (std::vector<std::string>{"read timestamp", "last firehose"}));
    }
}

TEST(Synchronize, WindowsNumberAfterLeftovers) {
    pass_recorder p;
    p.stored = mvl::timespec{10, 0};
    p.stubborn = "W";  // the window's operations fail and stay
    p.windows = {{20, 0}, {30, 0}};
    synchronize(p, {30, 0}, 10, false);
    EXPECT_EQ(p.calls[2], "window 10.1 30.1 from #0");
    EXPECT_EQ(p.calls[6], "window 20.1 30.1 from #1");
    EXPECT_EQ(p.log.size(), 2u);  // both leftovers kept, under their own numbers
}

// A stop asked at the k-th question ends the pass before the log read or the window it would begin,
// or once the target is reached: the calls are those of a whole pass up to there, a window's log
// write, timestamp move and application together. The next pass goes on from there to the same
// end. Before each read the position the pass stands at is told, and before it writes again.
TEST(Synchronize, AStopEndsThePassBeforeTheNextLogReadOrWindow) {
    const std::vector<std::string> whole = {"read timestamp", "last firehose",
                                            "create logs",    "create timestamp 50.0",
                                            "read log",       "apply 1",
                                            "read log",       "window 50.1 100.1 from #0",
                                            "write log",      "update timestamp 80.0",
                                            "apply 1",        "window 80.1 100.1 from #0",
                                            "write log",      "update timestamp 100.0",
                                            "apply 1"};
    struct row {
        int ask;            // the question answered yes, from 0; -1 none
        std::size_t calls;  // how many of the whole pass's calls were made
        mvl::timespec position;
        bool stopped;
    };
    const std::vector<row> rows = {
        {0, 4, {50, 0}, true},
        {1, 6, {50, 0}, true},
        // The drain's empty read ends it; the next question comes before the first window.
        {2, 7, {50, 0}, true},
        {3, 11, {80, 0}, true},
        // A stop during the last window: the pass reached the target, and says it was stopped.
        {4, whole.size(), {100, 0}, true},
        {-1, whole.size(), {100, 0}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.ask);
        mvl::testing::log_capture log;
        pass_recorder p;
        p.newest = mvl::timespec{50, 0};
        p.windows = {{80, 0}, {100, 0}};
        int asked = 0;
        std::vector<std::string> told;
        const pass_watch watch{[&] { return asked++ == r.ask; },
                               [&](const mvl::timespec& at) {
                                   told.push_back("reading at " + std::to_string(at.seconds) + "." +
                                                  std::to_string(at.nanoseconds));
                               },
                               [&] { told.push_back("writing"); }};
        const synchronization_end end = synchronize(p, {100, 0}, 10, false, default_repeat_bound, watch);
        EXPECT_EQ(end.stopped, r.stopped);
        EXPECT_EQ(end.position, r.position);
        EXPECT_EQ(p.stored, r.position);
        EXPECT_EQ(p.calls, std::vector<std::string>(whole.begin(), whole.begin() + r.calls));
        EXPECT_EQ(log.count("Clusters synchronized"), r.stopped ? 0u : 1u);
        // The log's creation, then two drain reads and a window read at each position the pass
        // reached, each read followed by a write phase.
        const std::vector<std::string> phases = {"writing",         "reading at 50.0", "writing",
                                                 "reading at 50.0", "writing",         "reading at 50.0",
                                                 "writing",         "reading at 80.0", "writing"};
        const std::size_t reads_made =
            std::min<std::size_t>(static_cast<std::size_t>(r.ask < 0 ? 4 : r.ask), 4);
        EXPECT_EQ(told, std::vector<std::string>(phases.begin(), phases.begin() + 1 + 2 * reads_made));
        const synchronization_end rest = synchronize(p, {100, 0}, 10, false);
        EXPECT_FALSE(rest.stopped);
        EXPECT_EQ(rest.position, (mvl::timespec{100, 0}));
        EXPECT_TRUE(p.log.empty());
        EXPECT_TRUE(p.windows.empty());
    }
}

TEST(Synchronize, AnOperationThatKeepsFailingStopsTheDrain) {
    pass_recorder p;
    p.stored = mvl::timespec{10, 0};
    p.log[4] = {4, "S"};
    p.log[5] = {5, "ok"};
    p.stubborn = "S";
    try {
        synchronize(p, {30, 0}, 10, false);
        ADD_FAILURE() << "the drain did not stop";
    } catch (const replicate_error& e) {
        EXPECT_STREQ(
            e.what(),
            "The operation 4 on the table 'S' was read 3 times from the replication log without being "
            "applied: stopping the synchronization.");
    }
    EXPECT_EQ(p.log.count(5), 0u);
    EXPECT_EQ(p.log.count(4), 1u);
    EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "read log"), 3);
}

// Operations erased once applied leave their numbers free: the log's next expansion numbers its
// own after the last entry left, so the drain meets one number again and again for other
// operations. Only an operation that stays in the log is read again.
TEST(Synchronize, ANumberReusedByLaterOperationsIsNoRepeat) {
    struct renumbering_log : pass_recorder {
        update_operations get_logs_operations(std::uint32_t n) override {
            if (reads.empty()) return pass_recorder::get_logs_operations(n);
            calls.push_back("read log");
            update_operations b;
            b.of<update_type::create_table>().push_back({6, reads.front()});
            reads.pop_front();
            log[6] = b.of<update_type::create_table>().front();
            return b;
        }
        std::deque<std::string> reads;
    };
    renumbering_log p;
    p.stored = mvl::timespec{10, 0};
    p.reads = {"T0", "T1", "T2", "T3"};
    p.windows = {{30, 0}};
    const synchronization_end end = synchronize(p, {30, 0}, 1, false);
    EXPECT_FALSE(end.stopped);
    EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "apply 1"), 5);
    EXPECT_TRUE(p.reads.empty());
    EXPECT_TRUE(p.log.empty());

    // The same operation read three times still stops the drain.
    renumbering_log q;
    q.stored = mvl::timespec{10, 0};
    q.stubborn = "T1";
    q.reads = {"T0", "T1", "T1", "T1"};
    EXPECT_THROW(synchronize(q, {30, 0}, 1, false), replicate_error);
    EXPECT_EQ(q.log.count(6), 1u);
}

}  // namespace
}  // namespace mvl::replicate
