// UPDATE through mvl_query against stand-in nodes: the value each node is sent, and how the
// statement transaction ends.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query {
namespace update_tests {

using entries::testing::entry_ring;

// Selects both the handler that watch() replaces and the counter that the last test reads.
constexpr std::uint16_t update_message = 138;

// The bodies of the update requests the nodes received.
struct update_bodies {
    // The handlers of all nodes append to the one vector, so each append holds this mutex. The
    // tests read seen only after the query has returned.
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> seen;

    // Puts a recording handler in front of each node's own one, so the nodes still answer as
    // before. The handlers hold a pointer to this object, so no update may be sent once it is
    // gone.
    void watch(entry_ring& r) {
        for (std::size_t i = 0; i < r.cluster->size(); ++i) {
            auto& handlers = r.cluster->node(i).handlers();
            // Looked up before set() replaces it; a later lookup would find the recorder, which
            // would then call itself.
            const auto next = handlers.find(update_message);
            handlers.set(update_message, [this, next](mvl::testing::carrier_call& call) {
                {
                    const std::lock_guard lock(mutex);
                    // Copies the unread bytes without moving the cursor, so next reads the body
                    // from the same place.
                    seen.emplace_back(call.fields.next, call.fields.next + call.fields.left);
                }
                return next(call);
            });
        }
    }
};

// The one assignment closes the body: its type byte, then eight raw bytes.
template <class T>
std::vector<std::uint8_t> assigned_tail(std::uint8_t type, T value) {
    // T must be eight bytes wide. The bytes keep the host's order: type 1 with int64 7 gives 1, 7
    // and seven zeros on a little-endian machine.
    std::vector<std::uint8_t> tail(9);
    tail[0] = type;
    std::memcpy(tail.data() + 1, &value, 8);
    return tail;
}

TEST(UpdateStatement, EveryNodeIsSentTheValueAsTheColumnStoresIt) {
    struct value_case {
        const char* statement;
        std::vector<std::uint8_t> tail;
    };
    // The literal 1 for the DOUBLE column must arrive as 1.0 with type 2, although it is written
    // like an integer.
    const value_case cases[] = {
        {"UPDATE t SET b = 1 IN RANGE(2021-01-01, 2022-01-01)", assigned_tail(2, 1.0)},
        {"UPDATE t SET a = 7 IN RANGE(2021-01-01, 2022-01-01)", assigned_tail(1, std::int64_t{7})},
        // A symbol column takes the text's code in its table, never the text.
        {"UPDATE t SET s = 'first' IN RANGE(2021-01-01, 2022-01-01)", assigned_tail(1, std::int64_t{0})},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.statement);
        // A new ring for each case also means an empty symbol table, where the first text gets
        // code 0.
        entry_ring r(3);
        ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64, b DOUBLE, s SYMBOL(codes))").status,
                  MVL_SUCCESS);
        update_bodies bodies;
        bodies.watch(r);
        const testing::ran run = testing::query(r, c.statement);
        ASSERT_EQ(run.status, MVL_SUCCESS) << run.message;
        ASSERT_EQ(bodies.seen.size(), 3u);
        for (const auto& body : bodies.seen) {
            // Keeps end() - 9 from pointing before the start of a short body.
            ASSERT_GE(body.size(), c.tail.size());
            EXPECT_EQ(std::vector<std::uint8_t>(body.end() - 9, body.end()), c.tail);
        }
    }
}

TEST(UpdateStatement, SymbolTextsKeepTheirCode) {
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (s SYMBOL(codes))").status, MVL_SUCCESS);
    update_bodies bodies;
    bodies.watch(r);
    for (const char* text : {"UPDATE t SET s = 'x' IN RANGE(2021-01-01, 2022-01-01)",
                             "UPDATE t SET s = 'y' IN RANGE(2021-01-01, 2022-01-01)",
                             "UPDATE t SET s = 'x' IN RANGE(2021-01-01, 2022-01-01)"})
        ASSERT_EQ(testing::query(r, text).status, MVL_SUCCESS);
    // Three statements to three nodes, one statement after another: bodies 0 to 2 carry 'x', 3 to
    // 5 'y' and 6 to 8 'x' again.
    ASSERT_EQ(bodies.seen.size(), 9u);
    const auto tail = [&](std::size_t i) {
        return std::vector<std::uint8_t>(bodies.seen[i].end() - 9, bodies.seen[i].end());
    };
    EXPECT_EQ(tail(0), tail(6));
    EXPECT_NE(tail(0), tail(3));
    EXPECT_EQ(tail(0)[0], 1u);
}

TEST(UpdateStatement, AFailingSecondTableSendsNothingForItAndCommitsNothing) {
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64)").status, MVL_SUCCESS);
    ASSERT_EQ(testing::query(r, "CREATE TABLE u (b INT64)").status, MVL_SUCCESS);
    const testing::ran run = testing::query(r, "UPDATE t, u SET a = 1 IN RANGE(2021-01-01, 2022-01-01)");
    EXPECT_EQ(run.status, MVL_E_INVALID_QUERY);
    EXPECT_EQ(run.message, "Table 'u' does not contain column 'a'.\nCould not update table 'u'.");
    // These are the three requests for t, one per node; u is refused before a request for it goes
    // out.
    EXPECT_EQ(r.received(update_message), 3u);
    EXPECT_EQ(r.received(8), 3u);  // one release per node participant, no precommit
}

}  // namespace update_tests
}  // namespace mvl::query
