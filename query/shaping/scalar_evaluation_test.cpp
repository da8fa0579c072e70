/*
 * Builds small expression trees, evaluates them and holds each outcome to an exact value or an
 * exact refusal. A table of cases drives the first test: run builds the context a case asks for,
 * same_value compares, and describe words a mismatch. Separate tests cover a fractional second,
 * lookups with prepared records, and chains too long for a recursive walk. Contexts hold plain
 * pointers, so the pool, time point and records must live until the evaluation returns.
 */
#include "query/shaping/scalar_evaluation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "query/evaluation/incompatible_types.h"
#include "query/tree/constant_folding.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::scalar_evaluation_test {
namespace {

using testing::ebin;
using testing::eid;
using testing::eint;
using testing::eun;

// Also the expected result of an integer division or modulus by zero: 7 / 0 and 7 % 0 both give
// it.
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

expression edouble(double d) {
    return expression(d);
}
expression etext(std::string s) {
    return expression(std::move(s));
}
expression enull() {
    return expression(null_value{});
}
expression ecast(expression operand, cast_type type) {
    return eun<cast>(std::move(operand), cast{type});
}
expression elookup(expression operand) {
    return eun<lookup>(std::move(operand), lookup{kernel::column_type::int64});
}

// Equal kinds and contents; doubles by their bits, so -0.0, NaN payloads and infinities count.
bool same_value(const scalar_value& a, const scalar_value& b) {
    // Has to come first: past it both variants hold the same alternative, so no std::get on b can
    // throw.
    if (a.index() != b.index()) return false;
    switch (a.index()) {
        case scalar_index::none:
            return true;
        case scalar_index::int64:
            return std::get<std::int64_t>(a) == std::get<std::int64_t>(b);
        case scalar_index::double_:
            // With == a NaN would differ from itself and -0.0 would equal 0.0, so neither the NaN
            // cases nor the sign of a zero could be checked.
            return std::bit_cast<std::uint64_t>(std::get<double>(a)) ==
                   std::bit_cast<std::uint64_t>(std::get<double>(b));
        case scalar_index::text:
            return std::get<std::string>(a) == std::get<std::string>(b);
        case scalar_index::timespec:
            return std::get<mvl::timespec>(a) == std::get<mvl::timespec>(b);
        default:
            return std::memcmp(&std::get<result_cell>(a), &std::get<result_cell>(b), sizeof(result_cell)) ==
                   0;
    }
}

// For failure messages only: std::to_string usually prints six decimals, so doubles that
// same_value tells apart can read alike.
std::string describe(const scalar_value& v) {
    switch (v.index()) {
        case scalar_index::none:
            return "NULL";
        case scalar_index::int64:
            return "int64 " + std::to_string(std::get<std::int64_t>(v));
        case scalar_index::double_:
            return "double " + std::to_string(std::get<double>(v));
        case scalar_index::text:
            return "text '" + std::get<std::string>(v) + "'";
        case scalar_index::timespec:
            return "time " + std::to_string(std::get<mvl::timespec>(v).seconds) + "," +
                   std::to_string(std::get<mvl::timespec>(v).nanoseconds);
        default:
            return "cell of type " + std::to_string(std::get<result_cell>(v).type);
    }
}

enum class form { table, aliased_table, timestamp, null_timestamp };

// An empty expected means the evaluation must throw; one holding a default scalar_value{} means it
// must succeed with NULL. Writing {} in place of scalar_value{} would turn a NULL case into a
// refusal.
struct scalar_case {
    const char* name;
    form context;
    expression e;
    std::optional<scalar_value> expected;  // nothing: refused with 0xB1000022
};

// The 100 ns show what a cast keeps: milliseconds give 10 * 1000 = 10000 and drop them,
// nanoseconds give 10 * 1,000,000,000 + 100 = 10,000,000,100. Doubling gives {20, 200}.
const mvl::timespec row_time{10, 100};
// A cast of this time point gives NULL, whereas a cast of a NULL literal is refused.
const mvl::timespec null_time = mvl::timespec::null();

// What NULL does depends on the operator. For + and - it counts as absent, so NULL - 5 gives 5,
// not -5, and two NULLs give NULL. With *, / and & it makes the result NULL, while ||, ip and a
// cast refuse it.
std::vector<scalar_case> scalar_cases() {
    // Spelled out in bits because same_value would reject a NaN of another sign or payload. A
    // double divided by 0.0 must give this NaN, not the infinity of IEEE division; an integer
    // divided by 0.0 does give infinity.
    const double nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
    // Also serves as a factor: a time point is multiplied by the double cut to an int64, so 1.9
    // acts as 1, and factors without an int64 value (NaN, infinities, 2^63) give NULL, not a
    // refusal.
    const double inf = std::numeric_limits<double>::infinity();
    // A time point takes a number only as the left operand of *: 2 * $timestamp, $timestamp + 1
    // and $timestamp / 2 are all refused.
    const expression ts = eid("$timestamp");
    return {
        {"ip of 258", form::table, eun<ip>(eint(258)), scalar_value{std::string("0.0.1.2")}},
        {"ip of -1", form::table, eun<ip>(eint(-1)), scalar_value{std::string("255.255.255.255")}},
        {"ip ignores the high half", form::table, eun<ip>(eint((std::int64_t{1} << 32) + 1)),
         scalar_value{std::string("0.0.0.1")}},
        {"ip of a text", form::table, eun<ip>(etext("1")), std::nullopt},
        {"ip of NULL", form::table, eun<ip>(enull()), std::nullopt},
        {"EPOCH_MS truncates", form::timestamp, ecast(ts, cast_type::epoch_ms),
         scalar_value{std::int64_t{10000}}},
        {"EPOCH_NS", form::timestamp, ecast(ts, cast_type::epoch_ns),
         scalar_value{std::int64_t{10'000'000'100}}},
        {"cast of NULL", form::timestamp, ecast(enull(), cast_type::epoch_s), std::nullopt},
        {"cast of an integer", form::timestamp, ecast(eint(5), cast_type::epoch_s), std::nullopt},
        {"cast of the null time point", form::null_timestamp, ecast(ts, cast_type::epoch_ms), scalar_value{}},
        {"cast to no type", form::timestamp, ecast(ts, cast_type::none), std::nullopt},
        {"int / 0", form::table, ebin<divide>(eint(7), eint(0)), scalar_value{int64_min}},
        {"7 / 2 truncates", form::table, ebin<divide>(eint(-7), eint(2)), scalar_value{std::int64_t{-3}}},
        {"double / 0.0", form::table, ebin<divide>(edouble(7.0), edouble(0.0)), scalar_value{nan}},
        {"double / -0.0", form::table, ebin<divide>(edouble(7.0), edouble(-0.0)), scalar_value{nan}},
        {"int / 0.0", form::table, ebin<divide>(eint(7), edouble(0.0)), scalar_value{inf}},
        {"INT64_MIN / -1", form::table, ebin<divide>(eint(int64_min), eint(-1)), scalar_value{int64_min}},
        {"-7 % 3", form::table, ebin<modulus>(eint(-7), eint(3)), scalar_value{std::int64_t{-1}}},
        {"int % 0", form::table, ebin<modulus>(eint(7), eint(0)), scalar_value{int64_min}},
        {"INT64_MIN % -1", form::table, ebin<modulus>(eint(int64_min), eint(-1)),
         scalar_value{std::int64_t{0}}},
        {"5.5 % 2.0 is the IEEE remainder", form::table, ebin<modulus>(edouble(5.5), edouble(2.0)),
         scalar_value{-0.5}},
        {"double % 0.0", form::table, ebin<modulus>(edouble(5.5), edouble(0.0)), scalar_value{nan}},
        {"mixed modulus", form::table, ebin<modulus>(eint(5), edouble(2.0)), std::nullopt},
        {"NULL - 5", form::table, ebin<minus>(enull(), eint(5)), scalar_value{std::int64_t{5}}},
        {"5 - NULL", form::table, ebin<minus>(eint(5), enull()), scalar_value{std::int64_t{5}}},
        {"NULL + 'a'", form::table, ebin<plus>(enull(), etext("a")), scalar_value{std::string("a")}},
        {"NULL + NULL", form::table, ebin<plus>(enull(), enull()), scalar_value{}},
        {"NULL * 5", form::table, ebin<times>(enull(), eint(5)), scalar_value{}},
        {"NULL / 5", form::table, ebin<divide>(enull(), eint(5)), scalar_value{}},
        {"NULL & 5", form::table, ebin<bitwise_and>(enull(), eint(5)), scalar_value{}},
        {"NULL || 'a'", form::table, ebin<concat>(enull(), etext("a")), std::nullopt},
        {"'a' || NULL", form::table, ebin<concat>(etext("a"), enull()), std::nullopt},
        {"'a' + 'b'", form::table, ebin<plus>(etext("a"), etext("b")), scalar_value{std::string("ab")}},
        {"'a' - 'b'", form::table, ebin<minus>(etext("a"), etext("b")), std::nullopt},
        {"'a' * 2", form::table, ebin<times>(etext("a"), eint(2)), std::nullopt},
        {"1 || 2", form::table, ebin<concat>(eint(1), eint(2)), scalar_value{std::string("12")}},
        {"-1 || 'x'", form::table, ebin<concat>(eint(-1), etext("x")), scalar_value{std::string("-1x")}},
        {"'x' || INT64_MIN", form::table, ebin<concat>(etext("x"), eint(int64_min)),
         scalar_value{std::string("x-9223372036854775808")}},
        {"1.5 || 'x'", form::table, ebin<concat>(edouble(1.5), etext("x")), std::nullopt},
        {"12 & 10", form::table, ebin<bitwise_and>(eint(12), eint(10)), scalar_value{std::int64_t{8}}},
        {"1.0 & 1", form::table, ebin<bitwise_and>(edouble(1.0), eint(1)), std::nullopt},
        {"INT64_MAX + 1 wraps", form::table, ebin<plus>(eint(int64_max), eint(1)), scalar_value{int64_min}},
        {"INT64_MAX * 2 wraps", form::table, ebin<times>(eint(int64_max), eint(2)),
         scalar_value{std::int64_t{-2}}},
        {"1 + 0.5", form::table, ebin<plus>(eint(1), edouble(0.5)), scalar_value{1.5}},
        {"1 - 0.5", form::table, ebin<minus>(eint(1), edouble(0.5)), scalar_value{0.5}},
        {"3 * 0.5", form::table, ebin<times>(eint(3), edouble(0.5)), scalar_value{1.5}},
        {"$timestamp * 2", form::timestamp, ebin<times>(ts, eint(2)), scalar_value{mvl::timespec{20, 200}}},
        {"2 * $timestamp", form::timestamp, ebin<times>(eint(2), ts), std::nullopt},
        {"$timestamp * 1.9 truncates the factor", form::timestamp, ebin<times>(ts, edouble(1.9)),
         scalar_value{row_time}},
        {"$timestamp * NaN", form::timestamp, ebin<times>(ts, edouble(nan)), scalar_value{}},
        {"$timestamp * inf", form::timestamp, ebin<times>(ts, edouble(inf)), scalar_value{}},
        {"$timestamp * -inf", form::timestamp, ebin<times>(ts, edouble(-inf)), scalar_value{}},
        {"$timestamp * 2^63", form::timestamp, ebin<times>(ts, edouble(9223372036854775808.0)),
         scalar_value{}},
        {"$timestamp * 'a'", form::timestamp, ebin<times>(ts, etext("a")), std::nullopt},
        {"$timestamp + $timestamp", form::timestamp, ebin<plus>(ts, ts),
         scalar_value{mvl::timespec{20, 200}}},
        {"$timestamp - $timestamp", form::timestamp, ebin<minus>(ts, ts), scalar_value{mvl::timespec{0, 0}}},
        {"$timestamp + 1", form::timestamp, ebin<plus>(ts, eint(1)), std::nullopt},
        {"$timestamp / 2", form::timestamp, ebin<divide>(ts, eint(2)), std::nullopt},
        {"-$timestamp", form::timestamp, eun<negation>(ts), scalar_value{mvl::timespec{0, 0}}},
        {"-INT64_MIN", form::table, eun<negation>(eint(int64_min)), scalar_value{int64_min}},
        {"-0.0", form::table, eun<negation>(edouble(0.0)), scalar_value{-0.0}},
        {"-NULL", form::table, eun<negation>(enull()), scalar_value{}},
        {"-'a'", form::table, eun<negation>(etext("a")), std::nullopt},
        {"$table || '.x'", form::table, ebin<concat>(eid("$table"), etext(".x")),
         scalar_value{std::string("t.x")}},
        {"$table || '.x' under a second name", form::aliased_table, ebin<concat>(eid("$table"), etext(".x")),
         scalar_value{std::string("a.x")}},
        {"any identifier is the table", form::table, eid("other", "$whatever"),
         scalar_value{std::string("t")}},
        {"lookup in the timestamp form", form::timestamp, elookup(etext("k")), std::nullopt},
        {"lookup over a failing argument", form::timestamp, elookup(eun<ip>(etext("k"))), std::nullopt},
        {"lookup without a record", form::table, elookup(etext("k")), scalar_value{}},
        {"an aggregation", form::table, testing::eagg(aggregation_type::count, eint(1)), std::nullopt},
        {"covariance", form::table, ebin<covariance>(eint(1), eint(2)), std::nullopt},
        {"a literal", form::table, edouble(2.5), scalar_value{2.5}},
    };
}

// The pool dies with this call, so a result must not point into it. The cases expect numbers,
// std::string text, time points or NULL; the lookup test, which gets cells back, keeps its own
// pool.
scalar_value run(form f, const expression& e) {
    byte_pool pool;
    switch (f) {
        case form::table:
            // The null records pointer leaves a lookup nothing to search, which gives NULL, not a
            // refusal.
            return evaluate_scalar_expression(table_scalar_context{&pool, "t", "", nullptr}, e);
        case form::aliased_table:
            // The second name wins for "$table": the same expression gives 't.x' above and 'a.x'
            // here.
            return evaluate_scalar_expression(table_scalar_context{&pool, "t", "a", nullptr}, e);
        case form::timestamp:
            return evaluate_scalar_expression(timestamp_scalar_context{&pool, &row_time}, e);
        default:
            return evaluate_scalar_expression(timestamp_scalar_context{&pool, &null_time}, e);
    }
}

TEST(ScalarEvaluation, TableOfCases) {
    for (const scalar_case& c : scalar_cases()) {
        SCOPED_TRACE(c.name);
        if (!c.expected) {
            // Caught by hand because both the status and the text are checked. An exception of
            // another type passes through and ends the test, skipping the cases after it.
            try {
                const scalar_value got = run(c.context, c.e);
                ADD_FAILURE() << "evaluated to " << describe(got);
            } catch (const api_exception& refusal) {
                // The status, and a sentence that names the whole item, not just its failing node.
                EXPECT_EQ(refusal.status(), incompatible_type_status);
                EXPECT_EQ(std::string(refusal.what()), incompatible_types_message(c.e));
            }
            continue;
        }
        const scalar_value got = run(c.context, c.e);
        EXPECT_TRUE(same_value(got, *c.expected)) << describe(got) << " instead of " << describe(*c.expected);
    }
}

TEST(ScalarEvaluation, EpochCastOfAFractionalSecond) {
    byte_pool pool;
    // 1 s is 1000 ms and 999,999,999 ns hold 999 whole ms, so 1999; rounding to nearest would give
    // 2000.
    const mvl::timespec t{1, 999'999'999};
    const scalar_value got = evaluate_scalar_expression(timestamp_scalar_context{&pool, &t},
                                                        ecast(eid("$timestamp"), cast_type::epoch_ms));
    EXPECT_TRUE(same_value(got, scalar_value{std::int64_t{1999}})) << describe(got);
}

// Both records share one value column and differ in key and row number, so the value tells which
// was used: 7 for the first, 42 for the second.
TEST(ScalarEvaluation, TableLookupsByKeyAndTableName) {
    auto values = std::make_shared<timestamped_column>(0, MVL_QUERY_CELL_INT64);
    values->append(mvl::timespec{}, std::int64_t{7});
    values->append(mvl::timespec{}, std::int64_t{42});
    // Stays an unevaluated tree. Under the second name "a" its text would become "price.a", yet
    // the lookup must still find the record and return 42.
    const expression key = ebin<concat>(etext("price."), eid("$table"));
    std::vector<table_lookup_record> records(2);
    records[0].key = etext("other");
    records[0].rows = {{"t", 0}};
    records[0].values = values;
    records[1].key = key;
    records[1].rows = {{"t", 1}};
    records[1].values = values;

    byte_pool pool;
    const auto in_table = [&](std::string_view name, std::string_view alternative,
                              const expression& argument) {
        return evaluate_scalar_expression(table_scalar_context{&pool, name, alternative, &records},
                                          elookup(argument));
    };
    // The record is matched by its key expression and read by the table's own name.
    for (std::string_view alternative : {"", "a"}) {
        SCOPED_TRACE(std::string(alternative));
        const scalar_value found = in_table("t", alternative, key);
        // Fatal, since std::get<result_cell> below would throw on another alternative.
        ASSERT_EQ(found.index(), scalar_index::cell) << describe(found);
        EXPECT_EQ(std::get<result_cell>(found).type, MVL_QUERY_CELL_INT64);
        EXPECT_EQ(std::get<result_cell>(found).value.int64_value, 42);
    }
    // The key matches a record, but that record has no row for "u": the result is a cell of type
    // NULL. A key matching no record gives the plain NULL instead, as the last check shows.
    const scalar_value absent_table = in_table("u", "", key);
    ASSERT_EQ(absent_table.index(), scalar_index::cell);
    EXPECT_EQ(std::get<result_cell>(absent_table).type, MVL_QUERY_CELL_NULL);
    EXPECT_EQ(in_table("t", "", ebin<concat>(etext("size."), eid("$table"))).index(), scalar_index::none);
}

// 200,000 chained terms on a worker's stack, chained to the left as the grammar builds them and
// to the right: a walk that recursed per node would overflow it.
TEST(ScalarEvaluation, LongChainsOnAWorkerStack) {
    // Keep this even: the right-hand chain alternates, 1 - 1 = 0 and 1 - (1 - 1) = 1, so an odd
    // count would end in 1.
    constexpr std::size_t terms = 200'000;
    const expression left = testing::left_deep(
        std::vector<expression>(terms, eint(1)),
        [](expression a, const expression& b) { return ebin<plus>(std::move(a), expression(b)); });
    expression right = eint(1);
    // Starts at 1 because right already holds one term; each round moves the chain so far under a
    // new node.
    for (std::size_t i = 1; i < terms; ++i) right = ebin<minus>(eint(1), std::move(right));

    scalar_value sum, alternating;
    // Only the evaluation runs on the small stack; the trees are built and destroyed outside it.
    testing::run_on_stack(testing::worker_stack_sizes[1], [&] {
        sum = run(form::table, left);
        // Uses the timestamp context so that both context types face a long chain; with no
        // identifier in it, the row's time plays no part.
        alternating = run(form::timestamp, right);
    });
    EXPECT_TRUE(same_value(sum, scalar_value{std::int64_t{terms}})) << describe(sum);
    // 1 - (1 - (1 - ...)) over an even number of ones.
    EXPECT_TRUE(same_value(alternating, scalar_value{std::int64_t{0}})) << describe(alternating);
}

}  // namespace
}  // namespace mvl::query::scalar_evaluation_test
