/*
 * Builds the output for two tables with three pushed columns and checks both the values and the
 * memory layout. The stored schemas differ from the pushed columns in order, type and number, so
 * each check shows which side a value was taken from. The address checks then pin down the single
 * allocation and its packing.
 */
#include "client/api/push_schema_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/c_string_testing.h"

namespace {

using mvl::api::testing::text;

std::string name_of(const mvl_string_t& s) {
    return {s.data, s.length};
}

TEST(PushSchemaOutput, FollowsThePushedColumnOrderWithNamesPacked) {
    const mvl_exp_batch_push_column first[] = {{text("s"), MVL_TS_COLUMN_STRING, nullptr},
                                               {text("d"), MVL_TS_COLUMN_DOUBLE, nullptr}};
    const mvl_exp_batch_push_column second[] = {{text("k"), MVL_TS_COLUMN_STRING, nullptr}};
    const mvl_exp_batch_push_table tables[] = {{text("a"), 0, 2, nullptr, first, nullptr, 0, 0, nullptr, 0},
                                               {text("b"), 0, 1, nullptr, second, nullptr, 0, 0, nullptr, 0}};
    std::vector<mvl::client::table_info> infos(2);
    infos[0].shard_size = 60000;
    // The push lists "s" before "d", so finding index 4 in the first output record shows that the
    // pushed order is followed.
    infos[0].columns["d"] = {MVL_TS_COLUMN_DOUBLE, 0, std::nullopt};
    // Pushed as a string but stored as a symbol: the output must give the stored type.
    infos[0].columns["s"] = {MVL_TS_COLUMN_SYMBOL, 4, std::string("colours")};
    // This column isn't pushed, so neither a record nor the bytes of its name may appear in the
    // output.
    infos[0].columns["unpushed"] = {MVL_TS_COLUMN_SYMBOL, 9, std::string("never")};
    infos[1].shard_size = 10;
    infos[1].columns["k"] = {MVL_TS_COLUMN_SYMBOL, 1, std::string("kinds")};

    const auto out = mvl::api::build_schema_output(tables, infos);
    EXPECT_EQ(out.tables[0].shard_size, 60000);
    EXPECT_EQ(out.tables[1].shard_size, 10);
    ASSERT_EQ(out.tables[0].columns, out.columns);
    // The first table takes two column records, so the second table's columns begin at the third.
    ASSERT_EQ(out.tables[1].columns, out.columns + 2);
    const auto& s = out.tables[0].columns[0];
    EXPECT_EQ(s.column_type, MVL_TS_COLUMN_SYMBOL);
    EXPECT_EQ(s.index, 4u);
    EXPECT_EQ(name_of(s.symtable), "colours");
    const auto& d = out.tables[0].columns[1];
    EXPECT_EQ(d.column_type, MVL_TS_COLUMN_DOUBLE);
    EXPECT_EQ(d.symtable.data, nullptr);
    EXPECT_EQ(d.symtable.length, 0u);
    const auto& k = out.tables[1].columns[0];
    EXPECT_EQ(k.index, 1u);
    EXPECT_EQ(name_of(k.symtable), "kinds");
    // Both names in one buffer, back to back, no NUL between: only pushed columns' names.
    EXPECT_EQ(s.symtable.data, out.names);
    // "colours" is 7 bytes long, so "kinds" starts at offset 7 and the two together fill 7 + 5 =
    // 12 bytes.
    EXPECT_EQ(k.symtable.data, out.names + 7);
    EXPECT_EQ(std::string(out.names, 12), "colourskinds");
    // One allocation: the table records, then the column records, then the names.
    EXPECT_EQ(static_cast<void*>(out.tables), static_cast<void*>(out.storage.get()));
    EXPECT_EQ(static_cast<void*>(out.columns), static_cast<void*>(out.tables + 2));
    EXPECT_EQ(static_cast<void*>(out.names), static_cast<void*>(out.columns + 3));
    // The fill loop assigns fields only, so zeros in these bytes must come from the memset over
    // the whole storage.
    const auto* padding = reinterpret_cast<const unsigned char*>(&out.columns[0]) + 4;
    EXPECT_EQ(std::vector<unsigned char>(padding, padding + 4), std::vector<unsigned char>(4, 0));
}

}  // namespace
