/*
 * Runs filter_joined_rows() and joined_row_cursor over small in-memory columns and compares the
 * times and values that come out. Each filter test fills a joined_columns, passes a condition tree
 * built by helpers such as cbin, cid and cint, and reads the columns back under the same keys. The
 * filter changes the table it is given, so each case starts from fresh columns.
 */
#include "query/shaping/joined_row_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/shaping/asof_fill_testing.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::joined_row_filter_tests {
namespace {

using asof_fill_testing::none;
using asof_fill_testing::numeric_column;
using asof_fill_testing::same_values;
using asof_fill_testing::time_list;
using asof_fill_testing::value_list;
using column_request_testing::plain_request_key;
using column_request_testing::row_texts;
using testing::cbin;
using testing::cid;
using testing::cint;
using testing::cun;

using condition = v0::conditional_expression;

// Keeps its columns under keys of the one table "t", so tests can use bare column names.
struct joined_columns {
    column_request_table columns;

    // A column already under that name is replaced. The shared pointer comes back so that a test
    // can later tell whether the table still holds the very same object.
    std::shared_ptr<timestamped_column> numbers(const std::string& column, const std::vector<double>& times,
                                                const std::vector<double>& values, std::int32_t type = 0) {
        return columns[plain_request_key("t", column)] = numeric_column(type, times, values);
    }
    const timestamped_column& operator[](const std::string& column) const {
        return *columns.at(plain_request_key("t", column));
    }
};

// The time is read only after has_row() holds, so a table without rows or without columns gives an
// empty list.
std::vector<double> visited_times(const column_request_table& columns) {
    std::vector<double> out;
    for (joined_row_cursor cursor(columns); cursor.has_row(); cursor.advance())
        out.push_back(asof_fill_testing::seconds_of(*cursor.current_time()));
    return out;
}

// Column names by place (GCC 12 at -O3 misreads a concatenated name as an overlapping copy).
const std::vector<std::string> column_names = {"c0", "c1", "c2", "c3"};

TEST(JoinedRowFilter, RowsAreEveryTimeOfAnyColumnInAscendingOrder) {
    struct walk_case {
        const char* name;
        std::vector<std::vector<double>> times;
        std::vector<double> want;
    };
    // Times 3 5, 1 4 and 2 merge to 1 2 3 4 5. The repeated 3 stands twice in both columns and
    // gives two rows: the copies pair up, neither collapsing to one row nor multiplying to four.
    const walk_case cases[] = {
        {"interleaved columns", {{3, 5}, {1, 4}, {2}}, {1, 2, 3, 4, 5}},
        {"a row at the epoch and a next time of 0 s", {{0, 2}, {1}}, {0, 1, 2}},
        {"one shared timeline with a repeated point", {{1, 3, 3}, {1, 3, 3}}, {1, 3, 3}},
        {"columns without rows", {{}, {}}, {}},
        {"no column", {}, {}},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.name);
        joined_columns j;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            j.numbers(column_names.at(i), c.times[i], std::vector<double>(c.times[i].size(), 1.0));
        EXPECT_EQ(visited_times(j.columns), c.want);
    }
}

TEST(JoinedRowFilter, KeepsTheTrueRowsInEveryColumn) {
    struct keep_case {
        const char* name;
        condition where;
        std::vector<double> kept;
    };
    // x holds 5, 1, 7 and none at times 0 to 3, so x > 2 keeps 0 and 2: the row without a value is
    // dropped like a false one. The unknown column "missing" makes the condition neither true nor
    // false, which also keeps nothing.
    const keep_case cases[] = {
        {"a row-dependent condition, the epoch row included", cbin<greater>(cid("t", "x"), cint(2)), {0, 2}},
        {"true for every row", cbin<greater_equal>(cid("t", "y"), cint(0)), {0, 1, 2, 3}},
        {"false for every row", cbin<less>(cid("t", "y"), cint(0)), {}},
        {"neither for every row", cbin<greater>(cid("t", "missing"), cint(0)), {}},
    };
    for (const keep_case& c : cases) {
        SCOPED_TRACE(c.name);
        joined_columns j;
        j.numbers("x", {0, 1, 2, 3}, {5, 1, 7, none}, 2);
        j.numbers("y", {0, 1, 2, 3}, {10, 11, 12, 13});
        ASSERT_EQ(filter_joined_rows(c.where, j.columns), MVL_SUCCESS);
        EXPECT_EQ(time_list(j["x"]), c.kept);
        EXPECT_EQ(time_list(j["y"]), c.kept);
        EXPECT_EQ(j["x"].type(), 2);
        EXPECT_EQ(j["y"].kind(), storage_kind::real);
        std::vector<double> want_y;
        for (const double t : c.kept) want_y.push_back(10 + t);
        EXPECT_TRUE(same_values(value_list(j["y"]), want_y));
    }
}

TEST(JoinedRowFilter, AColumnWithoutAValueAtAKeptRowGetsItsNull) {
    joined_columns j;
    j.numbers("a", {1, 3}, {1, 3}, 2);
    j.numbers("b", {2, 3}, {2, 3});
    j.columns[plain_request_key("t", "s")] =
        column_request_testing::string_column(column_request_testing::at_seconds({3}), {"three"});
    // The constant 1 keeps each row, which leaves just the filling to see: the union of the times
    // is 1, 2, 3, so a lacks 2, b lacks 1 and s lacks both 1 and 2.
    ASSERT_EQ(filter_joined_rows(condition(std::int64_t{1}), j.columns), MVL_SUCCESS);
    EXPECT_EQ(time_list(j["a"]), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(same_values(value_list(j["a"]), {1, none, 3}));
    EXPECT_TRUE(same_values(value_list(j["b"]), {none, 2, 3}));
    EXPECT_EQ(row_texts(j["s"]), (std::vector<std::string>{"", "", "three"}));
}

TEST(JoinedRowFilter, NoRowsGiveEveryColumnEmpty) {
    joined_columns j;
    j.numbers("a", {}, {}, 2);
    j.columns[plain_request_key("t", "s")] = column_request_testing::string_column({}, {});
    // This copy of the pointer keeps the old column alive, so a new one cannot get its address and
    // the inequality below proves a replacement.
    const auto before = j.columns.at(plain_request_key("t", "a"));
    ASSERT_EQ(filter_joined_rows(condition(std::int64_t{1}), j.columns), MVL_SUCCESS);
    EXPECT_EQ(j["a"].size(), 0u);
    EXPECT_EQ(j["a"].type(), 2);
    EXPECT_EQ(j["s"].kind(), storage_kind::buffers);
    EXPECT_NE(j.columns.at(plain_request_key("t", "a")), before);
}

TEST(JoinedRowFilter, AFoldingErrorReturnsItsStatusAndKeepsTheColumns) {
    joined_columns j;
    // The cast of a time point to no epoch unit refuses; the null rows before it fold to NULL.
    auto stamps = std::make_shared<timestamped_column>(rows_from_nodes, 3);
    stamps->append(mvl::timespec{1, 0}, mvl::timespec::null());
    stamps->append(mvl::timespec{2, 0}, mvl::timespec::null());
    stamps->append(mvl::timespec{3, 0}, mvl::timespec{5, 0});
    stamps->append(mvl::timespec{4, 0}, mvl::timespec{6, 0});
    j.columns[plain_request_key("t", "when")] = stamps;
    const auto other = j.numbers("v", {1, 2, 3, 4}, {1, 2, 3, 4});
    // v runs from 1 to 4, so v < 0 is false in each row and cannot settle the OR; the result hangs
    // on the cast, which first meets a time it refuses at the third row.
    const condition where =
        cbin<or_>(cbin<less>(cid("t", "v"), cint(0)),
                  cbin<greater>(cun<cast>(cid("t", "when"), cast{cast_type::none}), cint(0)));
    EXPECT_EQ(filter_joined_rows(where, j.columns), column_type_mismatch);
    // Equal pointers show that no entry was swapped, and the sizes that no column was cut down in
    // place.
    EXPECT_EQ(j.columns.at(plain_request_key("t", "when")), stamps);
    EXPECT_EQ(j.columns.at(plain_request_key("t", "v")), other);
    EXPECT_EQ(stamps->size(), 4u);
    EXPECT_EQ(other->size(), 4u);
}

// A long OR chain filtered on a worker's stack: binding, folding and dropping each row's copy
// walk without recursing per node.
TEST(JoinedRowFilter, LongConditionsOnAWorkerStack) {
    // The terms ask for x = 0, 2, 4 up to 39,998. So 4 matches the third term, 39,998 just the
    // last one, and the odd 5 none.
    std::vector<condition> terms;
    for (std::int64_t i = 0; i < 20'000; ++i) terms.push_back(cbin<equal>(cid("t", "x"), cint(2 * i)));
    const condition where =
        testing::left_deep(terms, [](condition a, const condition& b) { return cbin<or_>(std::move(a), b); });
    joined_columns j;
    j.numbers("x", {1, 2, 3}, {4, 5, 39'998}, 2);
    // Starts as an error so that the assertion fails if the lambda never ran.
    mvl_error_t status = MVL_E_INTERNAL_LOCAL;
    testing::run_on_stack(testing::worker_stack_sizes[1],
                          [&] { status = filter_joined_rows(where, j.columns); });
    ASSERT_EQ(status, MVL_SUCCESS);
    EXPECT_EQ(time_list(j["x"]), (std::vector<double>{1, 3}));
}

}  // namespace
}  // namespace mvl::query::joined_row_filter_tests
