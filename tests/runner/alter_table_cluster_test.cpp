// ALTER TABLE through mvl_query against stand-in nodes: the schema requests sent and how the
// statement transaction ends on the tables' entries.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "client/wire/carrier.h"
#include "runtime/errors/layer_categories.h"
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
    // Guards seen, which the handlers append to while requests arrive and on() reads from the
    // test.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::uint8_t>> seen;

    // Wraps the handler on every node, since any of them may own the entry. The lambdas capture
    // this, so the object must live for as long as statements run on the ring. Call it after the
    // set-up statements, or their steps are recorded too.
    void watch(entry_ring& r) {
        for (std::size_t i = 0; i < r.cluster->size(); ++i) {
            auto& handlers = r.cluster->node(i).handlers();
            const auto next = handlers.find(8);
            handlers.set(8, [this, next](mvl::testing::carrier_call& call) {
                // Works on a copy of the stream, so the wrapped handler still reads the request
                // from its first field.
                serialization::input_stream fields = call.fields;
                std::span<const std::uint8_t> name;
                std::uint8_t operation = 0;
                // The readers return an error that tests true on failure, so ! means the field was
                // read. A request that cannot be read or has an empty name is not recorded, but it
                // is still passed on.
                if (!serialization::read_span(fields, name) && !serialization::read_u8(fields, operation) &&
                    !name.empty()) {
                    const std::lock_guard lock(mutex);
                    // Drops one trailing NUL if there is one, so the bytes "t\0" are stored as "t"
                    // and on("t") finds them.
                    seen.emplace_back(std::string(name.begin(), name.end() - (name.back() == 0 ? 1 : 0)),
                                      operation);
                }
                return next(call);
            });
        }
    }
    // Gives the operations for one entry in arrival order, and an empty list if none was seen.
    std::vector<std::uint8_t> on(const std::string& entry) {
        const std::lock_guard lock(mutex);
        std::vector<std::uint8_t> out;
        for (const auto& [name, op] : seen)
            if (name == entry) out.push_back(op);
        return out;
    }
};

// Takes the columns from the first node that holds the table. An unknown table and a table without
// columns both give an empty list.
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
    // Adding and renaming end with a single step on t's entry, while dropping takes two because
    // more nodes take part.
    const change_case cases[] = {
        {"ALTER TABLE t ADD c DOUBLE, d STRING", add_columns, {"a", "b", "c", "d"}, {4}},
        {"ALTER TABLE t RENAME COLUMN a TO x", rename_columns, {"x", "b"}, {4}},
        // The erasure makes every node a participant too: precommit, then commit.
        {"ALTER TABLE t DROP COLUMN a", drop_columns, {"b"}, {1, 2}},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.statement);
        // A new ring for each case, so each statement starts from columns a and b and the counts
        // begin at zero.
        entry_ring r(3);
        ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64, b DOUBLE)").status, MVL_SUCCESS);
        entry_steps steps;
        // Hooked in after CREATE TABLE, so only the steps of the ALTER are compared.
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
    // Only one row is stored, yet all three nodes get the erasure: it is sent to each node without
    // regard to which one holds data.
    EXPECT_EQ(r.received(erase_rows), 3u);
    EXPECT_EQ(r.received(drop_columns), 1u);
}

TEST(AlterTable, AFailingTableReleasesWhatTheFirstStaged) {
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64, b DOUBLE)").status, MVL_SUCCESS);
    ASSERT_EQ(testing::query(r, "CREATE TABLE u (b DOUBLE)").status, MVL_SUCCESS);
    entry_steps steps;
    steps.watch(r);
    // Column a exists in t but not in u, so the drop is staged on t before the statement fails on
    // u.
    const testing::ran run = testing::query(r, "ALTER TABLE t, u DROP COLUMN a");
    EXPECT_EQ(run.status, MVL_E_COLUMN_NOT_FOUND);
    EXPECT_EQ(run.message, "Table 'u' does not contain column 'a'.");
    // Only t's drop was sent; u is refused without a drop request for it.
    EXPECT_EQ(r.received(drop_columns), 1u);
    // A single step, and not one of those that end a successful statement above: what was staged
    // on t is released, so a is still listed below.
    EXPECT_EQ(steps.on("t"), std::vector<std::uint8_t>{3});
    EXPECT_TRUE(steps.on("u").empty());
    EXPECT_EQ(column_names(r, "t"), (std::vector<std::string>{"a", "b"}));
}

TEST(AlterTable, ARenameOfAnUnknownColumnCommitsNothing) {
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64)").status, MVL_SUCCESS);
    const testing::ran run = testing::query(r, "ALTER TABLE t RENAME COLUMN z TO y");
    EXPECT_EQ(run.status, MVL_E_COLUMN_NOT_FOUND);
    // Unlike the drop, which names the missing column, the rename reports only the table.
    EXPECT_EQ(run.message, "Could not rename columns of table 't'.");
    EXPECT_EQ(column_names(r, "t"), std::vector<std::string>{"a"});
}

// 2021-01-01T00:00:00, :30 and 05:00 in nanoseconds: two 1-hour shards, or one 1-day shard.
constexpr std::int64_t day_start_ns = 1609459200LL * 1'000'000'000;
// The offsets are 1800 s and 18000 s, that is 00:30 and 05:00. With 1-hour shards the first two
// rows share hour 0 and the third falls in hour 5. The list is in ascending order because
// null_row_times() sorts what it is compared with.
const std::vector<std::int64_t> row_times_ns = {day_start_ns, day_start_ns + 1800LL * 1'000'000'000,
                                                day_start_ns + 18000LL * 1'000'000'000};
// These times must stay equal to row_times_ns, which the fill tests expect the nulls at.
constexpr const char* three_rows =
    "INSERT INTO t ($timestamp, a) VALUES (2021-01-01T00:00:00, 1), (2021-01-01T00:30:00, 2), "
    "(2021-01-01T05:00:00, 3)";

// Every stored write of `message` on column `column` of `table`, all nodes.
std::vector<mvl::testing::shard_write> fills_of(entry_ring& r, const std::string& table,
                                                std::uint16_t message, const std::string& column) {
    // Takes only writes of exactly one column, as the fill sends each added column by itself; the
    // column name keeps out the rows that INSERT wrote to a.
    std::vector<mvl::testing::shard_write> out;
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        for (const auto& w : r.cluster->node(i).shards().table_writes(table))
            if (w.message_id == message && w.columns.size() == 1 && w.columns.front().name == column)
                out.push_back(w);
    return out;
}

// The row times (ns) of the writes, each checked by `is_null` on its value.
template <class Value>
std::vector<std::int64_t> null_row_times(const std::vector<mvl::testing::shard_write>& writes,
                                         const std::function<bool(const Value&)>& is_null) {
    std::vector<std::int64_t> times;
    for (const auto& w : writes) {
        // get_if gives null when the values are of another type, so a fill of the wrong kind is
        // reported as a failure and does not throw.
        const auto* values = std::get_if<std::vector<Value>>(&w.columns.front().values);
        if (values == nullptr || values->size() != w.offsets.size()) {
            // ADD_FAILURE and not ASSERT, because the fatal form can only be used in a function
            // that returns void.
            ADD_FAILURE() << "values of another kind or count";
            return {};
        }
        for (std::size_t k = 0; k < values->size(); ++k) {
            EXPECT_TRUE(is_null((*values)[k])) << "row " << k;
            // The shard start is in milliseconds and the offset in nanoseconds. For the row at
            // 00:30, 1609459200000 * 1'000'000 + 1800 * 1'000'000'000 gives day_start_ns plus half
            // an hour.
            times.push_back(w.shard_start_ms * 1'000'000 + w.offsets[k]);
        }
    }
    // The writes come node by node, and which node holds which shard is not fixed here, so the
    // times are sorted before they are compared.
    std::sort(times.begin(), times.end());
    return times;
}

// Frames of alternative 8 (one request) and 9 (a group) that carried `message`, all nodes.
std::pair<std::size_t, std::size_t> single_and_grouped_frames(entry_ring& r, std::uint16_t message) {
    std::pair<std::size_t, std::size_t> n{0, 0};
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        for (const auto& e : r.cluster->node(i).log().entries(mvl::testing::direction::in)) {
            // Skips log entries without a message and those that do not carry the wanted id. A
            // group counts as one frame, however many of its requests have that id.
            if (!e.message || std::count(e.message_ids.begin(), e.message_ids.end(), message) == 0) continue;
            if (std::holds_alternative<chord::chord_carrier_request>(*e.message)) ++n.first;
            if (std::holds_alternative<std::vector<chord::chord_carrier_request>>(*e.message)) ++n.second;
        }
    return n;
}

TEST(AlterTableFill, AddedColumnsGetTheirTypesNullAtEveryRowTime) {
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // times is a std::function because each column type needs its own value type and null test,
    // while the loop below treats all cases alike.
    struct type_case {
        const char* type;
        std::uint16_t message;
        std::function<std::vector<std::int64_t>(const std::vector<mvl::testing::shard_write>&)> times;
    };
    // Compares bits, since a NaN is unequal even to itself; this also pins down the exact NaN that
    // is written, which std::isnan would not.
    const auto doubles = [](const auto& w) {
        return null_row_times<double>(
            w, [](const double& v) { return std::bit_cast<std::uint64_t>(v) == 0x7ff8000000000000ULL; });
    };
    // The null of a STRING or BLOB is written as an empty value.
    const auto texts = [](const auto& w) {
        return null_row_times<std::string>(w, [](const std::string& v) { return v.empty(); });
    };
    const auto integers = [=](const auto& w) {
        return null_row_times<std::int64_t>(w, [=](const std::int64_t& v) { return v == least; });
    };
    // A null timestamp has the least value in both fields, so seconds alone would not be enough to
    // check.
    const auto stamps = [=](const auto& w) {
        return null_row_times<mvl::timespec>(
            w, [=](const mvl::timespec& v) { return v.seconds == least && v.nanoseconds == least; });
    };
    // Several types share a request: STRING and BLOB go as 111, INT64 and SYMBOL as 120.
    const type_case cases[] = {
        {"DOUBLE", 112, doubles}, {"STRING", 111, texts},           {"BLOB", 111, texts},
        {"INT64", 120, integers}, {"SYMBOL(codes)", 120, integers}, {"TIMESTAMP", 122, stamps},
    };
    for (const type_case& c : cases) {
        SCOPED_TRACE(c.type);
        entry_ring r(3);
        ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64) SHARD_SIZE = 1h").status, MVL_SUCCESS);
        ASSERT_EQ(testing::query(r, three_rows).status, MVL_SUCCESS);
        const testing::ran run = testing::query(r, std::string("ALTER TABLE t ADD c ") + c.type);
        ASSERT_EQ(run.status, MVL_SUCCESS) << run.message;
        // Compares the complete list, so a missing row, a doubled one or a time that no row has
        // would fail; the values themselves are checked inside times.
        EXPECT_EQ(c.times(fills_of(r, "t", c.message, "c")), row_times_ns);
        // Two shards: both requests went in node groups, none alone.
        EXPECT_EQ(r.received(c.message), 2u);
        EXPECT_EQ(single_and_grouped_frames(r, c.message).first, 0u);
        EXPECT_EQ(column_names(r, "t"), (std::vector<std::string>{"a", "c"}));
    }
}

TEST(AlterTableFill, OneShardIsOneTransactionalRequestFiledUnderTheNewColumn) {
    // With shards of one day all three rows lie in one shard, so each added column needs just one
    // request.
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64) SHARD_SIZE = 1d").status, MVL_SUCCESS);
    ASSERT_EQ(testing::query(r, three_rows).status, MVL_SUCCESS);
    const testing::ran run = testing::query(r, "ALTER TABLE t ADD b DOUBLE, c DOUBLE");
    ASSERT_EQ(run.status, MVL_SUCCESS) << run.message;
    EXPECT_EQ(r.received(133), 3u);  // the times once, from every node
    EXPECT_EQ(r.received(116), 2u);
    // One frame for each of b and c, both sent alone and none in a group, the opposite of the
    // two-shard case above.
    EXPECT_EQ(single_and_grouped_frames(r, 112), (std::pair<std::size_t, std::size_t>{2, 0}));
    for (const auto& [column, index] : {std::pair<std::string, std::int64_t>{"b", 1}, {"c", 2}}) {
        SCOPED_TRACE(column);
        const auto writes = fills_of(r, "t", 112, column);
        ASSERT_EQ(writes.size(), 1u);
        // a has index 0, so the added columns follow as 1 and 2 in the order the statement lists
        // them.
        EXPECT_EQ(writes.front().columns.front().index, index);
        EXPECT_EQ(null_row_times<double>(writes, [](const double& v) { return std::isnan(v); }),
                  row_times_ns);
    }
}

TEST(AlterTableFill, TablesWithoutRowsOrColumnsGetNoFill) {
    // listings is how many requests for the row times are expected: with a column, each of the
    // three nodes is asked and finds no rows; without one, no node is asked.
    struct table_case {
        const char* name;
        bool columns;  // the table information lists a column
        std::size_t listings;
    };
    for (const table_case& c :
         {table_case{"with a column, no rows", true, 3}, table_case{"no columns", false, 0}}) {
        SCOPED_TRACE(c.name);
        entry_ring r(3);
        ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64)").status, MVL_SUCCESS);
        // The table is created with a column, so the case without any is made by emptying the list
        // on the owning node and putting the record back.
        if (!c.columns) {
            mvl::testing::node& owner = r.owner(api::entry_key("t"));
            auto stored = owner.tables().find("t");
            ASSERT_TRUE(stored.has_value());
            stored->columns.clear();
            owner.tables().put("t", *stored);
        }
        const testing::ran run = testing::query(r, "ALTER TABLE t ADD c DOUBLE");
        ASSERT_EQ(run.status, MVL_SUCCESS) << run.message;
        EXPECT_EQ(r.received(133), c.listings);
        // None of the four requests that carry fills in the type cases above may be sent.
        for (const std::uint16_t id : {111, 112, 120, 122}) EXPECT_EQ(r.received(id), 0u) << id;
    }
}

TEST(AlterTableFill, AFailureOnTheSecondTableReleasesTheFirstTablesFill) {
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64) SHARD_SIZE = 1h").status, MVL_SUCCESS);
    ASSERT_EQ(testing::query(r, "CREATE TABLE u (a INT64)").status, MVL_SUCCESS);
    ASSERT_EQ(testing::query(r, three_rows).status, MVL_SUCCESS);
    mvl::testing::node& u_owner = r.owner(api::entry_key("u"));
    // Fetched before set() replaces it, so that requests for other tables can still be passed on.
    const auto add = u_owner.handlers().find(add_columns);
    // Only the node that owns u is changed. It may own t as well, so the handler looks at the
    // table name and fails only for u; the first byte is enough to tell the two apart. It reads
    // from a copy, which leaves the stream whole for add.
    u_owner.handlers().set(add_columns, [add](mvl::testing::carrier_call& call) {
        serialization::input_stream fields = call.fields;
        std::span<const std::uint8_t> table;
        if (!serialization::read_span(fields, table) && table.size() >= 1 && table[0] == 'u')
            return mvl::testing::fail(kernel::make_error(kernel::kernel_error::unexpected_value));
        return add(call);
    });
    entry_steps steps;
    steps.watch(r);
    const testing::ran run = testing::query(r, "ALTER TABLE t, u ADD c DOUBLE");
    EXPECT_TRUE(MVL_FAILED(run.status));
    EXPECT_EQ(run.message, "Could not insert columns into table 'u'.");
    // t's fill went before u's add, inside the transaction, and was released with it.
    EXPECT_EQ(r.received(112), 2u);
    // The requests were received, but no stored write is left, so the fill was undone and not just
    // hidden behind a missing column.
    EXPECT_TRUE(fills_of(r, "t", 112, "c").empty());
    EXPECT_EQ(steps.on("t"), std::vector<std::uint8_t>{3});
    EXPECT_EQ(column_names(r, "t"), std::vector<std::string>{"a"});
}

TEST(AlterTableFill, AFailingFillCommitsNothing) {
    entry_ring r(3);
    ASSERT_EQ(testing::query(r, "CREATE TABLE t (a INT64) SHARD_SIZE = 1h").status, MVL_SUCCESS);
    ASSERT_EQ(testing::query(r, three_rows).status, MVL_SUCCESS);
    // Replaced on every node, because either shard may be on any of them.
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        r.cluster->node(i).handlers().set(112, [](mvl::testing::carrier_call&) {
            return mvl::testing::fail(kernel::make_error(kernel::kernel_error::unexpected_value));
        });
    const testing::ran run = testing::query(r, "ALTER TABLE t ADD c DOUBLE");
    EXPECT_TRUE(MVL_FAILED(run.status));
    // A failing fill is reported with the same message as a failing add, though the column request
    // itself was not made to fail here.
    EXPECT_EQ(run.message, "Could not insert columns into table 't'.");
    // The column was staged before the fill failed, so c must not show up in the committed list.
    EXPECT_EQ(column_names(r, "t"), std::vector<std::string>{"a"});
}

}  // namespace alter_table_tests
}  // namespace mvl::query
