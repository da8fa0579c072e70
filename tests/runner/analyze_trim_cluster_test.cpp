// ANALYZE and TRIM TABLE against stand-in nodes answering from canned lists: the result columns
// each statement adds, and the node faults that fail it.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/errors/layer_categories.h"
#include "tests/cluster/statement_answers.h"
#include "tests/runner/statement_run_testing.h"
#include "tests/support/log_capture.h"

namespace mvl::query::analyze_trim_cluster_test {
namespace {

using entries::testing::entry_ring;
using mvl::testing::canned_shard;
using mvl::testing::canned_table_answers;
using testing::result_column;
using testing::run_statement;

// Used both to register a node's canned answers and to count the requests that reached the ring.
constexpr std::uint16_t analyze_message = 143;
constexpr std::uint16_t trim_message = 147;

// Only the status survives: a result that was handed out is released before returning, and the
// null start value keeps a call that sets none from releasing anything.
mvl_error_t run_text(entry_ring& r, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    const mvl_error_t status = mvl_query(r.opened.h, text.c_str(), &result);
    if (result != nullptr) mvl_release(r.opened.h, result);
    return status;
}

// Sets the content alone; every other field keeps its default, so a test that needs a wrong client
// id changes it on the returned answer.
mvl::testing::carrier_answer with_content(std::vector<std::uint8_t> content) {
    mvl::testing::carrier_answer a;
    a.content = std::move(content);
    return a;
}

// Tables t and u on a ring of `nodes`; node i answers t's ANALYZE with shards[i] (when it has an
// entry) and u's with an empty list.
void answer_analyze(entry_ring& r, const std::vector<std::vector<canned_shard>>& shards) {
    // Runs over every node of the ring, not over `shards`: a node past the end of the list still
    // answers t, with an empty list. Spare entries are ignored, so a ring of one uses only the
    // first of three.
    for (std::size_t i = 0; i < r.cluster->size(); ++i) {
        canned_table_answers answers;
        answers.otherwise = with_content(mvl::testing::broken_shards_content({}));
        if (i < shards.size())
            answers.by_table["t"] = with_content(mvl::testing::broken_shards_content(shards[i]));
        mvl::testing::answer_statements_from(r.cluster->node(i), analyze_message, std::move(answers));
    }
}

// A failed ASSERT leaves only this function; the calling test is marked failed but runs on.
void create_tables(entry_ring& r) {
    ASSERT_EQ(run_text(r, "CREATE TABLE t (a INT64)"), MVL_SUCCESS);
    ASSERT_EQ(run_text(r, "CREATE TABLE u (a INT64)"), MVL_SUCCESS);
}

TEST(AnalyzeStatement, EveryNodesBrokenShardsComeBackInOffsetOrder) {
    // The canned offset is unsigned, so -1500 ms is passed as its two's complement bit pattern.
    // The expected row of -1.5 s holds only if the offset is read back as signed.
    const std::uint64_t minus_1500 = static_cast<std::uint64_t>(std::int64_t{-1500});
    // Node 0 holds the latest shard: a result that kept the first reply, or the replies' order,
    // shows up in the rows.
    const std::vector<std::vector<canned_shard>> by_node = {
        {{9000, {1}}, {1500, {4, 5, 6}}}, {{minus_1500, {}}}, {{3000, {7, 8}}}};
    // `offsets` and `errors` run in parallel: the same index in both describes one shard.
    struct ring_case {
        std::size_t nodes;
        std::vector<mvl::timespec> offsets;
        std::vector<std::int64_t> errors;
    };
    // Offsets are sent in milliseconds and the error count is the length of the shard's list:
    // {1500, {4, 5, 6}} becomes {1, 500'000'000} with 3 errors. Nanoseconds count upwards from the
    // second below, so -1500 ms is {-2, 500'000'000}, and its empty list gives 0. Node 0 sends
    // 9000 before 1500, so even the ring of one needs sorting.
    const ring_case cases[] = {
        {1, {{1, 500'000'000}, {9, 0}}, {3, 1}},
        {3, {{-2, 500'000'000}, {1, 500'000'000}, {3, 0}, {9, 0}}, {0, 3, 2, 1}},
    };
    for (const ring_case& rc : cases) {
        SCOPED_TRACE(rc.nodes);
        entry_ring r(rc.nodes);
        create_tables(r);
        answer_analyze(r, by_node);
        mvl::testing::log_capture logs;
        query_context context(&r.h());
        ASSERT_EQ(run_statement(context, "ANALYZE * FROM t, u"), MVL_SUCCESS);
        // Each table asks each node once: 2 requests on a ring of one, 6 on a ring of three.
        EXPECT_EQ(r.received(analyze_message), 2 * rc.nodes);

        const timestamped_column* offsets = result_column(context, "t", "shard offset");
        const timestamped_column* errors = result_column(context, "t", "error count");
        ASSERT_NE(offsets, nullptr);
        ASSERT_NE(errors, nullptr);
        // The type numbers go with the row types read below: 3 with timestamp_rows, 2 with
        // int64_rows.
        EXPECT_EQ(offsets->type(), 3);
        EXPECT_EQ(offsets->kind_word(), 1);
        EXPECT_EQ(errors->type(), 2);
        EXPECT_EQ(offsets->rows<timestamp_rows>().values, rc.offsets);
        EXPECT_EQ(errors->rows<int64_rows>().values, rc.errors);
        // The shard offset is the row's value, not its time; every row's own time stays null.
        EXPECT_EQ(offsets->rows<timestamp_rows>().times,
                  std::vector<mvl::timespec>(rc.offsets.size(), mvl::timespec::null()));
        // u: every node answered an empty list.
        EXPECT_EQ(result_column(context, "u", "shard offset"), nullptr);
        // A table with no broken shards gets no column at all, rather than one with zero rows.
        EXPECT_EQ(result_column(context, "u", "error count"), nullptr);
        // u is the second table: its requests are numbered from nodes on.
        EXPECT_TRUE(logs.contains("no broken shards for batch client id " + std::to_string(rc.nodes)));
    }
}

TEST(AnalyzeStatement, AFaultyNodeFailsTheStatementAndAddsNoColumn) {
    struct fault {
        const char* name;
        mvl::testing::carrier_answer answer;
        const char* logged;  // empty: nothing to look for
    };
    // Three nodes and two tables make six requests, numbered 0 to 5, so 6 is the first id out of
    // range. The content itself is a well-formed shard list, which leaves the id as the only
    // fault.
    mvl::testing::carrier_answer foreign = with_content(mvl::testing::broken_shards_content({{1000, {1}}}));
    foreign.client_id = 6;
    const fault faults[] = {
        {"client id of 3 nodes x 2 tables", foreign, "got wrong internal client ID (6, max = 5)"},
        {"count 11 with one byte left", with_content({11, 0}), "could not deserialize entry: "},
        {"error reply", mvl::testing::fail(kernel::make_error(kernel::kernel_error::entry_not_found)), ""},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        entry_ring r(3);
        create_tables(r);
        // Node 0 reports a real broken shard, so the missing columns below show that a good reply
        // is dropped along with the faulty one.
        answer_analyze(r, {{{1000, {1}}}, {}, {}});
        canned_table_answers faulty;
        faulty.by_table["t"] = f.answer;
        faulty.otherwise = with_content(mvl::testing::broken_shards_content({}));
        // Has to come after answer_analyze, which has already given node 1 healthy answers for
        // this message; the test relies on the later ones being used.
        mvl::testing::answer_statements_from(r.cluster->node(1), analyze_message, faulty);
        mvl::testing::log_capture logs;
        query_context context(&r.h());
        EXPECT_TRUE(is_error(run_statement(context, "ANALYZE * FROM t, u")));
        EXPECT_EQ(result_column(context, "t", "shard offset"), nullptr);
        EXPECT_EQ(result_column(context, "t", "error count"), nullptr);
        if (*f.logged != '\0') {
            EXPECT_TRUE(logs.contains(f.logged));
        }
    }
}

TEST(TrimStatement, EachTableReportsTheSumsOverTheNodes) {
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        entry_ring r(nodes);
        create_tables(r);
        std::int64_t count = 0, bytes = 0;
        // Each node reports different figures for t, so the sum differs from the first or last
        // reply alone: three nodes give 1 + 2 + 3 = 6 for the count and 100 + 200 + 300 = 600 for
        // the bytes.
        for (std::size_t i = 0; i < nodes; ++i) {
            canned_table_answers answers;
            answers.by_table["t"] = with_content(mvl::testing::trim_content(i + 1, 100 * (i + 1)));
            answers.otherwise = with_content(mvl::testing::trim_content(5, 7));
            mvl::testing::answer_statements_from(r.cluster->node(i), trim_message, std::move(answers));
            count += static_cast<std::int64_t>(i + 1);
            bytes += static_cast<std::int64_t>(100 * (i + 1));
        }
        query_context context(&r.h());
        ASSERT_EQ(run_statement(context, "TRIM TABLE t, u"), MVL_SUCCESS);
        EXPECT_EQ(r.received(trim_message), 2 * nodes);
        // u gets the same 5 and 7 from each node, hence 15 and 21 on a ring of three. A result
        // that merged equal replies would stay at 5 and 7.
        const std::vector<std::tuple<const char*, const char*, std::int64_t>> expected = {
            {"t", "count", count},
            {"t", "bytes", bytes},
            {"u", "count", 5 * static_cast<std::int64_t>(nodes)},
            {"u", "bytes", 7 * static_cast<std::int64_t>(nodes)},
        };
        for (const auto& [table, name, value] : expected) {
            SCOPED_TRACE(std::string(table) + "." + name);
            const timestamped_column* c = result_column(context, table, name);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->type(), 2);
            // One row per table whatever the number of nodes, with a null time, since a sum
            // belongs to no moment.
            EXPECT_EQ(c->rows<int64_rows>().values, std::vector<std::int64_t>{value});
            EXPECT_EQ(c->rows<int64_rows>().times, std::vector<mvl::timespec>{mvl::timespec::null()});
        }
    }
}

TEST(TrimStatement, AnUndecodableOrFailedReplyAddsNoColumn) {
    const mvl::testing::carrier_answer faults[] = {
        with_content({0x80}),
        mvl::testing::fail(kernel::make_error(kernel::kernel_error::entry_not_found)),
    };
    for (const mvl::testing::carrier_answer& answer : faults) {
        entry_ring r(3);
        create_tables(r);
        for (std::size_t i = 0; i < 3; ++i) {
            canned_table_answers answers;
            answers.otherwise = with_content(mvl::testing::trim_content(1, 1));
            // Only the last node's answer for the second table is bad; all of t's replies and u's
            // other two are good.
            if (i == 2) answers.by_table["u"] = answer;
            mvl::testing::answer_statements_from(r.cluster->node(i), trim_message, std::move(answers));
        }
        query_context context(&r.h());
        EXPECT_TRUE(is_error(run_statement(context, "TRIM TABLE t, u")));
        // t was answered in full and still gets no column, so one table's fault withholds the
        // results of the whole statement.
        EXPECT_EQ(result_column(context, "t", "count"), nullptr);
        EXPECT_EQ(result_column(context, "u", "bytes"), nullptr);
    }
}

}  // namespace
}  // namespace mvl::query::analyze_trim_cluster_test
