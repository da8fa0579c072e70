// A WHERE condition of 200,000 terms from its text to its truth and to the bytes of its request,
// every step on a worker's small stack: none of them may recurse once per term.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/requests/expression_request.h"
#include "query/evaluation/condition_evaluator.h"
#include "query/grammar/parse_query.h"
#include "query/tree/small_stack_testing.h"

namespace mvl::query {
namespace {

TEST(LongConditions, ParseEvaluateAndWriteOnAWorkerStack) {
    constexpr std::size_t terms = 200'000;
    std::string text = "SELECT x FROM t WHERE 0";
    for (std::size_t i = 1; i < terms; ++i) text += i % 2 == 0 ? " OR 0" : " OR a";
    ast::parsed_statement statement;
    std::string message;
    boost::system::error_code parsed;
    testing::run_on_stack(testing::parse_stack_sizes[1], [&] {
        parsed = parse_query(text.data(), text.data() + text.size(), statement, message);
    });
    ASSERT_FALSE(parsed) << message.substr(0, 200);
    const auto* select = std::get_if<ast::parsed_select>(&statement);
    ASSERT_NE(select, nullptr);

    std::int32_t kind = 0;
    client::built_payload payload;
    testing::run_on_stack(testing::worker_stack_sizes[1], [&] {
        kind = evaluate_condition(select->where);
        client::evaluate_expression_request request;
        request.table = "t";
        request.condition = select->where;
        payload = client::build_evaluate_expression_request(request);
    });
    // Unbound identifiers are null, and null OR false stays null.
    EXPECT_EQ(kind, condition_result::null_kind);
    ASSERT_FALSE(payload.error);
    // Left-deep as the grammar builds it: every OR byte, then the terms in order.
    std::vector<std::uint8_t> expected(terms - 1, 0x0A);
    const std::vector<std::uint8_t> zero = {0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> a = {0x07, 0x00, 0x01, 'a'};
    for (std::size_t i = 0; i < terms; ++i) {
        const auto& term = i % 2 == 0 ? zero : a;
        expected.insert(expected.end(), term.begin(), term.end());
    }
    EXPECT_NE(std::search(payload.bytes.begin(), payload.bytes.end(), expected.begin(), expected.end()),
              payload.bytes.end());
}

}  // namespace
}  // namespace mvl::query
