// The extraction phase of a GROUP BY SELECT that the nodes aggregate per table (127, 130 when
// restricted) against stand-in nodes that each answer a part of the groups: direct extraction
// per table with GROUP BY $table, "$multitables" groups without it, the rows a restricted
// statement selected sent with its requests, the refusal of a reply column nobody asked for, and
// the completion of a GROUP BY duration alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "query/execution/group_accumulator.h"
#include "query/execution/result_extraction.h"
#include "query/tree/tree_testing.h"
#include "runtime/names/entry_names.h"
#include "runtime/serialization/input_stream.h"
#include "tests/cluster/selected_aggregation_answers.h"
#include "tests/cluster/table_aggregation_answers.h"
#include "tests/requests/connected_cluster_testing.h"
#include "tests/runner/grouped_fetch_testing.h"
#include "tests/support/log_capture.h"

namespace mvl::query::result_extraction_cluster_test {
namespace {

using mvl::testing::aggregation_answer_entry;
using mvl::testing::stored_row;

// The same numbers serve as the request's code in a column key and as the code of a state in a
// node's reply. The extraction matches one with the other, so both sides have to use these
// constants.
constexpr std::uint8_t count_code = 8, sum_code = 9;
// Tables "t" and "u": column "g" (int64) at index 0, "v" (double) at index 1.
constexpr std::uint64_t g_index = 0, v_index = 1;
// Lives at namespace scope because the fixture's view keeps only a span on it.
const time::interval first_hour{{0, 0}, {3600, 0}};

using grouped_fetch_testing::request_key;

// Puts the values one second apart from second 0 on, so every list of fewer than 3600 values stays
// inside the first hour.
std::vector<stored_row> rows_of(std::initializer_list<double> values) {
    std::vector<stored_row> rows;
    std::int64_t s = 0;
    for (double v : values) rows.push_back({{s++, 0}, v});
    return rows;
}

// Per node a part of the groups of v in the first hour, grouped by g: count and sum of the rows.
aggregation_answer_entry answer_of(std::vector<std::pair<std::int64_t, std::vector<stored_row>>> groups,
                                   std::uint64_t column = v_index) {
    aggregation_answer_entry e;
    e.range = first_hour;
    e.group_by = {g_index};
    mvl::testing::aggregation_answer_column c;
    c.index = column;
    // The same rows are attached to both codes and the answering side derives the states from
    // them: {7, {1, 2, 3}} stands for a count of 3 and a sum of 6 in the group g = 7.
    for (auto& [g, rows] : groups) c.groups.push_back({{g}, {{count_code, rows}, {sum_code, rows}}});
    e.columns.push_back(std::move(c));
    return e;
}

// Holds what an extraction_workspace is built on: the connected nodes, the view as planning would
// leave it, and the table the resulting columns go to. A test describes the answers with answer(),
// the question with ask(), and then runs the phase on a workspace made from these members.
struct extraction_cluster {
    mvl::testing::connected_cluster c;
    // Shared with the answers installed on the nodes, which count the plain and the restricted
    // requests apart.
    std::shared_ptr<mvl::testing::table_aggregation_calls> calls =
        std::make_shared<mvl::testing::table_aggregation_calls>();
    extraction_view view;
    column_request_table columns;

    explicit extraction_cluster(std::size_t nodes) : c(nodes) {
        mvl::testing::stored_table t;
        t.shard_size_ms = 3'600'000;
        t.columns = {{"g", 2, ""}, {"v", 0, ""}};
        for (const std::string name : {"t", "u"}) {
            // The definition goes to the node that owns the table's name, and the view gets the
            // same shard size. It is in milliseconds: 3'600'000 is one hour.
            c.nodes->node(c.owner(name)).tables().put(name, t);
            view.shard_sizes[name] = t.shard_size_ms;
        }
        // A span does not own its intervals. A test that sets other ranges must keep their vector
        // alive for as long as the view is used.
        view.time_ranges = std::span<const time::interval>(&first_hour, 1);
        // Groups by one hour, which makes the first hour exactly one bucket.
        view.group_by_duration = {0, 0, 0, 3600, 0};
    }

    // Node n answers entries[n] (a node past the list answers nothing), whatever the table.
    void answer(const std::vector<std::vector<aggregation_answer_entry>>& per_node) {
        // Every node gets an answer installed, even one the list does not mention: that one
        // replies with empty bytes, so a request to it still ends.
        for (std::size_t n = 0; n < c.nodes->size(); ++n)
            mvl::testing::answer_table_aggregations(c.nodes->node(n),
                                                    n < per_node.size()
                                                        ? mvl::testing::table_aggregation_reply(per_node[n])
                                                        : std::vector<std::uint8_t>{},
                                                    calls);
    }

    // The table's count(v) and sum(v) at output positions `first` and the next.
    void ask(const std::string& table, std::uint32_t first = 0) {
        // Calling this for two tables with the same first position makes both feed the same output
        // columns, which is what lets their groups merge. Different positions, such as 0 and 2,
        // keep their aggregations apart.
        view.group_by_columns[table] = {g_index};
        for (const std::uint8_t code : {count_code, sum_code})
            view.columns_by_table[table].emplace(
                request_key(table, code),
                planned_column_request{code == count_code ? first : first + 1, column_info{0, 1, {}}});
        // Counts the tables asked so far. A test that needs another number of FROM tables must set
        // it after its last call.
        view.from_tables = view.columns_by_table.size();
    }

    // Both tables asked by a restricted statement, limited to these rows (none: not given).
    void restrict_both(const row_selection_map* selections, bool by_table) {
        // The selections are kept as a pointer, so the map must outlive the extraction. Two tables
        // without a single qualifier is the restricted form that use_result_extraction() accepts.
        ask("t");
        ask("u");
        view.group_by_table = by_table;
        view.restricted = true;
        view.single_qualifier = false;
        view.row_selections = selections;
    }
};

// The rows of a column as "time: cell" texts, sorted (groups of one bucket share its time).
std::vector<std::string> cells_of(const timestamped_column& c) {
    // Nanoseconds are left out, and a cell that is neither a count nor a double shows only its
    // type number. The order is that of the texts and not of the numbers: "0: double 10.000000"
    // comes before "0: double 6.000000", and the expected lists have to be written that way.
    std::vector<std::string> out;
    const auto times = std::visit([](const auto& r) { return r.times; }, c.storage());
    for (std::size_t row = 0; row < c.size(); ++row) {
        const mvl_query_cell_t cell = c.cell_at(row);
        std::string text = std::to_string(times[row].seconds) + ": ";
        if (cell.type == MVL_QUERY_CELL_COUNT)
            text += "count " + std::to_string(cell.value.count);
        else if (cell.type == MVL_QUERY_CELL_DOUBLE)
            text += "double " + std::to_string(cell.value.double_value);
        else
            text += "type " + std::to_string(cell.type);
        out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The selected count(t.v), count(u.v) and their names, as planning leaves them.
std::list<selected_entry> selected_counts() {
    using query::testing::eagg;
    using query::testing::eid;
    // The two entries stand at positions 0 and 1. Their names are what the tests look at, since
    // merging tables adds entries to this list.
    std::list<selected_entry> selected;
    selected.emplace_back("t.v", eagg(aggregation_type::count, eid("t", "v")), 0, false);
    selected.emplace_back("u.v", eagg(aggregation_type::count, eid("u", "v")), 1, false);
    return selected;
}

std::vector<std::string> names_of(const std::list<selected_entry>& selected) {
    std::vector<std::string> names;
    for (const selected_entry& s : selected) names.push_back(s.name);
    return names;
}

// On three nodes group 7 arrives as {1, 2} from the first node and {3} from the second, while the
// third reports no group. The states must add up to the same count 3 and sum 6 that a single node
// gives at once, so both ring sizes share their expectations.
TEST(ResultExtraction, WithGroupByTableEachTableExtractsDirectly) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        extraction_cluster f(nodes);
        // Group 7 is split over the nodes when there are three.
        if (nodes == 1)
            f.answer({{answer_of({{7, rows_of({1, 2, 3})}, {9, rows_of({5})}})}});
        else
            f.answer({{answer_of({{7, rows_of({1, 2})}})},
                      {answer_of({{7, rows_of({3})}, {9, rows_of({5})}})},
                      {}});
        f.ask("t");
        f.ask("u");
        f.view.group_by_table = true;
        std::list<selected_entry> selected = selected_counts();
        f.view.selected = &selected;
        extraction_workspace w{f.c.handle(), f.view, f.columns};
        ASSERT_TRUE(use_result_extraction(w));
        ASSERT_EQ(extract_select_results(w), MVL_SUCCESS);
        EXPECT_GT(f.calls->plain.load(), 0);
        EXPECT_EQ(f.calls->restricted.load(), 0);
        // The values behind the states: four rows, two codes, two tables.
        EXPECT_EQ(w.extracted_values, 16u);
        for (const std::string table : {"t", "u"}) {
            SCOPED_TRACE(table);
            EXPECT_EQ(cells_of(*f.columns.at(request_key(table, count_code))),
                      (std::vector<std::string>{"0: count 1", "0: count 3"}));
            EXPECT_EQ(cells_of(*f.columns.at(request_key(table, sum_code))),
                      (std::vector<std::string>{"0: double 5.000000", "0: double 6.000000"}));
        }
        // With GROUP BY $table the groups of t and u stay apart, so no merged column may appear
        // beside the two tables' own.
        EXPECT_FALSE(f.columns.contains(request_key(multitables_table().table, count_code)));
        // Nothing merged: the selected list stays as planned.
        EXPECT_EQ(names_of(selected), (std::vector<std::string>{"t.v", "u.v"}));
    }
}

// Both tables get the same answer and feed the same positions, so each group doubles: g = 7 has 2
// + 2 rows and the sum 3 + 3 = 6, g = 9 has 1 + 1 rows and the sum 5 + 5 = 10. The restricted run
// gives no selected rows and must lead to the same values over the other kind of request.
TEST(ResultExtraction, WithoutGroupByTableTheTablesMeetInMultitablesGroups) {
    for (const bool restricted : {false, true})
        for (std::size_t nodes : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(nodes) + (restricted ? " restricted" : ""));
            extraction_cluster f(nodes);
            // Only the first node reports groups; with three nodes the other two answer empty, yet
            // they are still asked, which the request count below relies on.
            f.answer({{answer_of({{7, rows_of({1, 2})}, {9, rows_of({5})}})}});
            f.ask("t");
            f.ask("u");
            f.view.restricted = restricted;
            f.view.single_qualifier = false;
            std::list<selected_entry> selected = selected_counts();
            f.view.selected = &selected;
            extraction_workspace w{f.c.handle(), f.view, f.columns};
            ASSERT_TRUE(use_result_extraction(w));
            ASSERT_EQ(extract_select_results(w), MVL_SUCCESS);
            // One request per table and node.
            EXPECT_EQ((restricted ? f.calls->restricted : f.calls->plain).load(),
                      static_cast<int>(2 * nodes));
            EXPECT_EQ((restricted ? f.calls->plain : f.calls->restricted).load(), 0);
            // Both tables report both groups: every group is one row of "$multitables" columns.
            ASSERT_EQ(w.groups.groups.size(), 2u);
            const std::string multi(multitables_table().table);
            EXPECT_EQ(cells_of(*f.columns.at(request_key(multi, count_code))),
                      (std::vector<std::string>{"0: count 2", "0: count 4"}));
            EXPECT_EQ(cells_of(*f.columns.at(request_key(multi, sum_code))),
                      (std::vector<std::string>{"0: double 10.000000", "0: double 6.000000"}));
            // Once merged, the result exists only under the "$multitables" name and not under that
            // of a table as well.
            EXPECT_FALSE(f.columns.contains(request_key("t", count_code)));
            // Each selected entry gains its "$multitables" form once, right after it.
            EXPECT_EQ(names_of(selected), (std::vector<std::string>{"t.v", multi + ".v", "u.v"}));
        }
}

// The rows of table t's bucket 0 selected by the restriction: bit i is the bucket's i-th row.
client::ranged_selection selected_in_first_hour(const std::string& table, std::uint64_t word,
                                                std::string shard = {}) {
    // Without a shard name the entry name of the table's bucket 0 is used; a test passes a name of
    // its own to try one that can't be read. The bitmap covers four rows, of which 0b1101 selects
    // rows 0, 2 and 3.
    client::selected_shard_rows rows;
    if (shard.empty()) shard = kernel::bucket_entry_name(table, 0).alias;
    rows.shard.assign(shard.begin(), shard.end());
    rows.words = {word};
    rows.rows = 4;
    return {first_hour, {rows}};
}

// For t the rows 0 and 2 leave 1 + 3 = 4 in group 7, and row 3 leaves 5 in group 9. For u only row
// 1 remains, so group 7 has count 1 and sum 2, and group 9 has no row left and must not appear at
// all.
TEST(ResultExtraction, ARestrictedStatementAggregatesOnlyTheRowsTheRestrictionSelected) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        extraction_cluster f(nodes);
        // Node 0 holds the rows of both tables: g = 7 at 0, 1, 2 s and g = 9 at 3 s.
        std::vector<stored_row> sevens = {{{0, 0}, 1.0}, {{1, 0}, 2.0}, {{2, 0}, 3.0}};
        std::vector<stored_row> nines = {{{3, 0}, 5.0}};
        const auto log = std::make_shared<mvl::testing::selected_aggregation_log>();
        // Every node records the requests it gets, but only the first has groups to answer with.
        // The same rows serve both tables, so any difference between t and u comes from the
        // selections.
        for (std::size_t n = 0; n < nodes; ++n)
            mvl::testing::answer_selected_table_aggregations(
                f.c.nodes->node(n),
                n == 0 ? std::vector<aggregation_answer_entry>{answer_of({{7, sevens}, {9, nines}})}
                       : std::vector<aggregation_answer_entry>{},
                f.calls, log);
        // t keeps rows 0, 2 and 3; u row 1 alone.
        row_selection_map selections;
        selections["t"] = {selected_in_first_hour("t", 0b1101)};
        selections["u"] = {selected_in_first_hour("u", 0b0010)};
        f.restrict_both(&selections, true);
        extraction_workspace w{f.c.handle(), f.view, f.columns};
        ASSERT_EQ(extract_select_results(w), MVL_SUCCESS);
        // One restricted request per table and node: the nodes without groups are asked as well.
        EXPECT_EQ(f.calls->restricted.load(), static_cast<int>(2 * nodes));
        EXPECT_EQ(f.calls->plain.load(), 0);
        EXPECT_EQ(cells_of(*f.columns.at(request_key("t", count_code))),
                  (std::vector<std::string>{"0: count 1", "0: count 2"}));
        EXPECT_EQ(cells_of(*f.columns.at(request_key("t", sum_code))),
                  (std::vector<std::string>{"0: double 4.000000", "0: double 5.000000"}));
        EXPECT_EQ(cells_of(*f.columns.at(request_key("u", count_code))),
                  (std::vector<std::string>{"0: count 1"}));
        EXPECT_EQ(cells_of(*f.columns.at(request_key("u", sum_code))),
                  (std::vector<std::string>{"0: double 2.000000"}));
        // Every column aggregation carried its table's rows, with the bucket's number.
        const std::lock_guard lock(log->mutex);
        ASSERT_EQ(log->requests.size(), 2 * nodes);
        for (const auto& request : log->requests) {
            SCOPED_TRACE(request.table);
            ASSERT_EQ(request.entries.size(), 1u);
            // The two columns are the count and the sum. Each carries a selection of its own, so
            // the check runs per column and not once per entry.
            ASSERT_EQ(request.entries[0].columns.size(), 2u);
            for (const auto& column : request.entries[0].columns) {
                ASSERT_TRUE(column.selection.has_value());
                ASSERT_EQ(column.selection->size(), 1u);
                const client::bucket_selection& s = column.selection->front();
                EXPECT_EQ(s.range, first_hour);
                ASSERT_EQ(s.buckets.size(), 1u);
                // The request names the bucket by its number, which was taken from the shard's
                // entry name.
                EXPECT_EQ(s.buckets[0].bucket, 0);
                EXPECT_EQ(s.buckets[0].rows.words,
                          (std::vector<std::uint64_t>{request.table == "t" ? 0b1101u : 0b0010u}));
            }
        }
    }
}

// A table that has no entry in a given selection map has no selected row, which differs from
// giving no map at all. In the first case the table is skipped; in the second, further down, every
// row counts.
TEST(ResultExtraction, ATableTheRestrictionSelectedNothingOfIsNotAsked) {
    extraction_cluster f(1);
    const auto log = std::make_shared<mvl::testing::selected_aggregation_log>();
    mvl::testing::answer_selected_table_aggregations(
        f.c.nodes->node(0), {answer_of({{7, {{{0, 0}, 1.0}, {{1, 0}, 2.0}}}})}, f.calls, log);
    row_selection_map selections;
    // Selects the first of the two rows in the answer, so the count is 1 where the unrestricted
    // request below gives 2.
    selections["t"] = {selected_in_first_hour("t", 0b01)};
    f.restrict_both(&selections, true);
    extraction_workspace w{f.c.handle(), f.view, f.columns};
    ASSERT_EQ(extract_select_results(w), MVL_SUCCESS);
    EXPECT_EQ(f.calls->restricted.load(), 1);
    EXPECT_EQ(cells_of(*f.columns.at(request_key("t", count_code))),
              (std::vector<std::string>{"0: count 1"}));
    // The skipped table leaves no trace: no column in the result and no entry in the workspace's
    // function table.
    EXPECT_FALSE(f.columns.contains(request_key("u", count_code)));
    EXPECT_FALSE(w.function_table.contains(function_key{"u", v_index}));

    // Without the restriction's rows the nodes aggregate every row, as an unrestricted request.
    extraction_cluster g(1);
    mvl::testing::answer_selected_table_aggregations(
        g.c.nodes->node(0), {answer_of({{7, {{{0, 0}, 1.0}, {{1, 0}, 2.0}}}})}, g.calls, log);
    g.ask("t");
    g.view.restricted = true;
    g.view.single_qualifier = false;
    // Set by hand after ask(), which counted one table. Two FROM tables are what makes the groups
    // go to the merged columns although only t delivers any.
    g.view.from_tables = 2;
    extraction_workspace all{g.c.handle(), g.view, g.columns};
    ASSERT_EQ(extract_select_results(all), MVL_SUCCESS);
    // Grouped by columns over several tables every group is a row of the "$multitables" columns,
    // also where one table alone fed it.
    EXPECT_EQ(cells_of(*g.columns.at(request_key(multitables_table().table, count_code))),
              (std::vector<std::string>{"0: count 2"}));
}

TEST(ResultExtraction, AShardNameWithoutItsBucketEndsThePhaseBeforeAnythingIsSent) {
    // Three ways for a name to lack its bucket: nothing after the last dot, letters behind the
    // digits, and none of the expected parts. The second shows that the number has to fill the
    // rest of the name, so "12x" is not read as 12.
    for (const std::string shard : {"..ts.t.bkt.", "..ts.t.bkt.12x", "bucket"}) {
        SCOPED_TRACE(shard);
        extraction_cluster f(1);
        f.answer({{answer_of({{7, rows_of({1})}})}});
        row_selection_map selections;
        selections["t"] = {selected_in_first_hour("t", 1, shard)};
        f.restrict_both(&selections, false);
        extraction_workspace w{f.c.handle(), f.view, f.columns};
        // Has to exist before the extraction runs, since the message is looked for in what it
        // captured.
        mvl::testing::log_capture logs;
        EXPECT_EQ(extract_select_results(w), MVL_E_INTERNAL_LOCAL);
        EXPECT_TRUE(logs.contains("cannot read the bucket of shard " + shard));
        EXPECT_EQ(f.calls->restricted.load(), 0);
    }
}

// The input is deliberately out of order: its first element is moved to the later hour. The words
// 1 and 2 identify the two elements, so the word 2 in front proves that a selection moved together
// with its range and not only the ranges were sorted.
TEST(ResultExtraction, SelectionsTravelSortedByTimeRangeWithTheirBucketNumbers) {
    const time::interval later{{3600, 0}, {7200, 0}};
    std::vector<client::ranged_selection> rows = {selected_in_first_hour("t", 1),
                                                  selected_in_first_hour("t", 2)};
    rows[0].range = later;
    // A bucket of one hour before the epoch checks that the sign in the name survives the parsing.
    // It has no relation to the range it is paired with, which is not compared with the bucket
    // here.
    const std::string negative = kernel::bucket_entry_name("t", -3'600'000).alias;
    rows[0].bitmaps[0].shard.assign(negative.begin(), negative.end());
    std::vector<client::bucket_selection> out;
    ASSERT_EQ(bucket_selections(rows, out), MVL_SUCCESS);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].range, first_hour);
    EXPECT_EQ(out[0].buckets[0].bucket, 0);
    EXPECT_EQ(out[0].buckets[0].rows.words, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(out[1].range, later);
    EXPECT_EQ(out[1].buckets[0].bucket, -3'600'000);
}

TEST(ResultExtraction, AReplyColumnNobodyAskedForEndsThePhase) {
    for (const bool group_by_table : {true, false}) {
        SCOPED_TRACE(group_by_table);
        extraction_cluster f(3);
        // The answer carries column index 5, while only v at index 1 was asked for. One such reply
        // from the first node is enough to end the phase, whether or not the tables are kept
        // apart.
        f.answer({{answer_of({{7, rows_of({1})}}, 5)}});
        f.ask("t");
        f.ask("u");
        f.view.group_by_table = group_by_table;
        extraction_workspace w{f.c.handle(), f.view, f.columns};
        mvl::testing::log_capture logs;
        EXPECT_EQ(extract_select_results(w), MVL_E_INTERNAL_LOCAL);
        EXPECT_TRUE(logs.contains("cannot find function for t.5"));
        EXPECT_EQ(f.calls->plain.load(), 3);  // "t" on every node; "u" is not asked after "t" failed
    }
}

TEST(ResultExtraction, ACodeNobodyAskedForEndsThePhase) {
    extraction_cluster f(1);
    aggregation_answer_entry e = answer_of({{7, rows_of({1})}});
    // The column itself was requested, but not with this code. A function is looked up by column
    // and code together, so a known column does not excuse an unknown state, and the message names
    // both.
    e.columns[0].groups[0].states.push_back({2, rows_of({1})});  // min: not requested
    f.answer({{e}});
    f.ask("t");
    extraction_workspace w{f.c.handle(), f.view, f.columns};
    mvl::testing::log_capture logs;
    EXPECT_EQ(extract_select_results(w), MVL_E_INTERNAL_LOCAL);
    EXPECT_TRUE(logs.contains("cannot find function for t.1 (request type: 2)"));
}

TEST(ResultExtraction, ThePhaseAppliesOnlyToGroupedAggregationsTheNodesCanMake) {
    // Each case changes one plain, valid view. A plain function pointer is enough for that because
    // none of the lambdas captures anything.
    struct applies_case {
        const char* name;
        void (*set)(extraction_view&);
        bool applies;
    };
    const applies_case cases[] = {
        {"grouped by a column", [](extraction_view&) {}, true},
        {"no GROUP BY column", [](extraction_view& v) { v.group_by_columns.clear(); }, false},
        {"an ASOF join", [](extraction_view& v) { v.asof = true; }, false},
        {"grouped at the client", [](extraction_view& v) { v.client_side_grouping = true; }, false},
        {"no time ranges", [](extraction_view& v) { v.time_ranges = {}; }, false},
        {"no column requests", [](extraction_view& v) { v.columns_by_table.clear(); }, false},
        {"restricted over one table",
         [](extraction_view& v) {
             v.restricted = true;
             v.single_qualifier = false;
             v.from_tables = 1;
         },
         false},
        {"restricted with a single qualifier",
         [](extraction_view& v) {
             v.restricted = true;
             // Leaves single_qualifier as the view has it by default. This is the only difference
             // from the next case, which clears it and is accepted.
             v.from_tables = 2;
         },
         false},
        {"restricted over two tables",
         [](extraction_view& v) {
             v.restricted = true;
             v.single_qualifier = false;
             v.from_tables = 2;
         },
         true},
    };
    extraction_cluster f(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one case's change from reaching the next.
        extraction_view view = f.view;
        view.group_by_columns["t"] = {g_index};
        view.columns_by_table["t"].emplace(request_key("t", count_code),
                                           planned_column_request{0, column_info{0, 1, {}}});
        view.from_tables = 1;
        // Runs after the defaults above are set, so that a case can override them, for example by
        // clearing the GROUP BY columns or raising the number of tables.
        c.set(view);
        const extraction_workspace w{f.c.handle(), view, f.columns};
        EXPECT_EQ(use_result_extraction(w), c.applies);
    }
}

TEST(ResultExtraction, BucketsOfTheTimeRangesAreAskedOnceEach) {
    extraction_view view;
    // The second range lies inside the first, so the hour from 3600 to 7200 is covered twice. It
    // must be requested once, or its rows would count double; two buckets remain for the three
    // that the ranges span in sum.
    const std::vector<time::interval> ranges = {{{0, 0}, {7200, 0}}, {{3600, 0}, {7200, 0}}};
    view.time_ranges = ranges;
    view.group_by_duration = {0, 0, 0, 3600, 0};
    // Given as {4, 2} and expected as {2, 4} in the request's key: the column indices are sorted,
    // so the order written in GROUP BY does not matter there.
    view.group_by_columns["t"] = {4, 2};
    view.columns_by_table["t"].emplace(request_key("t", count_code),
                                       planned_column_request{0, column_info{0, 1, {}}});
    const client::table_aggregation_request request = build_bucket_requests(view, "t");
    ASSERT_EQ(request.size(), 2u);
    for (const time::interval& hour :
         {time::interval{{0, 0}, {3600, 0}}, time::interval{{3600, 0}, {7200, 0}}}) {
        const auto found = request.find(client::table_aggregation_key{hour, {2, 4}});
        ASSERT_NE(found, request.end()) << hour.begin.seconds;
        ASSERT_EQ(found->second.size(), 1u);
        EXPECT_EQ(found->second[0].column, 1u);
        EXPECT_EQ(found->second[0].type, aggregation_type::count);
    }
}

// Feeds the tables by hand instead of calling extract_select_results(), so the steps must follow
// in its order: prepare the tables, accumulate each reply, then transfer the groups. Only t has
// rows in the first hour and only u in the third; the remaining buckets must be filled in.
TEST(ResultExtraction, ADurationAloneCompletesEveryBucketOfTheRanges) {
    // A duration alone goes to the grouped fetch before this phase; its completion is the same.
    extraction_cluster f(1);
    const std::vector<time::interval> ranges = {{{0, 0}, {3 * 3600, 0}}};
    f.view.time_ranges = ranges;
    f.ask("t");
    f.ask("u", 2);  // positions of its own: nothing merges
    // Cleared only after both calls of ask(), because each call sets the GROUP BY column of its
    // table.
    f.view.group_by_columns.clear();
    extraction_workspace w{f.c.handle(), f.view, f.columns};
    prepare_extraction_tables(w);
    for (const std::int64_t hour : {0, 2}) {
        aggregation_answer_entry e = answer_of({{7, rows_of({1, 2})}});
        e.range = {{hour * 3600, 0}, {hour * 3600 + 3600, 0}};
        const std::vector<std::uint8_t> bytes = mvl::testing::table_aggregation_reply({e});
        // The stream reads from the byte vector, which therefore has to stay alive until the reply
        // is decoded.
        serialization::input_stream in(bytes.data(), bytes.size());
        client::table_aggregation_results reply;
        ASSERT_FALSE(client::read_table_aggregation_results(in, reply));
        ASSERT_EQ(accumulate_table_results(w, hour == 0 ? "t" : "u", reply), MVL_SUCCESS);
    }
    ASSERT_EQ(transfer_group_results(w), MVL_SUCCESS);
    // Each table's aggregations are its own: the columns keep its name.
    EXPECT_EQ(cells_of(*f.columns.at(request_key("t", count_code))),
              (std::vector<std::string>{"0: count 2", "3600: count 0", "7200: count 0"}));
    EXPECT_EQ(cells_of(*f.columns.at(request_key("u", count_code))),
              (std::vector<std::string>{"0: count 0", "3600: count 0", "7200: count 2"}));
    // Counting no rows gives 0, but a sum of no rows has no value. So the count has a row for all
    // three hours while the sum shows only the hour that was fed, 1 + 2 = 3.
    EXPECT_EQ(cells_of(*f.columns.at(request_key("u", sum_code))),
              (std::vector<std::string>{"7200: double 3.000000"}));
}

TEST(ResultExtraction, ADurationAloneGivesEveryBucketToAnAggregationNoGroupFed) {
    const std::vector<time::interval> ranges = {{{0, 0}, {3 * 3600, 0}}};
    // Takes the key by value and changes both the table's id and its name, so the key passed in
    // stays as it was and the result names the merged column of the same request.
    const auto multitables = [](column_request_key key) {
        key.column.table_id = multitables_table().table_id;
        key.column.table = multitables_table().table;
        return key;
    };
    // Only t's nodes kept rows, in the first hour; u's asked for nothing. Apart, u's columns
    // keep its name; at positions both tables feed, the columns are "$multitables" ones.
    const struct {
        bool t_fed;
        bool shared_positions;
        column_request_key count;
        column_request_key sum;
        std::vector<std::string> counts;
    } cases[] = {
        {true,
         false,
         request_key("u", count_code),
         request_key("u", sum_code),
         {"0: count 0", "3600: count 0", "7200: count 0"}},
        {false,
         true,
         multitables(request_key("t", count_code)),
         multitables(request_key("t", sum_code)),
         {"0: count 0", "3600: count 0", "7200: count 0"}},
        {true,
         true,
         multitables(request_key("t", count_code)),
         multitables(request_key("t", sum_code)),
         {"0: count 2", "3600: count 0", "7200: count 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count.column.table + (c.t_fed ? ", t fed" : ", nothing fed"));
        extraction_cluster f(1);
        f.view.time_ranges = ranges;
        f.ask("t");
        // Position 0 repeats the positions of t and merges the two tables; position 2 gives u the
        // positions 2 and 3 and keeps it apart.
        f.ask("u", c.shared_positions ? 0 : 2);
        f.view.group_by_columns.clear();
        extraction_workspace w{f.c.handle(), f.view, f.columns};
        prepare_extraction_tables(w);
        // When nothing is fed the transfer starts from no group at all, and the count must still
        // get a zero for each of the three hours.
        if (c.t_fed) {
            const std::vector<std::uint8_t> bytes =
                mvl::testing::table_aggregation_reply({answer_of({{7, rows_of({1, 2})}})});
            serialization::input_stream in(bytes.data(), bytes.size());
            client::table_aggregation_results reply;
            ASSERT_FALSE(client::read_table_aggregation_results(in, reply));
            ASSERT_EQ(accumulate_table_results(w, "t", reply), MVL_SUCCESS);
        }
        ASSERT_EQ(transfer_group_results(w), MVL_SUCCESS);
        ASSERT_TRUE(f.columns.contains(c.count));
        ASSERT_NE(f.columns.at(c.count), nullptr);
        EXPECT_EQ(cells_of(*f.columns.at(c.count)), c.counts);
        // A sum over no row is null: the column is there, its buckets without a value.
        ASSERT_TRUE(f.columns.contains(c.sum));
        ASSERT_NE(f.columns.at(c.sum), nullptr);
        // The column has to know its aggregation and kind even without a single value, so both are
        // checked in the cases where its cell list is empty.
        EXPECT_EQ(f.columns.at(c.sum)->aggregation(), aggregation_type::sum);
        EXPECT_EQ(f.columns.at(c.sum)->kind_word(), 3);
        // Only the case that feeds t at shared positions puts a value into the column looked at.
        // In the first case t is fed too, but the column belongs to u and stays without values.
        EXPECT_EQ(cells_of(*f.columns.at(c.sum)), c.t_fed && c.shared_positions
                                                      ? std::vector<std::string>{"0: double 3.000000"}
                                                      : std::vector<std::string>{});
    }
}

TEST(ResultExtraction, AGroupByColumnSelectedPlainlyIsEachGroupsKeyWhicheverTableMetIt) {
    // t reports groups 7, 9 and 13 of v but its g only in 7; u reports g in 9 and 11, v in 11.
    // Each group's g is its key when some table's g met it, null otherwise (13).
    static constexpr std::uint8_t plain_code = column_request_key::default_kind;
    const auto reply_of = [](std::vector<std::int64_t> v_groups, std::vector<std::int64_t> g_groups) {
        aggregation_answer_entry e;
        e.range = first_hour;
        e.group_by = {g_index};
        mvl::testing::aggregation_answer_column v, g;
        v.index = v_index;
        g.index = g_index;
        // Group 11 gets one row and the others two, so a count of 1 in the result identifies the
        // group that u reported.
        for (const std::int64_t k : v_groups)
            v.groups.push_back({{k}, {{count_code, k == 11 ? rows_of({4}) : rows_of({1, 2})}}});
        // The rows of g hold 0 and not the group's key. A 7 in the result can therefore come only
        // from the key of the group.
        for (const std::int64_t k : g_groups) g.groups.push_back({{k}, {{plain_code, rows_of({0})}}});
        e.columns = {v, g};
        return mvl::testing::table_aggregation_reply({e});
    };
    // The position of g relative to the count must not matter, so both orders are expected to give
    // the same rows.
    for (const bool g_first : {false, true}) {
        SCOPED_TRACE(g_first ? "g selected first" : "g selected last");
        extraction_cluster f(1);
        for (const std::string table : {"t", "u"}) {
            f.view.group_by_columns[table] = {g_index};
            f.view.columns_by_table[table].emplace(
                request_key(table, count_code),
                planned_column_request{g_first ? 1u : 0u, column_info{0, 1, {}}});
            f.view.columns_by_table[table].emplace(
                request_key(table, plain_code, "g"),
                planned_column_request{g_first ? 0u : 1u, column_info{2, 0, {}}});
        }
        // Set by hand because the requests were planned here without ask(). With two tables at the
        // same positions the columns are the merged ones looked up below.
        f.view.from_tables = 2;
        extraction_workspace w{f.c.handle(), f.view, f.columns};
        prepare_extraction_tables(w);
        // Group 9 is the crossing case: t delivers its count and u its g, so its row is complete
        // only if the states of both tables meet in one group. For group 13 no table reports g.
        for (const auto& [table, bytes] :
             {std::pair{"t", reply_of({7, 9, 13}, {7})}, std::pair{"u", reply_of({11}, {9, 11})}}) {
            serialization::input_stream in(bytes.data(), bytes.size());
            client::table_aggregation_results reply;
            ASSERT_FALSE(client::read_table_aggregation_results(in, reply));
            ASSERT_EQ(accumulate_table_results(w, table, reply), MVL_SUCCESS);
        }
        ASSERT_EQ(transfer_group_results(w), MVL_SUCCESS);
        const std::string multi(multitables_table().table);
        const column_request_key g_key = request_key(multi, plain_code, "g");
        const column_request_key count_key = request_key(multi, count_code);
        ASSERT_TRUE(f.columns.contains(g_key));
        ASSERT_TRUE(f.columns.contains(count_key));
        const timestamped_column& g = *f.columns.at(g_key);
        const timestamped_column& count = *f.columns.at(count_key);
        // The cells are paired by row number below, which makes sense only if both columns have
        // one row for each group.
        ASSERT_EQ(g.size(), count.size());
        std::vector<std::string> rows;
        for (std::size_t row = 0; row < g.size(); ++row) {
            const mvl_query_cell_t key = g.cell_at(row);
            const mvl_query_cell_t n = count.cell_at(row);
            rows.push_back((key.type == MVL_QUERY_CELL_INT64 ? std::to_string(key.value.int64_value)
                                                             : "type " + std::to_string(key.type)) +
                           " | " + (n.type == MVL_QUERY_CELL_COUNT ? std::to_string(n.value.count) : "none"));
        }
        // Sorted as text, so "11" stands before "7", and the group without a key, which prints its
        // type -1, comes last.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<std::string>{"11 | 1", "7 | 2", "9 | 2", "type -1 | 2"}));
    }
}

}  // namespace
}  // namespace mvl::query::result_extraction_cluster_test
