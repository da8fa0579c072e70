/*
 * Runs parse_query on whole statement texts and checks what comes back: a status, a record in the
 * statement variant and a message. The tests go through parse, which bundles the three into one
 * value; expect_record then copies out the record type a test wants, and to_sexpr or
 * to_condition_sexpr turns expressions into text that can be compared. Failure tests match the
 * message against an expected text and a caret column. Later tests strain the parser with deep
 * nesting, long operator chains, small stacks and two threads. The thread's grammar outlives a
 * single call, so the clock tests parse the same text repeatedly.
 */
#include "query/grammar/parse_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <thread>

#include "query/grammar/statement_testing.h"
#include "query/tree/sexpr.h"
#include "query/tree/small_stack_testing.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/platform/system_time.h"
#include "runtime/time/calendar.h"

namespace {

using namespace mvl::query;
using mvl::timespec;
using statement_testing::one_line_report;

// The outcome of one parse_query call. Status, record and message stay together so a test can
// check that they agree and print the message when the status is unexpected.
struct parsed {
    boost::system::error_code status;
    ast::parsed_statement statement;
    std::string message;
};

// The message argument seeds the buffer that parse_query receives, so a test can tell a message
// left alone from one that was replaced. Most callers leave it empty and look at it only after a
// failure.
parsed parse(const std::string& text, std::string message = {}) {
    parsed out;
    out.message = std::move(message);
    out.status = parse_query(text.data(), text.data() + text.size(), out.statement, out.message);
    return out;
}

// A copy of the record, or a default one (and a test failure) when the parse did not yield one.
template <class Record>
Record expect_record(const parsed& p, const std::string& text) {
    // Only EXPECT macros fit here: the ASSERT ones return without a value, which does not compile
    // in a function that returns a Record.
    EXPECT_FALSE(p.status) << text << ": " << p.message;
    const auto* record = std::get_if<Record>(&p.statement);
    EXPECT_NE(record, nullptr) << text << " holds kind " << p.statement.index();
    // After a failed lookup the caller goes on with a default record whose lists may be empty.
    // That is why tests check a list's size with ASSERT, or use at(), before they index into it.
    return record ? *record : Record{};
}

// Holds only when the condition variant contains the plain bool true. A comparison node gives
// false here even if it would hold for every row, so this recognises the value that stands for an
// absent clause.
bool is_true(const v0::conditional_expression& c) {
    const auto* b = std::get_if<bool>(&c);
    return b != nullptr && *b;
}

// The status expected for each syntax or nesting refusal below; a pattern that does not compile
// has its own code.
const boost::system::error_code malformed = make_error(query_error::malformed);
// The expected text reported when no statement grammar accepts the start of the input. Rows that
// use it put the caret at the first token, or at the end for blank input.
const std::string statement_list =
    "ALTER TABLE, ANALYZE, CREATE TABLE, DELETE, DROP TABLE, INSERT INTO, ORDERBOOK, SLIPPAGE, NUKE, SELECT, "
    "UPDATE, "
    "SHOW GRANTS ON, SHOW TABLE, SHOW TABLES, SHOW DISK_USAGE, TRIM TABLE, GRANT or REVOKE, RELOAD USER "
    "CONFIG";

// Pins what each optional clause leaves in the record when it is not written, so code that reads
// the record can rely on these values rather than on a separate "was given" flag.
TEST(ParseQuery, SelectWithoutOptionalClausesHoldsEveryDefault) {
    const std::string text = "SELECT x FROM t";
    const auto p = parse(text);
    const auto select = expect_record<ast::parsed_select>(p, text);
    EXPECT_EQ(p.statement.index(), 9u);
    // ASSERT ends the test here if the list is empty; the next line would otherwise index past its
    // end.
    ASSERT_EQ(select.select_list.size(), 1u);
    EXPECT_EQ(to_sexpr(select.select_list[0].value), "x");
    ASSERT_EQ(select.from.left_tables.size(), 1u);
    // A missing IN RANGE does not give an empty list. It gives one range that starts at the epoch
    // and ends at a fixed, far-off second.
    ASSERT_EQ(select.time_ranges.ranges.size(), 1u);
    EXPECT_EQ(select.time_ranges.ranges[0].begin, (timespec{0, 0}));
    EXPECT_EQ(select.time_ranges.ranges[0].end, (timespec{95'617'584'000, 0}));
    EXPECT_TRUE(select.time_ranges.months.empty() && select.time_ranges.weekdays.empty() &&
                select.time_ranges.hours.empty());
    // Absent conditions are stored as the constant true, so the three fields can be evaluated the
    // same way whether or not their clause was written. PIVOT differs: its absence is an empty
    // optional.
    EXPECT_TRUE(is_true(select.prewhere));
    EXPECT_TRUE(is_true(select.where));
    EXPECT_TRUE(is_true(select.having));
    // Without RESTRICT TO both column names stay empty. The $timestamp default for by_column
    // appears only once a restriction is written without BY.
    EXPECT_EQ(select.restriction.restriction, mvl::kernel::restriction_type::none);
    EXPECT_TRUE(select.restriction.column.column.empty() && select.restriction.by_column.column.empty());
    EXPECT_TRUE(select.group_by.empty());
    EXPECT_FALSE(select.pivot.has_value());
    EXPECT_TRUE(select.order_by.empty());
    // Zero is also what the record holds when LIMIT is absent, so it does not mean that no rows
    // were asked for.
    EXPECT_EQ(select.limit, 0u);
    EXPECT_EQ(select.offset, 0u);

    // Keywords fold case.
    const auto mixed = parse("SeLeCt x FrOm t");
    // at() throws on the empty list of a default record, which the test framework reports as a
    // failure; operator[] would be undefined behaviour there.
    EXPECT_EQ(to_sexpr(expect_record<ast::parsed_select>(mixed, "mixed").select_list.at(0).value), "x");
}

// Writes the clauses in the one order the grammar takes them, then checks that each lands in its
// own field. Different column names (p, w, h, y) make a swap between PREWHERE, WHERE, HAVING and
// PIVOT visible.
TEST(ParseQuery, SelectClausesFillTheirFields) {
    const std::string text =
        "SELECT a, b FROM t IN RANGE(2021-01-01, +1d) PREWHERE p = 1 WHERE w > 2 RESTRICT TO first(price) "
        "GROUP BY 1h, sym PIVOT ON y HAVING h < 3 ORDER BY x DESC, a + b LIMIT 18446744073709551615 OFFSET "
        "007";
    const auto s = expect_record<ast::parsed_select>(parse(text), text);
    EXPECT_EQ(s.select_list.size(), 2u);
    ASSERT_EQ(s.time_ranges.ranges.size(), 1u);
    EXPECT_EQ(s.time_ranges.ranges[0].begin, (timespec{1'609'459'200, 0}));
    // The end +1d is relative to the begin: 1609459200 + 86400 = 1609545600, which is 2021-01-02.
    EXPECT_EQ(s.time_ranges.ranges[0].end, (timespec{1'609'545'600, 0}));
    EXPECT_EQ(to_condition_sexpr(s.prewhere), "(equal p 1)");
    EXPECT_EQ(to_condition_sexpr(s.where), "(greater w 2)");
    EXPECT_EQ(s.restriction.restriction, mvl::kernel::restriction_type::first);
    // RESTRICT TO first(price) has no BY part, so the ordering column falls back to $timestamp.
    EXPECT_EQ(s.restriction.by_column.column, "$timestamp");
    ASSERT_EQ(s.group_by.size(), 2u);
    // The variant index tells the two kinds of grouping apart: the duration 1h is alternative 0
    // and the column sym is alternative 1.
    EXPECT_EQ(s.group_by[0].index(), 0u);
    EXPECT_EQ(s.group_by[1].index(), 1u);
    ASSERT_TRUE(s.pivot.has_value());
    EXPECT_EQ(to_sexpr(s.pivot->value), "y");
    EXPECT_EQ(to_condition_sexpr(s.having), "(less h 3)");
    ASSERT_EQ(s.order_by.size(), 2u);
    EXPECT_EQ(to_sexpr(s.order_by[0].expr), "x");
    EXPECT_EQ(s.order_by[0].order, ast::sort_order::desc);
    EXPECT_EQ(to_sexpr(s.order_by[1].expr), "(plus a b)");
    // The second ORDER BY item names no direction, which means ascending.
    EXPECT_EQ(s.order_by[1].order, ast::sort_order::asc);
    // This is 2^64 - 1, the largest value a 64-bit unsigned count can hold. One more is refused
    // with max_rows_count in the failure table below.
    EXPECT_EQ(s.limit, 18446744073709551615u);
    EXPECT_EQ(s.offset, 7u);

    // Covers the other spellings of RESTRICT: lower-case keywords, blanks inside the parentheses,
    // an explicit BY column, and t.p split into a table and a column.
    const std::string restricted = "SELECT x FROM t restrict to MAX ( t.p ) by ts";
    const auto r = expect_record<ast::parsed_select>(parse(restricted), restricted).restriction;
    EXPECT_EQ(r.restriction, mvl::kernel::restriction_type::max);
    EXPECT_EQ(r.column.table, "t");
    EXPECT_EQ(r.column.column, "p");
    EXPECT_EQ(r.by_column.column, "ts");

    // OFFSET does not depend on LIMIT; the limit keeps its default of 0.
    const std::string offset_only = "SELECT x FROM t OFFSET 5";
    const auto o = expect_record<ast::parsed_select>(parse(offset_only), offset_only);
    EXPECT_EQ(o.limit, 0u);
    EXPECT_EQ(o.offset, 5u);
}

// FROM may be left out only if the select list reads no column. A sub-select is fine because it
// brings its own FROM, whereas a column inside a call, a cast or a negation still counts.
TEST(ParseQuery, SelectWithoutFromMayOnlyComputeWhatNeedsNoTable) {
    for (const std::string text : {"SELECT 1", "SELECT (SELECT sum(x) FROM t)",
                                   "SELECT 1 + 2 * 3, 'a' || 'b'", "SELECT -cast(1 AS EPOCH_S)"}) {
        const auto p = parse(text);
        EXPECT_FALSE(p.status) << text << ": " << p.message;
        EXPECT_EQ(p.statement.index(), 9u) << text;
    }
    for (const std::string text :
         {"SELECT x", "SELECT count(x) + 1", "SELECT 1, cast(t.x AS EPOCH_S)", "SELECT -x"}) {
        const auto p = parse(text);
        EXPECT_EQ(p.status, malformed) << text;
        // This message is the bare phrase, with no line number and no caret, unlike the located
        // reports of the other syntax errors.
        EXPECT_EQ(p.message, "expected FROM") << text;
        // Adding FROM t makes the same text parse, which shows that the missing FROM was the only
        // reason for the refusal.
        EXPECT_FALSE(parse(text + " FROM t").status) << text;
    }
}

// Each row gives a broken text, the expected phrase and the zero-based column of the caret. In
// "SELECT x FROM t LIMIT -1" the head takes 16 characters and "LIMIT " six more, so the caret
// stands at 22, under the minus sign.
TEST(ParseQuery, FailuresNameTheExpectedTextUnderTheCaret) {
    const std::string orderbook_head =
        "ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='A-B', QUERY=(SELECT * FROM t)) ";
    // A valid start of a SLIPPAGE statement up to its side, so its length is the column where the
    // side begins. For "BUYER, 1)" the caret is at that length plus 3, just after BUY, where a
    // comma was due. The row that lacks the closing parenthesis uses the length minus 3, because
    // this head ends in the three characters "), ".
    const std::string slippage_head = "SLIPPAGE((" + orderbook_head + "AT 2021-01-01), ";
    const struct {
        std::string text;
        std::string expected;
        std::size_t caret;
    } cases[] = {
        {"SELECT x FROM t LIMIT -1", "max_rows_count", 22},
        {"SELECT x FROM t LIMIT 18446744073709551616", "max_rows_count", 22},
        {"SELECT x FROM t OFFSET x", "skipped_rows_count", 23},
        {"SELECT x FROM t OFFSET 5 LIMIT 10", "end of input", 25},
        {"SELECT x FROM t WHERE a > 1 PREWHERE b = 2", "end of input", 28},
        {"SELECT x FROM t LIMITED", "end of input", 16},
        {"SELECT x FROM t PIVOT y", "ON column_name", 22},
        {"SELECT x FROM t IN", "[RANGE(begin, end or +/-offset), ...]", 18},
        {"SELECT", "'*', column_name or function(column_name), ...", 6},
        {"SELECT x FROM", "table_name or FIND(...) or AS_TABLES(FIND(...)), ...", 13},
        {"SELECT x FROM t RESTRICT TO maximum(p)", "restriction(column_name)", 28},
        {"ORDERBOOK (ENGINE=COINBASE)", "mode (one of TOP, FULL or COLLAPSED)", 10},
        {"ORDERBOOK FULLX (ENGINE=COINBASE)", "'('", 14},
        {"ORDERBOOK FULL (ENGINE=XYZ, PRODUCT='A-B')", "engine (one of COINBASE, CURRENEX or NASDAQ)", 23},
        {"ORDERBOOK TOP (PRODUCT='x')", "ENGINE", 15},
        {"ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='A-B', QUERY=(SELEC * FROM t)) AT 2021-01-01", "SELECT",
         55},
        {"ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='A-B', QUERY=(SELECT * FROM t) AT 2021-01-01", "')'", 72},
        {orderbook_head + "MAX_LEVEL=5 AT 2021-01-01",
         "AT timestamp or IN RANGE(start, end, duration or $timestamp)", 73},
        {orderbook_head + "IN 2021-01-01", "AT timestamp or IN RANGE(start, end, duration or $timestamp)",
         76},
        {orderbook_head + "AT RANGE(2021-01-01, 2021-01-02, 1h)",
         "AT timestamp or IN RANGE(start, end, duration or $timestamp)", 76},
        {orderbook_head + "AT 2021-01-01 MAX_LEVEL=4294967296", "positive number", 97},
        {orderbook_head + "AT 2021-01-01 MAX_LEVEL=-1", "positive number", 97},
        {orderbook_head + "AT 2021-01-01 MAX_LEVEL 10", "'='", 97},
        {orderbook_head + "AT 2021-01-01 MAX_LEVELS=10", "end of input", 87},
        {slippage_head + "BUYER, 1)", "','", slippage_head.size() + 3},
        {slippage_head + "HOLD, 1)", "side (one of BUY or SELL)", slippage_head.size()},
        {slippage_head + "BUY)", "','", slippage_head.size() + 3},
        {slippage_head + "BUY, x)", "floating point number", slippage_head.size() + 5},
        {"SLIPPAGE(" + orderbook_head + "AT 2021-01-01, BUY, 1)", "'('", 9},
        {"SLIPPAGE((" + orderbook_head + "AT 2021-01-01, BUY, 1)", "')'", slippage_head.size() - 3},
        {slippage_head + "BUY, 1) extra", "end of input", slippage_head.size() + 8},
        {"", statement_list, 0},
        {"  \n", statement_list, 3},
        {";", statement_list, 0},
        {"SHOW TABLES;;", "end of input", 12},
        {"SHOW TABLES; SHOW TABLES", "end of input", 13},
        {"SHOW", "DISK_USAGE ON, GRANTS ON, TABLE or TABLES", 0},
        {"SELECTx FROM t", statement_list, 0},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.text);
        EXPECT_EQ(p.status, malformed) << c.text;
        // one_line_report serves texts without a line break. For the blank text that contains one,
        // only the first line of the message is compared and the row's caret column plays no part.
        if (c.text.find('\n') == std::string::npos) {
            EXPECT_EQ(p.message, one_line_report(c.text, c.expected, c.caret)) << c.text;
        } else {
            EXPECT_EQ(p.message.rfind("At line 2: expected " + c.expected + ".\n", 0), 0u)
                << c.text << p.message;
        }
    }
}

TEST(ParseQuery, OrderbookAndSlippageRecords) {
    // Ends with two closing parentheses: the first closes the sub-select, the second the option
    // list of ORDERBOOK.
    const std::string query = "QUERY=(SELECT * FROM t)) ";
    const std::string at_text =
        "ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='A-B', " + query + "AT 2021-01-01T10:00:00.999999999";
    const auto at = parse(at_text);
    const auto book = expect_record<ast::parsed_orderbook>(at, at_text);
    EXPECT_EQ(at.statement.index(), 6u);
    EXPECT_EQ(book.mode, mvl::finance::execution_mode::full);
    EXPECT_EQ(book.engine, mvl::finance::execution_engine_type::coinbase);
    EXPECT_EQ(book.product, "A-B");
    EXPECT_EQ(book.query.from.left_tables.size(), 1u);
    // 2021-01-01 starts at second 1609459200, and ten hours add 36000, which gives 1609495200.
    EXPECT_EQ(book.interval.begin, (timespec{1'609'495'200, 999'999'999}));
    // AT names one instant, and the interval ends one nanosecond after it. The chosen fraction
    // .999999999 forces the carry, so the end must be the next second with zero nanoseconds.
    EXPECT_EQ(book.interval.end, (timespec{1'609'495'201, 0}));
    EXPECT_EQ(book.interval.step, mvl::time::duration{});
    EXPECT_EQ(book.max_level, 0u);

    // Lower-case keywords, irregular blanks and no space before IN must all be accepted. The range
    // runs backwards on purpose: the parser neither swaps nor refuses it.
    const std::string in_text =
        "orderbook collapsed(engine = nasdaq ,product= 'x',query=( select * from t ) )IN "
        "RANGE(2021-01-02, 2021-01-01, 1h) max_level = 0010";
    const auto ranged = expect_record<ast::parsed_orderbook>(parse(in_text), in_text);
    EXPECT_EQ(ranged.mode, mvl::finance::execution_mode::collapsed);
    EXPECT_EQ(ranged.engine, mvl::finance::execution_engine_type::nasdaq);
    EXPECT_EQ(ranged.interval.begin, (timespec{1'609'545'600, 0}));  // kept as written
    EXPECT_EQ(ranged.interval.end, (timespec{1'609'459'200, 0}));
    EXPECT_EQ(ranged.interval.step.seconds, 3600);
    // Leading zeros do not switch to octal: 0010 is ten, not eight.
    EXPECT_EQ(ranged.max_level, 10u);

    // Here IN stands without the word RANGE, the product is an empty string, and $timestamp takes
    // the place of a step, which leaves the default duration. The level is the largest 32-bit
    // unsigned value; 4294967296 is refused in the failure table.
    const std::string top = "ORDERBOOK TOP (ENGINE=CURRENEX, PRODUCT='', " + query +
                            "IN (2021-01-01, 2021-01-02, $timestamp) MAX_LEVEL=4294967295";
    const auto widest = expect_record<ast::parsed_orderbook>(parse(top), top);
    EXPECT_EQ(widest.engine, mvl::finance::execution_engine_type::currenex);
    EXPECT_EQ(widest.interval.step, mvl::time::duration{});
    EXPECT_EQ(widest.max_level, 4294967295u);

    // The quantity is read as a floating point number and kept as written. A negative value stays
    // negative beside its side, and infinity is accepted.
    const struct {
        std::string side_and_quantity;
        mvl::finance::order_side side;
        double quantity;
    } slippages[] = {
        {"sell, 1.5e3", mvl::finance::order_side::sell, 1500.0},
        {"BUY, 100", mvl::finance::order_side::buy, 100.0},
        {"Sell, -2", mvl::finance::order_side::sell, -2.0},
        {"BUY, inf", mvl::finance::order_side::buy, INFINITY},
    };
    for (const auto& s : slippages) {
        const std::string text = "SLIPPAGE((" + at_text + "), " + s.side_and_quantity + ")";
        const auto p = parse(text);
        const auto slippage = expect_record<ast::parsed_slippage>(p, text);
        EXPECT_EQ(p.statement.index(), 7u);
        EXPECT_EQ(slippage.side, s.side) << text;
        EXPECT_EQ(slippage.quantity, s.quantity) << text;
        EXPECT_EQ(slippage.orderbook.product, "A-B") << text;
        EXPECT_EQ(slippage.orderbook.interval.end, (timespec{1'609'495'201, 0})) << text;
    }
    // NaN does not compare equal to itself, so it cannot be a row of the table above and needs
    // isnan.
    const auto nan = parse("SLIPPAGE((" + at_text + "), BUY, nan)");
    // Must be fatal: std::get on the next line throws if the variant holds another kind.
    ASSERT_FALSE(nan.status) << nan.message;
    EXPECT_TRUE(std::isnan(std::get<ast::parsed_slippage>(nan.statement).quantity));
}

// Fixes the order of the alternatives in the statement variant. Inserting or moving a kind shifts
// the indexes after it and fails this table as well as the tests that name an index directly.
TEST(ParseQuery, EveryStatementKindComesOutAtItsIndex) {
    const std::string book =
        "ORDERBOOK TOP (ENGINE=COINBASE, PRODUCT='p', QUERY=(SELECT * FROM t)) AT 2021-01-01";
    const struct {
        std::string text;
        std::size_t index;
    } cases[] = {
        {"ALTER TABLE t DROP COLUMN a", 0},
        {"ANALYZE * FROM t", 1},
        {"CREATE TABLE t (a INT64)", 2},
        {"DELETE FROM t IN RANGE(2021-01-01, 2021-02-01)", 3},
        {"DROP TABLE t", 4},
        {"INSERT INTO t ($timestamp, a) VALUES (2021-01-01, 1)", 5},
        {book, 6},
        {"SLIPPAGE((" + book + "), BUY, 1)", 7},
        {"NUKE BUCKET WITH ID 'b'", 8},
        {"SELECT x FROM t", 9},
        {"SHOW GRANTS ON t", 10},
        {"SHOW TABLE t", 11},
        {"SHOW TABLES", 12},
        {"SHOW DISK_USAGE ON t", 13},
        {"TRIM TABLE t", 14},
        {"GRANT SELECT ON t TO u", 15},
        {"REVOKE SELECT ON t FROM u", 16},
        {"UPDATE t SET a = 1", 17},
        {"RELOAD USER CONFIG", 18},
    };
    for (const auto& c : cases) {
        // Every text is tried as it is, with blanks around it and a semicolon set off by a space,
        // and with a semicolon directly after it. One trailing semicolon is allowed; a second one
        // is an error in the failure table.
        for (const std::string& text : {c.text, "\n\t " + c.text + " ;\n \t", c.text + ";"}) {
            const auto p = parse(text);
            // A default-constructed variant already has index 0, so for the first row only the
            // status separates a real record from a failed parse.
            EXPECT_FALSE(p.status) << text << ": " << p.message;
            EXPECT_EQ(p.statement.index(), c.index) << text;
        }
    }
}

// A statement's first word in either case, glued to the next word or alone: each statement reads
// it as its own grammar does (CREATE is a plain word, the others keywords), and a text that no
// statement starts gives the statement list.
TEST(ParseQuery, EveryStatementReadsItsFirstWordAsItsGrammarDoes) {
    // Shared by the GRANT and REVOKE rows, which both expect a privilege right after their first
    // word.
    const char* const privileges =
        "privilege (one of DENIED, SELECT, INSERT, UPDATE, DELETE, INDEX, ALTER, CREATE, DROP, GRANT, "
        "USER_MANAGE, SYSTEM, SET_ACL, GET_ACL, SET_TRANSACTION or ALL)";
    // Lower-case rows stop after the first word and show what the grammar wants next. Glued rows
    // mostly fall back to the statement list at column 0. CREATETABLE gets further, since CREATE
    // needs no word boundary: its caret is at 11, the end of the text, where the table name is
    // due.
    const struct {
        const char* text;
        const char* expected;  // a statement_list text when null
        std::size_t caret;
    } cases[] = {
        {"alter", "TABLE", 5},
        {"ALTERTABLE t", nullptr, 0},
        {"analyze", "'*' or column_name, ...", 7},
        {"ANALYZEx", nullptr, 0},
        {"create", "TABLE", 6},
        {"CREATETABLE", "[IF NOT EXISTS] table_name", 11},
        {"delete", "FROM", 0},
        {"DELETEFROM t", nullptr, 0},
        {"drop", "TABLE", 4},
        {"DROPTABLE t", nullptr, 0},
        {"grant", privileges, 5},
        {"GRANTx", nullptr, 0},
        {"insert", "INTO", 6},
        {"INSERTINTO t", nullptr, 0},
        {"orderbook", "mode (one of TOP, FULL or COLLAPSED)", 9},
        {"ORDERBOOKFULL", nullptr, 0},
        {"slippage", "'('", 8},
        {"SLIPPAGE_(", nullptr, 0},
        {"nuke", "BUCKET", 4},
        {"NUKEBUCKET", nullptr, 0},
        {"revoke", privileges, 6},
        {"REVOKE1", nullptr, 0},
        {"trim", "TABLE", 4},
        {"TRIMTABLE t", nullptr, 0},
        {"update", "table_name or FIND(...), ...", 6},
        {"UPDATEt SET a = 1", nullptr, 0},
        {"reload", "USER CONFIG", 6},
        {"RELOADUSER CONFIG", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.text);
        EXPECT_EQ(p.status, malformed) << c.text;
        // The conditional yields a std::string in both cases, so the null pointer of a glued row
        // is never turned into a string.
        EXPECT_EQ(p.message, one_line_report(c.text, c.expected ? c.expected : statement_list, c.caret))
            << c.text;
    }
}

// Callers may pass a message that already holds text. The test covers the three outcomes: success,
// the refusal for a missing FROM and a located syntax error.
TEST(ParseQuery, SuccessLeavesTheMessageAsGivenAndFailureReplacesIt) {
    const auto ok = parse("SHOW TABLES", "kept");
    EXPECT_FALSE(ok.status);
    EXPECT_EQ(ok.message, "kept");
    const auto no_from = parse("SELECT x", "replaced");
    EXPECT_EQ(no_from.message, "expected FROM");
    const auto bad = parse("SHOW", "replaced");
    EXPECT_EQ(bad.message, one_line_report("SHOW", "DISK_USAGE ON, GRANTS ON, TABLE or TABLES", 0));
}

// Deep nesting anywhere in any statement ends with the located nesting report, never with the
// stack exhausted.
TEST(ParseQuery, NestingIsBoundedThroughEveryStatementGrammar) {
    // Far above the limit of 100 levels that the report names, so a grammar path that recursed
    // without counting would run through the stack instead of returning a status.
    constexpr std::size_t depth = 200'000;
    const std::string open(depth, '('), close(depth, ')');
    std::string sub_selects;
    // These sub-selects are opened but not closed to match; the parse must be refused for its
    // depth long before the end of the text matters.
    for (std::size_t i = 0; i < depth; ++i) sub_selects += "(SELECT ";
    const std::string book_head =
        "ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='p', QUERY=(SELECT x FROM t WHERE ";
    const std::string book_tail = ")) AT 2021-01-01";
    const std::string deep_rows[] = {
        "SELECT " + open + "1" + close,
        "SELECT " + sub_selects + "x FROM t)",
        "SELECT x FROM t ORDER BY " + open + "x" + close,
        "SELECT x FROM t ORDER BY " + std::string(depth, '-') + "x",
        "SELECT x FROM t PIVOT ON " + open + "x" + close,
        "SELECT x FROM t WHERE " + open + "a = 1" + close,
        "SELECT x FROM t HAVING " + std::string(depth, '-') + "a > 1",
        book_head + open + "a = 1" + close + book_tail,
        "SLIPPAGE((" + book_head + "sum(" + open + "a" + close + ") > 1" + book_tail + "), BUY, 1)",
        "UPDATE t SET a = 1 WHERE " + open + "a = 1" + close,
        "DELETE FROM t IN RANGE(2021-01-01, +1d) WHERE " + open + "a = 1" + close,
    };
    for (const auto& text : deep_rows) {
        const auto p = parse(text);
        // The texts hold hundreds of thousands of characters, so only their start goes into the
        // failure output.
        EXPECT_EQ(p.status, malformed) << text.substr(0, 60);
        EXPECT_EQ(p.message.rfind("At line 1: the query nests more than", 0), 0u)
            << text.substr(0, 60) << ": " << p.message.substr(0, 200);
    }
}

// Operator chains are folded without recursion; the checks after the parse must not recurse on
// them either.
TEST(ParseQuery, LongOperatorChainsParseAndAreChecked) {
    // Each added operator is one more fold step and not a nesting level, so the limit of 100 must
    // not apply to these texts.
    constexpr std::size_t length = 200'000;
    std::string constants = "SELECT 1", columns = "SELECT 1", conditions = "SELECT x FROM t WHERE a = 1";
    for (std::size_t i = 0; i < length; ++i) {
        constants += "+1";
        columns += "+x";
    }
    for (std::size_t i = 0; i < length / 4; ++i) conditions += " OR a = 1";
    // The constant chain has no column that could settle the FROM question early; every term has
    // to be known as column-free before the text is accepted. The column chain then checks the
    // refusing side at the same length.
    EXPECT_FALSE(parse(constants).status);
    const auto no_from = parse(columns);
    EXPECT_EQ(no_from.status, malformed);
    EXPECT_EQ(no_from.message, "expected FROM");
    EXPECT_FALSE(parse(conditions).status);
}

// A bad pattern is well-formed query text, so it gets the code invalid_regex and not malformed. It
// must come through unchanged from WHERE, HAVING and DELETE, and from a query inside ORDERBOOK or
// SLIPPAGE.
TEST(ParseQuery, PatternThatDoesNotCompileIsQueryError4) {
    const std::string book =
        "ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='p', QUERY=(SELECT x FROM t WHERE a ~ '(')) "
        "AT 2021-01-01";
    for (const std::string& text :
         {std::string("SELECT x FROM t WHERE a ~ '('"), std::string("SELECT x FROM t HAVING a !~* '[z-a]'"),
          book, "SLIPPAGE((" + book + "), BUY, 1)",
          std::string("DELETE FROM t IN RANGE(2021-01-01, +1d) WHERE a ~* '('")}) {
        const auto p = parse(text, "before");
        EXPECT_EQ(p.status, make_error(query_error::invalid_regex)) << text << ": " << p.message;
        EXPECT_NE(p.message.find("the regular expression is invalid"), std::string::npos) << text;
    }
}

// Every sub-grammar of a statement reads the one clock of its parse: "now" in the time range and
// "now" in the condition are the same instant, parse after parse.
TEST(ParseQuery, OneClockReadingForTheWholeStatement) {
    const std::string text = "SELECT x FROM t IN RANGE(now, +1d) WHERE ts = DATETIME(now)";
    // Two separate clock readings could fall on the same instant by luck; repeating the parse
    // makes it unlikely that such a fault passes unnoticed.
    for (int i = 0; i < 50; ++i) {
        const auto s = expect_record<ast::parsed_select>(parse(text), text);
        ASSERT_EQ(s.time_ranges.ranges.size(), 1u);
        const auto* where = std::get_if<binary_condition_node<equal>>(&s.where);
        ASSERT_NE(where, nullptr) << to_condition_sexpr(s.where);
        // The right side of the comparison is already a timespec, so "now" is turned into a value
        // during the parse and can be compared directly with the begin of the range.
        const auto* now = std::get_if<timespec>(&(*where)->right);
        ASSERT_NE(now, nullptr) << to_condition_sexpr(s.where);
        EXPECT_EQ(*now, s.time_ranges.ranges[0].begin) << "parse " << i;
    }
}

// The thread's grammar is kept from parse to parse, but each parse reads the clock as it starts:
// on two threads at once, two parses each, every statement's "now" and "today" lie within the
// wall-clock bounds of its own parse.
TEST(ParseQuery, EveryParseReadsItsOwnInstantOnEveryThread) {
    const std::string text = "SELECT x FROM t IN RANGE(today, now) WHERE ts = DATETIME(now)";
    // One parse result between two clock readings in ticks, taken just before and just after the
    // call.
    struct reading {
        std::int64_t before = 0, after = 0;
        parsed result;
    };
    auto parse_twice = [&](reading(&readings)[2]) {
        std::int64_t last = mvl::sys::system_time_ticks();
        parse(text);  // builds the thread's grammar
        for (reading& r : readings) {
            // Waits until the clock has moved past the previous upper bound. If that bound was
            // tick 100, this parse starts at 101 or later, so an instant kept from the earlier
            // parse would fall below the new lower bound and fail the check.
            while (mvl::sys::system_time_ticks() <= last) {
            }
            r.before = mvl::sys::system_time_ticks();
            r.result = parse(text);
            // Storing the upper bound in last as well makes the next round wait for a later tick.
            r.after = last = mvl::sys::system_time_ticks();
        }
    };
    reading readings[2][2];
    // Each thread writes only its own row of readings, and the rows are read after join, so no
    // lock is needed. No ASSERT may stand between this line and join: returning while the thread
    // is joinable ends the program.
    std::thread other([&] { parse_twice(readings[1]); });
    parse_twice(readings[0]);
    other.join();
    for (int thread = 0; thread < 2; ++thread)
        for (int call = 0; call < 2; ++call) {
            const reading& r = readings[thread][call];
            const auto s = expect_record<ast::parsed_select>(r.result, text);
            ASSERT_EQ(s.time_ranges.ranges.size(), 1u);
            const timespec now = s.time_ranges.ranges[0].end;
            EXPECT_LE(mvl::time::time_of_ticks(r.before), now) << thread << "/" << call;
            EXPECT_LE(now, mvl::time::time_of_ticks(r.after)) << thread << "/" << call;
            const timespec today = s.time_ranges.ranges[0].begin;
            // "today" is the same instant cut to the start of its UTC day. For 1609495200 the
            // remainder by 86400 is 36000, which leaves 1609459200. Both values come from one
            // reading, so a parse close to midnight cannot break the equation.
            EXPECT_EQ(today.seconds, now.seconds - now.seconds % 86'400) << thread << "/" << call;
            EXPECT_EQ(today.nanoseconds, 0);
            const auto* where = std::get_if<binary_condition_node<equal>>(&s.where);
            ASSERT_NE(where, nullptr) << to_condition_sexpr(s.where);
            const auto* condition_now = std::get_if<timespec>(&(*where)->right);
            ASSERT_NE(condition_now, nullptr) << to_condition_sexpr(s.where);
            EXPECT_EQ(*condition_now, now);
        }
}

// The column of the caret in a one-line report.
std::size_t caret_column(const std::string& message) {
    // The caret is the last character of the message, so its zero-based column is the length of
    // the last line minus one. For a last line " ^" the size is line + 3, which gives column 1. A
    // message without a line break has no caret line and gives npos.
    const auto line = message.rfind('\n');
    return line == std::string::npos ? std::string::npos : message.size() - line - 2;
}

// A real number whose exponent is beyond double's range matches nothing: the text is refused
// with the caret under the number, never read as the text after it.
TEST(ParseQuery, RealsBeyondDoubleAreRefusedWhereTheyStand) {
    const std::string book =
        "ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='p', QUERY=(SELECT x FROM t)) AT 2021-01-01";
    // In several rows a second token follows the number. If 1e400 were silently dropped, "VALUES
    // (1e400 2)" would look like a valid list holding 2, so these rows catch a parser that skips
    // it.
    const std::string texts[] = {
        "INSERT INTO t (a) VALUES (1e400 2)", "INSERT INTO t (a) VALUES (-1e400)",
        "UPDATE t SET a = 1e400 5",           "SELECT 1e400 x FROM t",
        "SELECT x + 1e400 x FROM t",          "SELECT x FROM t ORDER BY 1e400 x",
        "SELECT x FROM t WHERE a = 1e400 5",  "SLIPPAGE((" + book + "), BUY, 1e400)",
        "SELECT GEOHASH64(1e400, 2) FROM t",  "SELECT GEOHASH64(1, 1e400) FROM t",
    };
    for (const auto& text : texts) {
        const auto p = parse(text);
        EXPECT_EQ(p.status, malformed) << text;
        // The caret stands under the number or its sign.
        const std::size_t number = text.find("1e400");
        const std::size_t first = text[number - 1] == '-' ? number - 1 : number;
        const std::size_t caret = caret_column(p.message);
        // The number is five characters long, so the caret may stand on any of them or on the
        // sign. A message without a caret gives npos, which lies beyond the upper bound and fails
        // too.
        EXPECT_TRUE(caret >= first && caret < number + 5) << text << "\n" << p.message;
    }
    // The same numbers within range are read.
    EXPECT_FALSE(parse("INSERT INTO t (a) VALUES (1e300)").status);
    EXPECT_FALSE(parse("SLIPPAGE((" + book + "), BUY, 1e300)").status);
}

// A keyword that fails is reported where the next token stands, after the blanks and line ends
// before it.
TEST(ParseQuery, FailingKeywordsAreReportedAtTheNextToken) {
    const struct {
        std::string text;
        std::string report;
    } cases[] = {
        {"SELECT x FROM t1 LEFT\n JOIN t2",
         "At line 2: expected asof types (one of LEFT, RIGHT or FULL).\n JOIN t2\n ^"},
        {"SELECT x FROM t1 LEFT JOIN t2",
         one_line_report("SELECT x FROM t1 LEFT JOIN t2", "asof types (one of LEFT, RIGHT or FULL)", 22)},
        {"ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='A-B', QUERY=(SELECT * FROM t)\n  AT 2021-01-01",
         "At line 2: expected ')'.\n  AT 2021-01-01\n  ^"},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.text);
        EXPECT_EQ(p.status, malformed) << c.text;
        EXPECT_EQ(p.message, c.report) << c.text;
    }
}

// Nesting of every form, through every statement that holds conditions or value expressions, on
// worker-sized stacks: a status every time, the nesting error when the stack or the bound runs
// out, never a fault.
TEST(ParseQuery, NestingRefusalsFitWorkerStacks) {
    // One way to nest: open repeated, then core, then close repeated the same number of times. At
    // depth 2 the call form gives "sum(sum(a))".
    struct form {
        const char* name;
        std::string open, close, core;
        bool nests_validly;  // 99 levels of it make a valid text
    };
    const form condition_forms[] = {
        {"parentheses", "(", ")", "a = 1", true},
        {"minus", "-", "", "a > 1", true},
        {"NOT", "NOT (", ")", "a = 1", true},
        {"call", "sum(", ")", "a", true},
    };
    const form expression_forms[] = {
        {"parentheses", "(", ")", "x", true},
        {"minus", "-", "", "x", true},
        {"CAST", "CAST(", " AS EPOCH_S)", "x", true},
        {"call", "sum(", ")", "x", true},
        {"sub-select", "(SELECT ", " FROM t)", "x", false},
    };
    const std::string book_head =
        "ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='p', QUERY=(SELECT x FROM t WHERE ";
    // A place wraps the nested part in a full statement; its condition flag selects which table of
    // forms is valid there.
    const struct {
        std::string head, tail;
        bool condition;
    } places[] = {
        {"SELECT x FROM t WHERE ", "", true},
        {"SELECT x FROM t HAVING ", "", true},
        {"UPDATE t SET a = 1 WHERE ", "", true},
        {"DELETE FROM t IN RANGE(2021-01-01, +1d) WHERE ", "", true},
        {book_head, ")) AT 2021-01-01", true},
        {"SELECT ", " FROM t", false},
        {"SELECT x FROM t ORDER BY ", "", false},
    };
    const auto repeat = [](const std::string& part, std::size_t n) {
        std::string out;
        out.reserve(part.size() * n);
        for (std::size_t i = 0; i < n; ++i) out += part;
        return out;
    };
    // Accepts either wording, because on a small stack the limit or the remaining stack may stop
    // the parse first, depending on the form and the size.
    const auto nesting_refused = [](const parsed& p) {
        return p.status == malformed && (p.message.find("the query nests more than") != std::string::npos ||
                                         p.message.find("for the thread's stack") != std::string::npos);
    };
    for (const auto& place : places) {
        // The two tables are arrays of different lengths and so of different types; wrapping both
        // in a span gives the conditional one common type.
        for (const auto& f : place.condition ? std::span<const form>(condition_forms)
                                             : std::span<const form>(expression_forms)) {
            // 99 stays just within the limit of 100 and 200000 is far beyond it, so each form is
            // tried on both sides.
            for (const std::size_t depth : {std::size_t{99}, std::size_t{200'000}}) {
                std::string text = place.head + repeat(f.open, depth) + f.core + repeat(f.close, depth);
                // A call alone is a value and not a condition, so it needs a comparison. It is
                // added before the tail so that it stays inside the inner query of the ORDERBOOK
                // place.
                if (f.name == std::string("call") && place.condition) text += " > 1";
                text += place.tail;
                const std::string label = text.substr(0, 40) + "... " + f.name + " " + std::to_string(depth);
                // On the default stack only the bound refuses.
                const auto whole = parse(text);
                // At depth 99 a sub-select row has no fixed expectation on the default stack; its
                // result serves only as the reference for the small stacks.
                if (depth > 100) {
                    EXPECT_TRUE(nesting_refused(whole)) << label << ": " << whole.message.substr(0, 120);
                } else if (f.nests_validly) {
                    EXPECT_FALSE(whole.status) << label << ": " << whole.message.substr(0, 120);
                }
                for (const std::size_t stack : mvl::query::testing::parse_stack_sizes) {
                    mvl::query::testing::run_on_stack(stack, [&] {
                        const auto p = parse(text);
                        // A small stack may give the same status as the default one. If it
                        // differs, the only accepted reason is a nesting refusal; beyond the limit
                        // a refusal is required in any case.
                        if (depth > 100 || p.status != whole.status) {
                            EXPECT_TRUE(nesting_refused(p))
                                << label << " on " << stack << ": " << p.message.substr(0, 120);
                        }
                    });
                }
            }
        }
    }
}

// Within the bound a text may still be too deep for a small stack: the refusal says so, and names
// the bound only when the bound stopped the parse.
TEST(ParseQuery, TheNestingRefusalSaysWhetherTheStackOrTheBoundStoppedIt) {
    // Builds a balanced text with the given number of parentheses around one comparison, so depth
    // is the only thing that varies.
    const auto nested = [](std::size_t depth) {
        return "SELECT x FROM t WHERE " + std::string(depth, '(') + "a = 1" + std::string(depth, ')');
    };
    const std::string stack_text = "At line 1: the query nests too deeply for the thread's stack.";
    const std::string bound_text = "At line 1: the query nests more than 100 levels deep.";
    // Compares the sentence alone, leaving out the quoted query line and the caret. A message
    // without a line break is taken whole, since substr accepts npos as a length.
    const auto first_line = [](const parsed& p) { return p.message.substr(0, p.message.find('\n')); };
    const std::string within = nested(99);
    const parsed whole = parse(within);
    EXPECT_FALSE(whole.status) << whole.message.substr(0, 120);
    // The same text has just parsed on the default stack, so the refusal here can come only from
    // the smaller stack, and the message must not blame the limit.
    mvl::query::testing::run_on_stack(mvl::query::testing::parse_stack_sizes[0], [&] {
        const parsed p = parse(within);
        EXPECT_EQ(p.status, malformed);
        EXPECT_EQ(first_line(p), stack_text);
        // A refusal for lack of stack is still a located report that ends in a caret.
        EXPECT_EQ(p.message.back(), '^');
    });
    // 101 levels pass the limit on the ordinary stack, so the other sentence is due.
    EXPECT_EQ(first_line(parse(nested(101))), bound_text);
}

}  // namespace
