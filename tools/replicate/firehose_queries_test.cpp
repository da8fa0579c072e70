/*
 * Pins the query texts character by character, runs them through the query parser, and checks
 * which result shapes are refused and with which message. The parser test complements the exact
 * texts: a text can match its expectation and still not be valid syntax.
 */
#include "tools/replicate/firehose_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/parse_query.h"
#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {
namespace {

// Gives the parser's message when it reports an error and an empty string when it accepts the
// text, so a failed comparison shows the reason.
std::string parse_failure(const std::string& text) {
    mvl::query::ast::parsed_statement statement;
    std::string message;
    const auto ec = mvl::query::parse_query(text.data(), text.data() + text.size(), statement, message);
    return ec ? message : "";
}

TEST(FirehoseQueries, Texts) {
    // 1'600'000'000 s is 2020-09-13T12:26:40 UTC; the 5 ns must appear padded to nine digits.
    const mvl::timespec from{1, 0}, to{1'600'000'000, 5};
    EXPECT_EQ(
        firehose_query_text(7, "$mvl.firehose", from, to, 3),
        "SELECT $timestamp,message_id,table,column,begin,end,new_column FROM \"$mvl.firehose\" IN RANGE "
        "(1970-01-01T00:00:01.000000000, 2020-09-13T12:26:40.000000005) LIMIT 3");
    // Without a limit the text ends at the closing parenthesis, and six columns leave out
    // new_column.
    EXPECT_EQ(firehose_query_text(6, "fh", from, to, std::nullopt),
              "SELECT $timestamp,message_id,table,column,begin,end FROM \"fh\" IN RANGE "
              "(1970-01-01T00:00:01.000000000, 2020-09-13T12:26:40.000000005)");
    EXPECT_EQ(
        log_query_text(100),
        "SELECT $timestamp, \"operations\" FROM \"$mvl.replication_logs.remaining_operations\" LIMIT 100");
    // A double quote, a line feed and a lone control byte are refused alike.
    for (const char* name : {"fire\"hose", "fire\nhose", "\x01"})
        EXPECT_THROW(firehose_query_text(7, name, from, to, 1), replicate_error) << name;
}

TEST(FirehoseQueries, TextsParse) {
    const mvl::timespec from{0, 0}, to{1'600'000'000, 999'999'999};
    for (const std::string& text :
         {firehose_query_text(7, "$mvl.firehose", from, to, 100'000),
          firehose_query_text(6, "$mvl.firehose", from, to, std::nullopt), log_query_text(5)})
        EXPECT_EQ(parse_failure(text), "") << text;
}

TEST(FirehoseQueries, ShapeChecks) {
    const std::vector<std::string> v2(firehose_columns.begin(), firehose_columns.end());
    const std::vector<std::string> v1(firehose_columns.begin(), firehose_columns.begin() + 6);
    // Seven types, of which the check compares the first three; the rest may hold anything.
    const std::vector<std::int32_t> good = {3, 2, 5, 5, 3, 3, 5};
    EXPECT_NO_THROW(check_firehose_shape(v2, good, 7, "fh"));
    EXPECT_NO_THROW(check_firehose_shape(v1, {}, 6, "fh"));  // no row, no type check

    // The count stays right here, so only the comparison of names in order can refuse it.
    std::vector<std::string> swapped = v2;
    std::swap(swapped[2], swapped[3]);
    // Differs from the expected name by one capital letter: the comparison is case-sensitive.
    std::vector<std::string> cased = v2;
    cased[1] = "Message_id";
    struct row {
        std::vector<std::string> names;
        std::vector<std::int32_t> types;
        std::size_t count;
        std::string message;
    };
    const std::string all = "$timestamp, message_id, table, column, begin, end, new_column";
    // The first two rows fail on the count, one name too few and one too many; the next two on
    // names; the last three on the type of the first, second and third column in turn.
    const std::vector<row> rows = {
        {v1, good, 7, "Corrupted entry fh: expected 7 columns"},
        {v2, good, 6, "Corrupted entry fh: expected 6 columns"},
        {swapped, good, 7, "Corrupted entry fh: expected columns " + all},
        {cased, good, 7, "Corrupted entry fh: expected columns " + all},
        {v2, {2, 2, 5}, 7, "Corrupted entry fh: expected column '$timestamp' to have type 3 instead of 2"},
        {v2, {3, 5, 5}, 7, "Corrupted entry fh: expected column 'message_id' to have type 2 instead of 5"},
        {v2, {3, 2, -1}, 7, "Corrupted entry fh: expected column 'table' to have type 5 instead of -1"},
    };
    for (const row& r : rows) {
        try {
            check_firehose_shape(r.names, r.types, r.count, "fh");
            // Reached only when nothing was thrown. It records the failure without ending the
            // test, so the remaining rows still run.
            ADD_FAILURE() << r.message;
        } catch (const corruption_error& e) {
            EXPECT_EQ(e.what(), r.message);
        }
    }
}

}  // namespace
}  // namespace mvl::replicate
