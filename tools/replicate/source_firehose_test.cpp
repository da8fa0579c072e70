/*
 * Checks the accepted names and the exact wording of each refusal. The refusal helper turns an
 * exception into its message, so one table of texts and messages can cover the failures. Most of
 * those texts also carry a made-up secret, which must not appear in the message.
 */
#include "tools/replicate/source_firehose.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace mvl::replicate {
namespace {

// Gives "accepted" when nothing is thrown, a text that no expected message equals. An exception
// that is not a std::runtime_error passes through and fails the test.
std::string refusal(const std::string& text) {
    try {
        check_source_firehose(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "accepted";
}

TEST(SourceFirehose, TheConfiguredName) {
    EXPECT_EQ(check_source_firehose(R"({"global": {"cluster": {"persisted_firehose": "$mvl.firehose"}}})"),
              "$mvl.firehose");
    // Sibling keys at other levels do not disturb the lookup.
    EXPECT_EQ(
        check_source_firehose(
            R"({"local": {"depot": {"s3_secret": "KEY"}}, "global": {"cluster": {"persisted_firehose": "fh.2", "x": 1}}})"),
        "fh.2");
}

TEST(SourceFirehose, RefusalsNameTheKeyNeverTheText) {
    const std::string secret = "SECRETKEY123";
    struct row {
        std::string text;
        std::string message;
    };
    // An array under "cluster" or at the root reads like a missing key. In the unclosed object,
    // the text is 21 bytes long, so the error falls at byte 22, just past its end; the empty text
    // gives byte 1 in the same way.
    const std::vector<row> rows = {
        {R"({"global": {"clustr": {}}, "k": ")" + secret + R"("})",
         "Malformed config got no nested key named 'cluster' (at global/cluster)."},
        {R"({"k": ")" + secret + R"("})", "Malformed config got no nested key named 'global' (at global)."},
        {R"({"global": {"cluster": []}, "k": ")" + secret + R"("})",
         "Malformed config got no nested key named 'persisted_firehose' (at "
         "global/cluster/persisted_firehose)."},
        {R"([")" + secret + R"("])", "Malformed config got no nested key named 'global' (at global)."},
        {R"({"global": {"cluster": {"persisted_firehose": 5}}, "k": ")" + secret + R"("})",
         "Malformed config got no string at global/cluster/persisted_firehose."},
        {R"({"global": {"cluster": {"persisted_firehose": ""}}, "k": ")" + secret + R"("})",
         "The source cluster does not have a firehose (needed by ambrelo)"},
        {R"({"global": {"cluster": {"persisted_firehose": "a\"b"}}})",
         "The source cluster's firehose name \"a\\\"b\" holds a double quote or a control character: it "
         "cannot be "
         "queried."},
        {R"({"k": ")" + secret + R"(" )",
         "Got a syntax error at byte 22 while trying to parse the source cluster's "
         "configuration."},
        {"", "Got a syntax error at byte 1 while trying to parse the source cluster's configuration."},
    };
    for (const row& r : rows) {
        const std::string message = refusal(r.text);
        EXPECT_EQ(message, r.message) << r.text;
        EXPECT_EQ(message.find(secret), std::string::npos) << r.text;
    }
    // The raw string leaves the escape to the JSON parser, which makes a real control character of
    // it.
    EXPECT_NE(refusal(R"({"global": {"cluster": {"persisted_firehose": "a\u0001b"}}})"), "accepted");
}

}  // namespace
}  // namespace mvl::replicate
