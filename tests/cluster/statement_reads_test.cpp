/*
 * Round-trips statement bodies: the client library's builder writes them, read_statement_body()
 * reads them back, and the decoded parts are compared with the payload they came from. One payload
 * fills every part, so each message id shows which parts it carries. Truncated, lengthened and
 * wrongly numbered bodies must be refused.
 */
#include "tests/cluster/statement_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/statement_messages.h"
#include "query/tree/tree_printer.h"

namespace mvl::testing::statement_reads_test {
namespace {

// The body after the id and flag bytes of a message the client library builds.
std::vector<std::uint8_t> body_of(std::uint16_t id, const query::statement_payload& p) {
    const auto built = query::build_statement_message(id, p);
    EXPECT_FALSE(built.error);
    return {built.bytes.begin() + 3, built.bytes.end()};
}

query::statement_payload payload() {
    query::statement_payload p;
    p.head = std::string("t");  // GCC 12 at -O3 misreports the inlined assign of a literal here
    p.columns.push_back({"a", {2, 0, std::nullopt}});
    // The two columns differ on purpose: this one names a symbol table and the first has none, so
    // both values of the flag byte are read.
    p.columns.push_back({"s", {5, 1, std::string("codes")}});
    p.columns_trailer = 7;
    p.ranges.push_back({{1, 2}, {3, 4}});
    p.keys.push_back({1, "s"});
    // A negative number checks that the sign survives the trip through the unsigned wire word.
    p.assignments.push_back({0, std::int64_t{-3}});
    p.assignments.push_back({1, std::string("x")});
    p.condition = std::vector<std::uint8_t>{0x0F, 0x07, 0x00, 0x01, 'a', 0x01, 2, 0, 0, 0, 0, 0, 0, 0};
    return p;
}

TEST(StatementReads, EveryPartComesBackAndAnyCutIsRefused) {
    for (const std::uint16_t id : {137, 138, 142}) {
        SCOPED_TRACE(id);
        const std::vector<std::uint8_t> body = body_of(id, payload());
        serialization::input_stream in(body.data(), body.size());
        read_statement s;
        // Fatal on failure, as is the column count below, because the later checks index into the
        // decoded vectors.
        ASSERT_TRUE(read_statement_body(id, in, s));
        EXPECT_EQ(s.head, "t");
        ASSERT_EQ(s.columns.size(), 2u);
        EXPECT_EQ(s.columns[1].name, "s");
        EXPECT_EQ(s.columns[1].kind, 5);
        EXPECT_EQ(s.columns[1].symbol_table, std::optional<std::string>("codes"));
        EXPECT_EQ(s.trailer, 7u);
        ASSERT_EQ(s.ranges.size(), 1u);
        EXPECT_EQ(s.ranges[0].second, (mvl::timespec{3, 4}));
        EXPECT_EQ(query::print_conditional_expression(s.condition), "(a>2)");
        // The payload holds a key for every id, but 142 alone carries keys on the wire; for 137
        // and 138 the list must come back empty.
        EXPECT_EQ(s.keys.size(), id == 142 ? 1u : 0u);
        // Comparing variants checks the alternative as well as the value, so an integer decoded as
        // a double would not match.
        const std::vector<std::pair<std::uint64_t, read_assigned_value>> assigned = {{0, std::int64_t{-3}},
                                                                                     {1, std::string("x")}};
        if (id == 138)
            EXPECT_EQ(s.assignments, assigned);
        else
            EXPECT_TRUE(s.assignments.empty());
        // Tries every proper prefix, from no bytes to one byte short; each must fail whichever
        // field the cut falls in.
        for (std::size_t n = 0; n < body.size(); ++n) {
            serialization::input_stream cut(body.data(), n);
            read_statement partial;
            EXPECT_FALSE(read_statement_body(id, cut, partial)) << n;
        }
        // One byte past a complete body must be refused although every part before it decodes.
        std::vector<std::uint8_t> longer = body;
        longer.push_back(0);
        serialization::input_stream extra(longer.data(), longer.size());
        read_statement padded;
        EXPECT_FALSE(read_statement_body(id, extra, padded));
    }
    // The bytes are a valid 137 body, so the refusal under 139 comes from the id alone.
    const std::vector<std::uint8_t> body = body_of(137, payload());
    serialization::input_stream in(body.data(), body.size());
    read_statement other;
    EXPECT_FALSE(read_statement_body(139, in, other));
}

}  // namespace
}  // namespace mvl::testing::statement_reads_test
