// Match patterns through mvl_query on a stand-in ring of three nodes: a pattern that nests its
// groups past the bound is refused with the grammar's located error before it is compiled, on
// worker-sized stacks too, where compiling it would overflow the stack.
#include <gtest/gtest.h>

#include <string>

#include "query/tree/pattern_nesting.h"
#include "query/tree/small_stack_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace match_patterns_cluster_test {

using mvl::entries::testing::entry_ring;

struct outcome {
    mvl_error_t status = MVL_SUCCESS;
    std::string message;
    std::uint32_t rows = 0;
};

outcome run(entry_ring& r, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    outcome out;
    out.status = mvl_query(r.opened.h, text.c_str(), &result);
    if (result != nullptr) {
        if (result->message != nullptr) out.message.assign(result->message, result->message_length);
        out.rows = result->row_count;
        mvl_release(r.opened.h, result);
    }
    return out;
}

std::string repeat(const std::string& part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += part;
    return out;
}

TEST(MatchPatterns, DeepGroupsAreRefusedBeforeTheyCompile) {
    entry_ring r(3);
    ASSERT_EQ(run(r, "CREATE TABLE m (s STRING)").status, MVL_SUCCESS);
    ASSERT_EQ(run(r, "INSERT INTO m ($timestamp, s) VALUES (2020-01-01, 'aaa'), (2020-01-02, 'bbb')").status,
              MVL_SUCCESS);
    constexpr std::size_t bound = mvl::query::max_pattern_group_depth;
    const struct {
        std::size_t levels;  // parentheses of the condition around the match
        std::size_t groups;  // groups of the pattern, one inside the other
        bool refused;
    } rows[] = {
        {0, bound, false}, {8, bound, false}, {0, bound + 1, true},  {0, 399, true},
        {72, 399, true},   {0, 10'000, true}, {99, bound + 1, true},
    };
    const std::string refusal = "At line 1: the regular expression is invalid.";
    for (const auto& row : rows) {
        const std::string pattern = repeat("(", row.groups) + "a*" + repeat(")", row.groups);
        const std::string text = "SELECT s FROM m IN RANGE(2020-01-01, +3d) WHERE " +
                                 repeat("(", row.levels) + "s ~ '" + pattern + "'" + repeat(")", row.levels);
        const std::string label =
            std::to_string(row.levels) + " levels, " + std::to_string(row.groups) + " groups";
        // On the default stack only the bound refuses; on a worker's, deep text may find the
        // stack too small first and is refused as too deeply nested for it (every row is within
        // the depth bound).
        const outcome whole = run(r, text);
        if (!row.refused) {
            EXPECT_EQ(whole.status, MVL_SUCCESS) << label << ": " << whole.message;
            EXPECT_EQ(whole.rows, 1u) << label;
        } else {
            EXPECT_EQ(whole.status, MVL_E_INVALID_REGEX) << label;
            EXPECT_EQ(whole.message.rfind(refusal, 0), 0u) << label << ": " << whole.message.substr(0, 200);
        }
        for (const std::size_t stack : mvl::query::testing::parse_stack_sizes) {
            outcome small;
            mvl::query::testing::run_on_stack(stack, [&] { small = run(r, text); });
            const std::string where = label + " on " + std::to_string(stack);
            if (small.status == MVL_E_INVALID_QUERY) {
                EXPECT_NE(small.message.find("the query nests too deeply for the thread's stack"),
                          std::string::npos)
                    << where << ": " << small.message.substr(0, 200);
                continue;
            }
            EXPECT_EQ(small.status, whole.status) << where << ": " << small.message.substr(0, 200);
            EXPECT_EQ(small.message, whole.message) << where;
            EXPECT_EQ(small.rows, whole.rows) << where;
        }
    }
}

}  // namespace match_patterns_cluster_test
