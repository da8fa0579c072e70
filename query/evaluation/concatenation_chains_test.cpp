// Long || chains as the grammar builds them (left-deep): each step may extend the texts of the
// value the step before made, never a value an operand column still holds; the rows are those of
// the same steps made one at a time from operands that stay shared.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "query/evaluation/expression_testing.h"
#include "query/evaluation/operator_dispatch.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"
#include "runtime/memory/buffer.h"

namespace mvl::query::concatenation_chains_test {
namespace {

std::shared_ptr<timestamped_column> text_column(
    const std::vector<std::pair<std::int64_t, std::string>>& rows) {
    auto column = std::make_shared<timestamped_column>(rows_from_nodes, 5);
    for (const auto& [seconds, text] : rows)
        column->append(mvl::timespec{seconds, 0}, mvl::make_shared_buffer(text.data(), text.size()));
    return column;
}

std::vector<std::string> row_texts(const timestamped_column& column) {
    std::vector<std::string> out;
    const auto& rows = column.rows<buffer_rows>();
    for (std::size_t i = 0; i < rows.times.size(); ++i) {
        const auto& v = rows.values[i];
        out.push_back(std::to_string(rows.times[i].seconds) + "=" +
                      (v ? std::string(reinterpret_cast<const char*>(v->data()), v->size()) : std::string()));
    }
    return out;
}

TEST(ConcatenationChains, ALeftDeepChainGivesTheRowsOfItsStepsAndLeavesItsOperandsAlone) {
    const std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
    const std::vector<std::pair<std::int64_t, std::string>> s_rows = {
        {1, "ab"}, {2, ""}, {3, std::string("c\0", 2)}, {5, "a longer text than the inline storage holds"}};
    const std::vector<std::pair<std::int64_t, std::string>> u_rows = {{2, "u"}, {3, std::string("\0", 1)}};
    testing::statement_inputs inputs;
    inputs.columns.emplace(testing::column_key("", "s"), text_column(s_rows));
    inputs.columns.emplace(testing::column_key("", "u"), text_column(u_rows));
    inputs.columns.emplace(testing::column_key("", "n"),
                           testing::int64_column({{1, 7}, {3, -3}, {4, int64_null}}));

    // Text columns, an int64 column, literals, the empty text (whose step shares the other side's
    // values) and a text ending in a zero byte.
    const std::vector<expression> cycle = {
        testing::eid("s"), expression(std::string()), expression(std::string("x")),
        testing::eid("n"), testing::eid("u"),         expression(std::string("yz\0", 3)),
        testing::eid("s")};
    for (const std::size_t length : {std::size_t{2}, std::size_t{7}, std::size_t{40}, std::size_t{4000}}) {
        std::vector<expression> terms;
        for (std::size_t i = 0; i < length; ++i) terms.push_back(cycle[i % cycle.size()]);
        const expression chain = testing::left_deep(terms, [](expression l, expression r) {
            return testing::ebin<concat>(std::move(l), std::move(r));
        });

        // The steps one at a time, every operand and step result held here, so none is extended.
        std::vector<std::shared_ptr<timestamped_column>> held;
        std::shared_ptr<timestamped_column> expected;
        for (const expression& term : terms) {
            const expression_outcome value = inputs.run(term);
            ASSERT_TRUE(value.has_value());
            held.push_back(value.value().at(0).column);
            expected = expected ? apply_binary_operator<concat>(expected, held.back()) : held.back();
            held.push_back(expected);
        }

        const expression_outcome outcome = inputs.run(chain);
        ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
        ASSERT_EQ(outcome.value().size(), 1u);
        const timestamped_column& joined = *outcome.value().front().column;
        EXPECT_EQ(joined.type(), expected->type()) << length;
        EXPECT_EQ(joined.kind_word(), expected->kind_word()) << length;
        EXPECT_EQ(row_texts(joined), row_texts(*expected)) << length;
    }
    // The operands' own values are as they were written.
    std::vector<std::string> s_texts, u_texts;
    for (const auto& [t, text] : s_rows) s_texts.push_back(std::to_string(t) + "=" + text);
    for (const auto& [t, text] : u_rows) u_texts.push_back(std::to_string(t) + "=" + text);
    EXPECT_EQ(row_texts(*inputs.columns.at(testing::column_key("", "s"))), s_texts);
    EXPECT_EQ(row_texts(*inputs.columns.at(testing::column_key("", "u"))), u_texts);
}

// Every step joins a row's text with one more term, so the last row holds all of them in order.
TEST(ConcatenationChains, FourThousandTermsJoinInOrder) {
    testing::statement_inputs inputs;
    inputs.columns.emplace(testing::column_key("", "s"), text_column({{1, "a"}, {2, "bc"}}));
    std::vector<expression> terms;
    std::string first, second;
    for (int i = 0; i < 4000; ++i) {
        if (i % 2 == 0) {
            terms.push_back(testing::eid("s"));
            first += "a";
            second += "bc";
        } else {
            terms.push_back(testing::eint(i));
            first += std::to_string(i);
            second += std::to_string(i);
        }
    }
    const expression chain = testing::left_deep(
        terms, [](expression l, expression r) { return testing::ebin<concat>(std::move(l), std::move(r)); });
    for (const std::size_t bytes : testing::worker_stack_sizes)
        testing::run_on_stack(bytes, [&] {
            const expression_outcome outcome = inputs.run(chain);
            ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
            EXPECT_EQ(row_texts(*outcome.value().at(0).column),
                      (std::vector<std::string>{"1=" + first, "2=" + second}));
        });
}

}  // namespace
}  // namespace mvl::query::concatenation_chains_test
