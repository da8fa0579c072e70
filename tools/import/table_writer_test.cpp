// The table writer on a recording stand-in of the library: when it pushes, what it pushes, and
// what a failed push or a row cut short leaves behind.
#include "tools/import/table_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "tools/import/client_calls_testing.h"

namespace mvl::itch {
namespace {

using testing::recorder;

// What finish_row() puts into an int64 column that got no value.
constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();

// The writer reads just the names from here; the buffer types come from the schema the recorder
// answers. A test can therefore pair these specs with another schema.
const column_spec three[] = {
    {"i", MVL_TS_COLUMN_INT64}, {"d", MVL_TS_COLUMN_DOUBLE}, {"s", MVL_TS_COLUMN_SYMBOL}};

// Needs one entry per column of `three`, in the same order, because the writer copies as many
// entries as it has columns.
void schema_of_three(recorder& r) {
    r.schema = {{MVL_TS_COLUMN_INT64, 0, {nullptr, 0}},
                {MVL_TS_COLUMN_DOUBLE, 1, {nullptr, 0}},
                {MVL_TS_COLUMN_SYMBOL, 2, {"syms", 4}}};
}

// Each call starts again at first_second. With the default, a second call's first row equals the
// first pending timestamp and is not earlier, so it leaves the unsorted flag alone.
void add_rows(table_writer& w, int n, std::int64_t first_second = 100) {
    for (int i = 0; i < n; ++i) {
        w.start_row({first_second + i, 0});
        w.append_int64(i);
        w.append_double(0.5);
        w.append_string("ab", 2);
        w.finish_row();
    }
}

TEST(TableWriter, OpensWithOneSchemaFetchAndPushesSymbolsAsStrings) {
    recorder r;
    schema_of_three(r);
    testing::recorded_session s;
    writer_statistics stats;
    table_writer w(s.s, "t", three, stats);
    // The constructor's schema fetch is recorded as a push too, so pushes[0] is the fetch and the
    // pushes of rows start at index 1.
    ASSERT_EQ(r.pushes.size(), 1u);
    EXPECT_EQ(r.pushes[0].mode, MVL_EXP_BATCH_PUSH_TRANSACTIONAL);
    EXPECT_EQ(r.pushes[0].rows, 0u);
    EXPECT_EQ(r.pushes[0].data_types, (std::vector<mvl_ts_column_type_t>(3, MVL_TS_COLUMN_UNINITIALIZED)));
    // The schema array is given back by the end of the constructor; the later push works from the
    // writer's own copy.
    EXPECT_EQ(r.released, 1u);
    add_rows(w, 1);
    w.flush();
    ASSERT_EQ(r.pushes.size(), 2u);
    EXPECT_EQ(r.pushes[1].mode, MVL_EXP_BATCH_PUSH_ASYNC);
    EXPECT_TRUE(r.pushes[1].schemas_given);
    EXPECT_EQ(r.pushes[1].data_types, (std::vector<mvl_ts_column_type_t>{
                                          MVL_TS_COLUMN_INT64, MVL_TS_COLUMN_DOUBLE, MVL_TS_COLUMN_STRING}));
    EXPECT_EQ(r.pushes[1].string_columns, (std::vector<std::vector<std::string>>{{"ab"}}));
    EXPECT_EQ(stats.pushed_rows, 1u);
}

TEST(TableWriter, TheThousandthRowPushesExactlyAThousand) {
    recorder r;
    schema_of_three(r);
    testing::recorded_session s;
    writer_statistics stats;
    table_writer w(s.s, "t", three, stats);
    add_rows(w, 999);
    // Still just the schema fetch: 999 rows are one short of a block.
    EXPECT_EQ(r.pushes.size(), 1u);
    add_rows(w, 1);
    ASSERT_EQ(r.pushes.size(), 2u);
    EXPECT_EQ(r.pushes[1].rows, 1000u);
    EXPECT_EQ(w.pending_rows(), 0u);
    EXPECT_EQ(stats.pushed_rows, 1000u);
    add_rows(w, 3);
    w.flush();
    EXPECT_EQ(r.pushes.back().rows, 3u);
    w.flush();  // nothing pending: nothing sent
    EXPECT_EQ(r.pushes.size(), 3u);
}

TEST(TableWriter, MissingCellsAreNullsAndACutRowIsTakenBack) {
    recorder r;
    // The second column is int64 here although `three` calls it a double, which is what makes
    // append_double() below raise.
    r.schema = {{MVL_TS_COLUMN_INT64, 0, {}}, {MVL_TS_COLUMN_INT64, 1, {}}, {MVL_TS_COLUMN_STRING, 2, {}}};
    testing::recorded_session s;
    writer_statistics stats;
    table_writer w(s.s, "t", three, stats);
    w.start_row({1, 0});
    w.append_int64(5);
    w.finish_row();
    {
        w.start_row({2, 0});
        // The guard is made after start_row() and goes out of scope without finish(), so its
        // destructor takes back the timestamp 2 and the value 6.
        row_guard guard(w);
        w.append_int64(6);
        EXPECT_THROW(w.append_double(1.0), std::bad_variant_access);  // the column holds int64
    }
    w.start_row({3, 0});
    // 0xCF is 207, and as a signed char 207 - 256 = -49, the value expected below.
    w.append_char('\xCF');  // sign-extended
    // Widened from an unsigned type, so it stays 4294967295 and does not turn into -1.
    w.append_uint32(0xFFFFFFFFu);
    w.append_string("", 0);
    w.finish_row();
    w.flush();
    const testing::pushed_table& p = r.pushes.back();
    // Three rows were started and one was taken back.
    EXPECT_EQ(p.rows, 2u);
    // Grouped by column: 5 and -49 are the first column of both rows, while the second column is
    // missing in the first row and full in the last.
    EXPECT_EQ(p.int64_columns, (std::vector<std::vector<std::int64_t>>{{5, -49}, {null_int, 0xFFFFFFFFll}}));
    EXPECT_EQ(p.string_columns, (std::vector<std::vector<std::string>>{{"", ""}}));
}

TEST(TableWriter, UnsortedOnlyBeforeTheFirstPendingRow) {
    recorder r;
    schema_of_three(r);
    testing::recorded_session s;
    writer_statistics stats;
    table_writer w(s.s, "t", three, stats);
    add_rows(w, 1, 100);
    add_rows(w, 1, 300);
    add_rows(w, 1, 200);  // before the previous row, not before the first
    // The flag is shared by the process and has no reset, so this holds only if no test run before
    // it in the same process gave a writer a late row.
    EXPECT_FALSE(data_unsorted());
    // The warning goes to the console log at a level below its threshold: nothing is shown.
    std::ostringstream shown;
    std::streambuf* const kept = std::cerr.rdbuf(shown.rdbuf());
    // 99 lies before 100, the first row still pending, as nothing has been pushed so far.
    add_rows(w, 1, 99);
    // Put back before `shown` goes out of scope, or std::cerr would keep writing into a destroyed
    // buffer.
    std::cerr.rdbuf(kept);
    EXPECT_TRUE(data_unsorted());
    EXPECT_EQ(shown.str(), "");
}

TEST(TableWriter, FailedPushesRetryOnlyWhatWroteNothingThenDrop) {
    struct failing {
        const char* name;
        // Answered to the pushes of rows in turn; a push beyond the end of the list succeeds, so
        // one refusal makes two sends.
        std::vector<mvl_error_t> statuses;
        std::size_t sends;
        std::uint64_t pushed;
        std::uint64_t dropped;
        std::uint64_t in_doubt = 0;
    };
    const failing cases[] = {
        {"refused once, then written", {MVL_E_CONNECTION_REFUSED}, 2, 1000, 0},
        {"conflict every time", {MVL_E_CONFLICT, MVL_E_CONFLICT, MVL_E_CONFLICT}, 3, 0, 1000},
        {"clock skew once, then written", {MVL_E_CLOCK_SKEW}, 2, 1000, 0},
        // A failure that may have stored rows says so: never sent again, neither written nor lost.
        {"partly written", {MVL_E_TRANSACTION_PARTIAL_FAILURE}, 1, 0, 0, 1000},
        {"conflict, then partly written", {MVL_E_CONFLICT, MVL_E_TRANSACTION_PARTIAL_FAILURE}, 2, 0, 0, 1000},
        // Any other failure stored nothing: a time-out is sent again.
        {"timed out once, then written", {MVL_E_TIMEOUT}, 2, 1000, 0},
        {"an invalid argument is not sent again", {MVL_E_INVALID_ARGUMENT}, 1, 0, 1000},
        {"a warning is no failure", {static_cast<mvl_error_t>(0xB0000032u)}, 1, 1000, 0},
    };
    for (const failing& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        schema_of_three(r);
        r.push_statuses.assign(c.statuses.begin(), c.statuses.end());
        testing::recorded_session s;
        writer_statistics stats;
        // A first pause of 1 ms: three failing attempts wait 1 + 2 = 3 ms in all.
        table_writer w(s.s, "t", three, stats, 1);
        // One row short of a block, so the push under test happens inside the next add_rows() and
        // its exception comes out of finish_row().
        add_rows(w, 999);
        if (c.dropped == 0 && c.in_doubt == 0) {
            EXPECT_NO_THROW(add_rows(w, 1));
        } else {
            try {
                add_rows(w, 1);
                ADD_FAILURE() << "pushed";
            } catch (const api_error& e) {
                const char* expected =
                    c.in_doubt != 0 ? "Context info: While pushing values (1000 rows of table t in doubt)"
                                    : "Context info: While pushing values (1000 rows of table t dropped)";
                // Searched for as a part, because what() holds more text than the context line.
                EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
            }
        }
        // One less for the schema fetch made by the constructor.
        EXPECT_EQ(r.pushes.size() - 1, c.sends);
        EXPECT_EQ(stats.pushed_rows, c.pushed);
        EXPECT_EQ(stats.dropped_rows, c.dropped);
        EXPECT_EQ(stats.in_doubt_rows, c.in_doubt);
        EXPECT_EQ(w.pending_rows(), 0u);
        // The next rows start afresh: nothing dropped is sent again.
        add_rows(w, 2);
        w.flush();
        // Two and not 1002: the failed block was cleared before the exception was raised.
        EXPECT_EQ(r.pushes.back().rows, 2u);
    }
}

TEST(TableWriter, AFailedSchemaFetchNamesTheTable) {
    recorder r;
    testing::recorded_session s;
    writer_statistics stats;
    session other(testing::failing_schema_calls());
    other.open(options{});
    try {
        // The failure is raised inside the constructor, before any schema entry is read, so no
        // writer exists afterwards and the message is all there is to check.
        table_writer w(other, "gone_orders", three, stats);
        ADD_FAILURE() << "opened";
    } catch (const api_error& e) {
        EXPECT_NE(std::string(e.what()).find("Context info: While fetching schema of table gone_orders"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace mvl::itch
