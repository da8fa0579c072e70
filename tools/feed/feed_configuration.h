// tolvask's configuration record and its JSON configuration file.
//
// - The record is a plain value: the session and the writer each keep a copy.
// - read_configuration_keys applies the file's keys in the record's member order and stops at the
//   first value of the wrong type (fields read before it keep their new values). Absent keys keep
//   their fields; unknown keys are ignored. Text fields take strings, switches booleans,
//   durations non-negative numbers of milliseconds (a fraction is truncated toward zero).
// - A key present in the file wins over the command-line option of the same field, since the
//   command line is stored first.
// No state between calls; any thread on values it owns.
#pragma once

#include <boost/system/error_code.hpp>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace mvl::feed {

struct feed_configuration {
    std::string mvl_url = "mvl://127.0.0.1:2836";
    std::string exchange = "coinbase";
    std::string product;
    std::string websocket_host = "ws-feed.exchange.coinbase.com";
    std::string websocket_port = "443";
    std::string rest_host = "api.exchange.coinbase.com";
    std::string rest_port = "443";
    std::string push_mode = "async";
    std::chrono::milliseconds push_delay{3000};
    std::chrono::milliseconds handshake_timeout{30000};
    std::chrono::milliseconds idle_timeout{0};  // 0: none
    bool load_snapshot = true;
    bool capture_orders = true;
    bool capture_ticker = true;
    bool capture_trades = true;
};

feed_configuration default_feed_configuration();

// The first failure of a reading: its code, the failing key and a copy of the value found there.
struct configuration_key_error {
    boost::system::error_code code;
    std::string path;
    nlohmann::json offending_value;
};

boost::system::error_code read_configuration_keys(const nlohmann::json& document,
                                                  feed_configuration& configuration,
                                                  configuration_key_error& error);

// bad_file_descriptor when the file cannot be opened, io_error when reading it fails; text that is
// not JSON throws the JSON library's parse error. A key whose value has the wrong type is named in
// `error`.
boost::system::error_code load_configuration_file(const std::filesystem::path& path,
                                                  feed_configuration& configuration,
                                                  configuration_key_error& error);

// What a refused key's value should have been, for the refusal's message: "a string", ...
std::string expected_value_text(const boost::system::error_code& code);

// The checks that need no connection: at least one capture switch, a positive handshake timeout,
// a known push mode. Throws std::runtime_error with the refusal's text.
void validate_feed_configuration(const feed_configuration& configuration);

}  // namespace mvl::feed
