/*
 * Checks which objects a tracker frees, in what order and how often, and the exact text of its
 * leak report. The release function and the log sink are plain function pointers without state, so
 * both record into globals that the fixture clears before each test. Tests of the destructor put
 * the tracker in an inner scope, so that it has reported and freed before the expectations run.
 * The last tests go through the C interface and through a single owning object.
 */
#include "client/api/objects_tracker.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/api/handle.h"
#include "client/api/library_log.h"

namespace {

using mvl::api::objects_tracker;

// Release functions write the released object's number here, so order and count are visible.
std::vector<int> released;
void release_counter(void* p) {
    released.push_back(*static_cast<int*>(p));
}

std::vector<std::string> warnings;
// Keeps level 3 only, the level at which the tracker's destructor writes its report, so lines of
// other levels don't disturb the counts.
void capture(std::uint8_t level, std::string_view text) {
    if (level == 3) warnings.emplace_back(text);
}

struct TrackerFixture : ::testing::Test {
    void SetUp() override {
        released.clear();
        warnings.clear();
        // The previous sink is kept so that TearDown can put it back and no later test writes into
        // this capture.
        previous = mvl::api::set_log_sink(&capture);
    }
    void TearDown() override { mvl::api::set_log_sink(previous); }
    mvl::api::log_sink previous = nullptr;
    int objects[200] = {};
    TrackerFixture() {
        // Each slot holds its own index, so a number in the released list tells which slot was
        // freed.
        for (int i = 0; i < 200; ++i) objects[i] = i;
    }
};

TEST_F(TrackerFixture, OneReleaseFreesEveryObjectOfTheKeyInOrderOnce) {
    objects_tracker tracker;
    const int key = 0;
    tracker.track(&key, release_counter, &objects[7], "query result");
    tracker.track(&key, release_counter, &objects[3], "associated buffer");
    tracker.track(&objects[1], release_counter, &objects[1], "points range");
    tracker.release(&key);
    EXPECT_EQ(released, (std::vector<int>{7, 3}));
    // None of these three calls may free anything: the key's entry is already gone, null returns
    // at once, and the third address was never tracked.
    tracker.release(&key);
    tracker.release(nullptr);
    tracker.release(&objects[50]);
    EXPECT_EQ(released, (std::vector<int>{7, 3}));
    // The entry under the address of slot 1 is still there; the tracker's destructor frees it at
    // the end of the test, after the checks.
    EXPECT_EQ(tracker.key_count(), 1u);
}

TEST_F(TrackerFixture, ConcurrentRegistrationsUnderOneKeyAllSurvive) {
    objects_tracker tracker;
    const int key = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t uses slots t * 25 to t * 25 + 24, so the four threads cover 0 to 99 without
            // overlap while they compete for one entry.
            for (int i = 0; i < 25; ++i)
                tracker.track(&key, release_counter, &objects[t * 25 + i], "batch operation");
        });
    }
    // Joining first means that the release functions, which append to an unguarded vector, run on
    // this thread alone.
    for (auto& thread : threads) thread.join();
    tracker.release(&key);
    EXPECT_EQ(released.size(), 100u);
}

TEST_F(TrackerFixture, DestructionReportsAndFreesWhatIsLeft) {
    {
        objects_tracker tracker;
        tracker.track(&objects[0], release_counter, &objects[0], "query result");
        tracker.track(&objects[1], release_counter, &objects[1], "points range");
        tracker.track(&objects[1], release_counter, &objects[2], "blobs range content");
        tracker.track(&objects[3], release_counter, &objects[3], "resolved symbol names");
    }
    EXPECT_EQ(released.size(), 4u);
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0],
              "At objects tracker destructor, got 3 tracked pointers with 4 associated objects:");
    // The order in which the map is walked isn't fixed, so the lines after the header are compared
    // as a set. Within one line the labels do keep registration order.
    std::set<std::string> items(warnings.begin() + 1, warnings.end());
    EXPECT_EQ(items.count(fmt::format(" | objects tracked at {}: query result", fmt::ptr(&objects[0]))), 1u);
    EXPECT_EQ(items.count(fmt::format(" | objects tracked at {}: points range, blobs range content",
                                      fmt::ptr(&objects[1]))),
              1u);
    EXPECT_EQ(
        items.count(fmt::format(" | objects tracked at {}: resolved symbol names", fmt::ptr(&objects[3]))),
        1u);
}

TEST_F(TrackerFixture, ReportListsAtMostAHundredLabels) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += (i == 0 ? "" : ", ") + std::string("query result");
    {
        // One list of 150 exceeds the allowance of 100 straight away: 100 labels are printed, then
        // "...", and 150 - 100 = 50 are reported as more. All 150 are freed, since the limit
        // applies to the report only.
        objects_tracker tracker;
        for (int i = 0; i < 150; ++i)
            tracker.track(&objects[0], release_counter, &objects[i], "query result");
    }
    EXPECT_EQ(released.size(), 150u);
    const std::vector<std::string> expected{
        "At objects tracker destructor, got 1 tracked pointers with 150 associated objects:",
        fmt::format(" | objects tracked at {}: {}, ...", fmt::ptr(&objects[0]), hundred),
        " | got 50 more objects...",
    };
    EXPECT_EQ(warnings, expected);
}

TEST_F(TrackerFixture, ExactlyAHundredObjectsStillWriteTheMoreLine) {
    {
        objects_tracker tracker;
        // The list fits the allowance exactly, so its own line is complete, and the closing line
        // appears with a count of 100 - 100 = 0.
        for (int i = 0; i < 100; ++i) tracker.track(&objects[0], release_counter, &objects[i], "x");
    }
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[2], " | got 0 more objects...");
}

TEST_F(TrackerFixture, AllowanceRunsOutAcrossKeys) {
    objects_tracker tracker;
    for (int k = 0; k < 3; ++k) {
        // All three keys register the same 60 slots, which works because the release function only
        // records a number. Equal list sizes make the result independent of the order in which the
        // keys are walked.
        for (int i = 0; i < 60; ++i) tracker.track(&objects[k], release_counter, &objects[60 + i], "x");
    }
    // Asking for the report directly frees nothing; the three lists stay registered until the
    // tracker is destroyed.
    const auto lines = tracker.leak_report();
    ASSERT_EQ(lines.size(), 4u);  // header, 60 labels, 40 labels + ", ...", more line
    EXPECT_EQ(lines[0], "At objects tracker destructor, got 3 tracked pointers with 180 associated objects:");
    EXPECT_EQ(lines[3], " | got 80 more objects...");
    EXPECT_TRUE(lines[2].ends_with(", ..."));
    EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), ','), 40);  // 39 between labels, 1 before ...
}

TEST_F(TrackerFixture, EmptyTrackerWritesNothing) {
    { objects_tracker tracker; }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(TrackerFixture, ReleaseThroughTheCInterfaceChecksTheHandle) {
    mvl::api::handle h;
    h.objects().track(&objects[9], release_counter, &objects[9], "query result");
    // Zeroed, suitably aligned memory stands in for a pointer that isn't a handle. This call, the
    // null handle and the other handle must all leave the object alone; only the handle it was
    // tracked under frees it.
    alignas(8) unsigned char foreign[64] = {};
    mvl_release(reinterpret_cast<mvl_handle_t>(foreign), &objects[9]);
    mvl_release(nullptr, &objects[9]);
    mvl::api::handle other;
    mvl_release(other.to_c(), &objects[9]);  // handed out by another handle
    EXPECT_TRUE(released.empty());
    mvl_release(h.to_c(), &objects[9]);
    EXPECT_EQ(released, std::vector<int>{9});
}

TEST_F(TrackerFixture, MovingATrackedObjectMovesOwnership) {
    {
        mvl::api::tracked_object a(release_counter, &objects[4], "x");
        mvl::api::tracked_object b(std::move(a));
        // Reading the moved-from object is meaningful here, as its move constructor sets the
        // source pointer to null.
        EXPECT_EQ(a.object(), nullptr);
        mvl::api::tracked_object c;
        c = std::move(b);
    }
    // Three owners go out of scope but only the last one still holds the pointer, so the number 4
    // is recorded once.
    EXPECT_EQ(released, std::vector<int>{4});
}

}  // namespace
