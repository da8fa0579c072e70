// The security file readers: what each file shape gives, and that a failure leaves no half of a
// credential behind.
#include "client/api/security_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/errors/layer_categories.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_directory.h"

namespace mvl::api {
namespace {

const boost::system::error_code bad_key = crypto::make_error(crypto::crypto_error::invalid_key);

// Error codes compare by category as well as value, so an expected EIO must be built in the
// generic category, as the reader builds it.
boost::system::error_code generic(int value) {
    return {value, boost::system::generic_category()};
}

// Runs the loader over one file per row and compares all three fields exactly, so a row that
// expects an error also proves that neither the name nor the key survived it.
TEST(SecurityFiles, UserSecurityFileShapes) {
    struct shape {
        const char* name;
        std::string content;
        std::string user;
        std::string key;
        boost::system::error_code error;
    };
    // The loader takes the username before the secret key, whatever their order in the text. In
    // the row with a null key "dana" is therefore already stored when the key is refused, and has
    // to be cleared again. The empty file expects EIO although read_whole_file() answers EINVAL,
    // because the loader translates that one code.
    const shape shapes[] = {
        {"both keys", R"({"username":"dana","secret_key":"Sabc"})", "dana", "Sabc", {}},
        {"extra keys ignored", R"({"secret_key":"Sk","other":1,"username":"u"})", "u", "Sk", {}},
        {"missing name", R"({"secret_key":"Sk"})", "", "Sk", {}},
        {"missing both", "{}", "", "", {}},
        {"name not a string", R"({"username":7,"secret_key":"Sk"})", "", "", bad_key},
        {"key not a string, name read first", R"({"username":"dana","secret_key":null})", "", "", bad_key},
        {"root an array", R"(["dana"])", "", "", bad_key},
        {"not json", "username=dana", "", "", bad_key},
        {"cut json", R"({"username":"da)", "", "", bad_key},
        {"empty file", "", "", "", generic(EIO)},
    };
    mvl::testing::temp_directory dir;
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        // The rows share one path, so write_file has to replace the content of the row before.
        const auto path = dir.path() / "user.json";
        mvl::testing::write_file(path, s.content);
        const user_credentials got = load_user_security_file(path.string());
        EXPECT_EQ(got.error, s.error);
        EXPECT_EQ(got.user_name, s.user);
        EXPECT_EQ(got.secret_key, s.key);
    }
}

// A file the system will not give: both readers carry its reason, so the message naming the file
// can say why. Tests run as root, where a mode of 000 still reads: that row needs another user.
TEST(SecurityFiles, AFileTheSystemRefusesGivesItsReason) {
    mvl::testing::temp_directory dir;
    const auto locked = dir.path() / "locked";
    mvl::testing::write_file(locked, R"({"username":"dana","secret_key":"Sabc"})");
    ::chmod(locked.c_str(), 0);
    // A row whose meaningful flag is false is skipped, since its refusal would not happen for the
    // user running the test.
    struct refusal {
        const char* name;
        std::string path;
        boost::system::errc::errc_t reason;
        bool meaningful;
    };
    // The directory row does not fail in open(): the descriptor opens, and the reader then closes
    // it and sets EISDIR itself.
    const refusal refusals[] = {
        {"missing", (dir.path() / "absent").string(), boost::system::errc::no_such_file_or_directory, true},
        {"a directory", dir.path().string(), boost::system::errc::is_a_directory, true},
        {"not allowed", locked.string(), boost::system::errc::permission_denied, ::geteuid() != 0},
    };
    for (const refusal& r : refusals) {
        if (!r.meaningful) continue;
        SCOPED_TRACE(r.name);
        const user_credentials user = load_user_security_file(r.path);
        // The readers return system category codes here, which would not equal a generic code of
        // the same value. Comparing with an error condition matches them by meaning instead.
        EXPECT_EQ(user.error, boost::system::errc::make_error_condition(r.reason)) << user.error.message();
        EXPECT_TRUE(user.user_name.empty() && user.secret_key.empty());
        const public_key_file key = load_cluster_public_key_file(r.path);
        EXPECT_EQ(key.error, boost::system::errc::make_error_condition(r.reason)) << key.error.message();
        EXPECT_TRUE(key.text.empty());
    }
    // An empty path is not a refusal: the loader returns before it opens a file, where a missing
    // file would give an error.
    const user_credentials none = load_user_security_file("");
    EXPECT_FALSE(none.error);
    EXPECT_TRUE(none.user_name.empty() && none.secret_key.empty());
}

// Pins the limit as inclusive: 1024 bytes are read whole and 1025 are refused. The contents are
// not real keys, because this reader checks the size and leaves decoding to its caller.
TEST(SecurityFiles, PublicKeyFileSizes) {
    struct shape {
        const char* name;
        std::size_t size;
        boost::system::error_code error;
    };
    const shape shapes[] = {
        {"empty", 0, {}},
        {"a key text", 45, {}},
        {"exactly the limit", max_cluster_public_key_file_size, {}},
        {"one byte over", max_cluster_public_key_file_size + 1, bad_key},
    };
    mvl::testing::temp_directory dir;
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const auto path = dir.path() / "cluster.pub";
        std::string content(s.size, 'P');
        // A repeating alphabet rather than one letter, so that bytes lost or moved inside the text
        // would show; index 26 is 'A' again.
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('A' + i % 26);
        mvl::testing::write_file(path, content);
        const public_key_file got = load_cluster_public_key_file(path.string());
        EXPECT_EQ(got.error, s.error);
        EXPECT_EQ(got.text, s.error ? std::string() : content);
    }
}

TEST(SecurityFiles, ReadWholeFileLogsEachFailure) {
    mvl::testing::temp_directory dir;
    const auto empty = dir.path() / "empty";
    mvl::testing::write_file(empty, "");
    const auto full = dir.path() / "full";
    // The length is given because a string built from the bare literal would stop at the zero byte
    // and hold only "a".
    mvl::testing::write_file(full, std::string("a\0b", 3));
    // The capture must exist before the calls whose messages are checked at the end.
    mvl::testing::log_capture log(log::level::warning);
    // A marker that both failing calls must leave in place: read_whole_file() assigns its output
    // only once all the bytes have arrived.
    std::string out = "untouched";
    EXPECT_EQ(read_whole_file(empty.string(), out), generic(EINVAL));
    EXPECT_TRUE(read_whole_file((dir.path() / "absent").string(), out));
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(read_whole_file(full.string(), out));
    EXPECT_EQ(out, std::string("a\0b", 3));
    EXPECT_TRUE(log.contains("io: empty file " + empty.string()));
    EXPECT_TRUE(log.contains("io: cannot open file " + (dir.path() / "absent").string()));
}

}  // namespace
}  // namespace mvl::api
