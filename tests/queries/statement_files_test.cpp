// The statement files of this directory, each run in order against a fresh stand-in cluster of
// three nodes through mvl_query. A file is a list of cases:
//
//   -- a comment
//   query INSERT INTO t ($timestamp) VALUES (2021)
//   status 0xC2000042
//   message At least one column must be specified (apart from $timestamp).
//
// "query" starts a case; "status" is the status expected (0 when absent); each "message" line is
// one line of the result's message, in order. "columns" gives the result table's column names and
// each "row" line one row of it, in order, both separated by " | "; a cell is written by type:
//   NULL   d:1.5 (double)   7 (int64)   #3 (count)   'text' (string)   x'00ff' (blob, hex)
//   2020-01-01T01:00:00.000000000 (timestamp, UTC)
// A case without message, columns and row lines expects no result at all; one without columns
// and rows expects a result without a table.
// "integer ALIAS VALUE TAG" puts an integer entry tagged TAG on the cluster, in its place among
// the cases (for the FIND sources); "blob ALIAS TEXT TAG" a blob entry holding TEXT.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/entries/entry_ring_testing.h"
#include "tests/support/result_text.h"

namespace statement_files_test {

struct tagged_entry {
    std::string alias;
    std::uint8_t type = mvl::testing::entry_types::integer;
    std::int64_t value = 0;
    std::string text;
    std::string tag;
};

struct statement_case {
    std::size_t line = 0;
    std::string query;
    mvl_error_t status = MVL_SUCCESS;
    std::vector<std::string> messages;
    std::optional<std::string> columns;
    std::vector<std::string> rows;
    std::optional<tagged_entry> entry;  // set: no query, the entry is put instead
};

std::vector<statement_case> read_cases(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<statement_case> cases;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.rfind("--", 0) == 0) continue;
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "query") {
            cases.push_back({number, rest, MVL_SUCCESS, {}, std::nullopt, {}, std::nullopt});
            continue;
        }
        if (word == "integer" || word == "blob") {
            std::istringstream fields(rest);
            tagged_entry entry;
            const bool blob = word == "blob";
            if (blob) entry.type = mvl::testing::entry_types::blob;
            if (!(blob ? fields >> entry.alias >> entry.text >> entry.tag
                       : fields >> entry.alias >> entry.value >> entry.tag))
                throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": " + word +
                                         (blob ? " ALIAS TEXT TAG" : " ALIAS VALUE TAG"));
            cases.push_back({number, {}, MVL_SUCCESS, {}, std::nullopt, {}, std::move(entry)});
            continue;
        }
        if (cases.empty())
            throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": no query yet");
        if (cases.back().entry)
            throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": no query yet");
        if (word == "status")
            cases.back().status = static_cast<mvl_error_t>(std::stoul(rest, nullptr, 0));
        else if (word == "message")
            cases.back().messages.push_back(rest);
        else if (word == "columns")
            cases.back().columns = rest;
        else if (word == "row")
            cases.back().rows.push_back(rest);
        else
            throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": unknown line '" +
                                     word + "'");
    }
    return cases;
}

std::vector<std::string> statement_files() {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(MVL_STATEMENT_FILES))
        if (e.path().extension() == ".queries") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

class StatementFile : public testing::TestWithParam<std::string> {};

TEST_P(StatementFile, EveryCaseGivesItsStatusAndMessages) {
    const auto cases = read_cases(std::filesystem::path(MVL_STATEMENT_FILES) / GetParam());
    ASSERT_FALSE(cases.empty());
    mvl::entries::testing::entry_ring ring(3);
    // Some cases make the nodes work for a while (long patterns, many rows): a loaded machine
    // must not turn them into time-outs.
    ASSERT_EQ(mvl_option_set_timeout(ring.opened.h, 20000), MVL_SUCCESS);
    for (const statement_case& c : cases) {
        if (c.entry) {
            mvl::testing::stored_entry e;
            e.type = c.entry->type;
            e.value = c.entry->value;
            e.content.assign(c.entry->text.begin(), c.entry->text.end());
            ring.cluster->put_entry(c.entry->alias, e);
            ring.cluster->attach_tag(c.entry->alias, c.entry->tag);
            continue;
        }
        SCOPED_TRACE(GetParam() + ":" + std::to_string(c.line) + ": " + c.query);
        mvl_query_result_t* result = nullptr;
        EXPECT_EQ(mvl_query(ring.opened.h, c.query.c_str(), &result), c.status);
        // The result as the case writes it, so that a difference shows the whole result.
        std::vector<std::string> expected;
        for (const std::string& m : c.messages) expected.push_back("message " + m);
        if (c.columns) expected.push_back("columns " + *c.columns);
        for (const std::string& row : c.rows) expected.push_back("row " + row);
        std::vector<std::string> got;
        if (result != nullptr) {
            if (result->message != nullptr) {
                std::istringstream lines(std::string(result->message, result->message_length));
                for (std::string line; std::getline(lines, line);) got.push_back("message " + line);
            }
            for (std::string& line : mvl::testing::table_lines(*result)) got.push_back(std::move(line));
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(result == nullptr, expected.empty());
        mvl_release(ring.opened.h, result);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StatementFile, testing::ValuesIn(statement_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.find('.'));
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace statement_files_test
