// Allocation failures around the parse entry, injected from a chosen allocation on.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>

#include "query/grammar/parse_query.h"
#include "query/grammar/query_parser.h"
#include "tests/support/failing_allocations.h"

namespace {

using namespace mvl::query;
using mvl::test_support::allocations_left;
using mvl::test_support::allocations_made;

// Allocations that building a thread's grammar makes: the name tables every grammar shares are
// built by the first build in the process, so that one is left out of the count.
long construction_allocations() {
    { const auto first = std::make_unique<query_parser>(); }
    allocations_made = 0;
    { const auto grammar = std::make_unique<query_parser>(); }
    return allocations_made;
}

const std::string text =
    "SELECT sym, avg(price) AS p FROM trades WHERE sym = 'ABC' AND price > 10.5 GROUP BY 1min, sym ORDER BY "
    "p DESC";

// The parse entry keeps the thread's grammar: after the first call a parse allocates only what
// the statement needs, far less than building the grammar.
TEST(ParseQueryMemory, TheGrammarIsBuiltOncePerThread) {
    const long built = construction_allocations();
    ASSERT_GT(built, 100);
    std::thread([&] {
        for (int call = 0; call < 3; ++call) {
            ast::parsed_statement statement;
            std::string message;
            allocations_made = 0;
            ASSERT_FALSE(parse_query(text.data(), text.data() + text.size(), statement, message)) << message;
            if (call == 0) {
                EXPECT_GE(allocations_made, built);
            } else {
                EXPECT_LT(allocations_made, built / 4) << "call " << call;
            }
        }
    }).join();
}

TEST(ParseQueryMemory, ExhaustionWhileParsingIsErrorTwelveAndLeavesTheMessage) {
    long parsing = 0;
    for (int call = 0; call < 2; ++call) {
        // The first call builds the thread's grammar; the second allocates for the parse alone.
        ast::parsed_statement statement;
        std::string message;
        allocations_made = 0;
        ASSERT_FALSE(parse_query(text.data(), text.data() + text.size(), statement, message)) << message;
        parsing = allocations_made;
    }
    ASSERT_GT(parsing, 3);
    // Failure points spread over the parse proper, from its first allocation to its last.
    for (long after : {0L, 1L, parsing / 3, parsing / 2, parsing - 1}) {
        ast::parsed_statement statement;
        std::string message = "untouched";
        allocations_left = after;
        const auto status = parse_query(text.data(), text.data() + text.size(), statement, message);
        allocations_left = -1;
        EXPECT_EQ(status, boost::system::errc::make_error_code(boost::system::errc::not_enough_memory))
            << after;
        EXPECT_EQ(message, "untouched") << after;
    }
    // The grammar a failed parse leaves behind parses the next statement as a fresh one would.
    ast::parsed_statement statement;
    std::string message;
    ASSERT_FALSE(parse_query(text.data(), text.data() + text.size(), statement, message)) << message;
    EXPECT_NE(std::get_if<ast::parsed_select>(&statement), nullptr);
}

// The parts of the grammar built by the first statement that reaches them (here the join, the
// conditions of PREWHERE, WHERE and HAVING, PIVOT's item and ORDER BY's expressions, after a
// first statement without them): running out of memory while they are built fails that parse with error
// twelve and builds nothing half, and the next parse builds them and reads the statement whole.
TEST(ParseQueryMemory, ExhaustionWhileBuildingAClausesGrammarFailsThatParseOnly) {
    const std::string plain = "SELECT a FROM t";
    const std::string clauses =
        "SELECT a FROM t LEFT ASOF JOIN u PREWHERE b > 1 WHERE c = 'x' PIVOT ON d HAVING e < 2 ORDER BY a "
        "DESC";
    const auto parse = [](const std::string& t, ast::parsed_statement& statement, std::string& message) {
        return parse_query(t.data(), t.data() + t.size(), statement, message);
    };
    long needed = 0;
    std::thread([&] {
        ast::parsed_statement statement;
        std::string message;
        ASSERT_FALSE(parse(plain, statement, message)) << message;
        allocations_made = 0;
        ASSERT_FALSE(parse(clauses, statement, message)) << message;
        needed = allocations_made;
    }).join();
    ASSERT_GT(needed, 100);
    for (long after : {0L, 1L, needed / 3, needed / 2, needed - 1}) {
        std::thread([&] {
            ast::parsed_statement statement;
            std::string message;
            ASSERT_FALSE(parse(plain, statement, message)) << message;
            message = "untouched";
            allocations_left = after;
            const auto status = parse(clauses, statement, message);
            allocations_left = -1;
            EXPECT_EQ(status, boost::system::errc::make_error_code(boost::system::errc::not_enough_memory))
                << after;
            EXPECT_EQ(message, "untouched") << after;
            ASSERT_FALSE(parse(clauses, statement, message)) << message;
            const auto* select = std::get_if<ast::parsed_select>(&statement);
            ASSERT_NE(select, nullptr);
            EXPECT_EQ(select->from.kind, join_type::asof_left) << after;
            EXPECT_EQ(select->from.right_tables.size(), 1u) << after;
            EXPECT_FALSE(std::holds_alternative<bool>(select->prewhere)) << after;
            EXPECT_FALSE(std::holds_alternative<bool>(select->where)) << after;
            EXPECT_FALSE(std::holds_alternative<bool>(select->having)) << after;
            EXPECT_TRUE(select->pivot.has_value()) << after;
            EXPECT_EQ(select->order_by.size(), 1u) << after;
        }).join();
    }
}

// A grammar that cannot be built completely releases what it built (the leak checker of the
// sanitizer build watches) and the failure reaches the caller; the thread's next call builds it.
// Each case runs on a thread of its own, whose first call builds the grammar.
TEST(ParseQueryMemory, ExhaustionWhileBuildingPropagatesAndUnwinds) {
    const long built = construction_allocations();
    for (long at : {0L, 1L, built / 3, built / 2, built - 1}) {
        std::thread([&] {
            ast::parsed_statement statement;
            std::string message;
            allocations_left = at;
            EXPECT_THROW(parse_query(text.data(), text.data() + text.size(), statement, message),
                         std::bad_alloc)
                << at;
            allocations_left = -1;
            EXPECT_TRUE(message.empty());
            EXPECT_FALSE(parse_query(text.data(), text.data() + text.size(), statement, message)) << message;
        }).join();
    }
}

}  // namespace
