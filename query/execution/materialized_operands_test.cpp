#include "query/execution/materialized_operands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/evaluation/expression_testing.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::materialized_operand_cases {
namespace {

using code = aggregation_type;
using testing::eagg;
using testing::ebin;
using testing::eid;
using testing::eint;
using testing::eun;

// A statement over tables A and B, each with price and size fetched plainly and as maximum,
// plus a fifth request, so that five requests are present.
struct statement {
    statement_environment environment;
    table_name_map table_names;
    aggregation_operand_inputs inputs{&environment, nullptr, &table_names, {}};

    statement() {
        auto& c = environment.columns;
        c.emplace(testing::column_key("A", "price"), testing::int64_column({{1, 10}, {2, 30}}));
        c.emplace(testing::column_key("B", "price"), testing::int64_column({{1, 7}}));
        c.emplace(testing::column_key("A", "price", code::max),
                  testing::aggregated_column(code::max, {{{2, 0}, int64_point{{2, 0}, 30, 2}}}));
        c.emplace(testing::column_key("B", "price", code::max),
                  testing::aggregated_column(code::max, {{{1, 0}, int64_point{{1, 0}, 7, 1}}}));
        c.emplace(testing::column_key("A", "size", code::min),
                  testing::aggregated_column(code::min, {{{1, 0}, int64_point{{1, 0}, 3, 2}}}));
    }

    mvl_error_t prepare(expression& e) { return prepare_item_aggregations(inputs, e); }
    const std::shared_ptr<timestamped_column>* generated(const std::string& table,
                                                         const std::string& name) const {
        const auto found = environment.columns.find(testing::column_key(table, name));
        return found == environment.columns.end() ? nullptr : &found->second;
    }
};

std::string text(const expression& e) {
    return to_string(e, false);
}

TEST(MaterializedOperands, PlainColumnsAndAggregationsOverThemStayAsTheyAre) {
    const expression items[] = {
        eid("price"),
        eagg(code::sum, eid("price")),
        eun<negation>(eagg(code::sum, eid("price"))),
        ebin<times>(eid("price"), eint(2)),
    };
    for (const expression& item : items) {
        statement s;
        expression e = item;
        const std::string before = text(e);
        EXPECT_EQ(s.prepare(e), MVL_SUCCESS) << before;
        EXPECT_EQ(text(e), before);
        EXPECT_EQ(s.environment.columns.size(), 5u) << before;
    }
}

// The operand max(price) is evaluated per table (the nodes' maxima of A and B) and filed under
// the same generated name in each table; the aggregation now reads that name.
TEST(MaterializedOperands, OperandGoesInEveryTableUnderOneName) {
    statement s;
    const expression original = eagg(code::sum, eagg(code::max, eid("price")));
    expression e = original;
    ASSERT_EQ(s.prepare(e), MVL_SUCCESS);
    EXPECT_EQ(text(e), text(eagg(code::sum, eid("..groupby5"))));
    ASSERT_NE(s.generated("A", "..groupby5"), nullptr);
    ASSERT_NE(s.generated("B", "..groupby5"), nullptr);
    EXPECT_EQ(testing::int64_values(**s.generated("A", "..groupby5")), std::vector<std::int64_t>{30});
    EXPECT_EQ(testing::int64_values(**s.generated("B", "..groupby5")), std::vector<std::int64_t>{7});
    const auto key = s.environment.columns.find(testing::column_key("B", "..groupby5"))->first;
    EXPECT_EQ(key.kind, 21);
    EXPECT_EQ(key.column.table_id, identifier("B", "x").table_identity);
    // The shared node of the original item is not changed.
    EXPECT_EQ(text(original), text(eagg(code::sum, eagg(code::max, eid("price")))));
}

// Where asked, an operand whose columns all name one table is read back with that table; one
// with an unqualified column, and every operand where not asked, is read back unqualified.
TEST(MaterializedOperands, AnOperandWrittenWithOneTableIsReadWithItWhereAsked) {
    struct read_case {
        bool qualify;
        expression operand;
        const char* table;  // of the rewritten reference; empty: unqualified
    };
    const read_case cases[] = {
        {true, ebin<times>(eid("A", "price"), eint(2)), "A"},
        {true, ebin<plus>(eid("A", "price"), eid("A", "price")), "A"},
        {true, ebin<times>(eid("price"), eint(2)), ""},
        {true, ebin<plus>(eid("A", "price"), eid("price")), ""},
        {false, ebin<times>(eid("A", "price"), eint(2)), ""},
    };
    for (const read_case& c : cases) {
        statement s;
        s.inputs.qualify_written_with_table = c.qualify;
        expression e = eagg(code::sum, c.operand);
        SCOPED_TRACE(text(e));
        ASSERT_EQ(s.prepare(e), MVL_SUCCESS);
        const expression read = std::string(c.table).empty() ? eid("..groupby5") : eid(c.table, "..groupby5");
        EXPECT_EQ(to_string(e, true), to_string(eagg(code::sum, read), true));
        ASSERT_NE(s.generated("A", "..groupby5"), nullptr);
    }
}

TEST(MaterializedOperands, LaterAggregationsTakeLargerNumbers) {
    statement s;
    expression e = ebin<plus>(eagg(code::sum, eagg(code::max, eid("price"))),
                              eagg(code::arithmetic_mean, eagg(code::min, eid("size"))));
    ASSERT_EQ(s.prepare(e), MVL_SUCCESS);
    EXPECT_EQ(text(e), text(ebin<plus>(eagg(code::sum, eid("..groupby5")),
                                       eagg(code::arithmetic_mean, eid("..groupby7")))));
    EXPECT_NE(s.generated("A", "..groupby7"), nullptr);
    EXPECT_EQ(s.generated("B", "..groupby7"), nullptr);  // B fetched no minimum of size
}

// A name already in the table is skipped, and so is one an operand over no table took, though
// it inserted nothing.
TEST(MaterializedOperands, GeneratedNamesAreUnique) {
    statement s;
    s.environment.columns.emplace(testing::column_key("A", "..groupby6"), testing::int64_column({}));
    expression e = ebin<plus>(eagg(code::sum, eagg(code::max, eid("nowhere"))),
                              eagg(code::sum, eagg(code::max, eid("price"))));
    ASSERT_EQ(s.prepare(e), MVL_SUCCESS);
    EXPECT_EQ(text(e),
              text(ebin<plus>(eagg(code::sum, eid("..groupby7")), eagg(code::sum, eid("..groupby8")))));
    EXPECT_NE(s.generated("A", "..groupby8"), nullptr);
    EXPECT_EQ(s.generated("A", "..groupby7"), nullptr);
}

// A failing evaluation ends the walk: the item stays as it was, the right operand is not
// evaluated, and what the left side stored before stays.
TEST(MaterializedOperands, FailureStopsTheWalk) {
    statement s;
    const expression failing = eagg(code::sum, eagg(code::max, eid("$nope")));
    expression e = ebin<plus>(eagg(code::sum, eagg(code::max, eid("price"))),
                              ebin<plus>(failing, eagg(code::sum, eagg(code::min, eid("size")))));
    const std::string before = text(e);
    EXPECT_EQ(s.prepare(e), MVL_E_RESERVED_ALIAS);
    EXPECT_EQ(text(e), before);
    EXPECT_NE(s.generated("A", "..groupby5"), nullptr);
    EXPECT_EQ(s.environment.columns.size(), 7u);
}

// sum(max(x)) under 200,000 additions is found and rewritten on a worker-sized stack.
TEST(MaterializedOperands, LongChainsOnSmallStacks) {
    std::vector<expression> terms(200'000, eid("x"));
    terms.front() = eagg(code::sum, eagg(code::max, eid("price")));
    const expression chain = testing::left_deep(
        terms, [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); });
    for (const std::size_t bytes : testing::worker_stack_sizes) {
        statement s;
        testing::run_on_stack(bytes, [&] {
            expression e = chain;
            EXPECT_EQ(s.prepare(e), MVL_SUCCESS);
            EXPECT_NE(s.generated("A", "..groupby5"), nullptr);
        });
    }
}

}  // namespace
}  // namespace mvl::query::materialized_operand_cases
