/*
 * Checks the command-line record, its refusals, the log level and time parsers and the usage text.
 * Most cases are table rows: with() appends words to a valid pair of URIs, parse() runs the real
 * validation on them, and refusal() turns the outcome into a string that can be compared. Accepted
 * rows carry a function that inspects the record, refused rows the exact message. The two parsers
 * are also called directly, to cover more texts than the command-line rows do.
 */
#include "tools/replicate/replicate_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/cluster.h"
#include "tools/common/time_argument.h"

namespace mvl::replicate {
namespace {

// Takes the arguments by value because it puts a program name in front, the slot that validation
// skips. Without it the first real argument would be lost.
replicate_options parse(std::vector<std::string> args) {
    args.insert(args.begin(), "ambrelo");
    std::vector<const char*> argv;
    // These pointers refer to the strings in args, so the insertion has to come first and args
    // must not change afterwards.
    for (const std::string& a : args) argv.push_back(a.c_str());
    return validate_replicate_options(static_cast<int>(argv.size()), argv.data());
}

// Returns the exception's message, or "accepted" when nothing was thrown, so a line that wrongly
// passes shows up as an ordinary mismatch.
std::string refusal(std::vector<std::string> args) {
    try {
        parse(std::move(args));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "accepted";
}

// The smallest command line that passes; the two URIs differ only in the port, which is enough for
// the check against replicating a cluster into itself.
const std::vector<std::string> both = {"--destination", "mvl://127.0.0.1:1", "--source", "mvl://127.0.0.1:2"};

std::vector<std::string> with(std::vector<std::string> more) {
    std::vector<std::string> out = both;
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

TEST(ReplicateOptions, Defaults) {
    const replicate_options o = parse(both);
    EXPECT_EQ(o.destination_uri, "mvl://127.0.0.1:1");
    EXPECT_EQ(o.source_uri, "mvl://127.0.0.1:2");
    // An empty path is how the record says that no security file was given.
    EXPECT_EQ(o.source_user_security_file, "");
    EXPECT_EQ(o.destination_cluster_public_key_file, "");
    EXPECT_EQ(o.log_level, 2);
    EXPECT_EQ(o.max_threads, 1u);
    EXPECT_EQ(o.operations_batch_size, 100'000u);
    EXPECT_FALSE(o.resync);
    EXPECT_FALSE(o.actualize_all_tags);
    EXPECT_FALSE(o.sync_timestamp.has_value());
}

TEST(ReplicateOptions, AcceptedLines) {
    // Mirrors the fallback to 1 in the code under test, so the rows also hold where the hardware
    // count is unknown.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    struct row {
        std::vector<std::string> args;
        std::function<void(const replicate_options&)> check;
    };
    const std::vector<row> rows = {
        {with({"--user-security-file", "u", "--public-key-file", "k"}),
         [](const replicate_options& o) {
             EXPECT_EQ(o.source_user_security_file, "u");
             EXPECT_EQ(o.destination_user_security_file, "u");
             EXPECT_EQ(o.source_cluster_public_key_file, "k");
             EXPECT_EQ(o.destination_cluster_public_key_file, "k");
         }},
        {with({"--source-user-security-file", "su", "--source-public-key-file", "sk"}),
         [](const replicate_options& o) {
             // Only the source side is secured; the destination keeps both files empty, which is
             // valid because each side is checked by itself.
             EXPECT_EQ(o.source_user_security_file, "su");
             EXPECT_EQ(o.source_cluster_public_key_file, "sk");
             EXPECT_EQ(o.destination_user_security_file, "");
         }},
        // A side's own file with the shared key file of the other kind.
        {with({"--destination-user-security-file", "du", "--public-key-file", "k",
               "--source-user-security-file", "su"}),
         [](const replicate_options& o) {
             // The user files come from each side's own option and the key from the shared one, so
             // both pairs are complete.
             EXPECT_EQ(o.destination_user_security_file, "du");
             EXPECT_EQ(o.source_user_security_file, "su");
             EXPECT_EQ(o.destination_cluster_public_key_file, "k");
         }},
        {with({"--max-threads"}), [=](const replicate_options& o) { EXPECT_EQ(o.max_threads, hardware); }},
        {with({"--max-threads", "--resync"}),
         [=](const replicate_options& o) {
             // "--resync" starts with a dash and no digit, so it isn't taken as the thread count
             // and still acts as an option.
             EXPECT_EQ(o.max_threads, hardware);
             EXPECT_TRUE(o.resync);
         }},
        {with({"--max-threads", "4"}), [](const replicate_options& o) { EXPECT_EQ(o.max_threads, 4u); }},
        {with({"--max-threads=3"}), [](const replicate_options& o) { EXPECT_EQ(o.max_threads, 3u); }},
        {with({"--operations-batch-size", "7", "--actualize-all-tags", "--log-level", "warning"}),
         [](const replicate_options& o) {
             EXPECT_EQ(o.operations_batch_size, 7u);
             EXPECT_TRUE(o.actualize_all_tags);
             EXPECT_EQ(o.log_level, 3);
         }},
        {with({"--sync-timestamp", "2020-01-02T03:04:05.5"}),
         [](const replicate_options& o) {
             // ASSERT leaves only this lambda, which is enough to keep the next line from reading
             // an empty optional.
             ASSERT_TRUE(o.sync_timestamp.has_value());
             // 03:04:05 on 2 January 2020, read as UTC, is second 1577934245, and the fraction .5
             // becomes 500000000 nanoseconds.
             EXPECT_EQ(*o.sync_timestamp, (mvl::timespec{1'577'934'245, 500'000'000}));
         }},
    };
    for (const row& r : rows) {
        // Adds the row's arguments to a failure message, since all rows fail at the same few
        // source lines.
        SCOPED_TRACE(::testing::PrintToString(r.args));
        r.check(parse(r.args));
    }
}

// The first loop pins the exact wording of the program's own checks. The second asks only for some
// refusal, including a repeated --source and a --log-level without its value.
TEST(ReplicateOptions, RefusedLines) {
    struct row {
        std::vector<std::string> args;
        std::string message;
    };
    // In the time rows the caret stands under the first character that doesn't fit: 19 spaces for
    // the "x" after the seconds, none for "soon".
    const std::vector<row> rows = {
        {{}, "You must specify the '--destination' parameter."},
        {{"--source", "s"}, "You must specify the '--destination' parameter."},
        {{"--destination", "d"}, "You must specify the '--source' parameter."},
        {with({"--user-security-file", "u", "--destination-user-security-file", "du"}),
         "You can't specify '--user-security-file' and '--destination-user-security-file' at the same time."},
        // The destination side alone would be valid; the source side is not.
        {with({"--user-security-file", "u", "--source-user-security-file", "su", "--public-key-file", "k"}),
         "You can't specify '--user-security-file' and '--source-user-security-file' at the same time."},
        {with({"--public-key-file", "k", "--destination-public-key-file", "dk"}),
         "You can't specify '--public-key-file' and '--destination-public-key-file' at the same time."},
        {with({"--public-key-file", "k", "--source-public-key-file", "sk"}),
         "You can't specify '--public-key-file' and '--source-public-key-file' at the same time."},
        {with({"--destination-user-security-file", "du"}),
         "Either neither or both the destination security file and the public key file must be set."},
        {with({"--source-public-key-file", "sk"}),
         "Either neither or both the source security file and the public key file must be set."},
        {with({"--log-level", "INFO"}),
         "Tried to parse log level 'INFO'. It must be detailed/0, debug/1, info/2, warning/3, error/4 or "
         "panic/5."},
        {with({"--max-threads", "0"}), "'--max-threads' should be equal to at least 1."},
        {with({"--operations-batch-size", "0"}), "'--operations-batch-size' should be equal to at least 1."},
        // The conflict is found before the time text is looked at.
        {with({"--resync", "--sync-timestamp", "not a time"}),
         "'--resync' cannot be specified with '--sync-timestamp'."},
        {with({"--sync-timestamp", "2020-01-02T03:04:05x"}),
         "'--sync-timestamp' argument could not be parsed: expected 'YYYY-mm-ddTHH:MM:SS.nsec', got "
         "'2020-01-02T03:04:05x'.\n2020-01-02T03:04:05x\n                   ^."},
        {with({"--sync-timestamp", "soon"}),
         "'--sync-timestamp' argument could not be parsed: expected 'YYYY-mm-ddTHH:MM:SS.nsec', got "
         "'soon'.\nsoon\n^."},
    };
    for (const row& r : rows) EXPECT_EQ(refusal(r.args), r.message) << ::testing::PrintToString(r.args);

    // What the command-line library refuses itself, in its own words.
    for (const auto& args :
         {with({"--unknown"}), with({"--source", "again"}), with({"--max-threads", "many"}),
          with({"--log-level"}), std::vector<std::string>{"stray"}})
        EXPECT_NE(refusal(args), "accepted") << ::testing::PrintToString(args);
}

TEST(ReplicateOptions, LogLevels) {
    const std::vector<std::pair<std::string, int>> rows = {
        {"0", 0}, {"detailed", 0}, {"1", 1}, {"debug", 1}, {"2", 2}, {"info", 2},
        {"3", 3}, {"warning", 3},  {"4", 4}, {"error", 4}, {"5", 5}, {"panic", 5},
    };
    // Names and digits are two spellings of the same level, so each number appears twice in the
    // table.
    for (const auto& [text, level] : rows) EXPECT_EQ(api::parse_log_level(text), level) << text;
    // The match is exact: other case, a leading space, a shortened name, an empty text and numbers
    // outside 0 to 5 throw.
    for (const char* text : {"Info", "6", "", " info", "-1", "warn"})
        EXPECT_THROW(api::parse_log_level(text), std::runtime_error) << text;
}

TEST(ReplicateOptions, SyncTimestampTexts) {
    const auto ok = api::parse_time_argument("2021-03-04T05:06:07.000000009");
    ASSERT_TRUE(std::holds_alternative<mvl::timespec>(ok));
    // The nine-digit fraction .000000009 is 9 nanoseconds, so leading zeros count.
    EXPECT_EQ(std::get<mvl::timespec>(ok), (mvl::timespec{1'614'834'367, 9}));
    // A year alone is accepted and means its first instant, here the epoch.
    EXPECT_EQ(std::get<mvl::timespec>(api::parse_time_argument("1970")), (mvl::timespec{0, 0}));
    // The number is the expected caret offset. The trailing space stands at 21, after 19
    // characters of date and time, the dot and the 5; a dot without digits fails at 20, the end of
    // the text.
    const std::vector<std::pair<std::string, std::size_t>> failures = {
        {"2021-03-04T05:06:07.5 ", 21}, {"", 0}, {"x2021", 0}, {"2021-03-04T05:06:07.", 20}};
    for (const auto& [text, at] : failures) {
        const auto parsed = api::parse_time_argument(text);
        // Must stop here on a parsed time, because std::get would throw on the other alternative.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
        // The parser's message has no final period; validate_replicate_options() adds it.
        EXPECT_EQ(std::get<std::string>(parsed), "expected 'YYYY-mm-ddTHH:MM:SS.nsec', got '" + text +
                                                     "'.\n" + text + "\n" + std::string(at, ' ') + "^")
            << text;
    }
}

TEST(ReplicateOptions, UsageNamesTheLogEntriesAndEveryOption) {
    const std::string usage = replicate_usage_text();
    // rfind() with position 0 can match only at the start, so a result of 0 means that the usage
    // begins with this text.
    EXPECT_EQ(usage.rfind("\nambrelo synchronizes a MVL cluster with another MVL cluster, assuming:\n", 0),
              0u);
    EXPECT_NE(
        usage.find(
            "Remaining updates are logged into the timeseries $mvl.replication_logs.remaining_operations "
            "to catch the firehose's timestamp in $mvl.replication_logs.synchronized_timestamp.\n"),
        std::string::npos);
    // "--source " carries a trailing space so that the longer --source-... options can't satisfy
    // the search.
    for (const char* option :
         {"--destination", "--source ", "--user-security-file", "--source-user-security-file",
          "--destination-user-security-file", "--public-key-file", "--source-public-key-file",
          "--destination-public-key-file", "--log-level", "--max-threads", "--operations-batch-size",
          "--resync", "--actualize-all-tags", "--sync-timestamp"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace mvl::replicate
