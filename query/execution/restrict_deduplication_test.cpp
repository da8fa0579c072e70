/*
 * Drives the removal of rows that several tables hold at one time when a statement restricts its
 * result to one value per time. Most tests fill a statement_fixture with small columns, set the
 * restriction through restrict_by, run prune_column_requests and then read back which rows and
 * column requests are left. The restriction must be set before pruning, and since pruning changes
 * the fixture's columns in place, cases in a loop build a fixture of their own. Three helpers are
 * also called directly: is_hidden_restriction_request, erase_rows and merge_restricted_rows, the
 * last checked against a plain merge written here.
 */
#include "query/execution/restrict_deduplication.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "client/wire/aggregation_type.h"
#include "query/execution/column_request_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

using namespace column_request_testing;

// Stands for a missing double: a row holding it loses to a real value whatever the rule, and of
// two such rows the later one stays.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t null_integer = std::numeric_limits<std::int64_t>::min();

// The environment keeps the rule as a byte; accumulator_kind_of turns that byte back into a merge
// rule further down.
std::uint8_t restriction_code(aggregation_type t) {
    return static_cast<std::uint8_t>(t);
}

// The restriction names a column but no table, so it applies to whichever tables have that column.
// The restricted flag has to be set as well: with the column alone, pruning leaves the rows as
// they are.
void restrict_by(statement_fixture& s, aggregation_type kind, const std::string& column = "v") {
    s.environment.restriction.kind = restriction_code(kind);
    s.environment.restriction.column = {{}, std::string(), column};
    s.environment.restricted = true;
}

// Table a has rows at 10 and 20 s, table b at 20 and 30 s; each has the restriction column v and
// a second column w. The two values at 20 s are given.
struct keep_case {
    // Shown by SCOPED_TRACE, so that a failure tells which case it came from.
    const char* name;
    aggregation_type kind;
    double a_at_20;
    double b_at_20;
    bool a_keeps;  // else b keeps its 20 s row
};

// The rows at 10 and 30 s have no rival and must survive each case. Column w is never compared; it
// shows that the row decided through v is taken out of the table's other column too.
TEST(RestrictDeduplication, TheKeepRuleDecidesWhichTableLosesItsRowInEveryColumn) {
    // Ties depend on the rule: max and abs_max keep the earlier table's row, min and abs_min the
    // later one's. So -3 and 3 count as equal under both abs rules, yet abs_max keeps a and
    // abs_min keeps b.
    const keep_case cases[] = {
        {"max, the larger later", aggregation_type::max, 1.0, 2.0, false},
        {"max, the larger first", aggregation_type::max, 2.0, 1.0, true},
        {"max, equal", aggregation_type::max, 2.0, 2.0, true},
        {"min, equal", aggregation_type::min, 2.0, 2.0, false},
        {"min, the smaller first", aggregation_type::min, 1.0, 2.0, true},
        {"first", aggregation_type::first, 1.0, 2.0, true},
        {"last", aggregation_type::last, 1.0, 2.0, false},
        {"abs_min, -3 and 3", aggregation_type::abs_min, -3.0, 3.0, false},
        {"abs_min, the smaller magnitude first", aggregation_type::abs_min, -1.0, 3.0, true},
        {"abs_max, -3 and 3", aggregation_type::abs_max, -3.0, 3.0, true},
        {"abs_max, the larger magnitude later", aggregation_type::abs_max, 1.0, -3.0, false},
        {"a NaN kept loses, also under first", aggregation_type::first, not_a_number, 2.0, false},
        {"a NaN newcomer loses under last", aggregation_type::last, 1.0, not_a_number, true},
        {"two NaN rows, the later stays", aggregation_type::max, not_a_number, not_a_number, false},
    };
    for (const keep_case& c : cases) {
        SCOPED_TRACE(c.name);
        statement_fixture s({"a", "b"});
        restrict_by(s, c.kind);
        s.add("a", "v", double_column(at_seconds({10, 20}), {5.0, c.a_at_20}));
        s.add("a", "w", int64_column(at_seconds({10, 20}), {1, 2}));
        s.add("b", "v", double_column(at_seconds({20, 30}), {c.b_at_20, 6.0}));
        s.add("b", "w", int64_column(at_seconds({20, 30}), {3, 4}));
        ASSERT_EQ(prune_column_requests(s.environment), MVL_SUCCESS);
        // In the first case a holds 1.0 and b holds 2.0 at 20 s under max, so a is left with {10}
        // and b with {20, 30}.
        const std::vector<std::int64_t> a_times =
            c.a_keeps ? std::vector<std::int64_t>{10, 20} : std::vector<std::int64_t>{10};
        const std::vector<std::int64_t> b_times =
            c.a_keeps ? std::vector<std::int64_t>{30} : std::vector<std::int64_t>{20, 30};
        EXPECT_EQ(row_seconds(*s.find("a", "v")), a_times);
        EXPECT_EQ(row_seconds(*s.find("a", "w")), a_times);
        EXPECT_EQ(row_seconds(*s.find("b", "v")), b_times);
        EXPECT_EQ(row_seconds(*s.find("b", "w")), b_times);
        // The values move with their times.
        EXPECT_EQ((row_values<std::int64_t>(*s.find("a", "w"))),
                  (c.a_keeps ? std::vector<std::int64_t>{1, 2} : std::vector<std::int64_t>{1}));
        // Values 1 to 4 are distinct across the two w columns, so a wrong row erased shows even
        // where the count of rows is right.
        EXPECT_EQ((row_values<std::int64_t>(*s.find("b", "w"))),
                  (c.a_keeps ? std::vector<std::int64_t>{4} : std::vector<std::int64_t>{3, 4}));
    }
}

TEST(RestrictDeduplication, IntegersTimesAndStringsFollowTheirOwnComparisons) {
    struct restriction_kind_case {
        const char* name;
        aggregation_type kind;
        std::shared_ptr<timestamped_column> a, b;
        bool a_keeps;
    };
    // Both tables have just this one time, so exactly one row survives a case and the column sizes
    // alone name the winner.
    const auto t = at_seconds({20});
    // The timespec pair given here is the value being compared; the row's own time is still t.
    const auto times = [&](mvl::timespec a, mvl::timespec b) {
        return std::pair{column_with_rows<mvl::timespec>(3, t, {a}),
                         column_with_rows<mvl::timespec>(3, t, {b})};
    };
    // Seconds and fraction are both mirrored, so the magnitudes are equal and abs_min keeps the
    // later row, as it does for doubles.
    const auto [ta, tb] = times({-3, -5}, {3, 5});
    // 2 s beats 1 s under max even though the first value has the larger second part, 900 against
    // 0.
    const auto [ua, ub] = times({1, 900}, {2, 0});
    // Under first the earlier row would normally stay; being null, it gives way to the later one.
    const auto [va, vb] = times(mvl::timespec::null(), {-7, 0});
    const restriction_kind_case cases[] = {
        {"int64 max", aggregation_type::max, int64_column(t, {5}), int64_column(t, {7}), false},
        {"int64 min", aggregation_type::min, int64_column(t, {5}), int64_column(t, {7}), true},
        // The minimum integer is the null: it loses whatever the rule.
        {"int64 null kept", aggregation_type::max, int64_column(t, {null_integer}), int64_column(t, {-7}),
         false},
        {"int64 abs_max of -9 and 7", aggregation_type::abs_max, int64_column(t, {-9}), int64_column(t, {7}),
         true},
        {"time abs_min of equal magnitudes", aggregation_type::abs_min, ta, tb, false},
        {"time max by seconds first", aggregation_type::max, ua, ub, false},
        {"time null kept", aggregation_type::first, va, vb, false},
        {"string max keeps the first", aggregation_type::max, string_column(t, {"z"}),
         string_column(t, {"a"}), true},
        {"string min keeps the first", aggregation_type::min, string_column(t, {"a"}),
         string_column(t, {"z"}), true},
        {"string last", aggregation_type::last, string_column(t, {"a"}), string_column(t, {"z"}), false},
        {"string empty kept loses", aggregation_type::max, string_column(t, {""}), string_column(t, {"a"}),
         false},
    };
    // A pruned column may lose its only row, so the columns built for a case are used in that case
    // alone.
    for (const restriction_kind_case& c : cases) {
        SCOPED_TRACE(c.name);
        statement_fixture s({"a", "b"});
        restrict_by(s, c.kind);
        s.add("a", "v", c.a);
        s.add("b", "v", c.b);
        ASSERT_EQ(prune_column_requests(s.environment), MVL_SUCCESS);
        EXPECT_EQ(s.find("a", "v")->size(), c.a_keeps ? 1u : 0u);
        EXPECT_EQ(s.find("b", "v")->size(), c.a_keeps ? 0u : 1u);
    }
}

// The winner so far has to be carried along: under max b's 9.0 beats a's 1.0 and must then still
// beat c's 3.0, which comes after it.
TEST(RestrictDeduplication, SeveralTablesAtOneTimeLeaveOneRow) {
    // Under last the third table keeps the row; under max the largest wherever it stands; a table
    // without the restriction column loses nothing.
    for (const auto kind : {aggregation_type::last, aggregation_type::max}) {
        SCOPED_TRACE(static_cast<int>(kind));
        statement_fixture s({"a", "b", "c", "d"});
        restrict_by(s, kind);
        s.add("a", "v", double_column(at_seconds({5}), {1.0}));
        s.add("b", "v", double_column(at_seconds({5}), {9.0}));
        s.add("c", "v", double_column(at_seconds({5}), {3.0}));
        // Table d shares the time but has only w, so it takes no part in the comparison and its
        // row stays.
        s.add("d", "w", double_column(at_seconds({5}), {4.0}));
        ASSERT_EQ(prune_column_requests(s.environment), MVL_SUCCESS);
        const bool last = kind == aggregation_type::last;
        EXPECT_EQ(s.find("a", "v")->size(), 0u);
        EXPECT_EQ(s.find("b", "v")->size(), last ? 0u : 1u);
        EXPECT_EQ(s.find("c", "v")->size(), last ? 1u : 0u);
        EXPECT_EQ(s.find("d", "w")->size(), 1u);
    }
}

// The rows lie at 1 s in a and 2 s in b, so there are no duplicates and a missing column can only
// come from dropping its request.
TEST(RestrictDeduplication, OnlyTheHiddenRestrictionRequestsAreDropped) {
    statement_fixture s({"a", "b"});
    restrict_by(s, aggregation_type::max);
    s.select("a", "w", 0);
    s.select("b", "w", 0);
    // The last argument marks the item as hidden, which is what separates a.v from b.v here.
    s.select("a", "v", 1, true);
    s.select("b", "v", 1, false);
    s.add("a", "w", double_column(at_seconds({1}), {1.0}));
    s.add("b", "w", double_column(at_seconds({2}), {1.0}));
    s.add("a", "v", double_column(at_seconds({1}), {1.0}));
    s.add("b", "v", double_column(at_seconds({2}), {1.0}));
    ASSERT_EQ(prune_column_requests(s.environment), MVL_SUCCESS);
    EXPECT_EQ(s.find("a", "v"), nullptr);
    EXPECT_NE(s.find("b", "v"), nullptr);  // selected, not hidden
    EXPECT_NE(s.find("a", "w"), nullptr);  // not the restriction column
    // Four columns were added and only a.v went.
    EXPECT_EQ(s.environment.columns.size(), 3u);

    // The walk stops at the first entry that is not a column: a hidden one after it is not found.
    statement_fixture t({"a", "b"});
    restrict_by(t, aggregation_type::max);
    // A constant comes first in the selection, ahead of the hidden a.v, and so ends the search
    // before that item is reached.
    t.selected.emplace_back(std::string(), expression(std::int64_t{1}), 0u, false);
    t.select("a", "v", 1, true);
    const auto a_v = t.add("a", "v", double_column(at_seconds({1}), {1.0}));
    EXPECT_FALSE(is_hidden_restriction_request(plain_request_key("a", "v"), a_v, t.environment));
}

// When the client folds the aggregations, a shown count(v) reads v's plain rows: the hidden
// restriction item over v must not take them away, whether the item names a.v or v of every
// table. When the nodes answered count(a.v) itself, the plain rows serve only the hidden item.
TEST(RestrictDeduplication, PlainRowsAShownClientAggregationReadsStay) {
    // nodes_counted says whether a count result for a.v is already among the columns, and kept
    // whether the plain rows of a.v must outlive pruning.
    const struct {
        const char* what;
        identifier counted;
        bool nodes_counted;
        bool kept;
    } cases[] = {
        {"the client counts a.v", identifier("a", "v"), false, true},
        {"the client counts v of every table", identifier("v"), false, true},
        {"the client counts b.v only", identifier("b", "v"), false, false},
        {"the nodes counted a.v", identifier("a", "v"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        statement_fixture s({"a", "b"});
        restrict_by(s, aggregation_type::first);
        // This shown item is what may still need the plain rows; the item over a.v selected next
        // is the hidden one.
        s.selected.emplace_back(std::string(), testing::eagg(aggregation_type::count, expression(c.counted)),
                                0u, false);
        s.select("a", "v", 1, true);
        s.add("a", "v", double_column(at_seconds({1, 2}), {1.0, 2.0}));
        if (c.nodes_counted) {
            // The nodes' answer sits under the same key as the plain rows except for its kind, so
            // both can be in the map at once. Its value 2.0 is the count of the two rows above.
            column_request_key counted = plain_request_key("a", "v");
            counted.kind = static_cast<std::uint8_t>(aggregation_type::count);
            s.environment.columns[counted] = double_column(at_seconds({0}), {2.0});
        }
        ASSERT_EQ(prune_column_requests(s.environment), MVL_SUCCESS);
        EXPECT_EQ(s.find("a", "v") != nullptr, c.kept);
    }
}

TEST(RestrictDeduplication, OneTableNoColumnsOrNoRestrictionChangeNothing) {
    // With one table there is nothing to compare across, so both rows at 1 s stay, and even the
    // hidden request is kept.
    statement_fixture one({"a"});
    restrict_by(one, aggregation_type::max);
    one.select("a", "v", 0, true);
    one.add("a", "v", double_column(at_seconds({1, 1}), {1.0, 2.0}));
    ASSERT_EQ(prune_column_requests(one.environment), MVL_SUCCESS);
    ASSERT_NE(one.find("a", "v"), nullptr);
    EXPECT_EQ(one.find("a", "v")->size(), 2u);

    statement_fixture none({"a", "b"});
    restrict_by(none, aggregation_type::max);
    EXPECT_EQ(prune_column_requests(none.environment), MVL_SUCCESS);
    EXPECT_TRUE(none.environment.columns.empty());

    // Two tables at one time, but the statement has no RESTRICT TO.
    statement_fixture plain({"a", "b"});
    // Set by hand instead of through restrict_by, so that the column is named while restricted is
    // not switched on.
    plain.environment.restriction.column = {{}, std::string(), "v"};
    plain.select("a", "v", 0, true);
    plain.add("a", "v", double_column(at_seconds({1}), {1.0}));
    plain.add("b", "v", double_column(at_seconds({1}), {2.0}));
    ASSERT_EQ(prune_column_requests(plain.environment), MVL_SUCCESS);
    ASSERT_NE(plain.find("a", "v"), nullptr);
    EXPECT_EQ(plain.find("a", "v")->size(), 1u);
    EXPECT_EQ(plain.find("b", "v")->size(), 1u);
}

// The clash is int64 2 against double 2.5 at 20 s. After the error both tables must still have
// their rows and the hidden a.v must still be requested, so the whole merge has to succeed before
// the first erase or drop.
TEST(RestrictDeduplication, StorageKindsThatCannotBeComparedFailBeforeAnythingChanges) {
    statement_fixture s({"a", "b"});
    restrict_by(s, aggregation_type::max);
    s.select("a", "v", 0, true);
    s.add("a", "v", int64_column(at_seconds({10, 20}), {1, 2}));
    s.add("b", "v", double_column(at_seconds({20}), {2.5}));
    s.add("b", "w", double_column(at_seconds({20}), {2.5}));
    EXPECT_EQ(prune_column_requests(s.environment), MVL_E_INTERNAL_LOCAL);
    EXPECT_EQ(s.environment.messages, (message_list{"Restriction columns with different types"}));
    ASSERT_NE(s.find("a", "v"), nullptr);
    EXPECT_EQ(s.find("a", "v")->size(), 2u);
    EXPECT_EQ(s.find("b", "v")->size(), 1u);
    EXPECT_EQ(s.find("b", "w")->size(), 1u);

    // No comparison is needed under first, nor against a null: the rows are decided.
    for (const bool null_kept : {false, true}) {
        statement_fixture u({"a", "b"});
        restrict_by(u, null_kept ? aggregation_type::max : aggregation_type::first);
        // With null_kept the null integer loses to 2.5 without the two types being compared;
        // otherwise first keeps the 1 just for standing earlier.
        u.add("a", "v", int64_column(at_seconds({20}), {null_kept ? null_integer : 1}));
        u.add("b", "v", double_column(at_seconds({20}), {2.5}));
        ASSERT_EQ(prune_column_requests(u.environment), MVL_SUCCESS);
        EXPECT_EQ(u.find("a", "v")->size(), null_kept ? 0u : 1u);
        EXPECT_EQ(u.find("b", "v")->size(), null_kept ? 1u : 0u);
    }
}

TEST(RestrictDeduplication, EraseRowsMovesRunsAndReleasesTheErasedStrings) {
    auto column =
        string_column(at_seconds({0, 1, 2, 3, 4, 5, 6, 7}), {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"});
    // A second reference to the text of row 3. Once that row is erased, a use count of 1 means the
    // column no longer holds it, not even in a leftover slot behind the shortened end.
    const mvl::shared_buffer r3 = column->rows<buffer_rows>().values[3];
    // Runs of one and of two rows, the last row, and a row past the end that is not there.
    erase_rows({0, 3, 4, 7, 12}, *column);
    EXPECT_EQ(row_seconds(*column), (std::vector<std::int64_t>{1, 2, 5, 6}));
    EXPECT_EQ(row_texts(*column), (std::vector<std::string>{"r1", "r2", "r5", "r6"}));
    EXPECT_EQ(r3.use_count(), 1);

    auto shorter = double_column(at_seconds({0, 1, 2}), {0.0, 1.0, 2.0});
    // Only rows 0 to 2 exist, so 3 and 4 are ignored and row 0 is left.
    erase_rows({1, 2, 3, 4}, *shorter);
    EXPECT_EQ(row_values<double>(*shorter), std::vector<double>{0.0});
}

// The merge as first written: at every step a scan of all cursors for the smallest time.
std::vector<std::vector<std::uint32_t>> reference_removals(std::vector<restriction_cursor> cursors,
                                                           merge_rule rule) {
    // Reads the current row without a bounds check; callers must first see that the cursor still
    // has a row.
    const auto time_at = [](const restriction_cursor& c) {
        return std::visit([&](const auto& r) { return r.times[c.row]; }, c.column->storage());
    };
    // Each pass settles one row per cursor standing at the least time, and the loop ends when no
    // cursor has a row left.
    for (;;) {
        mvl::timespec least{std::numeric_limits<std::int64_t>::max(),
                            std::numeric_limits<std::int64_t>::max()};
        std::size_t kept = cursors.size();
        // The strict comparison makes the earliest cursor at the least time the first one kept.
        // The rules first and last, and ties, depend on this table order.
        for (std::size_t i = 0; i < cursors.size(); ++i)
            if (cursors[i].row < cursors[i].column->size() && time_at(cursors[i]) < least) {
                least = time_at(cursors[i]);
                kept = i;
            }
        if (kept == cursors.size()) break;
        for (std::size_t i = 0; i < cursors.size(); ++i) {
            if (i == kept || cursors[i].row >= cursors[i].column->size() || time_at(cursors[i]) != least)
                continue;
            // True means the newcomer wins: the row kept so far is recorded as removed, its cursor
            // moves on, and later cursors are compared with the new winner.
            if (resolve_duplicate_point(cursors[kept], cursors[i], rule)) {
                cursors[kept].removed.push_back(cursors[kept].row++);
                kept = i;
            } else {
                cursors[i].removed.push_back(cursors[i].row++);
            }
        }
        // The winner advances without being recorded. If its next row has the same time, the next
        // pass treats it as a new contest, so repeats inside one table are not removed for their
        // own sake.
        ++cursors[kept].row;
    }
    std::vector<std::vector<std::uint32_t>> out;
    for (const restriction_cursor& c : cursors) out.push_back(c.removed);
    return out;
}

TEST(RestrictDeduplication, ManyTablesAndLongRunsOfEqualTimesMatchTheOneScanPerTimeMerge) {
    // The fixed seed gives the same tables on each run, so a mismatch can be reproduced.
    std::mt19937 random(60203);
    for (const auto kind : {aggregation_type::max, aggregation_type::abs_min, aggregation_type::last}) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i) names.push_back(fmt::format("t{}", 100 + i));
        statement_fixture s(names);
        restrict_by(s, kind);
        for (const std::string& n : names) {
            // Few distinct times, so that runs of equal times are long, within and across tables.
            std::vector<std::int64_t> times(200 + random() % 200);
            for (auto& t : times) t = static_cast<std::int64_t>(random() % 30);
            // The merge looks only at each cursor's current row, so times must ascend within a
            // column.
            std::sort(times.begin(), times.end());
            std::vector<mvl::timespec> at;
            std::vector<double> values;
            for (const std::int64_t t : times) {
                at.push_back({t, 0});
                // Gives -4 to 4, with 4 turned into NaN: the narrow range makes equal values,
                // equal magnitudes and missing values common.
                const int v = static_cast<int>(random() % 9) - 4;
                values.push_back(v == 4 ? not_a_number : v);
            }
            s.add(n, "v", double_column(at, values));
        }
        const std::vector<restriction_cursor> merged = merge_restricted_rows(s.environment);
        ASSERT_EQ(merged.size(), names.size());
        // The reference collects fresh cursors from the same environment, so the comparison holds
        // only while merge_restricted_rows records row numbers without erasing the rows.
        const auto expected = reference_removals(collect_restriction_cursors(s.environment),
                                                 *accumulator_kind_of(restriction_code(kind)));
        std::size_t removed = 0;
        for (std::size_t i = 0; i < merged.size(); ++i) {
            EXPECT_EQ(merged[i].removed, expected[i]) << merged[i].table;
            removed += merged[i].removed.size();
        }
        // Without this, two merges that removed nothing would also agree.
        EXPECT_GT(removed, 0u);
    }

    // Two tables with one long run each at one time: one row of each pair goes, in order.
    statement_fixture s({"a", "b"});
    restrict_by(s, aggregation_type::max);
    const std::size_t n = 200000;
    // Each of a's 200000 rows meets one of b's and loses, 1.0 against 2.0 under max. The one extra
    // row of b then finds no rival, so b keeps all 200001.
    s.add("a", "v", double_column(std::vector<mvl::timespec>(n, {7, 0}), std::vector<double>(n, 1.0)));
    s.add("b", "v",
          double_column(std::vector<mvl::timespec>(n + 1, {7, 0}), std::vector<double>(n + 1, 2.0)));
    ASSERT_EQ(prune_column_requests(s.environment), MVL_SUCCESS);
    EXPECT_EQ(s.find("a", "v")->size(), 0u);
    EXPECT_EQ(s.find("b", "v")->size(), n + 1);
}

}  // namespace
}  // namespace mvl::query
