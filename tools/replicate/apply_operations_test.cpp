/*
 * Runs mixed batches through apply_operations on a real thread pool, with in-memory appliers in
 * place of the clusters. The appliers note each operation before it may fail and each log erasure
 * after it, so a test can tell what was tried from what was completed. A captured log supplies the
 * messages, whose leading digit goes with the level: 2 on the info lines, 4 on the error lines.
 * Tests with several workers check only what holds under any interleaving; the stop test uses one
 * worker, so that its order can be replayed.
 */
#include "tools/replicate/apply_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/log_capture.h"
#include "tools/replicate/replicate_testing.h"

namespace mvl::replicate {
namespace {

struct worker_slot {
    int number = 0;
};

thread_pool<worker_slot> slot_pool(std::uint32_t max_threads) {
    return thread_pool<worker_slot>(
        std::make_unique<worker_slot>(),
        [](worker_slot&) { return std::make_unique<worker_slot>(worker_slot{1}); }, max_threads);
}

// Derives from std::runtime_error, so the std::exception handler would match it too. The API line
// appears only because the ApiError handler stands first.
struct client_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The destination as the appliers see it: what was applied and erased, in order; operations of
// chosen numbers fail.
class recording_appliers : public operation_appliers<worker_slot> {
public:
    // The first argument numbers the operation's kind for the tests. It is not the order in which
    // kinds run: tags are 4 yet run before additions, which are 2.
    void apply(worker_slot&, const remove_table_operation& op) override { record(0, op); }
    void apply(worker_slot&, const create_table_operation& op) override { record(1, op); }
    void apply(worker_slot&, const add_columns_operation& op) override { record(2, op); }
    void apply(worker_slot&, const update_points_operation& op) override { record(3, op); }
    void apply(worker_slot&, const actualize_tags_operation& op) override { record(4, op); }
    void apply(worker_slot&, const rename_columns_operation& op) override { record(5, op); }
    void erase_applied(worker_slot&, std::uint32_t index) override {
        std::lock_guard lock(mutex_);
        erased.insert(index);
    }

    // Filled before the batch starts and only read by the workers, which is why record looks it up
    // without the mutex.
    std::map<std::uint32_t, std::string> failures;       // index: "api", "std" or "other"
    // Holds failed operations as well, since record appends before it throws.
    std::vector<std::pair<int, std::uint32_t>> applied;  // (kind, index) in order
    // Holds only operations whose apply returned, because the erasure follows it in the same job.
    std::set<std::uint32_t> erased;
    std::map<std::string, std::set<std::thread::id>> threads_by_table;

private:
    template <class Op>
    void record(int kind, const Op& op) {
        {
            std::lock_guard lock(mutex_);
            applied.emplace_back(kind, op.index);
            threads_by_table[op.table].insert(std::this_thread::get_id());
        }
        // The pause comes after the lock is released, so that jobs on other workers can overlap
        // and a missing wait between kinds has a chance to show.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto f = failures.find(op.index);
        if (f == failures.end()) return;
        if (f->second == "api") throw client_failure("table exists");
        if (f->second == "std") throw std::runtime_error("boom " + std::to_string(op.index));
        // Neither an API nor a standard exception, so only the catch-all handler can take it.
        throw 42;
    }
    std::mutex mutex_;
};

// Sixteen operations whose indexes run against the order of application: copies have the lowest,
// removals the highest. Sorting by index would therefore fail the order tests. U's copy, index 2,
// sits among T's copies 1, 3 and 4, so grouping by table has to move it without disturbing the
// others.
update_operations mixed_batch() {
    update_operations b;
    b.of<update_type::update_points>() = {
        {1, "T", "c", {}}, {2, "U", "c", {}}, {3, "T", "d", {}}, {4, "T", "e", {}}};
    b.of<update_type::rename_columns>() = {
        {5, "T", {{"a", "b"}}}, {6, "T", {{"b", "c"}}}, {7, "T", {{"c", "d"}}}};
    b.of<update_type::add_columns>() = {{8, "U"}, {9, "T"}};
    b.of<update_type::actualize_tags>() = {{10, "T"}, {11, "U"}};
    b.of<update_type::create_table>() = {{12, "T"}, {13, "U"}, {14, "V"}};
    b.of<update_type::remove_table>() = {{15, "W"}, {16, "X"}};
    return b;
}

TEST(ApplyOperations, KindsInOrderEachErasedOnce) {
    mvl::testing::log_capture log;
    auto pool = slot_pool(4);
    recording_appliers appliers;
    apply_operations<worker_slot, client_failure>(pool, appliers, mixed_batch());
    // Kinds never overlap: removals, creations, tags, additions, renames, copies.
    const std::vector<int> rank = {0, 1, 3, 5, 2, 4};  // rank of each kind
    // Neighbours may have equal rank, as operations of one kind follow each other, but rank may
    // never fall. Tags (kind 4, rank 2) followed by an addition (kind 2, rank 3) pass; the reverse
    // fails.
    for (std::size_t i = 1; i < appliers.applied.size(); ++i)
        EXPECT_LE(rank[appliers.applied[i - 1].first], rank[appliers.applied[i].first]) << i;
    EXPECT_EQ(appliers.applied.size(), 16u);
    EXPECT_EQ(appliers.erased.size(), 16u);
    // One table's renames and copies run one after the other, in batch order.
    std::vector<std::uint32_t> of_t;
    // The renames are all T's, and index 2 is the one copy of another table, so what remains is
    // T's alone.
    for (const auto& [kind, index] : appliers.applied)
        if (kind == 5 || kind == 3)
            if (index != 2) of_t.push_back(index);
    EXPECT_EQ(of_t, (std::vector<std::uint32_t>{5, 6, 7, 1, 3, 4}));
    EXPECT_EQ(log.count("2 Applied 16 operations."), 1u);
}

TEST(ApplyOperations, OperationJobsLogTheirFailuresAndGoOn) {
    mvl::testing::log_capture log;
    auto pool = slot_pool(3);
    recording_appliers appliers;
    // One failure for each handler, in a creation, a removal and a tags operation. T's creation
    // fails here, and T's later operations are still tried.
    appliers.failures = {{12, "api"}, {15, "std"}, {10, "other"}};
    apply_operations<worker_slot, client_failure>(pool, appliers, mixed_batch());
    EXPECT_EQ(appliers.applied.size(), 16u);
    for (std::uint32_t failed : {10u, 12u, 15u}) EXPECT_EQ(appliers.erased.count(failed), 0u) << failed;
    EXPECT_EQ(appliers.erased.size(), 13u);
    EXPECT_EQ(log.count("4 Caught API exception from operation: table exists"), 1u);
    EXPECT_EQ(log.count("4 Caught std::exception from operation: boom 15"), 1u);
    EXPECT_EQ(log.count("4 Caught unknown exception from operation."), 1u);
    EXPECT_EQ(log.count("2 Applied 16 operations."), 1u);
}

TEST(ApplyOperations, ATableJobFailureStopsTheBatch) {
    mvl::testing::log_capture log;
    auto pool = slot_pool(2);
    recording_appliers appliers;
    appliers.failures = {{6, "std"}};
    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // arguments.
    EXPECT_THROW((apply_operations<worker_slot, client_failure>(pool, appliers, mixed_batch())),
                 std::runtime_error);
    // The first rename is applied and erased; the second failed, the third never ran; no copy ran.
    EXPECT_EQ(appliers.erased.count(5), 1u);
    EXPECT_EQ(appliers.erased.count(6), 0u);
    for (const auto& [kind, index] : appliers.applied) {
        EXPECT_NE(index, 7u);
        // Copies are posted after the wait for renames, and that wait is where the failure comes
        // out.
        EXPECT_NE(kind, 3);
    }
    EXPECT_FALSE(log.contains("Applied"));
}

// A stop after the k-th operation (one worker: the batch's order) leaves in the log every
// operation of the tables not begun by then; those begun are applied whole, whatever their kind.
TEST(ApplyOperations, AStopLeavesTheTablesNotBegunInTheLog) {
    std::vector<std::pair<std::uint32_t, std::string>> order;  // (index, table) as a whole batch applies them
    {
        auto pool = slot_pool(1);
        recording_appliers appliers;
        apply_operations<worker_slot, client_failure>(pool, appliers, mixed_batch());
        const update_operations b = mixed_batch();
        std::map<std::uint32_t, std::string> table_of;
        // The operations lie in a tuple of vectors, one for each kind; the fold visits each vector
        // to map index to table.
        std::apply(
            [&](const auto&... ops) {
                (([&] {
                     for (const auto& op : ops) table_of[op.index] = op.table;
                 }()),
                 ...);
            },
            b.by_kind);
        for (const auto& [kind, index] : appliers.applied) order.emplace_back(index, table_of.at(index));
    }
    ASSERT_EQ(order.size(), 16u);
    // With k = 3, operations 15, 16 and 12 have begun W, X and T. T's other eight still run, which
    // makes 11 applied and 5 left: 13, 14, 11, 8 and 2. By k = 8 every table has begun, so nothing
    // is left.
    for (const std::size_t k : {0u, 1u, 3u, 8u, 16u}) {
        SCOPED_TRACE(k);
        mvl::testing::log_capture log;
        auto pool = slot_pool(1);
        recording_appliers appliers;
        const std::function<bool()> stopped = [&] { return appliers.applied.size() >= k; };
        apply_operations<worker_slot, client_failure>(pool, appliers, mixed_batch(), stopped);
        std::set<std::string> begun;
        for (std::size_t i = 0; i < k; ++i) begun.insert(order[i].second);
        std::set<std::uint32_t> expected;
        for (const auto& [index, table] : order)
            if (begun.count(table) != 0) expected.insert(index);
        EXPECT_EQ(appliers.erased, expected);
        EXPECT_EQ(appliers.applied.size(), expected.size());
        const std::size_t left = order.size() - expected.size();
        if (left == 0) {
            EXPECT_EQ(log.count("2 Applied 16 operations."), 1u);
        } else {
            EXPECT_EQ(log.count("2 " + std::to_string(left) +
                                " operations left in the replication log by the stop."),
                      1u);
        }
    }
}

// The early return comes before the summary line, so not even a count of zero is logged.
TEST(ApplyOperations, EmptyBatch) {
    mvl::testing::log_capture log;
    auto pool = slot_pool(1);
    recording_appliers appliers;
    apply_operations(pool, appliers, update_operations{});
    EXPECT_TRUE(appliers.applied.empty());
    EXPECT_FALSE(log.contains("Applied"));
}

}  // namespace
}  // namespace mvl::replicate
