// Client sessions: the order of the C calls, the texts of failed calls.
#include "tools/import/session.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include "tests/support/temp_directory.h"

namespace mvl::itch {
namespace {

// Checks that the two top hexadecimal digits are read independently. The severity digits 0, 1 and
// 2 have their own names and larger ones share the last; origin digits without a name, such as 7,
// 0 and 0xF, fall to the remote system.
TEST(ImporterSession, SeverityAndOriginNames) {
    struct named {
        std::uint32_t status;
        const char* severity;
        const char* origin;
    };
    // In 0xEF000001 the E selects the local system and the F, above 2, the unrecoverable severity.
    const named cases[] = {
        {0xD2000001u, "error", "connection"},
        {0xC3000001u, "unrecoverable error", "input"},
        {0xB1000001u, "warning", "operation"},
        {0xA0000001u, "info", "protocol"},
        {0xEF000001u, "unrecoverable error", "local system"},
        {0xF2000001u, "error", "remote system"},
        {0x82000001u, "error", "input"},
        {0x92000001u, "error", "input"},
        {0x72000001u, "error", "remote system"},
        {0x02000001u, "error", "remote system"},
    };
    for (const named& c : cases) {
        // The trace shows the status in decimal: 0xD2000001 appears as 3523215361.
        SCOPED_TRACE(c.status);
        EXPECT_EQ(severity_name(static_cast<mvl_error_t>(c.status)), c.severity);
        EXPECT_EQ(origin_name(static_cast<mvl_error_t>(c.status)), c.origin);
    }
}

// Compares one whole message with a literal and one with the library's own wording, then checks
// which statuses raise and how a duration is grouped.
TEST(ImporterSession, ErrorTexts) {
    const api_error handle(MVL_E_INVALID_HANDLE, "While connecting to the cluster");
    EXPECT_STREQ(
        handle.what(),
        "Error message: MVL error from input.\nMVL API message: The handle is invalid. Context info: While "
        "connecting to the cluster");
    const api_error connection(MVL_E_CONNECTION_REFUSED, "While connecting to the cluster");
    // Taken from the library so that the expectation follows its wording; below, one final period
    // is cut, as api_text() does.
    const std::string refused = mvl_error(MVL_E_CONNECTION_REFUSED);
    EXPECT_EQ(std::string(connection.what()),
              "Error message: MVL unrecoverable error from connection.\nMVL API message: " +
                  refused.substr(0, refused.size() - (refused.back() == '.' ? 1 : 0)) +
                  ". Context info: While connecting to the cluster");
    EXPECT_NO_THROW(check(MVL_SUCCESS, "x"));
    // A status other than MVL_SUCCESS may still be no failure: only severity bits make check()
    // throw.
    EXPECT_NO_THROW(check(MVL_CREATED, "x"));
    EXPECT_THROW(check(MVL_E_TIMEOUT, "x"), api_error);

    // The comma in 60,000ms comes from this locale, and constructing it throws where the system
    // does not have it. The global locale belongs to the whole process, so the former one is put
    // back at the end for the tests that follow.
    const std::locale before = std::locale::global(std::locale("en_US.UTF-8"));
    EXPECT_EQ(duration_context("While setting session timeout to {}", 60'000),
              "While setting session timeout to 60,000ms");
    std::locale::global(before);
}

// A stand-in for the library's session calls that records each call with its arguments.
struct session_recorder {
    // All state is static because the table holds plain function pointers, which carry no object.
    // It therefore outlives each test, and reset() must come before every new scenario.
    static inline std::vector<std::string> calls;
    static inline mvl_error_t fail_on_connect = MVL_SUCCESS;
    static inline mvl_error_t close_status = MVL_SUCCESS;
    static inline bool no_handle = false;
    // The address of the call list serves as a non-null handle that is easy to recognise. It is
    // only compared, never used as a real handle.
    static mvl_handle_t handle() { return reinterpret_cast<mvl_handle_t>(&calls); }

    static mvl_handle_t open_tcp() {
        calls.push_back("mvl_open_tcp");
        return no_handle ? nullptr : handle();
    }
    static mvl_error_t load(mvl_handle_t h, const char* key, const char* user) {
        // A call made with any other handle gets " ?" at the end of its record, so the comparison
        // of the call lists fails.
        calls.push_back(std::string("mvl_option_load_security_files ") + key + " " + user +
                        (h == handle() ? "" : " ?"));
        return MVL_SUCCESS;
    }
    static mvl_error_t connect(mvl_handle_t h, const char* uri) {
        calls.push_back(std::string("mvl_connect ") + uri + (h == handle() ? "" : " ?"));
        return fail_on_connect;
    }
    static mvl_error_t set_timeout(mvl_handle_t h, int ms) {
        calls.push_back("mvl_option_set_timeout " + std::to_string(ms) + (h == handle() ? "" : " ?"));
        // Gives the tests a time-out that fails: 999 is refused, while 5000 and 60000 pass.
        return ms < 1000 ? MVL_E_INVALID_ARGUMENT : MVL_SUCCESS;
    }
    static mvl_error_t close(mvl_handle_t h) {
        calls.push_back(std::string("mvl_close") + (h == handle() ? "" : " ?"));
        return close_status;
    }
    // Opening and closing use just the first five entries. The others are null, so a session that
    // called one would crash the test instead of passing unnoticed.
    static constexpr client_calls table{open_tcp, load,    connect, set_timeout, close,
                                        nullptr,  nullptr, nullptr, nullptr,     nullptr};
    static void reset() {
        calls.clear();
        fail_on_connect = MVL_SUCCESS;
        close_status = MVL_SUCCESS;
        no_handle = false;
    }
};

TEST(ImporterSession, CallsInOrderEachOnlyWithItsOption) {
    // The session reads each security file before handing it on, so both must exist.
    const mvl::testing::temp_directory dir;
    const std::string user_file = (dir.path() / "u.json").string();
    const std::string key_file = (dir.path() / "c.pub").string();
    mvl::testing::write_file(user_file, "{}");
    mvl::testing::write_file(key_file, "key");
    // Left at its defaults: no security file, no time-out and the default address that the first
    // case expects in its connect call.
    options plain;
    options secured;
    secured.user_security_file = user_file;
    secured.cluster_public_key_file = key_file;
    secured.timeout_ms = 60'000;
    secured.cluster_uri = "mvl://127.0.0.1:9";
    struct opened {
        const char* name;
        // A reference, so the options must outlive the table of cases; both are locals declared
        // before it.
        const options& o;
        std::vector<std::string> calls;
    };
    const opened cases[] = {
        {"no option", plain, {"mvl_open_tcp", "mvl_connect mvl://127.0.0.1:2836", "mvl_close"}},
        {"every option",
         secured,
         {"mvl_open_tcp", "mvl_option_load_security_files " + key_file + " " + user_file,
          "mvl_option_set_timeout 60000", "mvl_connect mvl://127.0.0.1:9", "mvl_close"}},
    };
    for (const opened& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find the calls of the first at the head of its list.
        session_recorder::reset();
        {
            // The inner block destroys the session before the comparison, so that mvl_close is
            // already in the list.
            session s(session_recorder::table);
            s.open(c.o);
            EXPECT_EQ(s.handle(), session_recorder::handle());
        }
        EXPECT_EQ(session_recorder::calls, c.calls);
    }
}

// Goes through four failures in turn: a refused connection, a refused time-out, no handle at all
// and a failing close. The first three must throw from open(); the last shows only on standard
// error.
TEST(ImporterSession, FailuresStopTheOpeningAndNameTheirStep) {
    session_recorder::reset();
    session_recorder::fail_on_connect = MVL_E_CONNECTION_REFUSED;
    options o;
    o.timeout_ms = 5000;
    {
        // Declared outside the try block, so the session outlives the catch and its close is
        // recorded on leaving the outer block, even though the connection failed.
        session s(session_recorder::table);
        try {
            s.open(o);
            // Reached only when nothing was thrown; without it an open() that wrongly succeeded
            // would skip the checks in the handler.
            ADD_FAILURE() << "opened";
        } catch (const api_error& e) {
            EXPECT_EQ(e.status(), MVL_E_CONNECTION_REFUSED);
            EXPECT_NE(std::string(e.what()).find(". Context info: While connecting to the cluster"),
                      std::string::npos);
        }
    }
    // The time-out is set first: it bounds the connection.
    EXPECT_EQ(session_recorder::calls,
              (std::vector<std::string>{"mvl_open_tcp", "mvl_option_set_timeout 5000",
                                        "mvl_connect mvl://127.0.0.1:2836", "mvl_close"}));

    session_recorder::reset();
    // Just below the recorder's limit of 1000, and short enough to need no digit grouping, so the
    // expected text holds under any usual locale.
    o.timeout_ms = 999;
    {
        session s(session_recorder::table);
        try {
            s.open(o);
            ADD_FAILURE() << "opened";
        } catch (const api_error& e) {
            EXPECT_NE(std::string(e.what()).find("Context info: While setting session timeout to 999ms"),
                      std::string::npos);
        }
    }

    session_recorder::reset();
    session_recorder::no_handle = true;
    {
        session s(session_recorder::table);
        try {
            s.open(o);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            // This is a plain runtime_error, not an api_error, as there is no status to carry.
            EXPECT_STREQ(
                e.what(),
                "Error message: Tried to obtain a value from a null pointer. Context info: 'mvl_open_tcp' "
                "failed while creating mvl session");
        }
    }
    // With no handle, neither the time-out still set in the options nor the destructor leads to
    // another call.
    EXPECT_EQ(session_recorder::calls, std::vector<std::string>{"mvl_open_tcp"});

    session_recorder::reset();
    session_recorder::close_status = MVL_E_INVALID_HANDLE;
    ::testing::internal::CaptureStderr();
    {
        // Both the opening and the destruction happen while standard error is captured, since the
        // message is written by the destructor.
        session s(session_recorder::table);
        s.open(options{});
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error message: MVL error from input.\nMVL API message: The handle is invalid. Context info: "
              "While closing "
              "handle.\n");
}

}  // namespace
}  // namespace mvl::itch
