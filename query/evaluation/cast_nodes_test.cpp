// CAST to epoch counts, ip() texts and lookup(...) nodes, element by element.
#include "query/evaluation/cast_nodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "query/evaluation/column_arithmetic_testing.h"
#include "query/evaluation/expression_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

using testing::at;
using testing::eid;
using testing::eint;
using testing::eun;
using int_rows = std::vector<std::pair<mvl::timespec, std::int64_t>>;
using string_rows = std::vector<std::pair<mvl::timespec, std::string>>;

// Wraps an operand in a CAST node carrying the given epoch unit, so the tests can build one around
// a column reference, a null literal or a placeholder alike.
expression cast_to(expression operand, cast_type type) {
    return eun<cast>(std::move(operand), cast{type});
}

TEST(CastNodes, EpochCounts) {
    // The second point, {-1 s, 5e8 ns}, is half a second before the epoch: -1 x 10^9 + 5 x 10^8 =
    // -500,000,000 ns. It tells truncation from flooring: in whole seconds it must give 0, where a
    // floor would give -1. The null point has to come out as the int64 null marker in every unit,
    // not as a divided number.
    const auto column = testing::points(
        {{at(7), at(1, 500'000'000)}, {at(8), at(-1, 500'000'000)}, {at(9), mvl::timespec::null()}});
    struct row {
        cast_type type;
        int_rows expected;
    };
    const std::int64_t null = testing::imin;
    const row rows[] = {
        {cast_type::epoch_ns, {{at(7), 1'500'000'000}, {at(8), -500'000'000}, {at(9), null}}},
        {cast_type::epoch_us, {{at(7), 1'500'000}, {at(8), -500'000}, {at(9), null}}},
        {cast_type::epoch_ms, {{at(7), 1500}, {at(8), -500}, {at(9), null}}},
        {cast_type::epoch_s, {{at(7), 1}, {at(8), 0}, {at(9), null}}},
    };
    // The same column goes through all four units, so a kernel that altered its input would show
    // up in a later pass.
    for (const row& r : rows) {
        const auto out = cast_column_to_epoch(column, r.type);
        EXPECT_EQ(out->type(), 2);
        EXPECT_EQ(out->kind_word(), 2);
        // The pairs compare row times as well as counts, so the cast must carry each time over
        // unchanged. The streamed number names the failing unit.
        EXPECT_EQ(testing::rows_of<std::int64_t>(*out), r.expected) << static_cast<int>(r.type);
    }
    // The column has rows, so the invalid cast type is met at the first of them and thrown.
    EXPECT_THROW(cast_column_to_epoch(column, cast_type::none), mvl_error_t);
    // Without rows the cast type is never met.
    EXPECT_EQ(cast_column_to_epoch(testing::points({}), cast_type::none)->size(), 0u);
    // The unit is valid here, so the refusal comes from the int64 storage alone.
    EXPECT_THROW(cast_column_to_epoch(testing::ints({{at(1), 1}}), cast_type::epoch_s), mvl_error_t);
    EXPECT_EQ(cast_column_to_epoch(nullptr, cast_type::epoch_s), nullptr);
}

// Runs whole nodes through the evaluator instead of calling the column functions directly.
// Failures are therefore checked as the status of the outcome, not as exceptions, and each result
// element must still carry its table name.
TEST(CastNodes, ThroughTheEntry) {
    testing::statement_inputs in;
    in.columns.emplace(testing::column_key("t", "m"), testing::points({{at(3), at(1, 500'000'000)}}));
    in.columns.emplace(testing::column_key("t", "i"), testing::ints({{at(3), 7}}));
    const expression_outcome ms = in.run(cast_to(eid("m"), cast_type::epoch_ms));
    ASSERT_TRUE(ms.has_value());
    EXPECT_EQ(ms.value()[0].table, "t");
    EXPECT_EQ(testing::rows_of<std::int64_t>(*ms.value()[0].column), (int_rows{{at(3), 1500}}));
    // CAST(NULL ...): an empty column of type none, whatever rows the literal held.
    const expression_outcome null = in.run(cast_to(expression(null_value{}), cast_type::epoch_s));
    ASSERT_TRUE(null.has_value());
    EXPECT_EQ(null.value()[0].column->type(), -1);
    EXPECT_EQ(null.value()[0].column->size(), 0u);
    // Column i holds int64 counts, which a cast accepts only as time points; ip() in turn refuses
    // the double literal 2.5.
    EXPECT_EQ(in.run(cast_to(eid("i"), cast_type::epoch_s)).status(), MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_EQ(in.run(eun<ip>(expression(2.5))).status(), MVL_E_INCOMPATIBLE_TYPE);
    // Placeholders and elements without a column pass through all three nodes.
    for (const expression& e : {cast_to(eid("$timestamp"), cast_type::epoch_s), eun<ip>(eid("$table")),
                                eun<lookup>(eid("$timestamp")), eun<ip>(eid("u", "i")),
                                eun<lookup>(eid("u", "i")), cast_to(eid("u", "m"), cast_type::epoch_s)}) {
        // A missing column must neither crash a node nor drop its element: the outcome succeeds
        // and keeps exactly one element, whose column pointer is still null.
        const expression_outcome out = in.run(e);
        ASSERT_TRUE(out.has_value()) << std::hex << out.status();
        ASSERT_EQ(out.value().size(), 1u);
        EXPECT_FALSE(out.value()[0].column);
    }
}

TEST(CastNodes, IpTexts) {
    // The first octet is widened before the shift because 192 << 24 is 3,221,225,472, more than a
    // 32-bit int holds. The whole address is 3,232,235,777, positive in int64.
    const std::int64_t address = (std::int64_t{192} << 24) | (168 << 16) | (1 << 8) | 1;
    // The other rows probe the 32-bit cut: 4294967297 is 2^32 + 1, whose low half is 1, and -1 has
    // all 32 low bits set. Zero is an ordinary address and must not be taken for null; only
    // INT64_MIN is.
    const auto out = format_ip_column(testing::ints(
        {{at(1), address}, {at(2), 4294967297}, {at(3), testing::imin}, {at(4), -1}, {at(5), 0}}));
    EXPECT_EQ(out->type(), 5);
    EXPECT_EQ(out->kind_word(), 2);
    // text_of() reads a null buffer as an empty string, so the third row alone cannot tell null
    // from an empty text. The check on the raw buffer below settles that.
    EXPECT_EQ(testing::text_rows_of(*out), (string_rows{{at(1), "192.168.1.1"},
                                                        {at(2), "0.0.0.1"},
                                                        {at(3), ""},
                                                        {at(4), "255.255.255.255"},
                                                        {at(5), "0.0.0.0"}}));
    // The null row holds the buffers' null marker, no text at all.
    EXPECT_FALSE(out->rows<buffer_rows>().values[2]);
    EXPECT_THROW(format_ip_column(testing::reals({{at(1), 1.0}})), mvl_error_t);
    // Constructed with kind word 1 and no value type, this column must give an empty untyped
    // result instead of the storage failure that the doubles above cause.
    const auto untyped = format_ip_column(std::make_shared<timestamped_column>(1));
    EXPECT_EQ(untyped->type(), -1);
    EXPECT_EQ(untyped->size(), 0u);
}

// Covers the three sources of a lookup value: a late result for the table, an empty column when
// the table has none, and a read from the cluster when no entry matches the operand.
TEST(CastNodes, LookupNodes) {
    // All three tables own a column k, so the bare name k evaluates to three elements, one for
    // each table, and a single late_lookup entry has to serve them all.
    testing::statement_inputs in;
    in.columns.emplace(testing::column_key("t1", "k"), testing::ints({{at(1), 1}}));
    in.columns.emplace(testing::column_key("t2", "k"), testing::ints({{at(1), 2}}));
    in.columns.emplace(testing::column_key("t3", "k"), testing::ints({}));
    std::vector<late_lookup> lookups(1);
    // The entry is found by its operand, so this must print to the same query text as the operand
    // inside the lookup nodes below.
    lookups[0].operand = eid("k");
    lookups[0].values.emplace("t1", single_value{2, std::int64_t{42}});
    lookups[0].values.emplace("t2", single_value{-1, std::monostate{}});
    for (const auto& [declared, type] :
         {std::pair{kernel::column_type::symbol, 5}, std::pair{kernel::column_type::string, 5},
          std::pair{kernel::column_type::double_, 0}, std::pair{kernel::column_type::unknown, -1},
          std::pair{kernel::column_type::timestamp, 3}}) {
        // The evaluator only points at the lookups, so the vector has to outlive it, and the
        // pointer must be set before evaluation.
        expression_evaluator evaluator = in.evaluator();
        evaluator.lookups = &lookups;
        const expression e = eun<lookup>(eid("k"), lookup{declared});
        const evaluated_value v = evaluator.evaluate_expression_entry(e);
        ASSERT_EQ(v.size(), 3u);
        // t1: the value found, a one-row literal at the null time.
        EXPECT_EQ(v[0].table, "t1");
        // Type 2 is expected for every declared type in the loop: a value that was found keeps its
        // own type, and the declaration matters only where nothing was found.
        EXPECT_EQ(v[0].column->kind_word(), 1);
        EXPECT_EQ(v[0].column->type(), 2);
        EXPECT_EQ(testing::rows_of<std::int64_t>(*v[0].column), (int_rows{{mvl::timespec::null(), 42}}));
        // t2: listed with a null value: an empty column of the declared type.
        EXPECT_EQ(v[1].column->kind_word(), 2);
        // Here the declared type decides, for example symbol gives 5 and double_ gives 0, while
        // unknown leaves the column untyped at -1.
        EXPECT_EQ(v[1].column->type(), type);
        EXPECT_EQ(v[1].column->size(), 0u);
        // t3: not listed either.
        EXPECT_EQ(v[2].column->kind_word(), 2);
        EXPECT_EQ(v[2].column->type(), type);
        EXPECT_EQ(v[2].column->size(), 0u);
    }
    // An operand without late results is read from the cluster; an empty key column needs no
    // request and gives an empty string column.
    in.columns.emplace(testing::column_key("t3", "j"), testing::ints({}));
    {
        expression_evaluator evaluator = in.evaluator();
        evaluator.lookups = &lookups;
        // Only t3 owns a column j, hence the single element. The lookups are still set, but their
        // one entry is for k, so the node takes the cluster path and succeeds because there are no
        // keys to send.
        const evaluated_value v = evaluator.evaluate_expression_entry(eun<lookup>(eid("j")));
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].table, "t3");
        EXPECT_EQ(v[0].column->type(), 5);
        EXPECT_EQ(v[0].column->kind_word(), 2);
        EXPECT_EQ(v[0].column->size(), 0u);
    }
    // Another operand has no late result; without a cluster its keys cannot be read.
    expression_evaluator evaluator = in.evaluator();
    evaluator.lookups = &lookups;
    // The operand prints as a sum, not as plain k, so the entry for k must not be used for it even
    // though it reads the same column.
    const expression other = eun<lookup>(testing::ebin<plus>(eid("k"), eint(1)));
    EXPECT_THROW(evaluator.evaluate_expression_entry(other), mvl_error_t);
    // Covers declared types the loop above leaves out; uninitialized ends up untyped, just as
    // unknown does.
    EXPECT_EQ(lookup_result_type(kernel::column_type::blob), 1);
    EXPECT_EQ(lookup_result_type(kernel::column_type::int64), 2);
    EXPECT_EQ(lookup_result_type(kernel::column_type::uninitialized), -1);
}

}  // namespace
}  // namespace mvl::query
