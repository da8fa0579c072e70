// tolvask against the stand-in exchange and a 3-node stand-in cluster: the program itself for
// the end-to-end cases, and the run in process where its wait bound is passed in.
#include <gtest/gtest.h>

#include <boost/beast/http/error.hpp>
#include <boost/system/errc.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "client/api/handle.h"
#include "query/market/book_snapshots.h"
#include "query/market/snapshot_names.h"
#include "runtime/platform/precise_clock.h"
#include "tests/exchange/exchange.h"
#include "tests/support/log_capture.h"
#include "tools/feed/exchange_stream.h"
#include "tools/feed/feed_cluster_testing.h"
#include "tools/feed/feed_run.h"
#include "tools/feed/https_request.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::feed {
namespace {

using mvl::testing::exchange_options;
using mvl::testing::exchange_script;
using mvl::testing::exchange_step;
using mvl::testing::standin_exchange;
using testing::stored_rows;

// Both functions under test build their result from the configuration alone, so no cluster or
// exchange is needed. Orders and trades share the "full" channel: either flag brings it in, and
// both together bring it in once, while ticker has a channel of its own.
TEST(ExchangeSession, SubscribeMessageAndTimeouts) {
    // The texts are compared byte for byte. They have "channels" before "type" because
    // nlohmann::json keeps object keys sorted, whatever order the message is built in.
    struct row {
        bool orders, trades, ticker;
        const char* text;
    } rows[] = {
        {true, true, true,
         R"({"channels":[{"name":"full","product_ids":["BTC-USD"]},{"name":"ticker","product_ids":["BTC-USD"]}],)"
         R"("type":"subscribe"})"},
        {false, true, false,
         R"({"channels":[{"name":"full","product_ids":["BTC-USD"]}],"type":"subscribe"})"},
        {true, false, false,
         R"({"channels":[{"name":"full","product_ids":["BTC-USD"]}],"type":"subscribe"})"},
        {false, false, true,
         R"({"channels":[{"name":"ticker","product_ids":["BTC-USD"]}],"type":"subscribe"})"},
    };
    for (const row& r : rows) {
        // A new configuration for each row, so that no flag of one row reaches the next.
        feed_configuration c;
        c.product = "BTC-USD";
        c.capture_orders = r.orders;
        c.capture_trades = r.trades;
        c.capture_ticker = r.ticker;
        EXPECT_EQ(mvl::finance::coinbase::make_subscribe_message(c).dump(-1, ' ', false), r.text);
    }
    feed_configuration c;
    c.handshake_timeout = std::chrono::milliseconds(1500);
    auto t = mvl::finance::coinbase::stream_timeouts(c);
    EXPECT_EQ(t.handshake_timeout, std::chrono::milliseconds(1500));
    // With the idle time-out left at its default there is no limit on silence, and the pings are
    // off as well.
    EXPECT_EQ(t.idle_timeout, boost::beast::websocket::stream_base::none());
    EXPECT_FALSE(t.keep_alive_pings);
    // One millisecond, the smallest value above zero, is enough to set the limit, and the pings
    // come on with it: without them a quiet but healthy connection would run into the time-out.
    c.idle_timeout = std::chrono::milliseconds(1);
    t = mvl::finance::coinbase::stream_timeouts(c);
    EXPECT_EQ(t.idle_timeout, std::chrono::milliseconds(1));
    EXPECT_TRUE(t.keep_alive_pings);
}

// Has no trailing comma, so it must be the last member of a frame; frame_order_id ends in a comma
// and must have a member after it.
constexpr const char* frame_time = R"("time":"2021-01-05T10:30:15.25Z")";
constexpr const char* frame_order_id = R"("order_id":"68e6a28f-ae28-4788-8d4f-5ab4e5e5ae08",)";

// One frame of each kind the writer reads, and frames it must survive.
std::vector<std::string> scripted_frames() {
    const std::string time = frame_time;
    // The stored row counts in the tests below follow from this list. The received, done and
    // activate frames give three orders_buy rows, the match one trades row and the ticker one
    // ticker row, 3 + 1 + 1 = 5 in all. The other three frames give none. A frame added or removed
    // here changes those counts, and the error frame must stay last because tests wait for its log
    // line.
    return {
        R"({"type":"subscriptions","channels":[]})",
        std::string(R"({"type":"received","side":"buy","sequence":11,"size":"2","order_type":"limit",)") +
            frame_order_id + time + "}",
        std::string(R"({"type":"done","side":"buy","sequence":12,"reason":"filled",)") + frame_order_id +
            time + "}",
        std::string(R"({"type":"activate","side":"buy","sequence":13,"stop_type":"entry",)") +
            frame_order_id + time + "}",
        "not json at all",
        std::string(R"({"type":"match","side":"sell","sequence":14,"trade_id":7,"maker_order_id":"m",)") +
            R"("taker_order_id":"t",)" + time + "}",
        std::string(R"({"type":"ticker","side":"buy","sequence":15,"trade_id":7,)") + time + "}",
        R"({"type":"error","message":"scripted"})",
    };
}

// One bid and one ask, each with three values. Sequence 10 is just below the 11 of the first
// scripted order frame, so the stored snapshot can be told from the frames by its sequence.
constexpr const char* rest_book =
    R"({"sequence":10,"bids":[["100.5","1.5","11111111-2222-3333-4444-555555555555"]],)"
    R"("asks":[["101.25","2","66666666-7777-8888-9999-000000000000"]]})";

// Certificates made once: a CA tolvask trusts, a leaf for localhost, a leaf for another name and
// a CA tolvask does not trust.
class FeedStream : public ::testing::Test {
protected:
    // Runs once for the suite, since making keys and certificates for each test would be repeated
    // work. The directory comes first because each authority and certificate is written below it.
    static void SetUpTestSuite() {
        dir_ = new mvl::testing::temp_directory;
        ca_ = new mvl::testing::certificate_authority(
            mvl::testing::certificate_authority::make(dir_->path() / "ca"));
        // Only needed until it has issued its one certificate, so it stays local.
        const auto stranger = mvl::testing::certificate_authority::make(dir_->path() / "stranger");
        leaf_ = new mvl::testing::server_certificate(
            ca_->issue(dir_->path() / "leaf", "DNS:localhost,IP:127.0.0.1"));
        // Signed by the trusted CA, so a handshake with it can fail on the name alone.
        elsewhere_ = new mvl::testing::server_certificate(
            ca_->issue(dir_->path() / "elsewhere", "DNS:elsewhere.test"));
        // The reverse case: the name is right and only the issuer is unknown, which keeps the
        // untrusted CA row apart from the SAN mismatch row.
        untrusted_ =
            new mvl::testing::server_certificate(stranger.issue(dir_->path() / "untrusted", "DNS:localhost"));
    }
    static void TearDownTestSuite() {
        // The directory is deleted last because the objects before it were made from paths inside
        // it.
        delete leaf_;
        delete elsewhere_;
        delete untrusted_;
        delete ca_;
        delete dir_;
    }

    // Each test starts with its own cluster and so with empty tables, which lets the tests compare
    // exact row counts.
    FeedStream() : cluster_(mvl::testing::cluster::start(3)) {}

    // A null `cert` means the leaf for localhost. The REST side answers with rest_book unless the
    // test changes it afterwards.
    static exchange_options options(exchange_script script,
                                    const mvl::testing::server_certificate* cert = nullptr) {
        exchange_options o;
        o.certificate = cert != nullptr ? *cert : *leaf_;
        o.script = std::move(script);
        o.rest.body = rest_book;
        return o;
    }

    // tolvask with a configuration file naming both exchange ports; `extra` adds or overrides keys.
    mvl::stress::testing::program_run run(std::uint16_t ws_port, std::uint16_t rest_port,
                                          const nlohmann::json& extra = nlohmann::json::object()) {
        return tolvask_.run({"--config", write_configuration(ws_port, rest_port, extra)});
    }
    // The same, started: the test signals it and waits for it through tolvask_.
    void start(std::uint16_t ws_port, std::uint16_t rest_port, const nlohmann::json& extra) {
        tolvask_.start({"--config", write_configuration(ws_port, rest_port, extra)});
    }
    // The ports are written as strings, the delays and time-outs as numbers. The product is given
    // in lower case while the tests expect BTC-USD in requests and table names, so each run also
    // covers the change to upper case.
    std::string write_configuration(std::uint16_t ws_port, std::uint16_t rest_port,
                                    const nlohmann::json& extra) {
        nlohmann::json config = {
            {"mvl_url", cluster_->uri()},
            {"exchange", "Coinbase"},
            {"product", "btc-usd"},
            {"websocket_host", "localhost"},
            {"websocket_port", std::to_string(ws_port)},
            {"rest_host", "localhost"},
            {"rest_port", std::to_string(rest_port)},
            {"push_mode", "fast"},
            {"push_delay", 200},
            {"handshake_timeout", 3000},
        };
        // A key in `extra` replaces the default, so {"push_delay", 3600000} takes the place of
        // 200. The check is needed because a table row that gives {} for its json member holds
        // null, not an empty object, and update throws on null.
        if (extra.is_object()) config.update(extra);
        // One file name for each test's directory: a later call overwrites the file, which is fine
        // as long as the programs of one test run one after the other.
        const auto path = work_.path() / "tolvask.json";
        mvl::testing::write_file(path, config.dump());
        return path.string();
    }

    static inline mvl::testing::temp_directory* dir_ = nullptr;
    static inline mvl::testing::certificate_authority* ca_ = nullptr;
    static inline mvl::testing::server_certificate *leaf_ = nullptr, *elsewhere_ = nullptr,
                                                   *untrusted_ = nullptr;
    // Held by pointer so that a test can put a new cluster in its place between rows.
    std::unique_ptr<mvl::testing::cluster> cluster_;
    mvl::testing::temp_directory work_;
    // The variable makes OpenSSL's default trust store the test CA, for the child process only.
    // The initializer reads ca_, so SetUpTestSuite must have run. As the last member it is
    // destroyed first, before the configuration directory and the cluster its program uses.
    mvl::stress::testing::program_runner tolvask_{"SSL_CERT_FILE='" + ca_->certificate().string() + "' " +
                                                  TOLVASK_PROGRAM};
};

// Every scripted frame becomes its row; the snapshot is stored; a close ends the run with 1.
TEST_F(FeedStream, FramesReachTheClusterAndACloseEndsTheRun) {
    exchange_script script;
    for (const std::string& frame : scripted_frames()) script.steps.push_back(exchange_step::send(frame));
    // Time for the snapshot step before the close, so that both roads are exercised.
    script.steps.push_back(exchange_step::pause(std::chrono::milliseconds(1500)));
    // The close is what ends this run: the session's pending read fails, which gives the "error:
    // read: " line and the status 1.
    script.steps.push_back(exchange_step::close());
    standin_exchange exchange(options(script));

    const auto started = std::chrono::steady_clock::now();
    // One exchange serves the websocket and REST on the same port.
    const auto result = run(exchange.port(), exchange.port());
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string log = result.out + result.err;
    EXPECT_EQ(result.status, 1) << log;
    // The script itself takes about 1.5 seconds, so this bound shows that the close ends the run
    // and not some longer time-out.
    EXPECT_LT(took, std::chrono::seconds(8)) << log;

    const auto seen = exchange.seen();
    // An assertion rather than an expectation, because the next check reads element 0.
    ASSERT_EQ(seen.subscribe_frames.size(), 1u) << log;
    EXPECT_EQ(
        seen.subscribe_frames[0],
        R"({"channels":[{"name":"full","product_ids":["BTC-USD"]},{"name":"ticker","product_ids":["BTC-USD"]}],)"
        R"("type":"subscribe"})");
    ASSERT_EQ(seen.websocket_hosts.size(), 1u);
    // The websocket's Host header carries the port; the REST request's, checked below, is the bare
    // name.
    EXPECT_EQ(seen.websocket_hosts[0], "localhost:" + std::to_string(exchange.port()));
    EXPECT_EQ(seen.websocket_agents[0], "Boost.Beast/322 websocket-client-async-ssl");
    ASSERT_EQ(seen.rest_targets.size(), 1u) << log;
    EXPECT_EQ(seen.rest_targets[0], "/products/BTC-USD/book?level=3");
    EXPECT_EQ(seen.rest_hosts[0], "localhost");
    EXPECT_EQ(seen.rest_agents[0], default_user_agent());
    // Covers every TLS connection the exchange saw: each must have named the host in its
    // handshake.
    for (const std::string& name : seen.server_names) EXPECT_EQ(name, "localhost");

    for (const char* line :
         {"streaming from coinbase (localhost:", "capturing full orders for BTC-USD on coinbase",
          "loaded order book snapshot and updated database in ", "error: read: "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const auto orders = log.find("capturing full orders"), trades = log.find("capturing trades"),
               ticker = log.find("capturing ticker");
    EXPECT_TRUE(orders < trades && trades < ticker) << log;

    // Received, done and activate are all on the buy side. The match frame says "sell" but belongs
    // in trades, so orders_sell stays empty.
    EXPECT_EQ(stored_rows(*cluster_, mvl::finance::feed_table_name("BTC-USD", "orders_buy")), 3u);
    EXPECT_EQ(stored_rows(*cluster_, mvl::finance::feed_table_name("BTC-USD", "orders_sell")), 0u);
    EXPECT_EQ(stored_rows(*cluster_, mvl::finance::feed_table_name("BTC-USD", "trades")), 1u);
    EXPECT_EQ(stored_rows(*cluster_, mvl::finance::feed_table_name("BTC-USD", "ticker")), 1u);

    // The stored snapshot reads back as the REST book.
    mvl_handle_t h = nullptr;
    // A client handle of the test's own, opened after the program has ended, so what it reads must
    // have come from the cluster and not from the program's memory.
    ASSERT_EQ(mvl_open(&h, MVL_P_TCP), MVL_SUCCESS);
    ASSERT_EQ(mvl_connect(h, cluster_->uri().c_str()), MVL_SUCCESS);
    mvl::finance::order_book book;
    mvl::finance::load_order_book_snapshot(*mvl::api::handle::from_c(h), book, "BTC-USD",
                                           mvl::sys::precise_now());
    mvl_close(h);
    // The sequence is that of the REST reply, 10, not one of the 11 to 15 carried by the frames.
    EXPECT_EQ(book.sequence, 10u);
    EXPECT_DOUBLE_EQ(book.best_bid().price, 100.5);
    EXPECT_DOUBLE_EQ(book.best_bid().amount, 1.5);
    EXPECT_DOUBLE_EQ(book.best_ask().price, 101.25);
    EXPECT_DOUBLE_EQ(book.best_ask().amount, 2);
}

// A burst, then silence: the rows held are pushed once their delay has passed, with no message to
// bring the push; a stop signal pushes what is still held, once.
TEST_F(FeedStream, AQuietFeedAndAStopSignalPushWhatIsHeld) {
    // An hour's delay, 3'600'000 ms, is far longer than the test can last, so in those rows only
    // the stop can bring the push. With 200 ms the delay itself must bring it before any signal.
    struct row {
        const char* name;
        int delay_ms;
        int signal;
        bool pushed_while_quiet;
        bool refused_at_stop = false;
    } rows[] = {
        {"pushed while quiet", 200, SIGINT, true},
        {"held until the stop", 3'600'000, SIGINT, false},
        {"held until the stop, terminated", 3'600'000, SIGTERM, false},
        {"held until the stop, refused then", 3'600'000, SIGINT, false, true},
    };
    const std::string orders_buy = mvl::finance::feed_table_name("BTC-USD", "orders_buy");
    const std::string trades = mvl::finance::feed_table_name("BTC-USD", "trades");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Replaced for each row, as the rows and faults left by the one before would spoil the
        // counts. It must come before start, which writes the cluster's address into the
        // configuration.
        cluster_ = mvl::testing::cluster::start(3);
        exchange_script script;
        // The error frame comes last: once its line is in the log every row before it is held.
        for (const std::string& frame : scripted_frames()) script.steps.push_back(exchange_step::send(frame));
        // Keeps the connection open and silent. It has to outlast the wait below, at most 3000
        // sleeps of 10 ms or 30 seconds, or the run would end on the exchange's close instead of
        // the signal.
        script.steps.push_back(exchange_step::pause(std::chrono::seconds(60)));
        standin_exchange exchange(options(script));
        start(exchange.port(), exchange.port(), {{"push_delay", r.delay_ms}, {"load_snapshot", false}});
        bool held = false;
        for (int i = 0; i < 3000 && !held; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The two kinds of row need different signs of progress: pushed rows can be counted in
            // the cluster, held rows cannot and show only through the log.
            held = r.pushed_while_quiet
                       ? stored_rows(*cluster_, orders_buy) == 3 && stored_rows(*cluster_, trades) == 1
                       : tolvask_.output().find("error: scripted") != std::string::npos;
        }
        ASSERT_TRUE(held) << tolvask_.output();
        ASSERT_TRUE(tolvask_.running());
        // Proves that the rows were still in the program just before the signal, so the counts
        // after it are the work of the stop.
        if (!r.pushed_while_quiet) {
            EXPECT_EQ(stored_rows(*cluster_, orders_buy), 0u);
        }
        // Every node answers every push with an error: the rows held are lost, and the run says so.
        if (r.refused_at_stop)
            for (std::size_t n = 0; n < cluster_->size(); ++n)
                cluster_->node(n).faults().error_result(11, mvl::testing::fault_trigger::any(1000));
        // Any faults have to be set before this, since the stop starts pushing as soon as the
        // signal is handled.
        tolvask_.signal(r.signal);
        const auto result = tolvask_.finish();
        const std::string log = result.out + result.err;
        EXPECT_NE(log.find("stopping on signal " + std::to_string(r.signal)), std::string::npos) << log;
        // Said at once, on standard error, before anything the stop does.
        EXPECT_EQ(result.err.rfind("Stopping on signal " + std::to_string(r.signal) +
                                       " once the rows held are pushed; a second signal ends the program at "
                                       "once.\n",
                                   0),
                  0u)
            << result.err;
        if (r.refused_at_stop) {
            EXPECT_EQ(result.status, 1) << log;
            EXPECT_NE(log.find("cannot push the last 3 rows of " + orders_buy), std::string::npos) << log;
            // Three orders, one trade and one ticker row make the five.
            EXPECT_NE(log.find("5 rows held at the stop were not pushed"), std::string::npos) << log;
            // The test's own count goes to the same nodes and would meet the same errors if they
            // stayed in place.
            for (std::size_t n = 0; n < cluster_->size(); ++n) cluster_->node(n).faults().clear();
            EXPECT_EQ(stored_rows(*cluster_, orders_buy), 0u) << log;
            continue;
        }
        EXPECT_EQ(result.status, 0) << log;
        // In the first row these were stored before the signal, so a total of exactly 3 also shows
        // that the stop did not push them a second time.
        EXPECT_EQ(stored_rows(*cluster_, orders_buy), 3u) << log;
        EXPECT_EQ(stored_rows(*cluster_, trades), 1u) << log;
        EXPECT_EQ(stored_rows(*cluster_, mvl::finance::feed_table_name("BTC-USD", "ticker")), 1u) << log;
    }
}

// A stop while the writer connects to a cluster that does not answer: nothing is written, so the
// run ends at once, not after the connection's time-out.
TEST_F(FeedStream, AStopWhileConnectingToASilentClusterEndsTheRunAtOnce) {
    for (std::size_t n = 0; n < cluster_->size(); ++n)
        cluster_->node(n).faults().silence(mvl::testing::fault_trigger::any(-1));
    // Counts the messages that have reached any node. The first one shows that the program is
    // inside its connection attempt, the moment at which the signal has to arrive.
    const auto frames_in = [&] {
        std::size_t count = 0;
        for (std::size_t n = 0; n < cluster_->size(); ++n)
            count += cluster_->node(n).log().entries(mvl::testing::direction::in).size();
        return count;
    };
    standin_exchange exchange(options({}));
    start(exchange.port(), exchange.port(), nlohmann::json::object());
    for (int i = 0; i < 3000 && frames_in() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(tolvask_.running()) << tolvask_.output();
    tolvask_.signal(SIGINT);
    // Polled with a bound so that a program still held by the connection fails the test with a
    // clear message.
    for (int i = 0; i < 3000 && tolvask_.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(tolvask_.running()) << "still waiting 30 s after the signal";
    const auto result = tolvask_.finish();
    // 130 for SIGINT, the shell's convention for a run ended by a signal. A stop after streaming
    // has begun gives 0 instead when the held rows are pushed.
    EXPECT_EQ(result.status, 128 + SIGINT) << result.out << result.err;
    // Compared whole, so a connection error or any other extra line on standard error fails the
    // test.
    EXPECT_EQ(result.err,
              "Stopping on signal 2 at once: nothing written waits for an answer.\nInterrupted: nothing is "
              "written to the cluster yet.\n");
    // No TLS handshake reached the exchange: the websocket is not opened before the cluster has
    // answered.
    EXPECT_TRUE(exchange.seen().server_names.empty());
}

// Rows held in three tables at the stop while the cluster drops every push: the first push it does
// not answer is the last one tried, and every row held is counted as not pushed.
TEST_F(FeedStream, AtTheStopALostClusterIsNotPushedTableAfterTable) {
    exchange_script script;
    for (const std::string& frame : scripted_frames()) script.steps.push_back(exchange_step::send(frame));
    script.steps.push_back(exchange_step::pause(std::chrono::seconds(60)));
    standin_exchange exchange(options(script));
    // With an hour's delay no push is due before the signal, so all five rows are still held when
    // the faults are set.
    start(exchange.port(), exchange.port(), {{"push_delay", 3'600'000}, {"load_snapshot", false}});
    // The scripted error frame is the last one, so its line means the rows of the frames before it
    // are already held.
    for (int i = 0; i < 3000 && tolvask_.output().find("error: scripted") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(tolvask_.running()) << tolvask_.output();
    // The batch pushes' messages close the connection that carries them, unanswered.
    for (std::size_t n = 0; n < cluster_->size(); ++n)
        for (const std::uint16_t push : {144, 145, 146})
            cluster_->node(n).faults().close_on_frame(1, mvl::testing::fault_trigger::on_message(push, -1));
    tolvask_.signal(SIGINT);
    const auto result = tolvask_.finish();
    const std::string log = result.out + result.err;
    EXPECT_EQ(result.status, 1) << log;
    const std::string orders_buy = mvl::finance::feed_table_name("BTC-USD", "orders_buy");
    // orders_buy is the table that is tried. The text after the colon is the client's own error
    // and is left unchecked.
    EXPECT_NE(log.find("cannot push the last 3 rows of " + orders_buy + ": "), std::string::npos) << log;
    // These two tables are reported without a push of their own, and their lines name the table
    // whose push went unanswered.
    for (const char* kind : {"trades", "ticker"})
        EXPECT_NE(log.find("the last 1 rows of " + mvl::finance::feed_table_name("BTC-USD", kind) +
                           " are not pushed: the cluster did not answer the push of " + orders_buy),
                  std::string::npos)
            << log;
    // Counts both the 3 rows that were tried and the 2 that were not.
    EXPECT_NE(log.find("5 rows held at the stop were not pushed"), std::string::npos) << log;
}

// Failures before or after the first message: the step named in the log, the exit status.
TEST_F(FeedStream, FailuresNameTheirStep) {
    // Any message ends the wait for the first one, so this is enough to bring a run to the steps
    // after it.
    const std::string one_frame = R"({"type":"subscriptions","channels":[]})";
    struct row {
        const char* name;
        exchange_script script;
        const mvl::testing::server_certificate* websocket_cert;
        bool tls13_only;
        unsigned rest_status;
        const char* rest_body;                              // null: the level-3 book
        const mvl::testing::server_certificate* rest_cert;  // null: the websocket's exchange serves REST
        nlohmann::json extra;
        // A negative value accepts any non-zero status, for a failure whose exact code the test
        // does not fix.
        int status;
        const char* line;
    };
    // Sends its message and has no closing step, so in the REST rows the failure comes from the
    // REST side.
    exchange_script hold{exchange_script::handshake::accept, {exchange_step::send(one_frame)}};
    const exchange_script drop{exchange_script::handshake::accept,
                               {exchange_step::send(one_frame), exchange_step::drop()}};
    // A peer that no longer reads does not answer pings either, so this script needs the idle
    // time-out below to end the run.
    const exchange_script deaf{exchange_script::handshake::accept,
                               {exchange_step::send(one_frame), exchange_step::stop_reading()}};
    const exchange_script refuse{exchange_script::handshake::refuse, {}};
    // The upgrade is never answered, so only the handshake time-out ends the attempt;
    // short_handshake cuts it from 3000 to 800 ms.
    const exchange_script stall{exchange_script::handshake::stall, {}};
    const nlohmann::json short_handshake = {{"handshake_timeout", 800}};
    // Leaves out the REST request, so that its own failure cannot compete with the read error the
    // row expects.
    const nlohmann::json no_snapshot = {{"load_snapshot", false}};
    const nlohmann::json idle = {{"load_snapshot", false}, {"idle_timeout", 600}};
    // An HTTP status other than success is turned into this error code, and its value becomes the
    // exit status.
    const int unreachable = static_cast<int>(boost::system::errc::network_unreachable);
    // Well-formed JSON whose bid lacks the third value: the request succeeds and the failure comes
    // while the reply is applied, hence status 1 and another line than for an HTTP error.
    const char* two_values = R"({"sequence":10,"bids":[["100.5","1.5"]],"asks":[]})";
    // clang-format off
    const row rows[] = {
        {"untrusted CA", {}, untrusted_, false, 200, nullptr, nullptr, {}, 1, "error: ssl_handshake: "},
        {"SAN mismatch", {}, elsewhere_, false, 200, nullptr, nullptr, {}, 1, "error: ssl_handshake: "},
        {"TLS 1.3 only", {}, nullptr, true, 200, nullptr, nullptr, {}, 1, "error: ssl_handshake: "},
        {"403", refuse, nullptr, false, 200, nullptr, nullptr, {}, 1, "error: handshake: "},
        {"stalled upgrade", stall, nullptr, false, 200, nullptr, nullptr, short_handshake, 1, "error: handshake: "},
        {"server drops TCP", drop, nullptr, false, 200, nullptr, nullptr, no_snapshot, 1, "error: read: "},
        {"server stops reading", deaf, nullptr, false, 200, nullptr, nullptr, idle, 1, "error: read: "},
        {"REST 404", hold, nullptr, false, 404, nullptr, nullptr, {}, unreachable,
         "could not connect to localhost: http error 404"},
        {"REST 503", hold, nullptr, false, 503, nullptr, nullptr, {}, unreachable,
         "could not connect to localhost: http error 503"},
        {"REST two-value rows", hold, nullptr, false, 200, two_values, nullptr, {}, 1,
         "cannot load or store the market snapshot: "},
        {"REST SAN mismatch", hold, nullptr, false, 200, nullptr, elsewhere_, {}, -2, "cannot connect to localhost:"},
    };
    // clang-format on
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        exchange_options ws = options(r.script, r.websocket_cert);
        ws.tls13_only = r.tls13_only;
        ws.rest.status = r.rest_status;
        // Null leaves the book that options() has already put in place.
        if (r.rest_body != nullptr) ws.rest.body = r.rest_body;
        standin_exchange exchange(std::move(ws));
        std::unique_ptr<standin_exchange> rest;
        // A second exchange only when REST needs its own certificate: the websocket then connects
        // normally and the name check fails for REST alone.
        if (r.rest_cert != nullptr) rest = std::make_unique<standin_exchange>(options({}, r.rest_cert));
        const auto result = run(exchange.port(), rest ? rest->port() : exchange.port(), r.extra);
        const std::string log = result.out + result.err;
        if (r.status >= 0)
            EXPECT_EQ(result.status, r.status) << log;
        else
            EXPECT_NE(result.status, 0) << log;
        EXPECT_NE(log.find(r.line), std::string::npos) << log;
    }
}

// The mvl_url given here replaces the test cluster's address. Connecting to the cluster is the
// earlier step, so its failure must leave the exchange without a single handshake.
TEST_F(FeedStream, UnreachableClusterOpensNoWebsocket) {
    standin_exchange exchange(options({}));
    const auto result = run(exchange.port(), exchange.port(), {{"mvl_url", "mvl://127.0.0.1:1"}});
    const std::string log = result.out + result.err;
    EXPECT_EQ(result.status, 1) << log;
    EXPECT_NE(log.find("cannot initialize streaming: "), std::string::npos) << log;
    EXPECT_TRUE(exchange.seen().server_names.empty());
}

// A session that connects but never receives a message gives up after the wait bound.
TEST_F(FeedStream, SilentExchangeEndsTheStartWait) {
    // The upgrade is accepted but no message follows, so the session is healthy and still never
    // counts as started.
    standin_exchange exchange(options({exchange_script::handshake::accept, {exchange_step::stop_reading()}}));
    ::setenv("SSL_CERT_FILE", ca_->certificate().c_str(), 1);
    // The run is in this process, so its log is captured here instead of being read from a child's
    // output.
    mvl::testing::log_capture log(mvl::log::level::info);
    // Has to come after SSL_CERT_FILE is set: the constructor makes the TLS context, and OpenSSL
    // looks up the default trust store at that point.
    feed_program program;
    program.configuration.mvl_url = cluster_->uri();
    program.configuration.product = "btc-usd";
    program.configuration.websocket_host = program.configuration.rest_host = "localhost";
    program.configuration.websocket_port = program.configuration.rest_port = std::to_string(exchange.port());
    // The close at the stop waits for a peer that reads nothing: bounded by this.
    program.configuration.handshake_timeout = std::chrono::milliseconds(800);
    const auto started = std::chrono::steady_clock::now();
    try {
        // Two one-second sleeps in place of the default 61, which also gives the lower bound
        // checked below.
        run_feed(program, 2);
        ADD_FAILURE() << "the run returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not start streaming");
    }
    // Taken while `program` still exists, so time spent in its destructor is not part of the
    // measure.
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(5));
    // The subscription did go out, so the wait failed for want of a message and not for want of a
    // connection.
    EXPECT_EQ(exchange.seen().subscribe_frames.size(), 1u);
    EXPECT_FALSE(log.contains("error: "));
}

// The REST request in process: statuses, limits and bodies as the snapshot step meets them.
TEST_F(FeedStream, HttpsRequestReplies) {
    ::setenv("SSL_CERT_FILE", ca_->certificate().c_str(), 1);
    boost::asio::io_context loop;
    auto tls = make_feed_tls_context();
    // The two quotes and reply_body_limit - 2 letters make a JSON string of exactly the limit. The
    // row that adds a space is still valid JSON, as trailing white space is allowed, so only its
    // size can be the reason it is refused.
    const std::string at_limit = "\"" + std::string(reply_body_limit - 2, 'a') + "\"";
    struct row {
        const char* name;
        unsigned status;
        std::string body;
        boost::system::error_code error;
        const char* line;  // null: nothing logged
    } rows[] = {
        {"empty object", 200, "{}", {}, nullptr},
        {"body of exactly 8 MiB", 200, at_limit, {}, nullptr},
        {"one byte over 8 MiB", 200, at_limit + " ", boost::beast::http::error::body_limit,
         "cannot read from localhost/t:"},
        {"404", 404, "{}", make_error_code(boost::system::errc::network_unreachable),
         "could not connect to localhost: http error 404"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        exchange_options o = options({});
        o.rest = {r.status, r.body};
        standin_exchange exchange(std::move(o));
        mvl::testing::log_capture log(mvl::log::level::info);
        const json_reply reply =
            https_get_json(loop, tls, "localhost", std::to_string(exchange.port()), "/t", {}, "agent/1");
        EXPECT_EQ(reply.error, r.error);
        // A failed request gives no document, even for the 404 whose body "{}" would parse.
        if (r.error) {
            EXPECT_TRUE(reply.document.is_null());
        } else {
            EXPECT_EQ(reply.document, nlohmann::json::parse(r.body));
        }
        if (r.line != nullptr) {
            EXPECT_TRUE(log.contains(r.line));
        }
        const auto seen = exchange.seen();
        // Exactly one request for each call: a failure is not retried.
        ASSERT_EQ(seen.rest_agents.size(), 1u);
        EXPECT_EQ(seen.rest_agents[0], "agent/1");
        EXPECT_EQ(seen.rest_targets[0], "/t");
    }

    exchange_options o = options({});
    o.rest.body = "not json";
    {
        standin_exchange exchange(std::move(o));
        // A successful status with a body that is not JSON leaves as an exception, unlike an HTTP
        // error or an oversized body, which come back in reply.error.
        EXPECT_THROW(
            request_book_snapshot(loop, tls, "localhost", std::to_string(exchange.port()), "BTC-USD", 3),
            nlohmann::json::parse_error);
    }
    // A port nothing listens on: the connect throws with its operation's name.
    std::uint16_t closed_port = 0;
    {
        // Borrows a free port from a short-lived exchange. The inner scope destroys it before the
        // request, so that nothing listens there any more.
        standin_exchange gone(options({}));
        closed_port = gone.port();
    }
    try {
        request_book_snapshot(loop, tls, "127.0.0.1", std::to_string(closed_port), "BTC-USD", 3);
        ADD_FAILURE() << "the request returned";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("connect: ", 0), 0u) << e.what();
    }
}

// The cluster answers slowly while the exchange sends faster than the writer can push: the ring
// fills, the feed stalls (one warning per stalled message), and every frame still becomes a row.
TEST_F(FeedStream, SlowClusterLosesNoFrame) {
    constexpr std::size_t frames = 20000;
    exchange_script script;
    // Satisfies the wait for the first message, so the run is already streaming when the burst
    // arrives.
    script.steps.push_back(exchange_step::send(R"({"type":"subscriptions","channels":[]})"));
    // Gives the test time to see the subscription and slow the nodes down before the burst starts.
    script.steps.push_back(exchange_step::pause(std::chrono::milliseconds(800)));
    // All frames of the burst are the same text, so the exact count at the end also shows that
    // equal rows are not merged.
    script.steps.push_back(exchange_step::send(
        std::string(R"({"type":"ticker","side":"buy","sequence":15,"trade_id":7,)") + frame_time + "}",
        frames));
    script.steps.push_back(exchange_step::pause(std::chrono::milliseconds(1000)));
    script.steps.push_back(exchange_step::close());
    standin_exchange exchange(options(script));

    mvl::stress::testing::program_run result;
    // run blocks until the program ends, while the faults have to be set in the middle of it.
    // `result` belongs to this thread until the join and is read only after it.
    std::thread tolvask([&] {
        result = run(exchange.port(), exchange.port(), {{"load_snapshot", false}, {"push_delay", 100}});
    });
    // Once subscribed (the tables exist), every node holds its next answers back.
    for (int i = 0; i < 300 && exchange.seen().subscribe_frames.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (std::size_t n = 0; n < cluster_->size(); ++n)
        cluster_->node(n).faults().delay(2500, mvl::testing::fault_trigger::any(4));
    tolvask.join();
    const std::string log = result.out + result.err;
    // The exchange's close ends the run, so the status is 1 although no row is lost.
    EXPECT_EQ(result.status, 1) << log;
    // The extra one is the subscriptions frame: 20001 in all.
    EXPECT_EQ(exchange.seen().frames_sent, frames + 1);
    // The log can hold a great many stall warnings, so a failure prints only its first 4000
    // characters.
    EXPECT_NE(log.find("warning - message dispatch stalled for "), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(stored_rows(*cluster_, mvl::finance::feed_table_name("BTC-USD", "ticker")), frames);
}

}  // namespace
}  // namespace mvl::feed
