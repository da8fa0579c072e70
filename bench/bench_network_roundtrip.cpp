// Synchronous round trips through the sync requester (pool, framing, and for the sealed rows
// AES-256-GCM both ways) against a loopback node, beside a raw TCP ping-pong of the same request
// and reply sizes measured in the same run: "x_raw_tcp" is the requester's time per round trip
// over the raw socket's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench/raw_tcp_reference.h"
#include "client/network/loopback_node_testing.h"
#include "client/network/sync_requester.h"
#include "client/wire/carrier_payload.h"

namespace {

using namespace mvl;
using namespace mvl::network;
using namespace mvl::network::testing;
using clock_type = std::chrono::steady_clock;

protocol::message make_request(const bytes& payload) {
    chord::chord_carrier_request r;
    r.flag = 1;
    r.payload_kind = mvl::client::payload_reads;
    r.payload = payload;
    return r;
}

// The node's side of the exchange, which also records the frame sizes it saw. The sizes are atomic
// because serve() stores them while the benchmark's thread may read them. peer is declared last so
// that everything serve() uses is constructed before it and destroyed after it.
struct node_fixture {
    node_credentials node;
    security_context security;
    std::vector<std::uint8_t> cluster_key;
    bool sealed;
    std::atomic<std::size_t> request_size{0};
    std::atomic<std::size_t> reply_size{0};
    loopback_peer peer;

    // The keys are filled in after peer already exists. That order holds because no client learns
    // the endpoint until the constructor has returned.
    explicit node_fixture(bool seal) : sealed(seal), peer([this](int fd) { serve(fd); }) {
        if (sealed) {
            security.user_name = "bench";
            crypto::generate_key_pair(security.user_keys);
            security.generate_exchange_keys();
            cluster_key.assign(node.cluster_public.begin(), node.cluster_public.end());
        }
    }

    // Answers one connection, a reply for each request, until read_frame gives an empty frame or a
    // step fails. Handshake traffic passes before the loop and so is not counted in the sizes.
    void serve(int fd) {
        crypto::session_keys keys;
        if (sealed && !serve_handshake(fd, node, security.user_keys.public_key.key.data(), keys)) return;
        // The reply is serialized once, ahead of the loop. A plain reply then costs only its
        // write, while a sealed one is still encrypted anew for each request with the session's
        // keys.
        const bytes reply_plain = message_plaintext(reply_with_value(1));
        const bytes plain_reply = plain_frame(reply_with_value(1));
        for (;;) {
            const bytes frame = read_frame(fd);
            if (frame.empty()) return;
            request_size = frame.size();
            if (sealed) {
                // The opened request is dropped: it is decrypted so that the sealed rows pay for
                // both directions, and an empty result ends the connection.
                if (open_sealed_frame(keys, frame).empty()) return;
                const bytes reply = blob_frame(sealed_bytes(keys, reply_plain));
                reply_size = reply.size();
                if (!write_all(fd, reply)) return;
            } else {
                reply_size = plain_reply.size();
                if (!write_all(fd, plain_reply)) return;
            }
        }
    }

    // The settings point at this fixture's own members, so the fixture must outlive any pool built
    // from them.
    client_settings settings() const {
        client_settings s;
        s.timeout_ms = 10'000;
        s.encrypt = sealed;
        s.security = &security;
        s.cluster_public_key = &cluster_key;
        return s;
    }
};

void round_trips(benchmark::State& state, bool sealed) {
    const auto payload_size = static_cast<std::size_t>(state.range(0));
    const bytes payload(payload_size, 0x5A);
    const protocol::message request = make_request(payload);
    // Declared before the loop, the pool and the requester, and so destroyed after them, which
    // keeps the settings' pointers valid throughout.
    node_fixture node(sealed);
    event_loop loop("clibroker", 1);
    client_pool pool("sync", loop, node.settings());
    sync_requester requester(pool);
    const tcp_endpoint endpoint = node.peer.endpoint();
    protocol::message reply;
    // One exchange first: connect and handshake are not what is measured.
    if (requester.request(endpoint, "bench", request, reply).error) {
        state.SkipWithError("the loopback node did not answer");
        return;
    }
    const auto start = clock_type::now();
    for (auto _ : state) {
        const auto r = requester.request(endpoint, "bench", request, reply);
        if (r.error) {
            state.SkipWithError(r.error.message().c_str());
            break;
        }
        benchmark::DoNotOptimize(r.buffer.get());
    }
    const double per_trip = std::chrono::duration<double>(clock_type::now() - start).count() /
                            static_cast<double>(state.iterations());
    // The raw reference can run only now, since its sizes come from the frames served above. The
    // node stores both sizes before it writes a reply, so a completed exchange guarantees they are
    // set.
    const double raw = mvl::bench::raw_round_trip_seconds(node.request_size.load(), node.reply_size.load());
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_raw_tcp"] = per_trip / raw;
    state.counters["request_bytes"] = static_cast<double>(node.request_size.load());
}

void BM_sync_round_trip_plain(benchmark::State& state) {
    round_trips(state, false);
}
void BM_sync_round_trip_sealed(benchmark::State& state) {
    round_trips(state, true);
}

}  // namespace

// Real time matters here: the default CPU time covers the benchmark's own thread, not its waiting
// or the work done on other threads.
BENCHMARK(BM_sync_round_trip_plain)->Arg(64)->Arg(16 * 1024)->UseRealTime();
BENCHMARK(BM_sync_round_trip_sealed)->Arg(64)->Arg(16 * 1024)->UseRealTime();

BENCHMARK_MAIN();
