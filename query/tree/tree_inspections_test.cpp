#include "query/tree/tree_inspections.h"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>
#include <string>
#include <vector>

#include "query/tree/tree_testing.h"
#include "runtime/errors/layer_categories.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;
using mvl::aggregation_type;

expression a_sub_select() {
    column_request_key key;
    key.column = {{}, "t", "x"};
    return expression(mvl::variant::recursive_wrapper<sub_select>(
        std::make_shared<sub_select>(key, "t", default_sub_time_interval())));
}

TEST(ExtractAggregatedColumn, ColumnsAndDirectAggregationsOnly) {
    column_request_key key;
    EXPECT_FALSE(extract_aggregated_column(nullptr, key));

    const expression c = eid("t", "c");
    ASSERT_TRUE(extract_aggregated_column(&c, key));
    EXPECT_EQ(key.kind, 21);
    EXPECT_EQ(key.column.table, "t");
    EXPECT_EQ(key.column.column, "c");
    EXPECT_EQ(key.column.table_id, std::get<identifier>(c).table_identity);

    const expression first = eagg(aggregation_type::first, eid("c"));
    ASSERT_TRUE(extract_aggregated_column(&first, key));
    EXPECT_EQ(key.kind, 0);

    const expression moving =
        eagg(aggregation_type::moving_average, eid("c"), {aggregation_parameter(std::uint64_t{10})});
    ASSERT_TRUE(extract_aggregated_column(&moving, key));
    EXPECT_EQ(key.kind, 23);
    ASSERT_EQ(key.arguments.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(key.arguments[0]), 10);

    const column_request_key before = key;
    const expression computed = eagg(aggregation_type::sum, ebin<plus>(eid("c"), eint(1)));
    EXPECT_FALSE(extract_aggregated_column(&computed, key));
    EXPECT_EQ(key, before);
}

TEST(ConstantExpression, ReadsNoColumn) {
    struct row {
        expression e;
        bool constant;
    };
    const std::vector<row> rows{
        {ebin<plus>(eint(1), eint(2)), true},
        {expression(std::string("x")), true},
        {a_sub_select(), true},
        {eagg(aggregation_type::count, eint(1)), true},
        {eun<negation>(eun<cast>(expression(), cast{cast_type::epoch_s})), true},
        {eid("c"), false},
        {ebin<plus>(eint(1), eid("c")), false},
        {ebin<times>(eid("c"), eint(1)), false},
        {eagg(aggregation_type::count, eid("c")), false},
        {eun<ip>(ebin<concat>(eint(1), eid("c"))), false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(is_constant_expression(rows[i].e), rows[i].constant) << i;
}

TEST(CollectColumnRequests, KeysOfColumnsAndAggregations) {
    const auto got = collect_column_requests(ebin<plus>(eid("a"), eagg(aggregation_type::sum, eid("b"))));
    column_request_key a, b;
    a.column.column = "a";
    b.kind = 9;
    b.column.column = "b";
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got.count(a), 1u);
    EXPECT_EQ(got.count(b), 1u);

    const expression sum_b = eagg(aggregation_type::sum, eid("b"));
    EXPECT_EQ(collect_column_requests(ebin<plus>(sum_b, eagg(aggregation_type::sum, eid("b")))).size(), 1u);

    // An aggregation over a computed operand asks for its plain columns.
    const auto mean =
        collect_column_requests(eagg(aggregation_type::arithmetic_mean, ebin<plus>(eid("a"), eid("b"))));
    column_request_key plain_b;
    plain_b.column.column = "b";
    EXPECT_EQ(mean.size(), 2u);
    EXPECT_EQ(mean.count(a), 1u);
    EXPECT_EQ(mean.count(plain_b), 1u);
    EXPECT_TRUE(collect_column_requests(a_sub_select()).empty());
}

TEST(SymbolReferences, OrderingAndMatchNeedTheSymbolTable) {
    const std::vector<table_column_entry> columns{
        {"n", 2, 0, std::nullopt},
        {"sym", 5, 1, std::string("s")},
        {"y", 5, 2, std::nullopt},
    };
    const auto greater_ref = collect_symbol_references(cbin<greater>(cid("sym"), ctext("x")), columns);
    EXPECT_FALSE(greater_ref.error);
    ASSERT_EQ(greater_ref.references.size(), 1u);
    EXPECT_EQ(greater_ref.references[0].symtable, std::optional<std::string>("s"));

    const auto eq = collect_symbol_references(cbin<equal>(cid("sym"), ctext("x")), columns);
    ASSERT_EQ(eq.references.size(), 1u);
    EXPECT_FALSE(eq.references[0].symtable);

    // The nearest node decides: under "+" the ordering above no longer counts.
    const auto nested = collect_symbol_references(
        cbin<match>(cbin<concat>(cid("t", "sym"), ctext("a")), condition(regex("a", true))), columns);
    ASSERT_EQ(nested.references.size(), 1u);
    EXPECT_FALSE(nested.references[0].symtable);
    const auto qualified =
        collect_symbol_references(cbin<insensitive_match>(cid("t", "sym"), ctext("a")), columns);
    ASSERT_EQ(qualified.references.size(), 1u);
    EXPECT_EQ(qualified.references[0].symtable, std::optional<std::string>("s"));

    const auto unknown = collect_symbol_references(
        cbin<and_>(cbin<equal>(cid("n"), cint(1)),
                   cbin<and_>(cbin<equal>(cid("x"), cint(1)), cbin<less>(cid("sym"), cint(2)))),
        columns);
    EXPECT_EQ(unknown.error.value(), 27);
    EXPECT_EQ(unknown.error.category(), mvl::kernel::kernel_category());
    EXPECT_EQ(unknown.error.message(), "the timeseries does not contain this column");
    // n was met before x failed; sym after it is not inspected.
    EXPECT_EQ(unknown.references.size(), 1u);
}

TEST(TimeRangeGenerators, OnlyWhenFiltersAreGiven) {
    time_ranges_spec spec;
    spec.ranges.push_back({mvl::timespec{0, 0}, mvl::timespec{7 * 86400, 0}});  // Thu 1970-01-01 .. Thu 01-08
    EXPECT_TRUE(apply_time_range_generators(spec).empty());

    spec.weekdays.push_back({6, 6});  // Saturdays
    const auto got = apply_time_range_generators(spec);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].begin.seconds, 2 * 86400);
    EXPECT_EQ(got[0].end.seconds, 3 * 86400);
}

// The expansion is capped over all ranges together: the whole time line cut into 16 pieces a day
// would take over a gigabyte.
TEST(TimeRangeGenerators, StopAtTheCapWithAQueryError) {
    constexpr std::int64_t day = 86'400;
    constexpr std::int64_t hour_ns = 3'600'000'000'000;
    // Days from..to-1, the range ending at noon of the last: one piece a day in the range.
    const auto days = [](std::int64_t from, std::int64_t to) {
        return mvl::time::interval{mvl::timespec{from * day, 0}, mvl::timespec{to * day - day / 2, 0}};
    };
    std::vector<mvl::time::time_of_day_interval> sixteen_hours;
    for (std::int64_t h = 0; h < 16; ++h) sixteen_hours.push_back({h * hour_ns, h * hour_ns + 60});
    const std::int64_t cap = static_cast<std::int64_t>(mvl::time::max_generated_intervals);
    struct row {
        const char* name;
        std::vector<mvl::time::interval> ranges;
        std::vector<mvl::time::time_of_day_interval> hours;
        bool refused;
    };
    const row rows[] = {
        {"whole time line, 16 pieces a day", default_time_ranges().ranges, sixteen_hours, true},
        {"one piece a day, exactly the cap", {days(0, cap)}, {{0, hour_ns}}, false},
        {"one piece a day, one past the cap", {days(0, cap + 1)}, {{0, hour_ns}}, true},
        {"two ranges adding up past the cap",
         {days(0, cap / 2 + 1), days(cap, cap + cap / 2)},
         {{0, hour_ns}},
         true},
    };
    for (const auto& r : rows) {
        time_ranges_spec spec;
        spec.ranges = r.ranges;
        spec.hours = r.hours;
        if (!r.refused) {
            EXPECT_EQ(apply_time_range_generators(spec).size(), mvl::time::max_generated_intervals) << r.name;
            continue;
        }
        try {
            (void)apply_time_range_generators(spec);
            ADD_FAILURE() << r.name << ": not refused";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), make_error(query_error::malformed)) << r.name;
            EXPECT_NE(std::string(e.what()).find("more than 1000000 time ranges"), std::string::npos)
                << r.name << ": " << e.what();
        }
    }
}

}  // namespace
