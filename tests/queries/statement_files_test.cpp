// The statement files of this directory, each run in order against a fresh stand-in cluster of
// three nodes through mvl_query. A file is a list of cases:
//
//   -- a comment
//   query INSERT INTO t ($timestamp) VALUES (2021)
//   status 0xC2000042
//   message At least one column must be specified (apart from $timestamp).
//
// "query" starts a case; "status" is the status expected (0 when absent); each "message" line is
// one line of the result's message, in order; no message line expects no result at all.
// "integer ALIAS VALUE TAG" puts an integer entry tagged TAG on the cluster, in its place among
// the cases (for the FIND sources).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/entries/entry_ring_testing.h"

namespace {

struct tagged_integer {
    std::string alias;
    std::int64_t value = 0;
    std::string tag;
};

struct statement_case {
    std::size_t line = 0;
    std::string query;
    mvl_error_t status = MVL_SUCCESS;
    std::vector<std::string> messages;
    std::optional<tagged_integer> entry;  // set: no query, the entry is put instead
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
            cases.push_back({number, rest, MVL_SUCCESS, {}, std::nullopt});
            continue;
        }
        if (word == "integer") {
            std::istringstream fields(rest);
            tagged_integer entry;
            if (!(fields >> entry.alias >> entry.value >> entry.tag))
                throw std::runtime_error(file.string() + ":" + std::to_string(number) +
                                         ": integer ALIAS VALUE TAG");
            cases.push_back({number, {}, MVL_SUCCESS, {}, std::move(entry)});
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
    for (const statement_case& c : cases) {
        if (c.entry) {
            mvl::testing::stored_entry e;
            e.type = mvl::testing::entry_types::integer;
            e.value = c.entry->value;
            ring.cluster->put_entry(c.entry->alias, e);
            ring.cluster->attach_tag(c.entry->alias, c.entry->tag);
            continue;
        }
        SCOPED_TRACE(GetParam() + ":" + std::to_string(c.line) + ": " + c.query);
        mvl_query_result_t* result = nullptr;
        EXPECT_EQ(mvl_query(ring.opened.h, c.query.c_str(), &result), c.status);
        std::string expected;
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            expected.append(i == 0 ? "" : "\n").append(c.messages[i]);
        if (c.messages.empty()) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(std::string(result->message, result->message_length), expected);
        }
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

}  // namespace
