// The cluster connection layer: its error texts, the security files on the way to a connection,
// and its calls on stand-in nodes.
#include "tools/common/cluster.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cluster/cluster.h"
#include "tests/support/closed_port.h"
#include "tests/support/log_capture.h"

namespace mvl::api {
namespace {

namespace fs = std::filesystem;

const int sodium_ready = sodium_init();

// Owns a fresh directory for one test. The destructor removes it with its contents, including
// subdirectories that other helpers create under `path`.
struct scratch_dir {
    fs::path path;
    scratch_dir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/mvl-common-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~scratch_dir() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& content) const {
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file before the path is returned. An existing file of that name is truncated, which lets
        // a loop reuse one name.
        std::ofstream(path / name, std::ios::binary) << content;
        return (path / name).string();
    }
};

// The text of what `run` throws, or "" when it throws nothing.
template <class Run>
std::string thrown(Run&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        // The text is copied into the returned string before the exception object dies. Something
        // thrown that does not derive from std::exception passes through to the test framework.
        return e.what();
    }
    return "";
}

TEST(ClusterLayer, ErrorTextsAndChecks) {
    struct text_case {
        mvl_error_t status;
        std::string text;
    };
    // The statuses differ in severity and origin, and the expected prefix follows: the alias case
    // reads "warning from operation", the memory case "unrecoverable error from local system".
    // Only the first case spells out the API's own message; the rest ask mvl_error for it, so they
    // pin the layer's wording alone.
    const std::vector<text_case> cases = {
        {MVL_E_INVALID_ARGUMENT, "While x at y: MVL API error from input: The argument is invalid."},
        {MVL_E_ALIAS_NOT_FOUND, std::string("While x at y: MVL API warning from operation: ") +
                                    std::string(mvl_error(MVL_E_ALIAS_NOT_FOUND))},
        {MVL_E_NO_MEMORY_LOCAL, std::string("While x at y: MVL API unrecoverable error from local system: ") +
                                    std::string(mvl_error(MVL_E_NO_MEMORY_LOCAL))},
        {MVL_E_INVALID_REPLY, std::string("While x at y: MVL API unrecoverable error from protocol: ") +
                                  std::string(mvl_error(MVL_E_INVALID_REPLY))},
        {MVL_E_CLOCK_SKEW, std::string("While x at y: MVL API error from remote system: ") +
                               std::string(mvl_error(MVL_E_CLOCK_SKEW))},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            check_error(c.status, "While {} at {}", "x", "y");
            ADD_FAILURE() << "nothing thrown";
        } catch (const exception& e) {
            EXPECT_EQ(e.what(), c.text);
            // The status travels with the text, so a caller can branch on it without parsing the
            // message.
            EXPECT_EQ(e.status(), c.status);
        }
        // The 17 characters kept are the formatted context, the colon and space, and the M that
        // begins "MVL API". This is enough to show that all three arguments were placed.
        EXPECT_EQ(
            thrown([&] { check_api_error(c.status, "While {} at {}.{}", "x", "y", "z"); }).substr(0, 17),
            "While x at y.z: M");
    }
    // Informational codes never throw.
    EXPECT_EQ(check_error(MVL_CREATED, "While {}", 1), MVL_CREATED);
    EXPECT_EQ(check_error(MVL_SUCCESS, "While {}", 1), MVL_SUCCESS);
    // An informational code still has a text of the same shape, with "info" as its severity; the
    // difference is that check_error returns it.
    EXPECT_EQ(api_error_text(MVL_CREATED).substr(0, 23), "MVL API info from opera");
}

TEST(ClusterLayer, LogLevelsAreReadExactly) {
    const std::vector<std::pair<std::string, int>> good = {
        {"0", 0}, {"detailed", 0}, {"1", 1}, {"debug", 1}, {"2", 2}, {"info", 2},
        {"3", 3}, {"warning", 3},  {"4", 4}, {"error", 4}, {"5", 5}, {"panic", 5}};
    // Each level is accepted under two spellings, its digit and its lowercase name.
    for (const auto& [text, level] : good) EXPECT_EQ(parse_log_level(text), level) << text;
    // Near misses are refused, not normalised: a number past 5, a capital, a leading space, a
    // leading zero, nothing at all, a shortened name. The message quotes the input unchanged, so
    // the empty one appears as ''.
    for (const std::string bad : {"6", "Info", " info", "02", "", "warn"})
        EXPECT_EQ(thrown([&] { parse_log_level(bad); }),
                  "Tried to parse log level '" + bad +
                      "'. It must be detailed/0, debug/1, info/2, warning/3, error/4 or panic/5.");
}

TEST(ClusterLayer, SecurityFilesAreReadBeforeConnecting) {
    scratch_dir dir;
    const std::string uri = std::string("mvl://127.0.0.1:") + std::to_string(mvl::testing::closed_port());
    const std::string invalid_key = "the provided cryptographic key is invalid";
    const std::string key_1025 = dir.write("big.pub", std::string(1025, 'P'));
    const std::string key_1024 = dir.write("max.pub", std::string(1024, 'P'));
    // One byte over the limit. The refusal comes from loading and names the file, whereas the
    // 1024-byte file below gets past loading.
    EXPECT_EQ(thrown([&] { cluster::connect(uri, "", key_1025); }),
              "Could not load cluster public key file at " + key_1025 + ": " + invalid_key);
    // 1024 bytes are read; the text then fails as a key, under the setting's context.
    EXPECT_EQ(thrown([&] {
                  // rfind with position 0 can match only at the start, so a result of 0 means
                  // "begins with this text". The API's own wording after the prefix is left open.
                  cluster::connect(uri, "", key_1024);
              }).rfind("While setting the public key from " + key_1024, 0),
              0u);

    // An object without members is valid JSON, so it loads; the failure comes one step later, when
    // its values are set, hence the different context from the files below.
    const std::string empty_object = dir.write("empty.json", "{}");
    EXPECT_EQ(thrown([&] {
                  cluster::connect(uri, empty_object, "");
              }).rfind("While setting security file parameters from '" + empty_object + "': MVL API ", 0),
              0u);
    // Well-formed JSON that is not an object fails in the same way as text that is not JSON: both
    // are refused while loading.
    for (const std::string content : {"[\"username\", \"secret_key\"]", "not json"}) {
        const std::string file = dir.write("bad.json", content);
        EXPECT_EQ(thrown([&] { cluster::connect(uri, file, ""); }),
                  "Could not load user security file at " + file + ": " + invalid_key)
            << content;
    }
    // The capture has to exist before the connect call whose warning is checked. An empty file is
    // reported twice: as EIO in the exception and as a warning naming the file.
    testing::log_capture logs(mvl::log::level::warning);
    const std::string empty = dir.write("zero.json", "");
    EXPECT_EQ(thrown([&] { cluster::connect(uri, empty, ""); }),
              "Could not load user security file at " + empty + ": " + std::generic_category().message(EIO));
    EXPECT_TRUE(logs.contains("io: empty file " + empty));
    // A file the system will not give: its reason, not a bare I/O error.
    const std::string directory = std::filesystem::path(empty).parent_path().string();
    const std::string absent = directory + "/absent.json";
    // The two reasons can arise at different steps: a missing file fails to open, while Linux lets
    // a directory be opened for reading and fails the read with EISDIR.
    const std::pair<std::string, int> refused[] = {{absent, ENOENT}, {directory, EISDIR}};
    for (const auto& [path, reason] : refused) {
        const std::string& file = path;  // lambdas may not capture a structured binding
        EXPECT_EQ(
            thrown([&] { cluster::connect(uri, file, ""); }),
            "Could not load user security file at " + file + ": " + std::generic_category().message(reason));
        EXPECT_EQ(thrown([&] { cluster::connect(uri, "", file); }),
                  "Could not load cluster public key file at " + file + ": " +
                      std::generic_category().message(reason));
    }

    // A refusal of connection origin, under the connection's context.
    try {
        // Empty file names mean no security files, so nothing is loaded and the attempt reaches
        // the closed port.
        cluster::connect(uri, "", "");
        ADD_FAILURE() << "connected to nothing";
    } catch (const exception& e) {
        // Only the origin is pinned, not one exact status; the expected text below is then built
        // from whichever status came back.
        EXPECT_EQ(MVL_ORIGIN(e.status()), MVL_ORIGIN_CONNECTION);
        EXPECT_EQ(e.what(),
                  "While connecting to the cluster at '" + uri + "': " + api_error_text(e.status()));
    }
}

TEST(ClusterLayer, CallsOnStandInNodes) {
    // Declared before the connections, so it is destroyed after them and the nodes outlive the
    // sessions.
    auto nodes = testing::cluster::start(3);
    cluster c = cluster::connect(nodes->uri(), "", "");
    ASSERT_NE(c.handle(), nullptr);
    EXPECT_EQ(c.uri(), nodes->uri());

    // No tags: no call at all, so not even a handle is needed.
    const cluster unconnected;
    EXPECT_EQ(thrown([&] { unconnected.attach_tags("e", nullptr, 0); }), "");
    EXPECT_EQ(thrown([&] { unconnected.detach_tags("e", nullptr, 0); }), "");
    const char* tag = "t";
    // With one tag the call is really made and the missing handle shows. The URI of an unconnected
    // cluster is empty, which leaves "at :" in the text.
    EXPECT_EQ(thrown([&] { unconnected.attach_tags("e", &tag, 1); }),
              "While adding the tags of 'e' at : MVL API error from input: The handle is invalid.");

    // A missing entry is an ordinary answer here, an empty optional, not an exception.
    EXPECT_EQ(c.entry_type("missing"), std::nullopt);
    c.blob_put("b", "content");
    EXPECT_EQ(c.entry_type("b"), std::optional<std::int32_t>(0));
    {
        const api_buffer blob = c.blob_get("b");
        ASSERT_EQ(blob.count(), 7u);
        // The string is built from pointer and count: the buffer's count is the 7 bytes of the
        // content, with no terminator included.
        EXPECT_EQ(std::string(blob.as<char>(), blob.count()), "content");
    }
    EXPECT_EQ(
        thrown([&] { c.blob_put("b", "again"); }).rfind("While creating entry 'key: b, value: again' at ", 0),
        0u);
    c.attach_tags("b", &tag, 1);
    {
        const api_buffer tags = c.get_tags("b");
        ASSERT_EQ(tags.count(), 1u);
        EXPECT_STREQ(tags.as<const char*>()[0], "t");
    }
    c.remove("b");
    EXPECT_EQ(c.entry_type("b"), std::nullopt);
    EXPECT_EQ(
        thrown([&] {
            // Unlike entry_type, this call throws for a name that does not exist.
            c.ts_shard_size("none");
        }).rfind("While retrieving the timeserie 'none' shard size in the cluster at " + c.uri() + ": ", 0),
        0u);

    c.set_client_max_in_buf_size(1 << 20);
    // 1 << 20 is 1,048,576; the value set is read back unchanged.
    EXPECT_EQ(c.get_client_max_in_buf_size(), std::size_t{1} << 20);
    EXPECT_GT(c.get_cluster_max_in_buf_size(), 0u);
    cluster twin;
    // The twin was never given a buffer size of its own, so the value read from it below must come
    // from `c`. It still gets a separate session, as the differing handles show.
    twin.connect_like(c);
    EXPECT_EQ(twin.get_client_max_in_buf_size(), std::size_t{1} << 20);
    EXPECT_NE(twin.handle(), c.handle());

    // Moving leaves the source empty; closing twice is harmless.
    cluster moved = std::move(twin);
    EXPECT_EQ(twin.handle(), nullptr);
    EXPECT_TRUE(twin.uri().empty());
    moved.close();
    moved.close();
    EXPECT_EQ(moved.handle(), nullptr);
}

TEST(ClusterLayer, AFailedCloseIsOnlyLogged) {
    testing::log_capture logs(mvl::log::level::error);
    // These words are passed off as a handle so that the API refuses to close it, which produces
    // the failure this test needs.
    const std::uint32_t dead[4] = {0xDEADBEEFu, 0, 0, 0};
    cluster c =
        cluster::adopt(reinterpret_cast<mvl_handle_t>(const_cast<std::uint32_t*>(dead)), "mvl://gone:1");
    // An exception escaping from here would fail the test. The handle is dropped although the API
    // refused it, and the error goes to the log under the adopted URI.
    c.close();
    EXPECT_EQ(c.handle(), nullptr);
    EXPECT_TRUE(
        logs.contains("While closing session of cluster at mvl://gone:1: MVL API error from input: The "
                      "handle is invalid."));
}

TEST(ClusterLayer, EncryptedSessionsWithTheStandInsFiles) {
    scratch_dir dir;
    testing::cluster_options options;
    testing::node_security security;
    // This call comes before `security` is copied into the options, so the node starts with the
    // settings that match the files written here.
    const testing::security_files files = testing::write_security_files(dir.path, "copier", security);
    options.security = security;
    auto nodes = testing::cluster::start(1, std::move(options));
    cluster c =
        cluster::connect(nodes->uri(), files.user_security.string(), files.cluster_public_key.string());
    c.blob_put("secret", "x");
    EXPECT_EQ(c.entry_type("secret"), std::optional<std::int32_t>(0));
    // Without the files the node refuses the session.
    EXPECT_NE(thrown([&] { cluster::connect(nodes->uri(), "", "").blob_put("plain", "y"); }), "");
}

// A refused connection names what to change, from the handle's own account of the failure (or,
// without security files, the layer's): the status alone says only that the connection was reset
// or the argument is invalid.
TEST(ClusterLayer, RefusedConnectionsSayWhatToChange) {
    scratch_dir dir;
    testing::cluster_options options;
    testing::node_security security;
    // Separate subdirectories keep the two sets of files from overwriting each other.
    testing::write_security_files(dir.path / "cluster", "copier", security);
    options.security = security;
    auto nodes = testing::cluster::start(1, std::move(options));
    // Files of another cluster: a key pair and a user the secured node does not know.
    testing::node_security stranger;
    // `stranger` is never handed to a node, so these files are well formed but match nothing the
    // running node was given.
    const testing::security_files foreign =
        testing::write_security_files(dir.path / "foreign", "stranger", stranger);
    // Dropping the scheme leaves host and port alone, which the URI parser refuses.
    const std::string bare = nodes->uri().substr(std::string("mvl://").size());
    struct refusal {
        std::string uri, user_file, key_file;
        mvl_error_t status;
        std::string detail;
    };
    // The first two cases share a status and differ only in the detail. The text beginning "at
    // mvl_connect:" is the handle's account; the one without that prefix is the layer's own, used
    // when no files were given.
    const refusal refusals[] = {
        {nodes->uri(), foreign.user_security.string(), foreign.cluster_public_key.string(),
         MVL_E_CONNECTION_RESET,
         "at mvl_connect: The cluster at " + nodes->uri() +
             " closed the connection during the secured handshake: check that it knows user 'stranger' and "
             "that the cluster public key is its own"},
        // No files at all: the reset's likely cause.
        {nodes->uri(), "", "", MVL_E_CONNECTION_RESET,
         "The cluster at " + nodes->uri() +
             " closed the connection at the handshake: if it is secured, the user security file and the "
             "cluster public key file are needed"},
        {bare, "", "", MVL_E_INVALID_ARGUMENT,
         "at mvl_connect: The cluster URI '" + bare +
             "' does not parse: the form is mvl://host:port[,host:port...] (IPv6 hosts in brackets)"},
    };
    for (const refusal& r : refusals) {
        try {
            cluster::connect(r.uri, r.user_file, r.key_file);
            ADD_FAILURE() << "connected with " << r.uri;
        } catch (const exception& e) {
            EXPECT_EQ(e.status(), r.status) << r.uri;
            // The whole message is compared: the context with the URI, the status text, then the
            // detail in parentheses.
            EXPECT_EQ(e.what(), "While connecting to the cluster at '" + r.uri +
                                    "': " + api_error_text(r.status) + " (" + r.detail + ")");
        }
    }
}

}  // namespace
}  // namespace mvl::api
