/*
 * Drives run_pivot and copy_row over tables built in memory and checks the names, order and rows
 * of the result columns, what is left of the column requests, and the texts of the failures. Each
 * case sets up its own pivot_fixture with the PIVOT column's name and type, adds tables, runs the
 * step once, and reads the outcome from the context. Value columns made by row_numbers let a
 * result row tell which source row it was copied from.
 */
#include "query/execution/pivot_step.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/execution/pivot_testing.h"

namespace mvl::query {
namespace {

using column_request_testing::at_seconds;
using column_request_testing::column_with_rows;
using column_request_testing::int64_column;
using column_request_testing::row_seconds;
using column_request_testing::row_values;
using column_request_testing::string_column;
using pivot_testing::pivot_fixture;

constexpr double no_double = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t no_int64 = std::numeric_limits<std::int64_t>::min();

// An empty string becomes a missing buffer, the null of the byte kind, while a string of one 0
// byte is not empty and gets a real one. The column's own type is 1 even where a case gives the
// fixture 5, as the step picks its key kind from the plan.
std::shared_ptr<timestamped_column> bytes_column(const std::vector<std::string>& values) {
    std::vector<mvl::shared_buffer> buffers;
    for (const std::string& v : values)
        buffers.push_back(v.empty() ? mvl::shared_buffer{} : make_shared_buffer(v.data(), v.size()));
    std::vector<mvl::timespec> times;
    // Row i stands at i seconds, so time order and row order agree and sorting by time moves
    // nothing.
    for (std::size_t i = 0; i < values.size(); ++i) times.push_back({static_cast<std::int64_t>(i), 0});
    return column_with_rows<mvl::shared_buffer>(1, times, buffers);
}

// `Value` sets the storage and `type` the type number; the caller has to give two that belong
// together.
template <class Value>
std::shared_ptr<timestamped_column> pivot_rows(std::int32_t type, const std::vector<Value>& values) {
    std::vector<mvl::timespec> times;
    for (std::size_t i = 0; i < values.size(); ++i) times.push_back({static_cast<std::int64_t>(i), 0});
    return column_with_rows<Value>(type, times, values);
}

// Row i of the value column holds 100 + i, so a group's rows show which pivot rows it took.
std::shared_ptr<timestamped_column> row_numbers(std::size_t rows) {
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < rows; ++i) values.push_back(100 + static_cast<std::int64_t>(i));
    return pivot_rows<std::int64_t>(2, values);
}

// A result column as the tests compare it: its output name, such as 7.v, and its values in row
// order.
struct pivoted {
    std::string name;
    std::vector<std::int64_t> rows;
};

// Reads the result back in the order of the pending expressions. Each of these must be a plain
// identifier with a position set and an int64 column behind it, so this suits only the tests
// without other items beside the pivoted ones.
std::vector<pivoted> pivoted_columns(const pivot_fixture& f) {
    std::vector<pivoted> out;
    for (const selected_entry& item : f.context.pending_expressions) {
        const auto& id = std::get<identifier>(item.expression);
        // A pivoted column is found under the value's text as its table: 7.v is table 7, column v.
        const timestamped_column* c = f.column(id.table, id.column);
        EXPECT_NE(c, nullptr) << id.table << "." << id.column;
        // The name is looked up by the item's position, not by its place in the list. A missing
        // column has failed the expectation above already; empty rows let the loop go on to the
        // others.
        out.push_back({f.context.output_names.at(*item.position),
                       c == nullptr ? std::vector<std::int64_t>{} : row_values<std::int64_t>(*c)});
    }
    return out;
}

TEST(PivotStep, ValuesGroupInTheirOrderAndNullsFormNone) {
    struct row {
        const char* what;
        std::int8_t type;
        std::shared_ptr<timestamped_column> pivot;
        std::vector<pivoted> expected;
    };
    // In the first case rows 1 and 3 hold -0.0 and 0.0 and share the group 0, which gives 101 and
    // 103, while the NaN of row 2 leaves 102 out. In the third, the lone 0 byte shows as an empty
    // text and its column is called v, without a dot. Among the times, 10.5 is ten seconds and
    // five nanoseconds, not ten and a half, so it differs from 10.500000000.
    const row rows[] = {
        {"-0.0 and 0.0 are one value, NaN none",
         0,
         pivot_rows<double>(0, {1.5, -0.0, no_double, 0.0}),
         {{"0.v", {101, 103}}, {"1.5.v", {100}}}},
        {"bytes in byte order, a prefix first",
         1,
         bytes_column({"b", "abc", "ab", "", "ab"}),
         {{"ab.v", {102, 104}}, {"abc.v", {101}}, {"b.v", {100}}}},
        {"AB and AB\\0 share a text, a lone 0 byte shows the bare name",
         5,
         bytes_column({std::string("AB\0", 3), "AB", std::string(1, '\0')}),
         {{"v", {102}}, {"AB.v", {100, 101}}}},
        {"int64 signed order, the smallest is null",
         2,
         pivot_rows<std::int64_t>(2, {7, no_int64, -3, 7}),
         {{"-3.v", {102}}, {"7.v", {100, 103}}}},
        {"times by seconds first, nanoseconds unpadded",
         3,
         pivot_rows<mvl::timespec>(3,
                                   {{2, 0}, {1, 999999999}, mvl::timespec::null(), {10, 5}, {10, 500000000}}),
         {{"1.999999999.v", {101}}, {"2.0.v", {100}}, {"10.5.v", {103}}, {"10.500000000.v", {104}}}},
        {"an all-null column gives no groups", 2, pivot_rows<std::int64_t>(2, {no_int64, no_int64}), {}},
    };
    for (const row& r : rows) {
        pivot_fixture f("k", r.type);
        const std::size_t n = r.pivot->size();
        f.table("t", r.pivot, {{"v", row_numbers(n)}});
        ASSERT_EQ(run_pivot(f.context), MVL_SUCCESS) << r.what;
        const std::vector<pivoted> got = pivoted_columns(f);
        // Stops here on a mismatch, because the loop indexes `expected` by the size of `got`.
        ASSERT_EQ(got.size(), r.expected.size()) << r.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, r.expected[i].name) << r.what;
            EXPECT_EQ(got[i].rows, r.expected[i].rows) << r.what << " " << r.expected[i].name;
        }
        // The table's own columns are consumed.
        EXPECT_EQ(f.column("t", "k"), nullptr) << r.what;
        EXPECT_EQ(f.column("t", "v"), nullptr) << r.what;
    }
}

TEST(PivotStep, TablesSharingAValueFeedOneGroupEarlierFirst) {
    pivot_fixture f("k", 2);
    // The PIVOT columns' rows stand at 0 and 1 s, the value columns' at 5 and 6 s and, in t2, at 1
    // s. Rows are paired by index, so key 7 gets value 1 at 5 s from here and value 3 at 1 s from
    // t2.
    f.table("t1", pivot_rows<std::int64_t>(2, {7, 8}), {{"v", int64_column(at_seconds({5, 6}), {1, 2})}});
    f.table("t2", pivot_rows<std::int64_t>(2, {7}), {{"v", int64_column(at_seconds({1}), {3})}});
    // A table without its PIVOT column is passed over.
    f.context.from.left.tables.insert(identifier("t3"));
    ASSERT_EQ(run_pivot(f.context), MVL_SUCCESS);
    const std::vector<pivoted> got = pivoted_columns(f);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "7.v");
    // Sorted by time once merged: t2's row at 1 s comes before t1's at 5 s.
    EXPECT_EQ(got[0].rows, (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(got[1].rows, (std::vector<std::int64_t>{2}));
    // Shows that the times were taken from the value columns: the PIVOT rows of key 7 both stand
    // at 0 s.
    EXPECT_EQ(row_seconds(*f.column("7", "v")), (std::vector<std::int64_t>{1, 5}));
}

TEST(PivotStep, AStringValueColumnKeepsItsBuffers) {
    pivot_fixture f("k", 2);
    // A string column as a read hands it back: type 4 over byte buffers.
    auto names = std::make_shared<timestamped_column>(rows_from_nodes, 4);
    // Sets the storage apart from the type, the combination the test is about; the append below
    // needs buffers to be in place.
    names->reset_storage(storage_kind::buffers);
    names->append(mvl::timespec{1, 0}, make_shared_buffer("ab", 2));
    f.table("t", pivot_rows<std::int64_t>(2, {7}), {{"name", names}});
    ASSERT_EQ(run_pivot(f.context), MVL_SUCCESS);
    const timestamped_column* c = f.column("7", "name");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type(), 4);
    // If the group's column took its storage from the type, copy_row would meet two kinds and
    // throw.
    ASSERT_EQ(c->kind(), storage_kind::buffers);
    // Compares pointers: the result row must share the source's buffer, not hold equal bytes of
    // its own. `names` still keeps the source alive, though its request is gone.
    EXPECT_EQ(c->rows<buffer_rows>().values[0].get(), names->rows<buffer_rows>().values[0].get());
}

TEST(PivotStep, APivotColumnWithoutTypeOrOriginIsSkipped) {
    // One column has an origin but no type, the other type 2 but origin 0, so each reason for
    // skipping is met alone.
    for (const bool untyped : {true, false}) {
        pivot_fixture f("k", 2);
        auto pivot = untyped ? std::make_shared<timestamped_column>(rows_from_nodes)
                             : std::make_shared<timestamped_column>(0, 2);
        f.table("t", pivot, {{"v", row_numbers(0)}});
        ASSERT_EQ(run_pivot(f.context), MVL_SUCCESS);
        EXPECT_TRUE(f.context.pending_expressions.empty());
        EXPECT_NE(f.column("t", "v"), nullptr) << "a skipped table keeps its columns";
    }
}

// Gives the text of the expected exception. One of an unrelated type is not caught and fails the
// test by itself; a run that throws nothing gives a text that equals no expected one.
template <class Exception>
std::string failure_of(pivot_fixture& f) {
    try {
        (void)run_pivot(f.context);
    } catch (const Exception& e) {
        return e.what();
    }
    return "no failure";
}

TEST(PivotStep, FailuresThrowTheirTexts) {
    {
        pivot_fixture f("k", 2);
        // Four PIVOT rows against three value rows.
        f.table("t", pivot_rows<std::int64_t>(2, {1, 2, 3, 4}), {{"v", row_numbers(3)}});
        EXPECT_EQ(failure_of<std::runtime_error>(f),
                  "Unsupported PIVOT operation due to columns of different sizes");
    }
    {
        pivot_fixture f("k", 2);
        f.table("t", pivot_rows<std::int64_t>(2, {1}), {});
        // Listed in the plan, but with no request of that name behind it, so gathering fails at
        // its lookup.
        f.context.pivot.value_columns.push_back(identifier("t", "gone"));
        EXPECT_EQ(failure_of<std::out_of_range>(f), "key not found");
    }
    for (const auto& [kind, text] :
         {std::pair{join_type::outer, "outer"}, std::pair{static_cast<join_type>(9), "<invalid>"}}) {
        // No table is needed, since the join is judged before any column is looked up. The 9 has
        // no name of its own, which brings out the <invalid> text.
        pivot_fixture f("k", 2);
        f.context.join.kind = kind;
        EXPECT_EQ(failure_of<std::runtime_error>(f),
                  fmt::format("Got unsupported JOIN ('{}') in late query PIVOT handling", text));
    }
    {
        // The plan asks for double rows while the column stores int64, so fetching its rows
        // throws.
        pivot_fixture f("k", 0);  // says double, holds integers
        f.table("t", pivot_rows<std::int64_t>(2, {1}), {{"v", row_numbers(1)}});
        EXPECT_THROW((void)run_pivot(f.context), std::bad_variant_access);
    }
}

// The value u would give a column u.v that is already requested. Unlike the caps, this refusal
// comes back as a status with a message and doesn't throw.
TEST(PivotStep, AValueNamingAColumnTheQueryHoldsIsRefused) {
    pivot_fixture f("k", 1);
    f.table("t", bytes_column({"u", "x"}), {{"v", row_numbers(2)}});
    // The other side's table u holds a column v too.
    f.context.environment.columns[column_request_testing::plain_request_key("u", "v")] = row_numbers(1);
    const std::vector<std::string> names_before = f.context.output_names;
    EXPECT_EQ(run_pivot(f.context), MVL_E_INVALID_QUERY);
    EXPECT_EQ(
        f.context.environment.messages,
        (std::vector<std::string>{"PIVOT value 'u' gives the column 'u.v' that the query already holds"}));
    // All or nothing: x.v would clash with nothing, yet it must not be there either, and neither
    // items nor names may have been added.
    EXPECT_TRUE(f.context.pending_expressions.empty());
    EXPECT_EQ(f.context.output_names, names_before);
    EXPECT_EQ(f.column("x", "v"), nullptr);
}

TEST(PivotStep, CopyRowRefusesAnotherStorage) {
    timestamped_column destination(rows_from_nodes, 0);
    const auto source = int64_column(at_seconds({1}), {5});
    // The destination holds doubles and the source int64. The size checked next shows that the
    // refusal came before anything was appended, so no time is left without a value.
    EXPECT_THROW(copy_row(destination, *source, 0), std::bad_variant_access);
    EXPECT_EQ(destination.size(), 0u);
}

// Values times value columns may make max_pivot_columns result columns, and one value more is
// refused before any result column is built.
TEST(PivotStep, PivotedColumnsAreCappedOverValuesAndItems) {
    constexpr std::size_t items = 2;
    // 50,000 values times 2 columns make exactly 100,000 and pass; 50,001 make 100,002 and are
    // refused.
    const struct {
        std::size_t values;
        bool refused;
    } rows[] = {{max_pivot_columns / items, false}, {max_pivot_columns / items + 1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.values) + " values");
        std::vector<std::int64_t> keys;
        for (std::size_t i = 0; i < row.values; ++i) keys.push_back(static_cast<std::int64_t>(i));
        pivot_fixture f("k", 2);
        f.table("t", pivot_rows<std::int64_t>(2, keys),
                {{"v", row_numbers(row.values)}, {"w", row_numbers(row.values)}});
        // One row of the result: its cells stay under their own bound.
        f.context.environment.limit = 1;
        if (row.refused) {
            try {
                (void)run_pivot(f.context);
                ADD_FAILURE() << "not refused";
            } catch (const pivot_refused& e) {
                EXPECT_EQ(std::string(e.what()),
                          "The PIVOT makes more than " + std::to_string(max_pivot_columns) +
                              " columns (its values times the pivoted columns); narrow the "
                              "time range or the condition.");
            }
            EXPECT_TRUE(f.context.pending_expressions.empty());
            continue;
        }
        ASSERT_EQ(run_pivot(f.context), MVL_SUCCESS);
        const std::vector<pivoted> got = pivoted_columns(f);
        ASSERT_EQ(got.size(), row.values * items);
        // Each value's row of each column, in value order.
        for (std::size_t k = 0; k < row.values; k += row.values / 7) {
            // The stride is 50,000 / 7 = 7,142, so eight values from 0 to 49,994 are sampled. Each
            // value has the pair v, w, which puts its v at items * k.
            EXPECT_EQ(got[items * k].name, std::to_string(k) + ".v");
            EXPECT_EQ(got[items * k].rows, (std::vector<std::int64_t>{100 + static_cast<std::int64_t>(k)}));
        }
    }
}

// Once the groups are known, the rows the result may come to times its columns are bounded
// before any result column is built: every row split; a row a bucket by a GROUP BY duration (each
// bucket of the ranges when an aggregation gives an empty one a value, count's 0); at most OFFSET
// + LIMIT rows when the builders hold no more (no HAVING over the rows). The items beside the
// values' columns count too.
TEST(PivotStep, ResultCellsAreBoundedOnceTheGroupsAreKnown) {
    // The HAVING case points the environment at this condition; with it set, the LIMIT no longer
    // bounds the rows.
    const v0::conditional_expression reads_rows{false};
    // Builds the expected text from the row and column counts a case should come to, so the case
    // checks the arithmetic and not just that it was refused.
    const auto refused = [](std::uint64_t rows, std::uint64_t columns) {
        return fmt::format(
            "The PIVOT makes up to {} rows of {} columns, {} cells, more than the {} a result may "
            "hold; narrow the time range or the condition, or add a LIMIT.",
            rows, columns, rows * columns, max_pivot_cells);
    };
    // Without an aggregation the rows are the values times their rows, and the columns the values
    // plus the items beside. 4,000 x 4,000 is 16,000,000 and passes, 5,000 x 5,000 is 25,000,000
    // and doesn't; 4,472 squared just fits, so one item beside tips it over. LIMIT 3 leaves 3 x
    // 5,000, but OFFSET 4,000 raises that to 4,003 x 5,000 = 20,015,000.
    const struct row {
        const char* what;
        std::size_t values;
        std::size_t rows_per_value;
        std::size_t beside;  // items not pivoted
        std::uint64_t offset, limit;
        bool having;
        std::optional<aggregation_type> read;  // of v, by one second over a day
        std::string message;                   // empty: the groups are built
    } rows[] = {
        {"4,000 values of a row", 4'000, 1, 0, 0, 0, false, {}, ""},
        {"5,000 values of a row", 5'000, 1, 0, 0, 0, false, {}, refused(5'000, 5'000)},
        {"and $timestamp beside them", 4'472, 1, 1, 0, 0, false, {}, refused(4'472, 4'473)},
        {"2,000 values of three rows", 2'000, 3, 1, 0, 0, false, {}, ""},
        {"10 values of 100,000 rows", 10, 100'000, 1, 0, 0, false, {}, ""},
        {"LIMIT 3 holds three rows", 5'000, 1, 0, 0, 3, false, {}, ""},
        {"OFFSET 4,000 LIMIT 3 holds 4,003", 5'000, 1, 0, 4'000, 3, false, {}, refused(4'003, 5'000)},
        {"a HAVING over the rows holds all", 5'000, 1, 0, 0, 3, true, {}, refused(5'000, 5'000)},
        {"a max of each second holds a row a value", 300, 1, 1, 0, 0, false, aggregation_type::max, ""},
        {"a count of each second fills every second", 300, 1, 1, 0, 0, false, aggregation_type::count,
         refused(86'400, 301)},
        {"a count of each second of 200 values", 200, 1, 1, 0, 0, false, aggregation_type::count, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::int64_t> keys;
        // The keys go round: with 2,000 values of three rows, key 0 is at rows 0, 2,000 and 4,000,
        // so every value gets exactly rows_per_value rows.
        for (std::size_t i = 0; i < r.values * r.rows_per_value; ++i)
            keys.push_back(static_cast<std::int64_t>(i % r.values));
        pivot_fixture f("k", 2);
        f.table("t", pivot_rows<std::int64_t>(2, keys), {{"v", row_numbers(keys.size())}});
        for (std::size_t b = 0; b < r.beside; ++b)
            f.context.pending_expressions.emplace_back("$timestamp", expression(identifier("$timestamp")),
                                                       static_cast<std::uint32_t>(b), false);
        f.context.environment.offset = r.offset;
        f.context.environment.limit = r.limit;
        if (r.having) f.context.environment.having_condition = &reads_rows;
        // One-second buckets over a day make 86,400. A count fills them all: 300 values and one
        // item beside give 86,400 x 301 = 26,006,400 cells, too many, while 200 values give
        // 17,366,400. A max leaves 300 rows of 301 columns.
        if (r.read) {
            f.context.pivot.aggregations["v"] = {aggregation_op{*r.read, {}}};
            f.context.group_by_duration.seconds = 1;
            f.context.time_ranges = {{{0, 0}, {86'400, 0}}};
        }
        if (!r.message.empty()) {
            try {
                (void)run_pivot(f.context);
                ADD_FAILURE() << "not refused";
            } catch (const pivot_refused& e) {
                EXPECT_EQ(std::string(e.what()), r.message);
            }
            // Only the items put in beforehand remain: the refusal came before any pivoted item
            // was added.
            EXPECT_EQ(f.context.pending_expressions.size(), r.beside);
            continue;
        }
        ASSERT_EQ(run_pivot(f.context), MVL_SUCCESS);
        // One column a value, as v is read once, plainly or by a single aggregation.
        EXPECT_EQ(f.context.pending_expressions.size(), r.beside + r.values);
    }
}

}  // namespace
}  // namespace mvl::query
