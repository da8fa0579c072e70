// The frames a stand-in cluster's nodes received and answered, by size, for the raw frames
// reference (raw_tcp_reference.h) of a call that sent them, and the counters of a call's runs
// against its references.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/raw_tcp_reference.h"
#include "tests/cluster/cluster.h"

namespace mvl::bench {

// Each node's frames in and its replies out since its log was cleared, in order.
inline std::vector<std::vector<frame_exchange>> frames_of(testing::cluster& cluster) {
    std::vector<std::vector<frame_exchange>> frames(cluster.size());
    for (std::size_t n = 0; n < cluster.size(); ++n) {
        const auto in = cluster.node(n).log().entries(testing::direction::in);
        const auto out = cluster.node(n).log().entries(testing::direction::out);
        for (std::size_t i = 0; i < in.size() && i < out.size(); ++i)
            frames[n].push_back({in[i].frame_size, out[i].frame_size});
    }
    return frames;
}

// "<name>_ms" and "<name>_spread" of the reference, "first_x_<name>" and "x_<name>" the call's
// first run and its repeats over it.
inline void report_against(benchmark::State& state, const std::string& name,
                           const stream_reference& reference, const first_and_repeats& runs) {
    state.counters[name + "_ms"] = reference.best_seconds * 1e3;
    state.counters[name + "_spread"] = reference.spread;
    state.counters["first_x_" + name] = runs.first_seconds / reference.best_seconds;
    state.counters["x_" + name] = runs.repeated_mean() / reference.best_seconds;
}

// The references of a call that sent frames: the stream ("raw_tcp"), the frames from a thread
// per node ("frames_tcp") and from one thread, as the client's event loop sends them
// ("frames_1t_tcp").
inline void report_frames_references(benchmark::State& state, const stream_reference& stream,
                                     const std::vector<std::vector<frame_exchange>>& frames,
                                     const first_and_repeats& runs) {
    report_against(state, "raw_tcp", stream, runs);
    report_against(state, "frames_tcp", raw_frames_reference(frames), runs);
    report_against(state, "frames_1t_tcp", raw_frames_reference(frames, true), runs);
}

}  // namespace mvl::bench
