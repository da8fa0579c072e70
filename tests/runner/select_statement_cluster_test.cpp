// The SELECT kind of the runner on a context against stand-in nodes: planning, the binding, the
// refresh with OFFSET and LIMIT, the execute step, and what the environment holds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/parse_query.h"
#include "query/runner/select_statement.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::query {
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

}  // namespace
}  // namespace mvl::query
