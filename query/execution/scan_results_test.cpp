#include "query/execution/scan_results.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "query/execution/table_scan_testing.h"
#include "query/grammar/name_tables.h"
#include "query/planning/expression_equality.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_testing.h"
#include "runtime/time/calendar_testing.h"
#include "tests/support/log_capture.h"

namespace mvl::query::scan_testing {
namespace {

// What a statement's extraction writes into: its environment with the GROUP BY bound.
struct extraction_fixture : scan_fixture {
    statement_environment environment;
    table_columns_map grouped;
    time::duration duration;
    std::vector<time::interval> ranges;

    void group_by_sym(const std::vector<std::string>& tables) {
        for (const std::string& t : tables) {
            group_by_columns(t, {"sym"});
            grouped[identifier(t, "")].insert({1, "sym"});
        }
    }
    mvl_error_t extract() {
        duration = group_by.duration;
        environment.group_by_duration = &duration;
        environment.group_by_columns = &grouped;
        return extract_scan_results(state, ranges, environment);
    }
    const timestamped_column* result(std::uint8_t kind, const std::string& table, const std::string& column) {
        const auto it = environment.columns.find(request(kind, table, column));
        return it == environment.columns.end() ? nullptr : it->second.get();
    }
};

std::string text_of(const mvl_query_cell_t& cell) {
    return std::string(static_cast<const char*>(cell.value.bytes.data), cell.value.bytes.length);
}

TEST(ScanResults, OneColumnOfTwoTablesGroupedByKeyGivesOneRowPerKey) {
    extraction_fixture f;
    f.column<double>("t1", "price", 0, {1.0, 2.0, 3.0, 5.0});
    f.column<mvl::shared_buffer>("t1", "sym", 5, {text("A"), text("B"), text("A"), text("D")});
    f.column<double>("t2", "price", 0, {10.0, 20.0, 40.0});
    f.column<mvl::shared_buffer>("t2", "sym", 5, {text("A"), text("B"), text("C")});
    f.select(0, {request(code_of(aggregation_type::sum), "", "price")});
    f.select(1, {request(plain, "", "sym")});
    f.group_by_sym({"t1", "t2"});
    f.scan_together({"t1", "t2"});
    ASSERT_EQ(f.extract(), MVL_SUCCESS);

    // Every key under "$multitables", both tables' merged, also one only a table's rows hold:
    // the unqualified sum stands for both tables in every group.
    const std::string multi = multitables_key().alias;
    const std::map<std::string, std::pair<std::string, double>> expected = {
        {"A", {multi, 14.0}}, {"B", {multi, 22.0}}, {"C", {multi, 40.0}}, {"D", {multi, 5.0}}};
    std::map<std::string, std::pair<std::string, double>> got;
    for (const std::string& table : {multi}) {
        const auto* sums = f.result(code_of(aggregation_type::sum), table, "price");
        const auto* syms = f.result(plain, table, "sym");
        ASSERT_NE(sums, nullptr) << table;
        ASSERT_NE(syms, nullptr) << table;
        ASSERT_EQ(sums->size(), syms->size()) << table;
        EXPECT_EQ(sums->aggregation(), aggregation_type::sum);
        EXPECT_EQ(sums->kind_word(), 3);
        for (std::size_t row = 0; row < sums->size(); ++row) {
            // GROUP BY columns without a duration: every row at the null time, in group order.
            EXPECT_TRUE(sums->rows<double_rows>().times[row].is_null());
            const std::string sym = text_of(syms->cell_at(row));
            EXPECT_TRUE(got.emplace(sym, std::make_pair(table, sums->cell_at(row).value.double_value)).second)
                << sym << " has two rows";
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(f.environment.columns.size(), 2u);
    // The sums' counts: every price row once; plain values count nothing.
    EXPECT_EQ(f.environment.extracted_values.load(), 7u);
}

TEST(ScanResults, DurationAloneCompletesTheBucketsOfTheRanges) {
    using time::testing::at;
    struct bucket_case {
        const char* name;
        std::vector<mvl::timespec> rows;
        time::duration step;
        time::interval range;
        std::vector<mvl::timespec> buckets;  // of the count column, each holding `counts`
        std::vector<std::uint32_t> counts;
    };
    const std::vector<bucket_case> cases = {
        {"hours",
         {at(2024, 1, 1, 0, 10), at(2024, 1, 1, 2, 20)},
         {0, 0, 0, 3600, 0},
         {at(2024, 1, 1), at(2024, 1, 1, 4)},
         {at(2024, 1, 1), at(2024, 1, 1, 1), at(2024, 1, 1, 2), at(2024, 1, 1, 3)},
         {1, 0, 1, 0}},
        {"days before 1970",
         {at(1969, 12, 31, 12)},
         {0, 0, 1, 0, 0},
         {at(1969, 12, 30), at(1970, 1, 2)},
         {at(1969, 12, 30), at(1969, 12, 31), at(1970, 1, 1)},
         {0, 1, 0}},
        {"months",
         {at(2024, 2, 10)},
         {0, 1, 0, 0, 0},
         {at(2024, 1, 1), at(2024, 4, 1)},
         {at(2024, 1, 1), at(2024, 2, 1), at(2024, 3, 1)},
         {0, 1, 0}},
    };
    for (const bucket_case& c : cases) {
        SCOPED_TRACE(c.name);
        extraction_fixture f;
        f.column<double>("t", "x", 0, std::vector<double>(c.rows.size(), 2.0), c.rows);
        f.select(0, {request(code_of(aggregation_type::count), "t", "x")});
        f.select(1, {request(code_of(aggregation_type::sum), "t", "x")});
        f.group_by.duration = c.step;
        f.ranges = {c.range};
        f.scan("t");
        ASSERT_EQ(f.extract(), MVL_SUCCESS);
        const auto* counts = f.result(code_of(aggregation_type::count), "t", "x");
        ASSERT_NE(counts, nullptr);
        ASSERT_EQ(counts->size(), c.buckets.size());
        for (std::size_t row = 0; row < c.buckets.size(); ++row) {
            EXPECT_EQ(std::visit([&](const auto& r) { return r.times[row]; }, counts->storage()),
                      c.buckets[row])
                << row;
            const mvl_query_cell_t cell = counts->cell_at(row);
            EXPECT_NE(cell.type, MVL_QUERY_CELL_NULL) << row;
            EXPECT_EQ(cell.value.int64_value, c.counts[row]) << row;
        }
        // An empty sum finalises to nothing: only the buckets with rows.
        const auto* sums = f.result(code_of(aggregation_type::sum), "t", "x");
        ASSERT_NE(sums, nullptr);
        EXPECT_EQ(sums->size(), c.rows.size());
    }
}

// Two positions reading one aggregation over two tables (sum(x) + 1 beside sum(x)) each have an
// entry of the same rows, which go to one column: a bucket gives it one row, not one per position.
TEST(ScanResults, TwoPositionsReadingOneColumnGiveItOneRowPerBucket) {
    extraction_fixture f;
    f.column<double>("t1", "x", 0, {1.0, 2.0}, {second(1), second(12)});
    f.column<double>("t2", "x", 0, {10.0, 20.0}, {second(3), second(15)});
    const std::uint8_t summed = code_of(aggregation_type::sum);
    f.select(0, {request(summed, "", "x")});
    f.select(1, {request(summed, "", "x")});
    f.group_by.duration = {0, 0, 0, 10, 0};
    f.ranges = {{second(0), second(20)}};
    f.group_by.ranges = f.ranges;
    f.scan_together({"t1", "t2"});
    ASSERT_EQ(f.extract(), MVL_SUCCESS);
    const auto* sums = f.result(summed, multitables_key().alias, "x");
    ASSERT_NE(sums, nullptr);
    ASSERT_EQ(sums->size(), 2u);
    EXPECT_EQ(sums->cell_at(0).value.double_value, 11.0);
    EXPECT_EQ(sums->cell_at(1).value.double_value, 22.0);
}

// Without GROUP BY over two ranges, each column gets one row per range: sum(x) read at two
// positions once, and sum(t1.x), kept apart beside sum(x) at two positions, once in its own
// "t1.x" column, not in t1's, where sum(x) would merge it again.
TEST(ScanResults, ByRangeEachColumnGetsOneRowPerRangeAndOneKeptApartItsOwn) {
    extraction_fixture f;
    f.column<double>("t1", "x", 0, {1.0, 2.0}, {second(1), second(12)});
    f.column<double>("t2", "x", 0, {10.0, 20.0}, {second(3), second(15)});
    const std::uint8_t summed = code_of(aggregation_type::sum);
    f.select(0, {request(summed, "", "x"), request(summed, "t1", "x")});
    f.select(1, {request(summed, "", "x")});
    f.select(2, {request(summed, "t1", "x")});
    f.ranges = {{second(0), second(10)}, {second(10), second(20)}};
    f.group_by.ranges = f.ranges;
    f.group_by.by_range = true;
    f.scan_together({"t1", "t2"});
    ASSERT_EQ(transfer_range_results(f.state, f.ranges, f.environment), MVL_SUCCESS);
    const std::string multi = multitables_key().alias;
    const std::tuple<std::string, std::string, std::vector<double>> expected[] = {
        {multi, "x", {11.0, 22.0}}, {multi, "t1.x", {1.0, 2.0}}};
    EXPECT_EQ(f.result(summed, "t1", "x"), nullptr);
    for (const auto& [table, column, sums] : expected) {
        SCOPED_TRACE(table + "|" + column);
        const auto* got = f.result(summed, table, column);
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->size(), sums.size());
        for (std::size_t row = 0; row < sums.size(); ++row)
            EXPECT_EQ(got->cell_at(row).value.double_value, sums[row]);
    }
}

TEST(ScanResults, GroupByColumnsWithADurationKeepTheirRowsTogetherAndAreNotCompleted) {
    using time::testing::at;
    extraction_fixture f;
    const std::vector<mvl::timespec> times = {at(2024, 1, 1, 2, 20), at(2024, 1, 1, 0, 10),
                                              at(2024, 1, 1, 0, 20), at(2024, 1, 1, 2, 30),
                                              at(2024, 1, 1, 0, 30)};
    f.column<double>("t", "x", 0, {1.0, 1.0, 1.0, 1.0, 1.0}, times);
    f.column<mvl::shared_buffer>("t", "sym", 5, {text("A"), text("A"), text("B"), text("C"), text("A")},
                                 times);
    f.select(0, {request(code_of(aggregation_type::count), "t", "x")});
    f.select(1, {request(plain, "t", "sym")});
    f.group_by_sym({"t"});
    f.group_by.duration = {0, 0, 0, 3600, 0};
    f.ranges = {{at(2024, 1, 1), at(2024, 1, 1, 4)}};
    f.scan("t");
    ASSERT_EQ(f.extract(), MVL_SUCCESS);
    const auto* counts = f.result(code_of(aggregation_type::count), "t", "x");
    const auto* syms = f.result(plain, "t", "sym");
    ASSERT_NE(counts, nullptr);
    ASSERT_NE(syms, nullptr);
    // Row i of every column is one group: same bucket time, and the count of that sym there.
    std::map<std::pair<mvl::timespec, std::string>, std::uint32_t> got;
    ASSERT_EQ(counts->size(), syms->size());
    for (std::size_t row = 0; row < counts->size(); ++row) {
        const auto time = counts->rows<int64_rows>().times[row];
        EXPECT_EQ(syms->rows<buffer_rows>().times[row], time) << row;
        got[{time, text_of(syms->cell_at(row))}] = counts->cell_at(row).value.count;
    }
    const std::map<std::pair<mvl::timespec, std::string>, std::uint32_t> expected = {
        {{at(2024, 1, 1), "A"}, 2},
        {{at(2024, 1, 1), "B"}, 1},
        {{at(2024, 1, 1, 2), "A"}, 1},
        {{at(2024, 1, 1, 2), "C"}, 1}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(counts->size(), 4u);  // no bucket of 01:00 or 03:00
}

TEST(ScanResults, AResultThatCannotBeAppendedIsLoggedAndItsStatusReturned) {
    mvl::testing::log_capture log;
    extraction_fixture f;
    f.column<double>("t", "x", 0, {1.0, 2.0});
    f.select(0, {request(code_of(aggregation_type::sum), "t", "x")});
    f.scan("t");
    // An int64 column already holds the key: a double sum cannot join its rows.
    auto held = std::make_shared<timestamped_column>(3, 2);
    held->set_aggregation(aggregation_type::sum);
    held->append(mvl::timespec{1, 0}, std::int64_t{5});
    f.environment.columns[request(code_of(aggregation_type::sum), "t", "x")] = held;
    EXPECT_EQ(f.extract(), column_type_mismatch);
    EXPECT_EQ(held->size(), 1u);
    EXPECT_EQ(held->type(), 2);
    EXPECT_TRUE(log.contains("4 exception caught during result extraction: "));
    EXPECT_EQ(f.environment.extracted_values.load(), 0u);
}

selected_entry entry(std::string name, expression e, std::uint32_t position, bool hidden = false) {
    return selected_entry(std::move(name), std::move(e), position, hidden);
}

TEST(MergeSelectItems, EachEntryGainsItsMultitablesFormOnce) {
    using query::testing::eagg;
    using query::testing::ebin;
    using query::testing::eid;
    const std::string multi = multitables_key().alias;
    std::list<selected_entry> selected;
    selected.push_back(entry("t1.price", eid("t1", "price"), 0));
    selected.push_back(entry("x", eid("x"), 1));  // unqualified: its form is itself
    selected.push_back(
        entry("total", ebin<plus>(eagg(aggregation_type::sum, eid("t1", "a")), eid("t2", "b")), 2, true));
    selected.push_back(entry("t2.size", eid("t2", "size"), 3));
    selected.push_back(entry(multi + ".size", eid(multi, "size"), 3));  // t2.size's form is there
    merge_select_items(selected);

    struct expected_entry {
        std::string name;
        expression e;
        std::uint32_t position;
        bool hidden;
    };
    const std::vector<expected_entry> expected = {
        {"t1.price", eid("t1", "price"), 0, false},
        {multi + ".price", eid(multi, "price"), 0, false},
        {"x", eid("x"), 1, false},
        {"total", ebin<plus>(eagg(aggregation_type::sum, eid("t1", "a")), eid("t2", "b")), 2, true},
        {"total", ebin<plus>(eagg(aggregation_type::sum, eid(multi, "a")), eid(multi, "b")), 2, false},
        {"t2.size", eid("t2", "size"), 3, false},
        {multi + ".size", eid(multi, "size"), 3, false},
    };
    ASSERT_EQ(selected.size(), expected.size());
    std::size_t i = 0;
    for (const selected_entry& s : selected) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.name, expected[i].name);
        EXPECT_TRUE(expressions_equal(s.expression, expected[i].e));
        EXPECT_EQ(s.position, expected[i].position);
        EXPECT_EQ(s.hidden, expected[i].hidden);
        ++i;
    }
    // The identity follows the name, so that the bound reference finds the merged columns.
    const auto& renamed = std::get<identifier>(std::next(selected.begin())->expression);
    EXPECT_EQ(renamed.table_identity, multitables_key().id);

    merge_select_items(selected);
    EXPECT_EQ(selected.size(), expected.size());  // every form is listed already
}

// An entry reading an aggregation written with its table beside one of the same column
// unqualified (sum(v) - sum(a.v), sum(v) / count(a.v)) or written with another table
// (sum(a.v) - sum(b.v)) gains no "$multitables" form: it would read the column merged over both
// tables as a's, and give every row a second time. Others do.
TEST(MergeSelectItems, AnEntryReadingItsTablesColumnBesideTheUnqualifiedGainsNoForm) {
    using query::testing::eagg;
    using query::testing::ebin;
    using query::testing::eid;
    const auto sum = [](expression e) { return eagg(aggregation_type::sum, std::move(e)); };
    struct form_case {
        const char* name;
        expression e;
        bool gains_form;
    };
    const form_case cases[] = {
        {"sum(v) - sum(a.v)", ebin<minus>(sum(eid("v")), sum(eid("a", "v"))), false},
        {"sum(a.v) - sum(v)", ebin<minus>(sum(eid("a", "v")), sum(eid("v"))), false},
        {"sum(v) / count(a.v)", ebin<divide>(sum(eid("v")), eagg(aggregation_type::count, eid("a", "v"))),
         false},
        {"sum(w) - sum(a.v)", ebin<minus>(sum(eid("w")), sum(eid("a", "v"))), true},
        // Its form would read both tables' rows for each of them.
        {"sum(a.v) - sum(b.v)", ebin<minus>(sum(eid("a", "v")), sum(eid("b", "v"))), false},
        {"sum(a.v) - sum(b.w)", ebin<minus>(sum(eid("a", "v")), sum(eid("b", "w"))), true},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reads_apart(c.e), !c.gains_form);
        std::list<selected_entry> selected;
        selected.push_back(entry("d", c.e, 0));
        merge_select_items(selected);
        EXPECT_EQ(selected.size(), c.gains_form ? 2u : 1u);
    }
}

// With the groups filed, of count(v) + count(a.k) and its form count(v) + count($multitables.k)
// the one reading a column the groups did not file goes while the other reads all of its own; when
// both or neither read all of theirs, both stay.
TEST(MergeSelectItems, WithTheFiledColumnsTheEntryOrTheFormReadingAColumnNotFiledGoes) {
    using query::testing::eagg;
    using query::testing::ebin;
    using query::testing::eid;
    const auto count = [](expression e) { return eagg(aggregation_type::count, std::move(e)); };
    identifier multi_k(multitables_key().alias, "k");
    multi_k.table_identity = multitables_key().id;
    const auto key_of = [](const expression& aggregation) {
        column_request_key key;
        EXPECT_TRUE(extract_aggregated_column(&aggregation, key));
        return key;
    };
    const expression item = ebin<plus>(count(eid("v")), count(eid("a", "k")));
    const expression form = ebin<plus>(count(eid("v")), count(expression(multi_k)));
    const column_request_key a_k = key_of(count(eid("a", "k")));
    const column_request_key filed_k = key_of(count(expression(multi_k)));
    struct filed_case {
        const char* name;
        std::vector<column_request_key> filed;
        bool given;
        std::vector<const expression*> kept;
    };
    const filed_case cases[] = {
        {"none given", {}, false, {&item, &form}},
        {"a.k filed", {a_k}, true, {&item}},
        {"$multitables.k filed", {filed_k}, true, {&form}},
        {"both filed", {a_k, filed_k}, true, {&item, &form}},
        {"neither filed", {}, true, {&item, &form}},
    };
    for (const filed_case& c : cases) {
        SCOPED_TRACE(c.name);
        column_request_table columns;
        for (const column_request_key& key : c.filed) columns[key] = std::make_shared<timestamped_column>();
        std::list<selected_entry> selected;
        selected.push_back(entry("c", item, 0));
        merge_select_items(selected, c.given ? &columns : nullptr);
        ASSERT_EQ(selected.size(), c.kept.size());
        std::size_t i = 0;
        for (const selected_entry& s : selected) {
            EXPECT_TRUE(expressions_equal(s.expression, *c.kept[i++]));
            EXPECT_EQ(s.position, 0u);
        }
    }
}

// Grouped by columns over two tables the one block holds sum(v) of both tables under "v" and
// sum(a.v), count(b.v) under "a.v", "b.v": the entries written with their table read these, and
// their "$multitables" forms, which would read "v" as well, go; without such a column nothing
// changes.
TEST(ReadFromOneBlock, AnEntryReadingItsTablesColumnLosesItsMultitablesForm) {
    using query::testing::eagg;
    using query::testing::eid;
    const std::string multi = multitables_key().alias;
    const auto sum = [](expression e) { return eagg(aggregation_type::sum, std::move(e)); };
    const auto count = [](expression e) { return eagg(aggregation_type::count, std::move(e)); };
    std::list<selected_entry> written;
    written.push_back(entry("", sum(eid("v")), 1));
    written.push_back(entry("", sum(eid("a", "v")), 2));
    written.push_back(entry("", sum(eid(multi, "v")), 2));
    written.push_back(entry("", count(eid("b", "v")), 3));
    written.push_back(entry("", count(eid(multi, "v")), 3));
    struct expected_entry {
        expression e;
        std::uint32_t position;
    };
    struct read_case {
        const char* what;
        std::vector<column_request_key> block;
        std::vector<expected_entry> expected;
    };
    const read_case cases[] = {
        {"columns written with their table",
         {request(code_of(aggregation_type::sum), multi, "v"),
          request(code_of(aggregation_type::sum), multi, "a.v"),
          request(code_of(aggregation_type::count), multi, "b.v")},
         {{sum(eid("v")), 1}, {sum(eid(multi, "a.v")), 2}, {count(eid(multi, "b.v")), 3}}},
        {"only a.v",
         {request(code_of(aggregation_type::sum), multi, "v"),
          request(code_of(aggregation_type::sum), multi, "a.v")},
         {{sum(eid("v")), 1},
          {sum(eid(multi, "a.v")), 2},
          {count(eid("b", "v")), 3},
          {count(eid(multi, "v")), 3}}},
        // Only a count of a.v went (count(a.v) + count(b.v) elsewhere): sum(a.v) reads a's own.
        {"a.v counted alone",
         {request(code_of(aggregation_type::sum), multi, "v"),
          request(code_of(aggregation_type::count), multi, "a.v")},
         {{sum(eid("v")), 1},
          {sum(eid("a", "v")), 2},
          {sum(eid(multi, "v")), 2},
          {count(eid("b", "v")), 3},
          {count(eid(multi, "v")), 3}}},
        {"none",
         {request(code_of(aggregation_type::sum), multi, "v")},
         {{sum(eid("v")), 1},
          {sum(eid("a", "v")), 2},
          {sum(eid(multi, "v")), 2},
          {count(eid("b", "v")), 3},
          {count(eid(multi, "v")), 3}}},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::list<selected_entry> selected = written;
        column_request_table block;
        for (const column_request_key& key : c.block) block[key] = nullptr;
        read_from_one_block(selected, block);
        ASSERT_EQ(selected.size(), c.expected.size());
        std::size_t i = 0;
        for (const selected_entry& s : selected) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(expressions_equal(s.expression, c.expected[i].e));
            EXPECT_EQ(s.position, c.expected[i].position);
            ++i;
        }
    }
}

// The entries a request's state goes to: the planned position's, then those of each other
// position whose entry reads the request with its table or unqualified, once each, of the same
// code and arguments; beside an aggregation of its column unqualified at one position, the one
// written with its table keeps an entry "t.c" of its own.
TEST(ReadingEntries, EveryPositionReadingTheRequestWithItsTableOrUnqualified) {
    using query::testing::eagg;
    using query::testing::ebin;
    using query::testing::eid;
    const auto sum = [](expression e) { return eagg(aggregation_type::sum, std::move(e)); };
    std::list<selected_entry> selected;
    selected.push_back(entry("", eid("a", "k"), 0));
    selected.push_back(entry("", sum(eid("v")), 1));
    selected.push_back(entry("", sum(eid("a", "v")), 2));
    selected.push_back(entry("", eagg(aggregation_type::count, eid("b", "v")), 3));
    selected.push_back(entry("", ebin<plus>(sum(eid("a", "v")), sum(eid("v"))), 4));  // reads it twice
    selected.push_back(entry("", sum(eid("a", "w")), 5));
    selected.push_back(entry("", ebin<plus>(sum(eid("a", "w")), eagg(aggregation_type::count, eid("w"))), 6));
    selected.push_back(entry("", ebin<minus>(sum(eid("v")), sum(eid("b", "v"))), 7));  // unqualified first
    selected.push_back(entry("", ebin<plus>(sum(eid("a", "v")), sum(eid("b", "v"))), 8));  // two tables
    selected.push_back(entry("",
                             ebin<minus>(eagg(aggregation_type::first, eid("a", "v")),
                                         eagg(aggregation_type::last, eid("b", "v"))),
                             10));
    const std::vector<aggregated_read> reads = aggregated_reads(&selected);
    struct entry_case {
        column_request_key reported;
        std::uint32_t planned;
        std::vector<std::pair<std::uint32_t, const char*>> expected;
    };
    const std::uint8_t summed = code_of(aggregation_type::sum);
    const entry_case cases[] = {
        {request(summed, "a", "v"), 1, {{1, "v"}, {2, "v"}, {4, "a.v"}, {4, "v"}, {7, "v"}, {8, "a.v"}}},
        {request(summed, "a", "v"), 2, {{2, "v"}, {1, "v"}, {4, "a.v"}, {4, "v"}, {7, "v"}, {8, "a.v"}}},
        {request(summed, "a", "v"), 4, {{4, "v"}, {1, "v"}, {2, "v"}, {4, "a.v"}, {7, "v"}, {8, "a.v"}}},
        {request(summed, "b", "v"), 1, {{1, "v"}, {4, "v"}, {7, "v"}, {7, "b.v"}, {8, "b.v"}}},
        {request(summed, "b", "v"), 9, {{9, "v"}, {1, "v"}, {4, "v"}, {7, "v"}, {7, "b.v"}, {8, "b.v"}}},
        {request(code_of(aggregation_type::count), "b", "v"), 3, {{3, "v"}}},
        {request(code_of(aggregation_type::count), "a", "v"), 7, {{7, "v"}}},
        // Beside count(w) at 6: another aggregation of its column unqualified, apart too.
        {request(summed, "a", "w"), 5, {{5, "w"}, {6, "a.w"}}},
        {request(plain, "a", "k"), 0, {{0, "k"}}},
        // Read apart alone: no entry "v" at its planned position.
        {request(code_of(aggregation_type::last), "b", "v"), 10, {{10, "b.v"}}},
    };
    std::vector<group_column_key> got;
    for (const entry_case& c : cases) {
        SCOPED_TRACE(c.reported.column.table + "." + c.reported.column.column + " at " +
                     std::to_string(c.planned));
        reading_entries(reads, c.reported, c.planned, got);
        std::vector<group_column_key> expected;
        for (const auto& [position, column] : c.expected)
            expected.push_back({position, c.reported.kind, column});
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(aggregated_reads(nullptr).empty());

    // By a duration alone only the reads apart add entries beside the planned one.
    reading_entries(reads, request(summed, "b", "v"), 8, got, true);
    const std::vector<group_column_key> apart_only = {
        {8, summed, "v"}, {7, summed, "b.v"}, {8, summed, "b.v"}};
    EXPECT_EQ(got, apart_only);
}

// Grouped by a duration alone each position has its own row: an aggregation written with its
// table is apart beside the same column read unqualified by any entry, not only its own; an entry
// is told apart by its name, so a column made for an operand ("..groupby2") is none.
TEST(ReadingEntries, ByADurationAReadIsApartBesideTheColumnUnqualifiedInAnyEntry) {
    using query::testing::eagg;
    using query::testing::eid;
    std::list<selected_entry> selected;
    selected.push_back(entry("", eagg(aggregation_type::sum, eid("v")), 0));
    selected.push_back(entry("", eagg(aggregation_type::sum, eid("a", "v")), 1));
    selected.push_back(entry("", eagg(aggregation_type::count, eid("b", "w")), 2));
    selected.push_back(entry("", eagg(aggregation_type::min, eid("a", "v")), 3));
    const auto apart_of = [](const std::vector<aggregated_read>& reads) {
        std::vector<std::pair<std::uint32_t, bool>> out;
        for (const aggregated_read& read : reads) out.emplace_back(read.position, read.apart);
        return out;
    };
    const std::vector<std::pair<std::uint32_t, bool>> within = {
        {0, false}, {1, false}, {2, false}, {3, false}};
    const std::vector<std::pair<std::uint32_t, bool>> across = {{0, false}, {1, true}, {2, false}, {3, true}};
    EXPECT_EQ(apart_of(aggregated_reads(&selected)), within);
    EXPECT_EQ(apart_of(aggregated_reads(&selected, true)), across);

    const std::uint8_t summed = code_of(aggregation_type::sum);
    const column_request_key written = request(summed, "a", "v");
    EXPECT_TRUE(kept_apart(read_entry_key(1, written, true), {written, aggregation_state{}}));
    EXPECT_FALSE(kept_apart(read_entry_key(1, written, false), {written, aggregation_state{}}));
    const column_request_key made = request(summed, "a", "..groupby2");
    EXPECT_FALSE(kept_apart(read_entry_key(0, made, false), {made, aggregation_state{}}));
}

// Into the one block: an entry of its own "t.c" goes to "t.c"; the entry "c" of a position that
// reads the aggregation unqualified stays "c" even when only one table fed it; a position reading
// it only written with its table takes "t.c"; a GROUP BY column keeps its name. A group gives
// each column one row.
TEST(OneBlockKey, EachReadGoesToItsOwnColumnOnce) {
    using query::testing::eagg;
    using query::testing::ebin;
    using query::testing::eid;
    const auto sum = [](expression e) { return eagg(aggregation_type::sum, std::move(e)); };
    const std::uint8_t summed = code_of(aggregation_type::sum);
    const std::uint8_t counted = code_of(aggregation_type::count);
    std::list<selected_entry> selected;
    selected.push_back(entry("", eid("k"), 0));
    selected.push_back(entry("", ebin<minus>(sum(eid("v")), sum(eid("a", "v"))), 1));
    selected.push_back(
        entry("", ebin<times>(sum(eid("v")), eagg(aggregation_type::count, eid("a", "v"))), 2));
    selected.push_back(entry("", sum(eid("a", "v")), 3));
    const written_with_table written = columns_written_with_table(&selected);
    struct key_case {
        column_request_key reported;
        group_column_key entry_key;
        const char* expected;
    };
    const key_case cases[] = {
        {request(summed, "a", "v"), {1, summed, "a.v"}, "a.v"},
        {request(summed, "a", "v"), {1, summed, "v"}, "v"},
        {request(summed, "b", "v"), {1, summed, "v"}, "v"},
        {request(summed, "a", "v"), {2, summed, "v"}, "v"},
        {request(counted, "a", "v"), {2, counted, "v"}, "a.v"},
        {request(summed, "a", "v"), {3, summed, "v"}, "a.v"},
        {request(summed, "b", "v"), {3, summed, "v"}, "v"},
        {request(plain, "a", "k"), {0, plain, "k"}, "k"},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry_key.position) + " " + c.entry_key.column + " of " +
                     c.reported.column.table);
        const column_request_key got = one_block_key(c.reported, c.entry_key, written);
        EXPECT_EQ(got.column.column, c.expected);
        EXPECT_EQ(got.column.table, multitables_table().table);
        EXPECT_EQ(got.kind, c.reported.kind);
    }

    std::vector<column_request_key> appended;
    const column_request_key own = one_block_key(request(summed, "a", "v"), {1, summed, "a.v"}, written);
    const column_request_key alone = one_block_key(request(summed, "a", "v"), {3, summed, "v"}, written);
    EXPECT_TRUE(first_in_group(appended, own));
    EXPECT_FALSE(first_in_group(appended, alone));  // the same column, another position
    EXPECT_TRUE(
        first_in_group(appended, one_block_key(request(summed, "a", "v"), {1, summed, "v"}, written)));
    appended.clear();
    EXPECT_TRUE(first_in_group(appended, alone));
}

TEST(MergeSelectItems, LongChainsOnWorkerStacks) {
    using query::testing::ebin;
    using query::testing::eid;
    std::vector<expression> terms(100'000, eid("t", "x"));
    const expression chain = query::testing::left_deep(
        terms, [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); });
    std::vector<expression> multi_terms(terms.size(), eid(multitables_key().alias, "x"));
    const expression multi_chain = query::testing::left_deep(
        multi_terms, [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); });
    for (const std::size_t bytes : query::testing::worker_stack_sizes) {
        std::list<selected_entry> selected;
        selected.push_back(entry("sum", chain, 0));
        query::testing::run_on_stack(bytes, [&] { merge_select_items(selected); });
        ASSERT_EQ(selected.size(), 2u);
        EXPECT_TRUE(expressions_equal(selected.back().expression, multi_chain));
    }
}

namespace long_chains {

using query::testing::eagg;
using query::testing::ebin;
using query::testing::eid;

expression summed(expression e) {
    return eagg(aggregation_type::sum, std::move(e));
}

// sum(t.v) - sum(c) + v + v + ... over 100,000 terms, left-deep as the grammar folds it: the
// aggregations sit at the bottom, 100,000 nodes down.
expression chain_over(expression bottom) {
    std::vector<expression> terms(99'999, eid("v"));
    terms.front() = std::move(bottom);
    return query::testing::left_deep(
        terms, [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); });
}
expression chain(const std::string& table, const std::string& unqualified) {
    return chain_over(ebin<minus>(summed(eid(table, "v")), summed(eid(unqualified))));
}

// The aggregations an expression reads, bottom first.
std::vector<column_request_key> aggregations_in(const expression& e) {
    std::vector<column_request_key> out;
    walk_aggregated_columns(
        e,
        [&](column_request_key key) {
            if (key.kind != plain) out.push_back(std::move(key));
            return 0;
        },
        [] { return false; });
    return out;
}

std::list<selected_entry> entries_of(std::vector<expression> items) {
    std::list<selected_entry> out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out.push_back(entry(fmt::format("e{}", i), std::move(items[i]), static_cast<std::uint32_t>(i)));
    return out;
}

// Every walk over the items that decides where two tables' rows go, over a chain whose bottom
// reads a.v beside v unqualified (kept apart) or beside w (not), on each worker stack size: a
// walk that recursed once per node would end the run in SIGSEGV, one that stopped short would
// miss the aggregations at the bottom.
TEST(OneBlockWalks, AnAggregationAtTheBottomOfALongChainIsFoundOnWorkerStacks) {
    const std::uint8_t sum = code_of(aggregation_type::sum);
    const std::string multi = multitables_key().alias;
    const expression apart = chain("a", "v");   // sum(a.v) - sum(v) + v ...
    const expression beside = chain("a", "w");  // sum(a.v) - sum(w) + v ...
    const expression form = chain(multi, "v");  // apart's "$multitables" form
    const auto reads_of = [](const std::vector<aggregated_read>& reads) {
        std::vector<std::tuple<std::uint32_t, std::string, bool>> out;
        for (const aggregated_read& r : reads)
            out.emplace_back(r.position, r.key.column.table + "." + r.key.column.column, r.apart);
        return out;
    };
    using read_list = std::vector<std::tuple<std::uint32_t, std::string, bool>>;
    const struct walk_case {
        const char* walk;
        std::function<void()> run;
    } walks[] = {
        {"reads_apart",
         [&] {
             EXPECT_TRUE(reads_apart(apart));
             EXPECT_FALSE(reads_apart(beside));
         }},
        {"aggregated_reads within an entry and across entries",
         [&] {
             const std::list<selected_entry> one = entries_of({apart});
             EXPECT_EQ(reads_of(aggregated_reads(&one)), (read_list{{0, "a.v", true}, {0, ".v", false}}));
             // sum(v) in another entry: apart only across entries (grouped by a duration alone).
             const std::list<selected_entry> two = entries_of({beside, summed(eid("v"))});
             EXPECT_EQ(reads_of(aggregated_reads(&two)),
                       (read_list{{0, "a.v", false}, {0, ".w", false}, {1, ".v", false}}));
             EXPECT_EQ(reads_of(aggregated_reads(&two, true)),
                       (read_list{{0, "a.v", true}, {0, ".w", false}, {1, ".v", false}}));
         }},
        {"reading_entries of the reads",
         [&] {
             const std::list<selected_entry> one = entries_of({apart});
             std::vector<group_column_key> got;
             reading_entries(aggregated_reads(&one), request(sum, "a", "v"), 0, got);
             EXPECT_EQ(got, (std::vector<group_column_key>{{0, sum, "v"}, {0, sum, "a.v"}}));
         }},
        {"columns_written_with_table and one_block_key",
         [&] {
             const std::list<selected_entry> one = entries_of({apart});
             const written_with_table written = columns_written_with_table(&one);
             EXPECT_EQ(written.columns, (std::set<std::pair<std::uint32_t, std::string>>{{0, "a.v"}}));
             EXPECT_EQ(written.unqualified,
                       (std::set<std::tuple<std::uint32_t, std::uint8_t, std::string>>{{0, sum, "v"}}));
             EXPECT_EQ(one_block_key(request(sum, "a", "v"), {0, sum, "v"}, written).column.column, "v");
             const std::list<selected_entry> other = entries_of({beside});
             EXPECT_EQ(
                 one_block_key(request(sum, "a", "v"), {0, sum, "v"}, columns_written_with_table(&other))
                     .column.column,
                 "a.v");
         }},
        {"read_from_one_block",
         [&] {
             std::list<selected_entry> selected = entries_of({apart});
             selected.push_back(entry("e0", form, 0));
             column_request_table block;
             block[request(sum, multi, "v")] = nullptr;
             block[request(sum, multi, "a.v")] = nullptr;
             read_from_one_block(selected, block);
             ASSERT_EQ(selected.size(), 1u);  // the form went
             std::vector<std::string> read;
             for (const column_request_key& key : aggregations_in(selected.front().expression))
                 read.push_back(key.column.table + "." + key.column.column);
             EXPECT_EQ(read, (std::vector<std::string>{multi + ".a.v", ".v"}));
         }},
        {"merge_select_items",
         [&] {
             std::list<selected_entry> kept = entries_of({apart});
             merge_select_items(kept);
             EXPECT_EQ(kept.size(), 1u);
             std::list<selected_entry> formed = entries_of({beside});
             merge_select_items(formed);
             ASSERT_EQ(formed.size(), 2u);
             EXPECT_TRUE(expressions_equal(formed.back().expression, chain(multi, "w")));
         }},
    };
    for (const walk_case& w : walks)
        for (const std::size_t bytes : query::testing::worker_stack_sizes)
            query::testing::run_on_stack(bytes, [&] {
                SCOPED_TRACE(std::string(w.walk) + " on " + std::to_string(bytes));
                w.run();
            });
}

}  // namespace long_chains

}  // namespace
}  // namespace mvl::query::scan_testing
