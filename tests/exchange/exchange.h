// mvl::testing::standin_exchange: a TLS 1.2 server on 127.0.0.1 that plays the exchange for
// tolvask: the websocket feed on "/" and the REST order book, told apart by the Upgrade header.
//
//   standin_exchange exchange({leaf, script, rest});
//   exchange.port();                 // where it listens (the websocket and the REST port)
//   exchange.seen();                 // what the clients sent: subscribe frames, Host, User-Agent
//
// A websocket connection: the TLS handshake (the server name is recorded), the upgrade (answered
// as the script's handshake says), one frame read as the subscribe message, then the script's
// steps in order; after the last step the server reads on (answering pings and a close) until the
// peer goes or the exchange stops. A REST request gets the one scripted reply.
// Threads: one acceptor thread, one thread per connection; every accessor may be used from any
// thread. The destructor ends every connection and joins the threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/exchange/certificates.h"

namespace mvl::testing {

struct exchange_step {
    enum class kind {
        send,          // `text` as one text frame, `count` times
        pause,         // sleep `delay`
        close,         // a websocket close with code 1000
        drop,          // the TCP connection closed with no close frame
        stop_reading,  // nothing more is read or sent until the exchange stops
    };
    kind what = kind::send;
    std::string text;
    std::size_t count = 1;
    std::chrono::milliseconds delay{0};

    static exchange_step send(std::string text, std::size_t count = 1) {
        return {kind::send, std::move(text), count, {}};
    }
    static exchange_step pause(std::chrono::milliseconds delay) { return {kind::pause, {}, 0, delay}; }
    static exchange_step close() { return {kind::close, {}, 0, {}}; }
    static exchange_step drop() { return {kind::drop, {}, 0, {}}; }
    static exchange_step stop_reading() { return {kind::stop_reading, {}, 0, {}}; }
};

struct exchange_script {
    enum class handshake { accept, refuse, stall };
    handshake upgrade = handshake::accept;  // refuse: HTTP 403; stall: the upgrade is never read
    std::vector<exchange_step> steps;
};

struct rest_reply {
    unsigned status = 200;
    std::string body = "{}";
};

struct exchange_options {
    server_certificate certificate;
    exchange_script script;
    rest_reply rest;
    bool tls13_only = false;  // a server no TLS 1.2 client can talk to
};

// What the clients sent, in arrival order.
struct exchange_record {
    std::vector<std::string> server_names;  // SNI of every TLS connection
    std::vector<std::string> subscribe_frames;
    std::vector<std::string> websocket_hosts, websocket_agents;
    std::vector<std::string> rest_targets, rest_hosts, rest_agents;
    std::size_t frames_sent = 0;
};

class standin_exchange {
public:
    explicit standin_exchange(exchange_options options);
    standin_exchange(const standin_exchange&) = delete;
    standin_exchange& operator=(const standin_exchange&) = delete;
    ~standin_exchange();

    std::uint16_t port() const noexcept;
    exchange_record seen() const;

private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace mvl::testing
