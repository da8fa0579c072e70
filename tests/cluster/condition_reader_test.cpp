#include "tests/cluster/condition_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "query/tree/tree_printer.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::testing::condition_reader_test {
namespace {

using serialization::testing::hex;

// Bytes as the client writes them (expression_request.h), read back into a tree (shown as the
// tree printer writes it).
TEST(ConditionReader, ReadsTheClientsLayout) {
    struct row {
        const char* bytes;
        const char* printed;
    };
    const row rows[] = {
        {"0D 07 00 01 61 02 00 00 00 00 00 00 0C 40", "(a<3.500000)"},
        {"0A 07 00 01 69 11 07 00 01 6D", "(iornot(m))"},
        {"09 03 80 03 04", "(trueandfalse)"},
        {"01 FF FF FF FF FF FF FF FF", "-1"},
        {"1B 05 01 78 06 04 02 61 2B", "('x'~r'a+'<ci>)"},
        {"14 04 05 00", "-(1970-01-01T00:00:05Z.000000000)"},
        {"00", "NULL"},
    };
    for (const row& r : rows) {
        const auto bytes = hex(r.bytes);
        serialization::input_stream in(bytes.data(), bytes.size());
        query::v0::conditional_expression c;
        ASSERT_TRUE(read_condition(in, c)) << r.bytes;
        EXPECT_EQ(in.left, 0u) << r.bytes;
        EXPECT_EQ(query::print_conditional_expression(c), r.printed) << r.bytes;
    }
}

TEST(ConditionReader, RefusesWhatIsNoCondition) {
    const char* rows[] = {
        "",                      // nothing
        "21",                    // no alternative 33
        "0D 07 00 01 61",        // a node without its right operand
        "03 05",                 // a boolean byte that is neither code point
        "01 00 00 00",           // an integer cut short
        "05 09 61",              // a text longer than the bytes
        "08 01 04 00 00",        // a FIND with criteria
        "08 00 04 FF FF FF 0F",  // more names than bytes
        "06 80 01 28",           // a pattern that does not compile
    };
    for (const char* r : rows) {
        const auto bytes = hex(r);
        serialization::input_stream in(bytes.data(), bytes.size());
        query::v0::conditional_expression c;
        EXPECT_FALSE(read_condition(in, c)) << r;
    }
}

TEST(ConditionReader, NestingIsBounded) {
    std::vector<std::uint8_t> deep(max_condition_nesting + 1, 0x11);
    deep.push_back(0x00);
    serialization::input_stream in(deep.data(), deep.size());
    query::v0::conditional_expression c;
    EXPECT_FALSE(read_condition(in, c));
    std::vector<std::uint8_t> allowed(max_condition_nesting, 0x11);
    allowed.push_back(0x00);
    serialization::input_stream ok(allowed.data(), allowed.size());
    EXPECT_TRUE(read_condition(ok, c));
}

}  // namespace
}  // namespace mvl::testing::condition_reader_test
