// The reference of benchmarks that price work on a text against moving the same bytes: one
// loopback TCP round trip (the text sent to an echoing peer on 127.0.0.1 and read back), measured
// in the same run, so that a figure reads as a ratio ("x_tcp_round_trip" = the body's time / the
// round trip's).
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace mvl::bench {

namespace loopback_detail {
inline bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
inline bool read_exact(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}
}  // namespace loopback_detail

// Nanoseconds per round trip of `text`; 0 when loopback TCP is not available.
inline double tcp_round_trip_ns(const std::string& text, int rounds = 2000) {
    using namespace loopback_detail;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) ::close(listener);
        return 0;
    }
    std::thread echo([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        std::vector<char> buffer(text.size());
        while (read_exact(peer, buffer.data(), buffer.size()) &&
               write_all(peer, buffer.data(), buffer.size())) {
        }
        ::close(peer);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    double per = 0;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> back(text.size());
        const auto start = std::chrono::steady_clock::now();
        int done = 0;
        for (; done < rounds; ++done)
            if (!write_all(fd, text.data(), text.size()) || !read_exact(fd, back.data(), back.size())) break;
        if (done > 0)
            per = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                  done;
    }
    if (fd >= 0) ::close(fd);
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    echo.join();
    return per;
}

template <class F>
void run_against_tcp_round_trip(benchmark::State& state, const std::string& text, F body) {
    const double reference = tcp_round_trip_ns(text);
    std::size_t iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
        ++iterations;
    }
    const double per =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(iterations ? iterations : 1);
    state.counters["tcp_round_trip_ns"] = reference;
    if (reference > 0)
        state.counters["x_tcp_round_trip"] = per / reference;
    else
        state.SkipWithError("no loopback TCP for the reference");
}

}  // namespace mvl::bench
