/*
 * Tests the planning of WHERE, ASOF WHERE and RESTRICT TO, along with the typing rules beneath it.
 * Most cases give a statement to where_run, which parses it, runs check_prewhere() and then
 * plan_where_restrictions() over small made-up tables, and keeps status and messages. Cases that
 * need an exact starting state fill a query_context by hand and set the truth value themselves.
 * Rewritten conditions are compared as printed text with a parsed or hand-built tree.
 */
#include "query/planning/where_planning.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "query/grammar/name_tables.h"
#include "query/planner/condition_dependencies.h"
#include "query/planning/condition_planning.h"
#include "query/planning/condition_typing.h"
#include "query/planning/planning_testing.h"
#include "query/planning/select_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

using kernel::column_type;

// One column of a test table; its index in the table is its place in the list given to
// add_table_of().
struct column_spec {
    const char* name;
    column_type type;
    const char* symbols = nullptr;  // symbol table of a symbol column
};

void add_table_of(query_context& context, const std::string& name,
                  std::initializer_list<column_spec> columns) {
    const api::entry_key key(name);
    table_info info{key.id, key.alias, {}, 0};
    std::int64_t index = 0;
    for (const column_spec& c : columns) {
        std::optional<std::string> symbols;
        // A column without a symbol table gets an empty optional, which is different from a table
        // with an empty name.
        if (c.symbols != nullptr) symbols = c.symbols;
        info.columns.emplace(c.name, column_info{static_cast<std::int8_t>(c.type), index++, symbols});
    }
    insert_table_info(context.table_infos, std::move(info));
}

// t1 (a INT64, p DOUBLE, ts TIMESTAMP, s STRING, sym SYMBOL of S, b2 INT64 shared with t2),
// t2 (b INT64, sym SYMBOL of S2, b2 DOUBLE, bl BLOB).
void add_two_tables(query_context& context) {
    // sym and sym1 share the symbol table S and sym2 uses S2, so there is a comparable and an
    // incomparable pair of symbol columns. b2 is the one name both tables hold, and its types
    // differ.
    add_table_of(context, "t1",
                 {{"a", column_type::int64},
                  {"p", column_type::double_},
                  {"ts", column_type::timestamp},
                  {"s", column_type::string},
                  {"sym", column_type::symbol, "S"},
                  {"sym1", column_type::symbol, "S"},
                  {"b2", column_type::int64}});
    add_table_of(context, "t2",
                 {{"b", column_type::int64},
                  {"sym2", column_type::symbol, "S2"},
                  {"b2", column_type::double_},
                  {"bl", column_type::blob}});
}

// One statement planned from text, with everything done in the constructor. The parsed select is a
// member, so it lives as long as the context filled from it.
struct where_run {
    query_context context{nullptr};
    ast::parsed_select select;
    mvl_error_t status;

    explicit where_run(const std::string& text, bool one_table = false)
        : select(testing::parse_select(text)) {
        // Both tables are used unless one_table is set, whatever the FROM clause of the text says.
        // A statement with `FROM t1` alone is therefore still checked against t2 as well.
        if (one_table)
            add_table_of(context, "t1", {{"a", column_type::int64}, {"p", column_type::double_}});
        else
            add_two_tables(context);
        // The selection has to be in the context before planning, as the transformation check
        // reads it from there.
        for (const client_function& item : select.select_list) context.pending_expressions.emplace_back(item);
        const ast::restrict_to_clause& r = select.restriction;
        // Puts the conditions and the restriction into the context, so it has to come before
        // planning. If it fails, planning is skipped and its status is the one kept.
        status = check_prewhere({is_asof_join(select.from.kind), select.prewhere, select.where,
                                 static_cast<std::uint8_t>(r.restriction), r.column, r.by_column, context});
        if (status == MVL_SUCCESS) status = plan_where_restrictions(context);
    }
    // The latest message, or an empty text when nothing was reported, so successful cases can
    // expect "".
    std::string message() const { return context.messages.empty() ? "" : context.messages.back(); }
};

struct typing_case {
    // The text put after the prefix; with an empty prefix it is the whole statement.
    const char* where;
    mvl_error_t status;
    const char* message;
};

// Each case's text after `prefix`, planned over the two tables.
void expect_cases(const std::string& prefix, std::span<const typing_case> cases) {
    for (const typing_case& c : cases) {
        // A new run for each case keeps messages of one case out of the next.
        where_run run(prefix + c.where);
        EXPECT_EQ(run.status, c.status) << c.where;
        EXPECT_EQ(run.message(), c.message) << c.where;
    }
}

// A text literal is accepted beside a symbol column on either side, but a string column is not.
// Sides of AND and OR are typed apart, so `a = 1 AND s = 'x'` passes although int64 and string do
// not compare. Messages name the types in written order: `a < ts` says int64 to timestamp, `ts >
// 1` the reverse.
TEST(ConditionTyping, OperandsMergeByTheTypeTable) {
    const typing_case cases[] = {
        {"p > 3", MVL_SUCCESS, ""},
        {"p > '3'", MVL_E_INVALID_QUERY, "Cannot compare double to string."},
        {"(a + 1) > 2.5", MVL_SUCCESS, ""},
        {"(ts + 1) > 2", MVL_E_INVALID_QUERY, "Cannot compare timestamp to int64."},
        {"a = 1 AND s = 'x'", MVL_SUCCESS, ""},
        {"a = 1 OR s = 'x'", MVL_SUCCESS, ""},
        {"NOT (a = 1) AND s = 'x'", MVL_SUCCESS, ""},
        {"sym = 'AAPL'", MVL_SUCCESS, ""},
        {"'AAPL' = sym", MVL_SUCCESS, ""},
        {"sym = sym1", MVL_SUCCESS, ""},
        {"sym = sym2", MVL_E_INVALID_QUERY, "Cannot compare symbols from different symtables (S and S2)."},
        {"s = sym", MVL_E_INVALID_QUERY, "Cannot compare string and symbol columns."},
        {"sym = s", MVL_E_INVALID_QUERY, "Cannot compare symbol and string columns."},
        {"bl = 'x'", MVL_SUCCESS, ""},
        {"ts > 1", MVL_E_INVALID_QUERY, "Cannot compare timestamp to int64."},
        {"ts >= ts", MVL_SUCCESS, ""},
        {"a < ts", MVL_E_INVALID_QUERY, "Cannot compare int64 to timestamp."},
        {"s IN FIND(TAG='x')", MVL_SUCCESS, ""},
        {"ts IN FIND(TAG='x')", MVL_E_INVALID_QUERY, "Cannot compare timestamp to FIND(TAG='x')."},
        {"s ~ 'a.*'", MVL_SUCCESS, ""},
        {"p ~ 'a.*'", MVL_E_INVALID_QUERY, "Cannot compare double to string."},
    };
    expect_cases("SELECT a FROM t1, t2 WHERE ", cases);
}

TEST(ConditionTyping, LiteralFlagAndSymbolTableFollowTheMerge) {
    std::vector<std::string> messages;
    typed_operand state;
    // The operands are {literal flag, type, symbol table}. The state starts with a text literal
    // (type 4) and then meets a symbol column (type 5) of table S: it takes over the symbol type
    // and table, and the literal flag is cleared.
    ASSERT_EQ(merge_typed_operand(messages, state, {1, 4, {}}), MVL_SUCCESS);
    ASSERT_EQ(merge_typed_operand(messages, state, {0, 5, "S"}), MVL_SUCCESS);
    EXPECT_EQ(state.type, 5);
    EXPECT_EQ(state.symbol_table, "S");
    EXPECT_EQ(state.literal, 0);
    // A symbol state met by a column text is refused even after a literal was merged in.
    EXPECT_EQ(merge_typed_operand(messages, state, {0, 4, {}}), MVL_E_INVALID_QUERY);
    EXPECT_EQ(messages, std::vector<std::string>{"Cannot compare symbol and string columns."});
    // A number outside the known types still yields a printable name.
    EXPECT_STREQ(column_type_name(7), "unknown");
    EXPECT_STREQ(column_type_name(3), "timestamp");
}

// A FIND is checked against the type gathered so far. Alone, or as the left operand of IN, it
// meets a state without a type, which the message prints as unknown.
TEST(ConditionTyping, AFindNeedsAColumnBeforeIt) {
    query_context context(nullptr);
    add_two_tables(context);
    find f;
    f.request.conditions.push_back(find_request::tag{{std::string("x")}});
    f.request.recursive = true;
    EXPECT_EQ(type_check_condition(context.messages, context.table_infos, v0::conditional_expression(f)),
              MVL_E_INVALID_QUERY);
    // Here the column t1.a does exist, but it stands to the right of the FIND, which is too late
    // to give it a type.
    const v0::conditional_expression first = make_binary_condition(
        v0::conditional_expression(f), v0::conditional_expression(identifier("t1", "a")), in_{});
    EXPECT_EQ(type_check_condition(context.messages, context.table_infos, first), MVL_E_INVALID_QUERY);
    // Both calls append to the same list, hence the same message twice.
    EXPECT_EQ(context.messages,
              (std::vector<std::string>{"Cannot compare unknown to FIND(TAG='x',RECURSIVE=TRUE).",
                                        "Cannot compare unknown to FIND(TAG='x',RECURSIVE=TRUE)."}));
}

// type_check_condition() is called directly on qualified names, so no binding step comes first. An
// unknown table and an unknown column in a known table have different statuses.
TEST(ConditionTyping, MissingTableAndColumnAreReported) {
    query_context context(nullptr);
    add_two_tables(context);
    const v0::conditional_expression missing_table = identifier("t9", "a");
    EXPECT_EQ(type_check_condition(context.messages, context.table_infos, missing_table),
              MVL_E_ALIAS_NOT_FOUND);
    const v0::conditional_expression missing_column = identifier("t1", "zz");
    EXPECT_EQ(type_check_condition(context.messages, context.table_infos, missing_column),
              MVL_E_COLUMN_NOT_FOUND);
    EXPECT_EQ(context.messages, (std::vector<std::string>{"Cannot find table 't9'.",
                                                          "Cannot find column 'zz' in table 't1'."}));
}

// sum and cumulative_sum are both aggregations but fail differently, because transformations are
// looked for first. Unknown names come out in one message, sorted, without a, which t1 has.
TEST(WherePlanning, ColumnChecksAndMessages) {
    const typing_case cases[] = {
        {"sum(a) > 1", MVL_E_INVALID_QUERY, "Got forbidden function 'sum()' in the WHERE clause."},
        {"cumulative_sum(a) > 1", MVL_E_NOT_IMPLEMENTED,
         "Transformations are not supported with WHERE or HAVING clause: see 'cumulative_sum(a)'."},
        {"z = 1 AND a = 2 AND y = 3 AND zz = 4", MVL_E_COLUMN_NOT_FOUND,
         "Got unknown columns 'y, z, zz' in the (PRE)WHERE clause."},
        {"z = 1 OR a = 1", MVL_E_COLUMN_NOT_FOUND, "Got unknown columns 'z' in the (PRE)WHERE clause."},
        // b2 is in both tables: left unqualified, each table's part uses it.
        {"b2 > 1", MVL_SUCCESS, ""},
    };
    expect_cases("SELECT a FROM t1, t2 WHERE ", cases);
}

TEST(WherePlanning, UnqualifiedColumnsOfOneTableAreQualifiedInPlace) {
    // b belongs to t2 alone and a to t1 alone, so both gain their table; b2 is in both and stays
    // as written. Three different qualifiers then remain, counting the empty one, and the flag is
    // cleared.
    where_run run("SELECT a FROM t1, t2 WHERE b > 1 AND b2 < 2 AND a = 3");
    ASSERT_EQ(run.status, MVL_SUCCESS);
    EXPECT_EQ(print_conditional_expression(run.context.where_condition),
              print_conditional_expression(
                  testing::parse_select("SELECT a FROM t WHERE t2.b > 1 AND b2 < 2 AND t1.a = 3").where));
    EXPECT_FALSE(run.context.single_qualifier);

    // The qualification stays when a later check fails.
    where_run failed("SELECT a FROM t1, t2 WHERE b > 1 AND p > 'x'");
    EXPECT_EQ(failed.status, MVL_E_INVALID_QUERY);
    EXPECT_EQ(print_conditional_expression(failed.context.where_condition),
              print_conditional_expression(
                  testing::parse_select("SELECT a FROM t WHERE t2.b > 1 AND t1.p > 'x'").where));
}

TEST(WherePlanning, SingleQualifierFollowsTheCondition) {
    // No table is written, but both names bind to t1, so the flag has to be judged after binding
    // to stay true.
    where_run same("SELECT a FROM t1, t2 WHERE a > 1 AND p < 2");
    EXPECT_TRUE(same.context.single_qualifier);
    where_run one_table("SELECT a FROM t1 WHERE a > 1", true);
    one_table.context.single_qualifier = false;
    // Starts as false, so that only the rule for a single table can make it true. The condition
    // was already bound by the constructor, and checking it again is expected to succeed.
    bool q = false;
    EXPECT_EQ(check_where_condition(one_table.context.messages, one_table.context,
                                    one_table.context.where_condition, q),
              MVL_SUCCESS);
    EXPECT_TRUE(q);
}

// `1 = 1` is decided without reading rows, so the truth is not 3 and the column checks are
// skipped.
TEST(WherePlanning, ConstantConditionsAreNotChecked) {
    where_run constant("SELECT a FROM t1, t2 WHERE 1 = 1");
    EXPECT_EQ(constant.status, MVL_SUCCESS);
    EXPECT_TRUE(constant.context.messages.empty());
}

// The message prints the tree and not the query text, so the blank after the comma is gone. The
// second statement has no WHERE: a restriction alone is enough for the refusal.
TEST(WherePlanning, TransformationsInTheSelectionAreRefusedWithAConditionOnly) {
    where_run with_where("SELECT moving_average(a, 3) FROM t1, t2 WHERE a > 1");
    EXPECT_EQ(with_where.status, MVL_E_NOT_IMPLEMENTED);
    EXPECT_EQ(with_where.message(),
              "Transformations are not supported with WHERE or HAVING clause: see 'moving_average(a,3)'.");
    where_run with_restriction("SELECT moving_average(a, 3) FROM t1 RESTRICT TO max(a)", true);
    EXPECT_EQ(with_restriction.status, MVL_E_NOT_IMPLEMENTED);
}

// Every table is checked for its own column, so max(t2.b2) fails just like max(b2): the table
// written is replaced by each FROM table in turn. Both tables are present in these cases, and the
// order matters: max(a) passes t1 and fails on t2, while max(sym) and BY ts already fail on t1.
TEST(WherePlanning, RestrictionChecks) {
    const typing_case cases[] = {
        {"SELECT a FROM t1, t2 RESTRICT TO max(b2)", MVL_E_INCOMPATIBLE_TYPE,
         "Restriction columns with different types"},
        {"SELECT a FROM t1, t2 RESTRICT TO max(a)", MVL_E_COLUMN_NOT_FOUND,
         "Cannot find column 'a' in table 't2'."},
        {"SELECT a FROM t1, t2 RESTRICT TO max(t2.b2)", MVL_E_INCOMPATIBLE_TYPE,
         "Restriction columns with different types"},
        {"SELECT a FROM t1 RESTRICT TO max(sym)", MVL_E_INCOMPATIBLE_TYPE,
         "Incompatible type SYMBOL for restriction max."},
        {"SELECT a FROM t1 RESTRICT TO max(a) BY ts", MVL_E_NOT_IMPLEMENTED,
         "Unsupported restriction by column 'ts'."},
    };
    // The cases are complete statements, so there is no prefix.
    expect_cases("", cases);
    where_run fine("SELECT a FROM t1 RESTRICT TO max(p)", true);
    EXPECT_EQ(fine.status, MVL_SUCCESS) << fine.message();

    query_context context(nullptr);
    add_two_tables(context);
    // Calls the check for one table with a column that exists. The expected status is the one for
    // the BY column, which is tested last, so the column and its type must have been accepted for
    // this kind.
    const auto [status, type] = check_restriction_for_table(context.messages, context.table_infos.front(), 12,
                                                            identifier("a"), identifier("x"));
    EXPECT_EQ(status, MVL_E_NOT_IMPLEMENTED);
    EXPECT_EQ(context.messages, std::vector<std::string>{"Unsupported restriction by column 'x'."});
}

TEST(WherePlanning, AsofWhereIsCheckedAndSplitByTable) {
    query_context context(nullptr);
    add_two_tables(context);
    // Set by hand because check_prewhere() is not run here; with another value the ASOF WHERE
    // would be passed over.
    context.asof_where_truth = 3;
    context.asof_where_condition = testing::parse_select("SELECT a FROM t WHERE b > 1 AND a < 2").where;
    EXPECT_EQ(plan_where_restrictions(context), MVL_SUCCESS);
    // The split keeps the shape of the condition: each name has one owner, so it only gains its
    // table.
    EXPECT_EQ(print_conditional_expression(context.asof_where_by_table),
              print_conditional_expression(
                  testing::parse_select("SELECT a FROM t WHERE t2.b > 1 AND t1.a < 2").where));

    // The context is used again with a fresh condition, as the first run has rewritten the old
    // one. DOUBLE against text must fail for the ASOF WHERE as it does for the WHERE.
    context.asof_where_condition = testing::parse_select("SELECT a FROM t WHERE p > 's'").where;
    EXPECT_EQ(plan_where_restrictions(context), MVL_E_INVALID_QUERY);
}

// Over the joined rows a name both tables hold (b2) reads what the selection shows under it: the
// merged "$multitables" column when one output position selects it from both tables, else each
// table's own column, the condition holding of both. Left unqualified it matched no joined
// column and every row read null.
TEST(WherePlanning, AsofWhereReadsASharedNameAsTheSelectionShowsIt) {
    using testing::cbin;
    using testing::cid;
    using testing::cint;
    using testing::eid;
    struct selection_case {
        const char* what;
        // The third value of an entry is its output position. Two b2 columns at position 0 are
        // merged into one, at positions 0 and 1 they are shown apart.
        std::vector<selected_entry> selected;
        const char* where;
        // Built from nodes, so the expected tree names its tables directly and does not depend on
        // binding.
        v0::conditional_expression expected;
    };
    const selection_case cases[] = {
        {"both tables' columns shown apart",
         {{"", eid("t1", "b2"), 0, false}, {"", eid("t2", "b2"), 1, false}},
         "b2 > 1",
         cbin<and_>(cbin<greater>(cid("t1", "b2"), cint(1)), cbin<greater>(cid("t2", "b2"), cint(1)))},
        {"the name selected unqualified, one position for both",
         {{"", eid("t1", "b2"), 0, false}, {"", eid("t2", "b2"), 0, false}},
         "b2 > 1",
         cbin<greater>(cid("$multitables", "b2"), cint(1))},
        {"merged beside a column one table has",
         {{"", eid("t1", "b2"), 0, false}, {"", eid("t2", "b2"), 0, false}},
         "b2 > 1 AND a < 2",
         cbin<and_>(cbin<greater>(cid("$multitables", "b2"), cint(1)), cbin<less>(cid("t1", "a"), cint(2)))},
        {"qualified stays as written",
         {{"", eid("t1", "b2"), 0, false}, {"", eid("t2", "b2"), 0, false}},
         "t2.b2 > 1",
         cbin<greater>(cid("t2", "b2"), cint(1))},
    };
    for (const selection_case& c : cases) {
        SCOPED_TRACE(c.what);
        query_context context(nullptr);
        add_two_tables(context);
        // Has to be filled before planning, since the merged names are worked out from the
        // selection.
        context.pending_expressions.assign(c.selected.begin(), c.selected.end());
        context.asof_where_truth = 3;
        context.asof_where_condition =
            testing::parse_select(std::string("SELECT a FROM t WHERE ") + c.where).where;
        ASSERT_EQ(plan_where_restrictions(context), MVL_SUCCESS) << context.messages.size();
        EXPECT_EQ(print_conditional_expression(context.asof_where_condition),
                  print_conditional_expression(c.expected));
        // The merged column is the one the merge files under "$multitables"; the columns the
        // nodes are asked for stay the tables' own.
        for (const identifier& id : referenced_columns(context.asof_where_condition))
            if (id.table == "$multitables") {
                // The comparison above is of printed text, so the identity, which has to match the
                // alias, is checked on its own.
                EXPECT_EQ(id.table_identity, multitables_key().id);
            }
        // The split by table is taken before merged names are replaced, so "$multitables" must not
        // appear in it.
        for (const identifier& id : referenced_columns(context.asof_where_by_table))
            EXPECT_TRUE(id.table == "t1" || id.table == "t2") << id.table;
    }
}

// A long chain of comparisons on a worker-sized stack: every walk of the step keeps its own stack.
TEST(WherePlanning, LongConditionOnASmallStack) {
    // The chain leans to the left: each round puts the whole chain so far under a new AND, ending
    // about 100,000 levels deep. A walk that recursed would need a stack frame per level.
    v0::conditional_expression chain = make_binary_condition(
        v0::conditional_expression(identifier("a")), v0::conditional_expression(std::int64_t{1}), greater{});
    // The chain is moved into its new parent; copying it in each round would make building it
    // quadratic.
    for (int i = 0; i < 100'000; ++i)
        chain = make_binary_condition(
            std::move(chain),
            v0::conditional_expression(make_binary_condition(v0::conditional_expression(identifier("b")),
                                                             v0::conditional_expression(2.5), less{})),
            and_{});
    for (const std::size_t bytes : testing::worker_stack_sizes)
        testing::run_on_stack(bytes, [&] {
            query_context context(nullptr);
            add_two_tables(context);
            context.where_truth = 3;
            // Copied inside the lambda, so copying and destroying the deep tree also happen on the
            // small stack.
            context.where_condition = chain;
            EXPECT_EQ(plan_where_restrictions(context), MVL_SUCCESS);
            // Starts again from the unbound chain, as planning qualified the previous copy in
            // place. zz is the right operand of the outermost AND, so a walk from left to right
            // reaches it only after the whole chain.
            context.where_condition = make_binary_condition(
                v0::conditional_expression(chain), v0::conditional_expression(identifier("zz")), and_{});
            EXPECT_EQ(plan_where_restrictions(context), MVL_E_COLUMN_NOT_FOUND);
        });
}

}  // namespace
}  // namespace mvl::query
