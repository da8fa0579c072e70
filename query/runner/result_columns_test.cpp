// The named columns statements add to a result: one column per (table, name), reused with its
// rows, and copies that share the byte buffers of their rows.
#include "query/runner/result_columns.h"

#include <gtest/gtest.h>

namespace mvl::query {
namespace {

TEST(ResultColumns, OneColumnPerTableAndNameKeepingItsRows) {
    query_context context(nullptr);
    statement_environment& env = context.environment;
    const api::entry_key t(std::string("t")), u(std::string("u"));

    timestamped_column& first = add_result_column(env, t, "count", 2);
    EXPECT_EQ(first.kind_word(), statement_column_kind);
    EXPECT_EQ(first.type(), 2);
    EXPECT_EQ(first.kind(), storage_kind::int64);
    first.append(mvl::timespec::null(), std::int64_t{4});

    // The same table and name: the column held, its row kept, the next row after it.
    timestamped_column& again = add_result_column(env, t, "count", 2);
    EXPECT_EQ(&again, &first);
    again.append(mvl::timespec::null(), std::int64_t{5});
    EXPECT_EQ(first.rows<int64_rows>().values, (std::vector<std::int64_t>{4, 5}));

    // Another table under the same name, and another name of the same table: columns of their own.
    timestamped_column& other = add_result_column(env, u, "count", 2);
    EXPECT_NE(&other, &first);
    EXPECT_EQ(other.size(), 0u);
    EXPECT_NE(&add_result_column(env, t, "bytes", 2), &first);
    EXPECT_EQ(env.columns.size(), 3u);

    // Another type empties the storage into the type's kind.
    timestamped_column& retyped = add_result_column(env, t, "count", 3);
    EXPECT_EQ(&retyped, &first);
    EXPECT_EQ(retyped.kind(), storage_kind::timestamps);
    EXPECT_EQ(retyped.size(), 0u);
}

TEST(ResultColumns, ACopySharesTheBuffersOfItsRows) {
    timestamped_column source(1, 1);
    const std::string bytes = "abc";
    source.append(mvl::timespec::null(), mvl::make_shared_buffer(bytes.data(), bytes.size()));
    source.set_aggregation(aggregation_type::none);
    timestamped_column copy(0, 2);
    copy = source;
    EXPECT_EQ(copy.type(), 1);
    EXPECT_EQ(copy.kind_word(), 1);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy.rows<buffer_rows>().values[0].get(), source.rows<buffer_rows>().values[0].get());
    EXPECT_EQ(copy.rows<buffer_rows>().times, source.rows<buffer_rows>().times);
}

}  // namespace
}  // namespace mvl::query
