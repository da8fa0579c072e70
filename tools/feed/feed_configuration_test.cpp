#include "tools/feed/feed_configuration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "runtime/errors/json_category.h"
#include "tests/support/temp_directory.h"

namespace mvl::feed {
namespace {

using mvl::json::json_error;
using std::chrono::milliseconds;

TEST(FeedConfiguration, Defaults) {
    const feed_configuration c = default_feed_configuration();
    EXPECT_EQ(c.mvl_url, "mvl://127.0.0.1:2836");
    EXPECT_EQ(c.exchange, "coinbase");
    EXPECT_EQ(c.product, "");
    EXPECT_EQ(c.websocket_port, "443");
    EXPECT_EQ(c.rest_port, "443");
    EXPECT_EQ(c.push_mode, "async");
    EXPECT_EQ(c.push_delay, milliseconds(3000));
    EXPECT_EQ(c.handshake_timeout, milliseconds(30000));
    EXPECT_EQ(c.idle_timeout, milliseconds(0));
    EXPECT_TRUE(c.load_snapshot && c.capture_orders && c.capture_ticker && c.capture_trades);
    EXPECT_NO_THROW(validate_feed_configuration(c));
}

// One row per document: the reading's code (0: success) and what it leaves in the record.
TEST(FeedConfiguration, KeysOfEveryKind) {
    struct row {
        const char* text;
        int code;
        const char* path;
        void (*check)(const feed_configuration&);
    } rows[] = {
        {"{}", 0, "",
         [](const feed_configuration& c) {
             EXPECT_EQ(c.exchange, "coinbase");
             EXPECT_EQ(c.push_delay, milliseconds(3000));
         }},
        {"[]", static_cast<int>(json_error::expected_object), "", nullptr},
        {"5", static_cast<int>(json_error::expected_object), "", nullptr},
        {"\"text\"", static_cast<int>(json_error::expected_object), "", nullptr},
        {R"({"websocket_port": 443})", static_cast<int>(json_error::expected_string), "websocket_port",
         nullptr},
        {R"({"websocket_port": "443", "rest_host": "h", "mvl_url": "mvl://10.0.0.1:1", "unknown": [1]})", 0,
         "",
         [](const feed_configuration& c) {
             EXPECT_EQ(c.websocket_port, "443");
             EXPECT_EQ(c.rest_host, "h");
             EXPECT_EQ(c.mvl_url, "mvl://10.0.0.1:1");
         }},
        {R"({"push_delay": 2500.9, "idle_timeout": 7, "handshake_timeout": 0})", 0, "",
         [](const feed_configuration& c) {
             EXPECT_EQ(c.push_delay, milliseconds(2500));
             EXPECT_EQ(c.idle_timeout, milliseconds(7));
             EXPECT_EQ(c.handshake_timeout, milliseconds(0));
         }},
        {R"({"push_delay": -1})", static_cast<int>(json_error::expected_number), "push_delay", nullptr},
        {R"({"push_delay": -0.5})", static_cast<int>(json_error::expected_number), "push_delay", nullptr},
        {R"({"push_delay": "3000"})", static_cast<int>(json_error::expected_number), "push_delay", nullptr},
        {R"({"push_delay": 1e300})", static_cast<int>(json_error::expected_number), "push_delay", nullptr},
        {R"({"push_delay": 18446744073709551615})", static_cast<int>(json_error::expected_number),
         "push_delay", nullptr},
        {R"({"idle_timeout": null})", static_cast<int>(json_error::expected_number), "idle_timeout", nullptr},
        {R"({"load_snapshot": 1})", static_cast<int>(json_error::expected_boolean), "load_snapshot", nullptr},
        {R"({"capture_trades": false, "capture_ticker": false})", 0, "",
         [](const feed_configuration& c) {
             EXPECT_FALSE(c.capture_trades);
             EXPECT_FALSE(c.capture_ticker);
             EXPECT_TRUE(c.capture_orders);
         }},
        // The first wrong key stops the reading: keys before it are applied, keys after it not.
        {R"({"exchange": "kraken", "product": 7, "push_mode": "fast"})",
         static_cast<int>(json_error::expected_string), "product",
         [](const feed_configuration& c) {
             EXPECT_EQ(c.exchange, "kraken");
             EXPECT_EQ(c.push_mode, "async");
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        feed_configuration c = default_feed_configuration();
        configuration_key_error error;
        const auto code = read_configuration_keys(nlohmann::json::parse(r.text), c, error);
        EXPECT_EQ(code.value(), r.code);
        if (r.code != 0) {
            EXPECT_EQ(&code.category(), &mvl::json::json_category());
        }
        EXPECT_EQ(error.path, r.path);
        if (r.path[0] != '\0') {
            EXPECT_EQ(error.code, code);
        }
        if (r.check) r.check(c);
    }
}

TEST(FeedConfiguration, FileLoading) {
    mvl::testing::temp_directory dir;
    const auto write = [&dir](const char* name, const char* text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
        return dir.path() / name;
    };
    feed_configuration c = default_feed_configuration();
    configuration_key_error refused;
    EXPECT_FALSE(load_configuration_file(
        write("good.json", R"({"exchange": "Coinbase", "push_mode": "fast"})"), c, refused));
    EXPECT_EQ(c.exchange, "Coinbase");
    EXPECT_EQ(c.push_mode, "fast");

    EXPECT_EQ(load_configuration_file(dir.path() / "missing.json", c, refused),
              make_error_code(boost::system::errc::bad_file_descriptor));
    EXPECT_EQ(load_configuration_file(write("array.json", "[1, 2]"), c, refused).value(),
              static_cast<int>(json_error::expected_object));
    EXPECT_THROW(load_configuration_file(write("broken.json", "{\"exchange\": "), c, refused),
                 nlohmann::json::parse_error);
    EXPECT_THROW(load_configuration_file(write("empty.json", ""), c, refused), nlohmann::json::parse_error);
    EXPECT_TRUE(refused.path.empty());
    // A key of the wrong type is named with its value.
    EXPECT_EQ(load_configuration_file(write("port.json", R"({"rest_port": 443})"), c, refused).value(),
              static_cast<int>(json_error::expected_string));
    EXPECT_EQ(refused.path, "rest_port");
    EXPECT_EQ(refused.offending_value, nlohmann::json(443));
    EXPECT_EQ(expected_value_text(refused.code), "a string");
    // A number the library cannot hold is its error too, which the program reports as a misuse.
    EXPECT_THROW(load_configuration_file(write("huge.json", R"({"push_delay": 1e999})"), c, refused),
                 nlohmann::json::exception);
}

TEST(FeedConfiguration, Validation) {
    struct row {
        void (*change)(feed_configuration&);
        const char* refusal;  // null: accepted
    } rows[] = {
        {[](feed_configuration& c) { c.push_mode = "transactional"; }, nullptr},
        {[](feed_configuration& c) { c.push_mode = "fast"; }, nullptr},
        {[](feed_configuration& c) { c.push_mode = "Async"; }, "invalid push mode"},
        {[](feed_configuration& c) { c.push_mode = "async "; }, "invalid push mode"},
        {[](feed_configuration& c) { c.handshake_timeout = milliseconds(0); },
         "invalid handshake timeout value"},
        {[](feed_configuration& c) { c.handshake_timeout = milliseconds(-5); },
         "invalid handshake timeout value"},
        {[](feed_configuration& c) { c.capture_orders = c.capture_ticker = c.capture_trades = false; },
         "no capture configured"},
        {[](feed_configuration& c) { c.capture_orders = c.capture_trades = false; }, nullptr},
        // The capture check comes first.
        {[](feed_configuration& c) {
             c.capture_orders = c.capture_ticker = c.capture_trades = false;
             c.push_mode.clear();
         },
         "no capture configured"},
    };
    for (const row& r : rows) {
        feed_configuration c = default_feed_configuration();
        r.change(c);
        if (r.refusal == nullptr) {
            EXPECT_NO_THROW(validate_feed_configuration(c));
            continue;
        }
        try {
            validate_feed_configuration(c);
            ADD_FAILURE() << "accepted, expected " << r.refusal;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.refusal);
        }
    }
}

}  // namespace
}  // namespace mvl::feed
