#include "tools/replicate/timeseries_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/log_capture.h"
#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {
namespace {

// The source's tables; with pair_up, a load waits (10 s at most) until a second load has begun.
class source_tables : public table_description_loader {
public:
    table_description load(const std::string& table) override {
        std::unique_lock lock(mutex_);
        ++loads[table];
        ++arrived_;
        changed_.notify_all();
        if (pair_up) {
            const bool met = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= 2; });
            overlapped = overlapped && met;
        }
        const auto found = tables.find(table);
        if (found == tables.end()) throw std::runtime_error("no such table " + table);
        return found->second;
    }
    std::map<std::string, table_description> tables;
    std::map<std::string, int> loads;
    bool pair_up = false;
    bool overlapped = true;  // every held load met a second one

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;  // loads begun
};

// Two tables, the first with two columns of one name.
void add_two_tables(source_tables& s) {
    s.tables["t"] = {{{"a", 0, ""}, {"b", 4, ""}, {"a", 2, ""}, {"s", 5, "syms"}}, 3'600'000};
    s.tables["u"] = {{{"x", 3, ""}}, 60'000};
}

TEST(TimeseriesCache, LoadsOnceAndAnswersFromTheEntry) {
    mvl::testing::log_capture log;
    source_tables source;
    add_two_tables(source);
    timeseries_cache cache(source);
    EXPECT_EQ(cache.shard_size("t"), 3'600'000);
    EXPECT_EQ(cache.column_type("t", "b"), 4);
    EXPECT_EQ(cache.column_type("t", "a"), 0);  // the first column of that name
    EXPECT_EQ(cache.column_type("t", "s"), 5);
    EXPECT_EQ(cache.get("t")->columns.back(), (column_description{"s", 5, "syms"}));
    EXPECT_EQ(cache.shard_size("u"), 60'000);
    EXPECT_EQ(source.loads, (std::map<std::string, int>{{"t", 1}, {"u", 1}}));
    EXPECT_EQ(log.count("1 Added table t to the cache."), 1u);

    // Exact names only, and no refresh: a column the source adds later stays unknown.
    source.tables["t"].columns.push_back({"late", 1, ""});
    for (const char* column : {"late", "A", "a "}) {
        try {
            cache.column_type("t", column);
            ADD_FAILURE() << column;
        } catch (const unknown_column_error& e) {
            EXPECT_EQ(e.what(), "Unknown column 't." + std::string(column) + "'");
        }
    }
    EXPECT_EQ(source.loads["t"], 1);
}

TEST(TimeseriesCache, RemovalAndFailedLoads) {
    mvl::testing::log_capture log;
    source_tables source;
    add_two_tables(source);
    timeseries_cache cache(source);
    const std::shared_ptr<const table_description> held = cache.get("t");
    cache.remove("t");
    EXPECT_EQ(held->shard_size_ms, 3'600'000);  // still usable by the job that holds it
    cache.remove("never");
    EXPECT_EQ(log.count("1 Removed table t from the cache."), 1u);
    EXPECT_EQ(log.count("1 Removed table never from the cache."), 1u);
    cache.get("t");
    EXPECT_EQ(source.loads["t"], 2);

    EXPECT_THROW(cache.get("gone"), std::runtime_error);
    EXPECT_THROW(cache.get("gone"), std::runtime_error);
    EXPECT_EQ(source.loads["gone"], 2);  // a failure is not cached
    EXPECT_FALSE(log.contains("Added table gone"));
}

TEST(TimeseriesCache, TwoMissesKeepOneEntry) {
    mvl::testing::log_capture log;
    source_tables source;
    add_two_tables(source);
    source.pair_up = true;
    timeseries_cache cache(source);
    std::shared_ptr<const table_description> first, second;
    std::thread other([&] { first = cache.get("t"); });
    second = cache.get("t");
    other.join();
    EXPECT_TRUE(source.overlapped) << "the two loads did not run at the same time";
    EXPECT_EQ(source.loads["t"], 2);
    EXPECT_EQ(first, second);  // the later one took the entry the first inserted
    EXPECT_EQ(log.count("Added table t to the cache."), 1u);
    source.pair_up = false;
    EXPECT_EQ(cache.get("t"), first);
}

}  // namespace
}  // namespace mvl::replicate
