// The restriction phase over an evaluator that stands in for the nodes: the restricted columns,
// each table's default round and the residue that combines them per table, and what an empty
// result, a refused residue or a failing evaluation leaves in the row selections.
#include "query/execution/restriction_phase.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/api/translate_error.h"
#include "query/planner/query_error_code.h"
#include "query/planner/sub_condition_testing.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

// The one time range of these tests: the constructor puts it in the context and the evaluator
// labels each selection it returns with it, so the rounds' selections share one range and kept()
// can expect a single one.
const mvl::time::interval restricted_range{{0, 0}, {60, 0}};

// Columns "t1.a" (index 1), "t1.b" (2) and "t2.c" (1) restricted; the evaluator answers each
// (table, column index) with the words of one shard "s" of that table, of `rows` rows, and a
// default restriction (the condition true) with every row of that shard, or with the rows of
// `in_range` when set (a range that cuts the shard).
struct restriction_fixture {
    // Declared before view, which is built from it: members are initialised in declaration order,
    // so swapping the two would hand view a context not yet constructed.
    query_context context{nullptr};
    select_execution_view view{context};
    statement_environment environment;
    // A missing key and a word of zeros differ: without a key the evaluator returns success with
    // no range at all, while {0} returns the shard with no row set. Tests of an empty selection
    // use the second.
    std::map<std::pair<std::string, std::int64_t>, std::vector<std::uint64_t>> answers;
    std::vector<std::string> asked;
    std::vector<std::string> defaults_asked;
    std::uint32_t rows = 64;
    // Returned for failing_table alone, so with the default t2 the evaluations of t1 still answer.
    // With fail_defaults_only set, restricted columns of t2 answer as well and the failure waits
    // for the default round.
    mvl_error_t failure = MVL_SUCCESS;
    std::string failing_table = "t2";
    bool fail_defaults_only = false;
    std::optional<std::vector<std::uint64_t>> in_range;

    restriction_fixture() {
        context.time_ranges = {restricted_range};
        for (const char* name : {"t1", "t2"}) {
            table_info info;
            info.name = name;
            info.shard_size = 5000;
            insert_table_info(context.table_infos, std::move(info));
        }
    }
    void restrict_column(const std::string& table, const std::string& column, std::uint64_t index) {
        column_restriction r;
        r.column_type = 0;
        r.column_index = index;
        // What the condition compares does not matter here: the evaluator looks at whether it
        // holds a bool, which marks a default round, and otherwise takes the rows from answers.
        r.condition = testing::cbin<less>(testing::cid(column), v0::conditional_expression(std::int64_t{9}));
        context.column_restrictions.emplace(identifier(table, column), std::move(r));
    }
    // A requested column: its default restriction, as planning makes it.
    void request_column(const std::string& table, const std::string& column, std::uint64_t index) {
        column_restriction r;
        r.column_type = 0;
        r.column_index = index;
        r.condition = v0::conditional_expression(true);
        context.default_restrictions.emplace(identifier(table, column), std::move(r));
    }
    // Uses the overload with an evaluator, so no client is needed. The evaluator notes each call
    // before it decides on failure, so a failing evaluation is listed too. asked and
    // defaults_asked grow with each run, which is why the case loops build a fixture per case.
    mvl_error_t run() {
        return compute_restrictions(
            view, environment, [this](const sub_condition_table& t, client::evaluation_result& result) {
                const bool whole = std::holds_alternative<bool>(t.condition);
                (whole ? defaults_asked : asked).push_back(t.name + "#" + std::to_string(t.column.index));
                EXPECT_EQ(t.shard_size_ms, 5000);
                EXPECT_EQ(t.ranges, context.time_ranges);
                EXPECT_FALSE(t.uses_previous);
                if (failure != MVL_SUCCESS && t.name == failing_table && (whole || !fail_defaults_only))
                    return failure;
                std::vector<std::uint64_t> words;
                if (whole && in_range) {
                    words = *in_range;
                } else if (whole) {
                    // One bit per row, rounded up to whole words: 8 rows give 0 + 1 words, masked
                    // below to (1 << 8) - 1 = 0xFF.
                    words.assign(rows / 64 + (rows % 64 != 0), ~std::uint64_t{0});
                    // The mask is skipped for whole words: at 64 rows the shift would be by 0 and
                    // the mask 1 - 1 = 0, clearing a word that should be full.
                    if (rows % 64 != 0) words.back() = (std::uint64_t{1} << (rows % 64)) - 1;
                } else {
                    const auto found = answers.find({t.name, t.column.index});
                    if (found == answers.end()) return MVL_SUCCESS;
                    words = found->second;
                }
                client::ranged_selection& s = result.selection.emplace_back();
                s.range = restricted_range;
                s.bitmaps.push_back({{'s'}, std::move(words), rows});
                return MVL_SUCCESS;
            });
    }
    // Gives the words of the table's single shard in its single range. Empty stands for no
    // selection as well as for a selection of another shape, so tests that need to tell them apart
    // also check contains().
    std::vector<std::uint64_t> kept(const std::string& table) const {
        const auto found = environment.row_selections.find(table);
        if (found == environment.row_selections.end() || found->second.size() != 1 ||
            found->second[0].bitmaps.size() != 1)
            return {};
        return found->second[0].bitmaps[0].words;
    }
};

TEST(RestrictionPhase, NoColumnRestrictionAsksNothing) {
    restriction_fixture f;
    f.environment.row_selections["t1"];  // left from nothing: the phase does not touch it
    EXPECT_EQ(f.run(), MVL_SUCCESS);
    EXPECT_TRUE(f.asked.empty());
    EXPECT_EQ(f.environment.row_selections.size(), 1u);
}

// No residue is set, so the rows of a table's restricted columns are intersected directly: 0b1110
// and 0b0111 leave t1 0b0110. t2 has one column and keeps its answer. No column is requested, so
// no default round runs.
TEST(RestrictionPhase, ATableKeepsOnlyTheRowsEveryOneOfItsColumnsSelects) {
    restriction_fixture f;
    f.restrict_column("t1", "a", 1);
    f.restrict_column("t1", "b", 2);
    f.restrict_column("t2", "c", 1);
    f.answers[{"t1", 1}] = {0b1110};
    f.answers[{"t1", 2}] = {0b0111};
    f.answers[{"t2", 1}] = {0b1000'0000};
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    std::sort(f.asked.begin(), f.asked.end());
    EXPECT_EQ(f.asked, (std::vector<std::string>{"t1#1", "t1#2", "t2#1"}));
    EXPECT_EQ(f.kept("t1"), (std::vector<std::uint64_t>{0b0110}));
    EXPECT_EQ(f.kept("t2"), (std::vector<std::uint64_t>{0b1000'0000}));
}

TEST(RestrictionPhase, ShardsWithoutARowAreDropped) {
    restriction_fixture f;
    f.restrict_column("t1", "a", 1);
    f.restrict_column("t1", "b", 2);
    f.restrict_column("t2", "c", 1);
    f.answers[{"t1", 1}] = {0b0001};
    f.answers[{"t1", 2}] = {0b0010};  // nothing both select
    f.answers[{"t2", 1}] = {0b0100};
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    // 0b0001 and 0b0010 share no row, so t1's one shard goes, then its range, then its entry.
    // contains() is asked because kept() would also be empty for an entry without ranges.
    EXPECT_FALSE(f.environment.row_selections.contains("t1"));
    EXPECT_EQ(f.kept("t2"), (std::vector<std::uint64_t>{0b0100}));
}

TEST(RestrictionPhase, NoRowAnywhereLeavesNoSelection) {
    restriction_fixture f;
    f.restrict_column("t1", "a", 1);
    f.answers[{"t1", 1}] = {0};
    // A leftover entry: a successful run replaces the selections as a whole, so it must be gone
    // even though nothing takes its place.
    f.environment.row_selections["old"];
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    EXPECT_TRUE(f.environment.row_selections.empty());
}

// The failure is t2's, while t1 has a row selected: storing table by table would leave t1 behind,
// so the selections may be written only after all evaluations have succeeded.
TEST(RestrictionPhase, AFailingEvaluationIsReturnedAndNothingStored) {
    restriction_fixture f;
    f.restrict_column("t1", "a", 1);
    f.restrict_column("t2", "c", 1);
    f.answers[{"t1", 1}] = {0b1};
    f.failure = MVL_E_COLUMN_NOT_FOUND;
    EXPECT_EQ(f.run(), MVL_E_COLUMN_NOT_FOUND);
    EXPECT_TRUE(f.environment.row_selections.empty());
}

// What the residue leaves each table of t1 and t2: t1.a (index 1) selects rows 0 and 1, t1.b (2)
// rows 1 and 2, t2.c (1) row 3 of 8-row shards; every column here is requested too.
struct residue_case {
    const char* name;
    std::function<std::vector<sub_conditional_expression>()> residue;
    std::vector<std::uint64_t> t1;  // empty: no selection
    std::vector<std::uint64_t> t2;
};

// Eight rows: t1 restricted by a (code 1) and b (code 2) and reading a and p, t2 reading e.
void restrict_two_tables(restriction_fixture& f) {
    f.rows = 8;
    f.restrict_column("t1", "a", 1);
    f.restrict_column("t1", "b", 2);
    f.request_column("t1", "a", 1);
    f.request_column("t1", "p", 3);
    f.request_column("t2", "e", 2);
}

void expect_kept_rows(restriction_fixture& f, const residue_case& rc) {
    f.context.restriction_residue = rc.residue();
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    EXPECT_EQ(f.kept("t1"), rc.t1);
    EXPECT_EQ(f.kept("t2"), rc.t2);
}

TEST(RestrictionPhase, EachTableKeepsWhatTheResidueProjectedOntoItSelects) {
    using testing::bin;
    const identifier a("t1", "a"), b("t1", "b"), c("t2", "c"), p("t1", "p"), e("t2", "e");
    // a is 0b0011, b 0b0110 and c 0b1000. Each table reads the residue with the other's columns
    // left out: for b OR c, t1 gets 0b0110 and t2 0b1000, though a joined row could pass on one
    // side alone. t2 is 0xFF where c is not named.
    const std::vector<residue_case> cases = {
        {"and within a table",
         [&] { return std::vector<sub_conditional_expression>{bin<and_>(a, b)}; },
         {0b0010},
         {0xFF}},
        {"or within a table",
         [&] { return std::vector<sub_conditional_expression>{bin<or_>(a, b)}; },
         {0b0111},
         {0xFF}},
        {"not, within the shard's rows",
         [&] { return std::vector<sub_conditional_expression>{testing::negate(bin<and_>(a, b))}; },
         {0b1111'1101},
         {0xFF}},
        {"and over two tables",
         [&] { return std::vector<sub_conditional_expression>{bin<and_>(a, c)}; },
         {0b0011},
         {0b1000}},
        {"or over two tables",
         [&] { return std::vector<sub_conditional_expression>{bin<or_>(b, c)}; },
         {0b0110},
         {0b1000}},
        {"a column without a piece stands for every row",
         [&] {
             return std::vector<sub_conditional_expression>{bin<and_>(a, b), p, e};
         },
         {0b0010},
         {0xFF}},
        {"every residue element holds",
         [&] {
             // For t1 the elements are ANDed: a OR b is 0b0111, NOT a is 0b1111'1100, and together
             // they leave 0b0100. c has no say there and gives t2 0b1000.
             return std::vector<sub_conditional_expression>{bin<or_>(a, b), testing::negate(a), c};
         },
         {0b0100},
         {0b1000}},
        {"not over two tables complements each table's own part",
         [&] {
             // t1 sees NOT a, 0b1111'1100, and t2 sees NOT c, 0b1111'0111: the complement is taken
             // after the projection, and p, which stands for every row, changes nothing.
             return std::vector<sub_conditional_expression>{testing::negate(bin<or_>(a, c)), p};
         },
         {0b1111'1100},
         {0b1111'0111}},
    };
    for (const residue_case& rc : cases) {
        SCOPED_TRACE(rc.name);
        restriction_fixture f;
        restrict_two_tables(f);
        f.restrict_column("t2", "c", 1);
        f.answers[{"t1", 1}] = {0b0011};
        f.answers[{"t1", 2}] = {0b0110};
        f.answers[{"t2", 1}] = {0b1000};
        expect_kept_rows(f, rc);
        // One default evaluation per table, over its first requested column by name.
        std::sort(f.defaults_asked.begin(), f.defaults_asked.end());
        EXPECT_EQ(f.defaults_asked, (std::vector<std::string>{"t1#1", "t2#2"}));
    }
}

TEST(RestrictionPhase, AnUnrestrictedTableWithRequestedColumnsKeepsEveryRow) {
    restriction_fixture f;
    f.restrict_column("t1", "a", 1);
    f.request_column("t1", "a", 1);
    f.request_column("t2", "e", 2);
    f.answers[{"t1", 1}] = {0b0110};
    f.context.restriction_residue = {identifier("t1", "a"), identifier("t2", "e")};
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    EXPECT_EQ(f.asked, (std::vector<std::string>{"t1#1"}));
    EXPECT_EQ(f.kept("t1"), (std::vector<std::uint64_t>{0b0110}));
    EXPECT_EQ(f.kept("t2"), (std::vector<std::uint64_t>{~std::uint64_t{0}}));
}

TEST(RestrictionPhase, EveryTableKeepsOnlyTheRowsOfItsDefaultRoundWhenTheRangeCutsTheShard) {
    // The default round selects rows 2 to 5 of 8, t1.a row 2 and t1.b rows 2 to 4 (the nodes
    // select no row past the range): t2 (no piece) keeps rows 2 to 5, and NOT never reaches past
    // them.
    using testing::bin;
    const identifier a("t1", "a"), b("t1", "b"), p("t1", "p"), e("t2", "e");
    // Worked against the default round 0b0011'1100: a OR p takes p as these rows and gives them
    // all, NOT a removes row 2 and leaves 0b0011'1000, a OR b is 0b0001'1100. A complement over
    // the whole shard would give 0b1111'1011 instead.
    const std::vector<residue_case> cases = {
        {"a table without a part of its own",
         [&] {
             return std::vector<sub_conditional_expression>{a, e};
         },
         {0b0000'0100},
         {0b0011'1100}},
        {"a column without a piece",
         [&] { return std::vector<sub_conditional_expression>{bin<or_>(a, p)}; },
         {0b0011'1100},
         {0b0011'1100}},
        {"not within the range's rows",
         [&] {
             return std::vector<sub_conditional_expression>{testing::negate(a), e};
         },
         {0b0011'1000},
         {0b0011'1100}},
        {"or within a table",
         [&] { return std::vector<sub_conditional_expression>{bin<or_>(a, b)}; },
         {0b0001'1100},
         {0b0011'1100}},
    };
    for (const residue_case& rc : cases) {
        SCOPED_TRACE(rc.name);
        restriction_fixture f;
        restrict_two_tables(f);
        f.in_range = {0b0011'1100};
        // As the nodes answer: only rows within the range are ever selected.
        f.answers[{"t1", 1}] = {0b0000'0100};
        f.answers[{"t1", 2}] = {0b0001'1100};
        expect_kept_rows(f, rc);
    }
}

TEST(RestrictionPhase, AnUnqualifiedPieceRestrictsEveryTableThatHasTheColumn) {
    restriction_fixture f;
    f.rows = 4;
    f.restrict_column("t1", "k", 1);
    f.restrict_column("t2", "k", 1);
    f.request_column("t1", "k", 1);
    f.request_column("t2", "k", 1);
    f.answers[{"t1", 1}] = {0b0001};
    f.answers[{"t2", 1}] = {0b0100};
    // The name has no table, so each table resolves it to its own column k and uses its own
    // round's rows: 0b0001 for t1, 0b0100 for t2, with nothing shared between them.
    f.context.restriction_residue = {identifier("k")};
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    EXPECT_EQ(f.kept("t1"), (std::vector<std::uint64_t>{0b0001}));
    EXPECT_EQ(f.kept("t2"), (std::vector<std::uint64_t>{0b0100}));
}

// Restrictions that select no row leave a table the WHERE does not name every row, and one it
// names under a NOT every row its NOT keeps.
TEST(RestrictionPhase, NothingSelectedByTheRestrictionsLeavesTheOtherTablesTheirRows) {
    const identifier a("t1", "a"), e("t2", "e");
    const struct {
        const char* name;
        std::vector<sub_conditional_expression> residue;
        std::vector<std::uint64_t> t1, t2;
    } cases[] = {
        {"a table the WHERE does not name", {a, e}, {}, {~std::uint64_t{0}}},
        {"under a NOT", {testing::negate(a), e}, {~std::uint64_t{0}}, {~std::uint64_t{0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restriction_fixture f;
        f.restrict_column("t1", "a", 1);
        f.request_column("t1", "a", 1);
        f.request_column("t2", "e", 2);
        // The shard is answered with no row set. The first case drops t1 for it; under the NOT the
        // complement within the 64 rows is a full word.
        f.answers[{"t1", 1}] = {0};
        f.context.restriction_residue = c.residue;
        f.environment.row_selections["t2"];
        ASSERT_EQ(f.run(), MVL_SUCCESS);
        EXPECT_EQ(f.defaults_asked, (std::vector<std::string>{"t1#1", "t2#2"}));
        EXPECT_EQ(f.kept("t1"), c.t1);
        EXPECT_EQ(f.kept("t2"), c.t2);
        EXPECT_EQ(f.environment.row_selections.contains("t1"), !c.t1.empty());
    }
}

TEST(RestrictionPhase, ARefusedResidueNodeOrAFailingDefaultRoundStoresNothing) {
    struct failure_case {
        const char* name;
        bool arithmetic_residue;
        mvl_error_t expected;
    };
    const std::vector<failure_case> cases = {
        {"a residue node other than and, or, not", true,
         api::translate_error(make_error_code(5), MVL_ORIGIN_LOCAL_SYSTEM)},
        {"the default evaluation fails", false, MVL_E_COLUMN_NOT_FOUND},
    };
    for (const failure_case& fc : cases) {
        SCOPED_TRACE(fc.name);
        restriction_fixture f;
        f.restrict_column("t1", "a", 1);
        f.request_column("t1", "a", 1);
        f.request_column("t2", "e", 2);
        f.answers[{"t1", 1}] = {0b1};
        if (fc.arithmetic_residue) {
            f.context.restriction_residue = {
                testing::bin<plus>(identifier("t1", "a"), identifier("t1", "a"))};
        } else {
            f.context.restriction_residue = {identifier("t1", "a")};
            f.failure = MVL_E_COLUMN_NOT_FOUND;
            // Lets t1.a answer first, so the error arises in the default round of t2, when there
            // are already rows that could have been stored.
            f.fail_defaults_only = true;
        }
        // An empty entry under the very table that has a row selected: it must come out present
        // and still empty, which rules out both clearing the map and filling t1.
        f.environment.row_selections["t1"];
        const mvl_error_t status = f.run();
        EXPECT_TRUE(is_error(status)) << std::hex << status;
        EXPECT_EQ(status, fc.expected) << std::hex << status;
        ASSERT_EQ(f.environment.row_selections.size(), 1u);
        EXPECT_TRUE(f.environment.row_selections.at("t1").empty());
    }
}

TEST(RestrictionPhase, AResidueOfALongChainIsCombinedOnAWorkerStack) {
    // a OR b OR a OR ... over 100,000 terms keeps what a or b selects.
    using testing::bin;
    const identifier a("t1", "a"), b("t1", "b");
    std::vector<sub_conditional_expression> terms;
    terms.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) terms.emplace_back(i % 2 == 0 ? a : b);
    // Deep on the left: each OR holds the chain so far as its left operand, so the tree is about
    // as deep as it has terms. Moving that operand passes the chain on rather than copying it at
    // each step.
    const sub_conditional_expression chain =
        testing::left_deep(terms, [](sub_conditional_expression l, const sub_conditional_expression& r) {
            return bin<or_>(std::move(l), r);
        });
    // Small stacks make the depth tell: one call frame per OR over 100,000 terms would overflow
    // them, so combining the residue must not recurse by tree depth.
    for (const std::size_t bytes : testing::worker_stack_sizes) {
        restriction_fixture f;
        f.rows = 8;
        f.restrict_column("t1", "a", 1);
        f.restrict_column("t1", "b", 2);
        f.request_column("t1", "a", 1);
        f.answers[{"t1", 1}] = {0b0011};
        f.answers[{"t1", 2}] = {0b0110};
        f.context.restriction_residue = {chain};
        // Starts as an error, so a body that did not run to its end fails the assertion.
        mvl_error_t status = MVL_E_INTERNAL_LOCAL;
        testing::run_on_stack(bytes, [&] { status = f.run(); });
        ASSERT_EQ(status, MVL_SUCCESS) << bytes;
        EXPECT_EQ(f.kept("t1"), (std::vector<std::uint64_t>{0b0111})) << bytes;
    }
}

}  // namespace
}  // namespace mvl::query
