/*
 * Drives visit_pass with a fake iterator that never holds a record, so the status read after the
 * loop alone decides the result and the log line.
 */
#include "persistence/store_access.h"

#include <gtest/gtest.h>
#include <rocksdb/iterator.h>

#include "persistence/log_recorder_testing.h"

namespace mvl::persistence {
namespace {

// An iterator that has no record and ends with the status it is given, as one whose read failed.
class failing_iterator : public rocksdb::Iterator {
public:
    explicit failing_iterator(rocksdb::Status status) : status_(std::move(status)) {}
    bool Valid() const override { return false; }
    void SeekToFirst() override { ++seeks; }
    void SeekToLast() override {}
    void Seek(const rocksdb::Slice&) override { ++seeks; }
    void SeekForPrev(const rocksdb::Slice&) override {}
    void Next() override {}
    void Prev() override {}
    rocksdb::Slice key() const override { return {}; }
    rocksdb::Slice value() const override { return {}; }
    rocksdb::Status status() const override { return status_; }

    // Counts SeekToFirst and Seek alike, so the test can check that a pass positions its iterator
    // exactly once.
    int seeks = 0;

private:
    rocksdb::Status status_;
};

TEST(StoreAccess, VisitWhoseIteratorFailsIsLoggedAndFalse) {
    struct pass_case {
        rocksdb::Status status;
        bool expected;
        const char* line;
    };
    // The OK row is the counterpart of the failures: the iteration is just as empty, yet the pass
    // must return true and log nothing.
    const pass_case cases[] = {
        {rocksdb::Status::OK(), true, nullptr},
        {rocksdb::Status::IOError("the disk went away"), false,
         "could not visit the entries from a: IO error: the disk went away"},
        {rocksdb::Status::Corruption("bad block"), false,
         "could not visit the entries from a: Corruption: bad block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.ToString());
        // Constructed anew for each row, so the line count below concerns one pass only.
        log_recorder recorder;
        failing_iterator it(c.status);
        int visited = 0;
        // The empty end means no bound. The callback would count a visit and return true, so it
        // can never be the cause of a false result.
        EXPECT_EQ(visit_pass(it, "a", "", [&](const kernel::entry&) { return ++visited, true; }), c.expected);
        EXPECT_EQ(visited, 0);
        EXPECT_EQ(it.seeks, 1);
        if (c.line == nullptr) {
            EXPECT_TRUE(recorder.lines().empty());
            continue;
        }
        ASSERT_EQ(recorder.lines().size(), 1u);
        EXPECT_EQ(recorder.lines()[0].first, log_level::error);
        EXPECT_EQ(recorder.lines()[0].second, c.line);
    }
}

}  // namespace
}  // namespace mvl::persistence
