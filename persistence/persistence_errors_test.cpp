/*
 * Checks the status conversion and the category's message texts with two tables. The first
 * converts one status per row while a log_recorder captures the layer's lines, then compares
 * value, category and log output. The second asks the category directly for the text of each
 * number, without any status.
 */
#include "persistence/persistence_errors.h"

#include <gtest/gtest.h>
#include <rocksdb/status.h>

#include "persistence/log_recorder_testing.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::persistence {
namespace {

using rocksdb::Status;

// One status and what its conversion must give. The value is a raw number, not an enumerator, so
// renumbering persistence_error fails here even though the callers would still compile.
struct conversion_row {
    const char* name;
    Status status;
    int value;         // 0: success
    bool persistence;  // category: persistence, else generic
    const char* log;   // the one error line, or nullptr for none
};

TEST(PersistenceErrors, StatusTable) {
    // Two rows carry the space-limit text under different subcodes and both expect 11, which pins
    // the text test ahead of the subcode test; NoSpace with another text expects the generic 28.
    // The last row casts kMaxCode to a code that has no case of its own and expects 15.
    const conversion_row rows[] = {
        {"ok", Status::OK(), 0, true, nullptr},
        {"not found", Status::NotFound("k"), 1, true, nullptr},
        {"corruption", Status::Corruption("c"), 2, true, nullptr},
        {"not supported", Status::NotSupported("n"), 3, true, nullptr},
        {"invalid argument", Status::InvalidArgument("i"), 4, true, nullptr},
        {"merge in progress", Status::MergeInProgress(), 7, true, nullptr},
        {"incomplete", Status::Incomplete(), 10, true, nullptr},
        {"shutdown", Status::ShutdownInProgress(), 7, true, nullptr},
        {"timed out", Status::TimedOut(), 8, true, nullptr},
        {"aborted", Status::Aborted(), 9, true, nullptr},
        {"busy", Status::Busy(), 7, true, nullptr},
        {"expired", Status::Expired(), 8, true, nullptr},
        {"try again", Status::TryAgain(), 7, true, nullptr},
        {"compaction too large", Status::CompactionTooLarge(), 5, true,
         "compaction too large in the persistence layer"},
        {"cf dropped", Status::ColumnFamilyDropped(), 5, true,
         "column family dropped in the persistence layer"},
        {"space limit", Status::NoSpace("Max allowed space was reached"), 11, true, nullptr},
        {"space limit, other subcode", Status::SpaceLimit("Max allowed space was reached"), 11, true,
         nullptr},
        {"no space", Status::NoSpace("disk full"), 28, false, nullptr},
        {"other io", Status::IOError("while reading", "file 7"), 5, true,
         "i/o error in the persistence layer: IO error: while reading: file 7"},
        {"unknown code",
         Status(static_cast<Status::Code>(Status::kMaxCode), Status::kNone, Status::kNoError, "x"), 15, true,
         nullptr},
    };
    for (const auto& r : rows) {
        // A new recorder for each row clears the shared line list, so a line logged by an earlier
        // row cannot be counted here.
        log_recorder recorder;
        const auto code = to_error_code(r.status);
        EXPECT_EQ(code.value(), r.value) << r.name;
        // Success is judged by failed() alone; the persistence flag of the ok row is not looked
        // at.
        if (r.value == 0) {
            EXPECT_FALSE(code.failed()) << r.name;
        } else if (r.persistence) {
            EXPECT_EQ(code.category(), persistence_category()) << r.name;
        } else {
            EXPECT_EQ(code, boost::system::errc::make_error_code(boost::system::errc::no_space_on_device))
                << r.name;
        }
        if (r.log) {
            // ASSERT rather than EXPECT, because reading element 0 below needs a non-empty list.
            ASSERT_EQ(recorder.lines().size(), 1u) << r.name;
            EXPECT_EQ(recorder.lines()[0].first, log_level::error);
            EXPECT_EQ(recorder.lines()[0].second, r.log) << r.name;
        } else {
            EXPECT_TRUE(recorder.lines().empty()) << r.name;
        }
    }
}

TEST(PersistenceErrors, Messages) {
    struct row {
        int value;
        const char* message;
    };
    // Values 6, 12, 13 and 14 have texts although to_error_code gives none of them. The rows 0, 15
    // and -1 check that numbers outside 1 to 14 get the fallback text.
    const row rows[] = {
        {1, "the entry was not found on the disk"},
        {2, "persisted data is corrupted"},
        {3, "the operation is not supported"},
        {4, "invalid argument"},
        {5, "I/O error"},
        {6, "the persisted entry expired"},
        {7, "the persistence layer is busy"},
        {8, "the persistence layer timed out"},
        {9, "the I/O operation has been aborted"},
        {10, "incomplete I/O operation"},
        {11, "disk quota exceeded"},
        {12, "the persisted entry already exists"},
        {13, "the volume is too small"},
        {14, "the entry to store is too large"},
        {0, "unknown persistence error"},
        {15, "unknown persistence error"},
        {-1, "unknown persistence error"},
    };
    for (const auto& r : rows) EXPECT_EQ(persistence_category().message(r.value), r.message) << r.value;
    EXPECT_STREQ(persistence_category().name(), "mvl persistence");
    // Boost compares categories by their non-zero ids, so the id is part of what makes two error
    // codes equal.
    EXPECT_EQ(persistence_category().id(), 8);
}

}  // namespace
}  // namespace mvl::persistence
