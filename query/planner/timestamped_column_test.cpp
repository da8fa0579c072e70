/*
 * Checks the column as a container: how a type code selects the storage, which values that storage
 * accepts, and what copying, resetting, building from one value and merging do to the rows. Type
 * and storage are separate state that usually agree, but an unknown type code or a reset can leave
 * them apart. Times and values are parallel lists, so a refused operation must leave both at their
 * old length.
 */
#include "query/planner/timestamped_column.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "client/api/api_exception.h"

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
    // The first argument is only kept as the kind word; the second is the type and selects the
    // storage. Here 1 is stored and 3 gives timestamps.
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
    // Type -1 set on an existing column selects double storage, whereas a newly made column of
    // type -1 holds int64. Types 2 and 4 share the int64 storage, and 1 and 5 share the buffers.
    const change changes[] = {{-1, storage_kind::real},      {0, storage_kind::real},
                              {1, storage_kind::buffers},    {2, storage_kind::int64},
                              {3, storage_kind::timestamps}, {4, storage_kind::int64},
                              {5, storage_kind::buffers}};
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.type);
        // Each case starts with one int64 row under type 2. Type 4 uses the same storage, yet
        // changing to it still drops the row, so it is the type code that decides and not the
        // storage kind.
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
    // A plain append throws the variant's own exception, unlike append_result and
    // merge_sorted_rows, which throw an api_exception with a status. Both lists are measured
    // afterwards because a time added before the throw would shift every later row against its
    // value.
    EXPECT_THROW(c.append(t1, std::int64_t{1}), std::bad_variant_access);
    EXPECT_EQ(c.rows<double_rows>().times.size(), 1u);
    EXPECT_EQ(c.rows<double_rows>().values.size(), 1u);
    // A null is a value like another to append: it takes a row, stored as NaN.
    c.append(t1, null_double);
    EXPECT_TRUE(std::isnan(c.rows<double_rows>().values[1]));
}

TEST(TimestampedColumn, CopiesShareTheBuffersOfTheirRows) {
    timestamped_column c(2, 5);
    c.append(t1, mvl::make_shared_buffer("abc", 3));
    c.append(t1, mvl::shared_buffer{});
    c.set_aggregation(mvl::aggregation_type::count);
    // The target starts with another kind word, type and storage, so the assignment has to replace
    // all of them and not only the rows.
    timestamped_column copy(0, 0);
    copy = c;
    EXPECT_EQ(copy.type(), 5);
    EXPECT_EQ(copy.kind_word(), 2);
    EXPECT_EQ(copy.aggregation(), mvl::aggregation_type::count);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.rows<buffer_rows>().values[0].get(), c.rows<buffer_rows>().values[0].get());
    // A null pointer is a valid row value and is copied as one; it is not turned into an empty
    // buffer.
    EXPECT_EQ(copy.rows<buffer_rows>().values[1], nullptr);
    // The reset leaves type 5, a buffer type, over timestamp storage. The copy keeps its two rows
    // because only the buffers are shared, not the lists that hold them.
    c.reset_storage(storage_kind::timestamps);
    EXPECT_EQ(c.type(), 5);  // a reset keeps the type
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(copy.size(), 2u);
}

using value_content = decltype(single_value::content);

// The one row of a column, as the content it would be made from (doubles compared by bits, so
// that the quiet NaN is told apart from another NaN, buffers by pointer).
bool holds_row(const timestamped_column& c, const value_content& expected) {
    return std::visit(
        [&](const auto& rows) {
            using value_type = typename std::decay_t<decltype(rows)>::value_type;
            // Content of another alternative gives a null pointer here, so a column with the wrong
            // storage fails the comparison and does not throw.
            const auto* want = std::get_if<value_type>(&expected);
            if (want == nullptr || rows.values.size() != 1) return false;
            if constexpr (std::is_same_v<value_type, double>)
                return std::bit_cast<std::uint64_t>(rows.values[0]) == std::bit_cast<std::uint64_t>(*want);
            else
                return rows.values[0] == *want;
        },
        c.storage());
}

TEST(TimestampedColumn, FromValueMakesOneRowAtTheNullTime) {
    const mvl::shared_buffer bytes = mvl::make_shared_buffer("ab", 2);
    // All exponent bits and the top fraction bit are set and the sign is clear, which is the usual
    // quiet NaN. holds_row compares these bits, so a NaN with another sign or payload would fail.
    const double quiet_nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
    const std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
    struct value_case {
        const char* name;
        single_value in;
        storage_kind kind;
        value_content row;
    };
    // Missing content becomes the null of the storage that the type selects. Two mismatches also
    // become null and are not refused: an int64 for a double column, and a double for a column of
    // no type. Type 6 selects no storage, so the value goes into the int64 storage of a new
    // column, and 9 stays 9.
    const value_case cases[] = {
        {"int64", {2, std::int64_t{-7}}, storage_kind::int64, std::int64_t{-7}},
        {"int64 without content", {2, {}}, storage_kind::int64, int64_null},
        {"string codes in int64 storage", {4, std::int64_t{3}}, storage_kind::int64, std::int64_t{3}},
        {"double", {0, 2.5}, storage_kind::real, 2.5},
        {"double without content", {0, {}}, storage_kind::real, quiet_nan},
        {"a double column takes only a double", {0, std::int64_t{4}}, storage_kind::real, quiet_nan},
        {"no type keeps the new storage", {-1, {}}, storage_kind::int64, int64_null},
        {"a value of no type is null", {-1, 2.5}, storage_kind::int64, int64_null},
        {"time", {3, mvl::timespec{5, 6}}, storage_kind::timestamps, mvl::timespec{5, 6}},
        {"time without content", {3, {}}, storage_kind::timestamps, mvl::timespec::null()},
        {"symbol shares the buffer", {5, bytes}, storage_kind::buffers, bytes},
        {"blob without content", {1, {}}, storage_kind::buffers, mvl::shared_buffer{}},
        {"unknown type keeps the new storage", {6, std::int64_t{9}}, storage_kind::int64, std::int64_t{9}},
    };
    for (const value_case& vc : cases) {
        SCOPED_TRACE(vc.name);
        const std::shared_ptr<timestamped_column> c = timestamped_column::from_value(vc.in);
        ASSERT_NE(c, nullptr);
        // The kind word is 1 in every case, whatever the storage, so it cannot be used to tell the
        // storage kinds apart.
        EXPECT_EQ(c->kind_word(), 1);
        EXPECT_EQ(c->type(), vc.in.type);
        EXPECT_EQ(c->aggregation(), mvl::aggregation_type::none);
        ASSERT_EQ(c->kind(), vc.kind);
        ASSERT_EQ(c->size(), 1u);
        EXPECT_TRUE(holds_row(*c, vc.row));
        const mvl::timespec time = std::visit([](const auto& r) { return r.times[0]; }, c->storage());
        EXPECT_EQ(time, mvl::timespec::null());
    }
}

TEST(TimestampedColumn, FromValueRefusesContentItsStorageCannotHold) {
    // Int64, timestamp and buffer columns refuse content of another kind. No double column is
    // listed, because it takes such content as null.
    const single_value refused[] = {
        {2, mvl::make_shared_buffer("ab", 2)},
        {2, mvl::timespec{1, 0}},
        {3, std::int64_t{1}},
        {5, 2.5},
        {1, mvl::timespec{1, 0}},
    };
    for (const single_value& v : refused) {
        SCOPED_TRACE(v.type);
        try {
            (void)timestamped_column::from_value(v);
            ADD_FAILURE() << "accepted";
        } catch (const mvl::api_exception& e) {
            EXPECT_EQ(e.status(), column_type_mismatch);
        }
    }
}

TEST(TimestampedColumn, MergedSortedRowsInterleaveAndKeepTheirOwnFirstOnEqualTimes) {
    // Rows are listed in ascending time, which the merge relies on for both of its inputs.
    const auto column_of = [](std::initializer_list<std::pair<std::int64_t, std::int64_t>> rows) {
        timestamped_column c(3, count_column_type);
        for (const auto& [seconds, value] : rows) c.append(mvl::timespec{seconds, 0}, std::int64_t{value});
        return c;
    };
    // Both columns have a row at second 3: the column's own 30 comes before the other's 31. The 3
    // and 4 rows make 7, so equal times are kept side by side and not folded into one.
    timestamped_column c = column_of({{1, 10}, {3, 30}, {5, 50}});
    c.merge_sorted_rows(column_of({{0, 0}, {3, 31}, {4, 40}, {9, 90}}));
    EXPECT_EQ(c.rows<int64_rows>().values, (std::vector<std::int64_t>{0, 10, 30, 31, 40, 50, 90}));
    EXPECT_EQ(c.rows<int64_rows>().times.size(), 7u);
    EXPECT_TRUE(std::is_sorted(c.rows<int64_rows>().times.begin(), c.rows<int64_rows>().times.end()));

    // An empty column takes the other's type and rows.
    timestamped_column empty;
    timestamped_column doubles(3, MVL_QUERY_CELL_DOUBLE);
    doubles.append(t1, 2.5);
    empty.merge_sorted_rows(std::move(doubles));
    EXPECT_EQ(empty.type(), MVL_QUERY_CELL_DOUBLE);
    EXPECT_EQ(empty.rows<double_rows>().values, (std::vector<double>{2.5}));

    // Another type beside rows is refused and changes nothing.
    timestamped_column more_doubles(3, MVL_QUERY_CELL_DOUBLE);
    more_doubles.append(t1, 1.5);
    try {
        // The types are compared before any row moves, so the column still has its 7 values after
        // the refusal.
        c.merge_sorted_rows(std::move(more_doubles));
        ADD_FAILURE() << "a double column merged into a count column";
    } catch (const mvl::api_exception& e) {
        EXPECT_EQ(e.status(), column_type_mismatch);
    }
    EXPECT_EQ(c.rows<int64_rows>().values.size(), 7u);
}

}  // namespace
