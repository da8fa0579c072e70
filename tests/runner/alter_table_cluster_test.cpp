// ALTER TABLE through mvl_query against stand-in nodes: the schema requests sent and how the
// statement transaction ends on the tables' entries.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/serialization/primitives.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query {
namespace alter_table_tests {

using entries::testing::entry_ring;

constexpr std::uint16_t add_columns = 118;
constexpr std::uint16_t drop_columns = 148;
constexpr std::uint16_t rename_columns = 140;
constexpr std::uint16_t erase_rows = 139;

// The transaction steps on named entries: (entry name without NUL, operation).
struct entry_steps {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::uint8_t>> seen;

    void watch(entry_ring& r) {
        for (std::size_t i = 0; i < r.cluster->size(); ++i) {
            auto& handlers = r.cluster->node(i).handlers();
            const auto next = handlers.find(8);
            handlers.set(8, [this, next](mvl::testing::carrier_call& call) {
                serialization::input_stream fields = call.fields;
                std::span<const std::uint8_t> name;
                std::uint8_t operation = 0;
                if (!serialization::read_span(fields, name) && !serialization::read_u8(fields, operation) &&
                    !name.empty()) {
                    const std::lock_guard lock(mutex);
                    seen.emplace_back(std::string(name.begin(), name.end() - (name.back() == 0 ? 1 : 0)),
                                      operation);
                }
                return next(call);
            });
        }
    }
    std::vector<std::uint8_t> on(const std::string& entry) {
        const std::lock_guard lock(mutex);
        std::vector<std::uint8_t> out;
        for (const auto& [name, op] : seen)
            if (name == entry) out.push_back(op);
        return out;
    }
};

std::vector<std::string> column_names(entry_ring& r, const std::string& table) {
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        if (const auto stored = r.cluster->node(i).tables().find(table)) {
            std::vector<std::string> names;
            for (const auto& c : stored->columns) names.push_back(c.name);
            return names;
        }
    return {};
}

TEST(AlterTable, OneTableChangesCommitOnItsEntry) {
    struct change_case {
        const char* statement;
        std::uint16_t message;
        std::vector<std::string> columns;
        std::vector<std::uint8_t> steps;  // on t's entry
    };
    const change_case cases[] = {
        {"ALTER TABLE t ADD c DOUBLE, d STRING", add_columns, {"a", "b", "c", "d"}, {4}},
        {"ALTER TABLE t RENAME COLUMN a TO x", rename_columns, {"x", "b"}, {4}},
        // The erasure makes every node a participant too: precommit, then commit.
        {"ALTER TABLE t DROP COLUMN a", drop_columns, {"b"}, {1, 2}},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.statement);
        entry_ring r(3);
        ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64, b DOUBLE)").status, MVL_SUCCESS);
        entry_steps steps;
        steps.watch(r);
        const testing::ran run = testing::query(r, c.statement);
        ASSERT_EQ(run.status, MVL_SUCCESS) << run.message;
        EXPECT_EQ(r.received(c.message), 1u);
        EXPECT_EQ(steps.on("t"), c.steps);
        EXPECT_EQ(column_names(r, "t"), c.columns);
    }
}

TEST(AlterTable, DroppedColumnsAreErasedOnEveryNodeBeforeTheyGo) {
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64, b DOUBLE)").status, MVL_SUCCESS);
    ASSERT_EQ(testing::query(r, "INSERT INTO t ($timestamp, a, b) VALUES (2021-01-02, 1, 1.5)").status,
              MVL_SUCCESS);
    ASSERT_EQ(testing::query(r, "ALTER TABLE t DROP COLUMN b").status, MVL_SUCCESS);
    EXPECT_EQ(r.received(erase_rows), 3u);
    EXPECT_EQ(r.received(drop_columns), 1u);
}

TEST(AlterTable, AFailingTableReleasesWhatTheFirstStaged) {
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64, b DOUBLE)").status, MVL_SUCCESS);
    ASSERT_EQ(testing::query(r, "CREATE TABLE u (b DOUBLE)").status, MVL_SUCCESS);
    entry_steps steps;
    steps.watch(r);
    const testing::ran run = testing::query(r, "ALTER TABLE t, u DROP COLUMN a");
    EXPECT_EQ(run.status, MVL_E_COLUMN_NOT_FOUND);
    EXPECT_EQ(run.message, "Table 'u' does not contain column 'a'.");
    EXPECT_EQ(r.received(drop_columns), 1u);
    EXPECT_EQ(steps.on("t"), std::vector<std::uint8_t>{3});
    EXPECT_TRUE(steps.on("u").empty());
    EXPECT_EQ(column_names(r, "t"), (std::vector<std::string>{"a", "b"}));
}

TEST(AlterTable, ARenameOfAnUnknownColumnCommitsNothing) {
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64)").status, MVL_SUCCESS);
    const testing::ran run = testing::query(r, "ALTER TABLE t RENAME COLUMN z TO y");
    EXPECT_EQ(run.status, MVL_E_COLUMN_NOT_FOUND);
    EXPECT_EQ(run.message, "Could not rename columns of table 't'.");
    EXPECT_EQ(column_names(r, "t"), std::vector<std::string>{"a"});
}

}  // namespace alter_table_tests
}  // namespace mvl::query
