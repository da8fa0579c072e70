// The SELECT kind of the runner on a context against stand-in nodes: planning, the binding, the
// refresh with OFFSET and LIMIT, the execute step, and what the environment holds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/parse_query.h"
#include "query/runner/select_statement.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query::select_statement_cluster_test {
namespace {

using entries::testing::entry_ring;
using testing::query;

mvl_error_t select_on(query_context& context, const std::string& text) {
    ast::parsed_statement statement;
    std::string message;
    if (parse_query(text.data(), text.data() + text.size(), statement, message)) return MVL_E_INVALID_QUERY;
    return run_select(context, std::get<ast::parsed_select>(statement));
}

// The double values of every column the nodes sent for the table, in row order.
std::vector<double> doubles_of(const statement_environment& environment, const std::string& table) {
    std::vector<double> out;
    for (const auto& [key, column] : environment.columns)
        if (key.column.table == table && column->kind() == storage_kind::real)
            for (const double v : column->rows<double_rows>().values) out.push_back(v);
    return out;
}

struct two_tables : entry_ring {
    two_tables() : entry_ring(3) {
        for (const char* t : {"t", "u"})
            EXPECT_EQ(query(*this, std::string("CREATE TABLE ") + t + " (v DOUBLE, n INT64, s SYMBOL(syms))")
                          .status,
                      MVL_SUCCESS);
        EXPECT_EQ(query(*this,
                        "INSERT INTO t ($timestamp, v, n, s) VALUES (2021-01-01T00:10:00, 1.5, 1, 'a'), "
                        "(2021-01-01T02:10:00, 2.5, 2, 'b')")
                      .status,
                  MVL_SUCCESS);
        EXPECT_EQ(
            query(*this, "INSERT INTO u ($timestamp, v, n, s) VALUES (2021-01-01T00:20:00, 7.5, 7, 'c')")
                .status,
            MVL_SUCCESS);
    }
};

TEST(SelectStatement, APlainSelectLeavesEachTablesRowsInItsColumn) {
    two_tables r;
    query_context context(&r.h());
    ASSERT_EQ(select_on(context, "SELECT v FROM t, u IN RANGE(2021-01-01, +1d) LIMIT 7 OFFSET 2"),
              MVL_SUCCESS);
    EXPECT_EQ(context.environment.statement_type, 1u);
    EXPECT_EQ(context.environment.limit, 7u);
    EXPECT_EQ(context.environment.offset, 2u);
    EXPECT_EQ(doubles_of(context.environment, "t"), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(doubles_of(context.environment, "u"), (std::vector<double>{7.5}));
}

// The values of the result column the request names, in row order.
template <class Rows>
auto values_of(const statement_environment& environment, const std::string& table, const std::string& column,
               aggregation_type kind) {
    for (const auto& [key, c] : environment.columns)
        if (key.column.table == table && key.column.column == column &&
            key.kind == static_cast<std::uint8_t>(kind))
            return c->template rows<Rows>().values;
    ADD_FAILURE() << "no column " << table << "." << column << " of kind " << int(kind);
    return decltype(std::declval<Rows>().values){};
}

// An hour without rows counts 0; a sum has no value to give for it.
TEST(SelectStatement, AGroupedCountGivesOneValuePerHourAndZeroForAnEmptyOne) {
    two_tables r;
    query_context context(&r.h());
    ASSERT_EQ(select_on(context, "SELECT count(v), sum(v) FROM t IN RANGE(2021-01-01, +3h) GROUP BY 1h"),
              MVL_SUCCESS);
    EXPECT_EQ(values_of<int64_rows>(context.environment, "t", "v", aggregation_type::count),
              (std::vector<std::int64_t>{1, 0, 1}));
    EXPECT_EQ(values_of<double_rows>(context.environment, "t", "v", aggregation_type::sum),
              (std::vector<double>{1.5, 2.5}));
}

// Every hour holds rows: three items per aggregated column, and the mean of int64 values is a
// mean, not the sum its state carries.
TEST(SelectStatement, AGroupedSelectGivesThreeItemsPerAggregatedColumn) {
    two_tables r;
    ASSERT_EQ(query(r,
                    "INSERT INTO t ($timestamp, v, n) VALUES (2021-01-01T00:40:00, 3.5, 4), "
                    "(2021-01-01T01:30:00, 6.0, 9)")
                  .status,
              MVL_SUCCESS);
    query_context context(&r.h());
    ASSERT_EQ(
        select_on(context, "SELECT count(v), sum(v), avg(n) FROM t IN RANGE(2021-01-01, +3h) GROUP BY 1h"),
        MVL_SUCCESS);
    EXPECT_EQ(values_of<int64_rows>(context.environment, "t", "v", aggregation_type::count),
              (std::vector<std::int64_t>{2, 1, 1}));
    EXPECT_EQ(values_of<double_rows>(context.environment, "t", "v", aggregation_type::sum),
              (std::vector<double>{5.0, 6.0, 2.5}));
    // (1 + 4) / 2 in the first hour; the sum would be 5.
    EXPECT_EQ(values_of<int64_rows>(context.environment, "t", "n", aggregation_type::arithmetic_mean),
              (std::vector<std::int64_t>{2, 9, 2}));
}

TEST(SelectStatement, AWhereOverTwoTablesLeavesOnlyTheMatchingRows) {
    two_tables r;
    query_context context(&r.h());
    ASSERT_EQ(select_on(context, "SELECT v FROM t, u IN RANGE(2021-01-01, +1d) WHERE n > 1"), MVL_SUCCESS);
    EXPECT_EQ(doubles_of(context.environment, "t"), (std::vector<double>{2.5}));
    EXPECT_EQ(doubles_of(context.environment, "u"), (std::vector<double>{7.5}));
}

// The condition restricts a grouped fetch too: the first hour's row fails it.
TEST(SelectStatement, AWhereRestrictsTheRowsAGroupedSelectCounts) {
    two_tables r;
    query_context context(&r.h());
    ASSERT_EQ(select_on(context, "SELECT count(v) FROM t IN RANGE(2021-01-01, +3h) WHERE n > 1 GROUP BY 1h"),
              MVL_SUCCESS);
    EXPECT_EQ(values_of<int64_rows>(context.environment, "t", "v", aggregation_type::count),
              (std::vector<std::int64_t>{0, 0, 1}));
}

// The environment shows the statement that ran last: nothing of the first SELECT's columns stays.
TEST(SelectStatement, ASecondSelectOnTheContextStartsFromNoColumns) {
    two_tables r;
    query_context context(&r.h());
    ASSERT_EQ(select_on(context, "SELECT v FROM t, u IN RANGE(2021-01-01, +1d)"), MVL_SUCCESS);
    ASSERT_EQ(select_on(context, "SELECT n FROM u IN RANGE(2021-01-01, +1d)"), MVL_SUCCESS);
    for (const auto& [key, column] : context.environment.columns)
        EXPECT_TRUE(key.column.table == "u" && key.column.column == "n")
            << "left over: " << key.column.table << "." << key.column.column;
    ASSERT_EQ(context.environment.columns.size(), 1u);
    const auto& [key, column] = *context.environment.columns.begin();
    EXPECT_EQ(column->rows<int64_rows>().values, (std::vector<std::int64_t>{7}));
}

// The nodes keep symbol codes; the column holds the names they stand for.
TEST(SelectStatement, ASymbolColumnHoldsTexts) {
    two_tables r;
    query_context context(&r.h());
    ASSERT_EQ(select_on(context, "SELECT s FROM t IN RANGE(2021-01-01, +1d)"), MVL_SUCCESS);
    ASSERT_EQ(context.environment.columns.size(), 1u);
    const timestamped_column& column = *context.environment.columns.begin()->second;
    EXPECT_EQ(column.type(), 5);
    ASSERT_EQ(column.kind(), storage_kind::buffers);
    std::vector<std::string> texts;
    for (const mvl::shared_buffer& b : column.rows<buffer_rows>().values) {
        ASSERT_NE(b, nullptr);
        texts.emplace_back(reinterpret_cast<const char*>(b->data()), b->size());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
}

// A conflict in the first attempt's column reads: mvl_query runs the statement again on a fresh
// context, whose run reaches the result builder (which does not build SELECT rows yet: 0xF3000011,
// no result); the refused attempt leaves no result behind.
// The doubles of a one-column result, row by row.
std::vector<double> double_cells(const mvl_query_result_t* r) {
    std::vector<double> out;
    for (std::uint32_t i = 0; r != nullptr && i < r->row_count; ++i) {
        EXPECT_EQ(r->rows[i][0].type, MVL_QUERY_CELL_DOUBLE);
        out.push_back(r->rows[i][0].value.double_value);
    }
    return out;
}

TEST(SelectStatement, AConflictRunsTheSelectAgainWithOnlyTheSecondAttemptsRows) {
    two_tables r;
    constexpr std::uint16_t range_read = 115;
    for (std::size_t i = 0; i < r.cluster->size(); ++i) r.cluster->node(i).log().clear();
    mvl_query_result_t* clean = nullptr;
    ASSERT_EQ(mvl_query(r.opened.h, "SELECT v FROM t IN RANGE(2021-01-01, +1d)", &clean), MVL_SUCCESS);
    EXPECT_EQ(double_cells(clean), (std::vector<double>{1.5, 2.5}));
    mvl_release(r.opened.h, clean);
    const std::size_t one_attempt = r.received(range_read);
    ASSERT_GT(one_attempt, 0u);

    // The first attempt's reads are answered by a conflict on one node: the whole SELECT runs
    // again on a fresh context, and the result holds the second attempt's rows once.
    r.cluster->node(0).faults().conflict(mvl::testing::fault_trigger::on_message(range_read));
    mvl_query_result_t* result = nullptr;
    ASSERT_EQ(mvl_query(r.opened.h, "SELECT v FROM t IN RANGE(2021-01-01, +1d)", &result), MVL_SUCCESS);
    EXPECT_EQ(double_cells(result), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(result->message, nullptr);
    mvl_release(r.opened.h, result);
    EXPECT_EQ(r.received(range_read), 3 * one_attempt);
}

}  // namespace
}  // namespace mvl::query::select_statement_cluster_test
