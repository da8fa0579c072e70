/*
 * Checks the table option parser against a list of accepted and refused texts, comparing name,
 * shard size and columns for the accepted ones.
 */
#include "tests/cluster/standin_tables.h"

#include <gtest/gtest.h>

namespace mvl::testing::standin_tables_test {
namespace {

TEST(StandinTables, TableOptions) {
    // One case: the option text, whether it must parse, and the expected parts, which are ignored
    // when valid is false.
    struct row {
        const char* text;
        bool valid;
        std::string name;
        std::int64_t shard_ms;
        std::vector<stored_column> columns;
    };
    // The third case spells the types as names in mixed case and expects the same numbers that the
    // cases above it give directly. The refused ones mostly break a single rule each, so a failure
    // points at the rule.
    const row rows[] = {
        {"t:1000:d=0,i=2", true, "t", 1000, {{"d", 0, ""}, {"i", 2, ""}}},
        {"sy:60000:s=5/names,b=1", true, "sy", 60000, {{"s", 5, "names"}, {"b", 1, ""}}},
        {"n:1000:d=double,b=BLOB,i=Int64,t=timestamp,s=string,y=symbol/names",
         true,
         "n",
         1000,
         {{"d", 0, ""}, {"b", 1, ""}, {"i", 2, ""}, {"t", 3, ""}, {"s", 4, ""}, {"y", 5, "names"}}},
        {"t:1000:d=float", false, "", 0, {}},
        {"t:1000:d=int", false, "", 0, {}},
        {"t:1000:d=symbol", false, "", 0, {}},
        {"a:b:1:x=0", false, "", 0, {}},  // a name holding ':' cannot be told from the shard size
        {"t:0:d=0", false, "", 0, {}},
        {"t:-5:d=0", false, "", 0, {}},
        {"t:1000:", false, "", 0, {}},
        {"t:1000:d=0,", false, "", 0, {}},
        {"t:1000:d=6", false, "", 0, {}},
        {"t:1000:d=5", false, "", 0, {}},        // a symbol column names its table
        {"t:1000:d=4/names", false, "", 0, {}},  // only a symbol column does
        {"t:1000:=0", false, "", 0, {}},
        {":1000:d=0", false, "", 0, {}},
        {"t:1000", true, "t", 1000, {}},  // an empty table
        {"t", false, "", 0, {}},
    };
    for (const auto& r : rows) {
        const auto parsed = parse_table_option(r.text);
        // A wrong verdict ends the test here, before the result is looked into; the later checks
        // let the remaining cases run. The text is added to each message to identify the case.
        ASSERT_EQ(parsed.has_value(), r.valid) << r.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->first, r.name) << r.text;
        EXPECT_EQ(parsed->second.shard_size_ms, r.shard_ms) << r.text;
        EXPECT_EQ(parsed->second.columns, r.columns) << r.text;
    }
}

}  // namespace
}  // namespace mvl::testing::standin_tables_test
