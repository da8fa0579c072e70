#include "query/planner/timestamped_column.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace mvl::query;

const mvl::timespec t1{1, 0};

TEST(TimestampedColumn, ANewColumnIsEmptyInt64StorageWithoutAggregation) {
    const auto c = make_timestamped_column();
    EXPECT_EQ(c->type(), -1);
    EXPECT_EQ(c->kind_word(), 0);
    EXPECT_EQ(c->kind(), storage_kind::int64);
    EXPECT_EQ(c->aggregation(), mvl::aggregation_type::none);
    EXPECT_EQ(c->size(), 0u);
    const timestamped_column typed(1, 3);
    EXPECT_EQ(typed.kind_word(), 1);
    EXPECT_EQ(typed.type(), 3);
    EXPECT_EQ(typed.kind(), storage_kind::timestamps);
}

TEST(TimestampedColumn, TypeChangesSelectTheStorageOfTheirKind) {
    struct change {
        std::int32_t type;
        storage_kind kind;
    };
    const change changes[] = {{-1, storage_kind::real},      {0, storage_kind::real},
                              {1, storage_kind::buffers},    {2, storage_kind::int64},
                              {3, storage_kind::timestamps}, {4, storage_kind::int64},
                              {5, storage_kind::buffers}};
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.type);
        timestamped_column c(0, 2);
        c.append(t1, std::int64_t{7});
        c.set_type(ch.type);
        EXPECT_EQ(c.type(), ch.type);
        EXPECT_EQ(c.kind(), ch.kind);
        EXPECT_EQ(c.size(), ch.type == 2 ? 1u : 0u);  // only the same type keeps the row
    }
    // A code without a storage kind is stored and leaves the rows.
    timestamped_column c(0, 0);
    c.append(t1, 2.5);
    c.set_type(6);
    EXPECT_EQ(c.type(), 6);
    ASSERT_EQ(c.kind(), storage_kind::real);
    EXPECT_EQ(c.rows<double_rows>().values, std::vector<double>{2.5});
}

TEST(TimestampedColumn, AValueOfAnotherKindIsRefusedAndLeavesTheRowsEqual) {
    timestamped_column c(0, 0);
    c.append(t1, 1.0);
    EXPECT_THROW(c.append(t1, std::int64_t{1}), std::bad_variant_access);
    EXPECT_EQ(c.rows<double_rows>().times.size(), 1u);
    EXPECT_EQ(c.rows<double_rows>().values.size(), 1u);
    c.append(t1, null_double);
    EXPECT_TRUE(std::isnan(c.rows<double_rows>().values[1]));
}

TEST(TimestampedColumn, CopiesShareTheBuffersOfTheirRows) {
    timestamped_column c(2, 5);
    c.append(t1, mvl::make_shared_buffer("abc", 3));
    c.append(t1, mvl::shared_buffer{});
    c.set_aggregation(mvl::aggregation_type::count);
    timestamped_column copy(0, 0);
    copy = c;
    EXPECT_EQ(copy.type(), 5);
    EXPECT_EQ(copy.kind_word(), 2);
    EXPECT_EQ(copy.aggregation(), mvl::aggregation_type::count);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.rows<buffer_rows>().values[0].get(), c.rows<buffer_rows>().values[0].get());
    EXPECT_EQ(copy.rows<buffer_rows>().values[1], nullptr);
    c.reset_storage(storage_kind::timestamps);
    EXPECT_EQ(c.type(), 5);  // a reset keeps the type
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(copy.size(), 2u);
}

}  // namespace
