// A statement's per-table and per-column jobs, on a pool of the handle's query threads joined
// before the call returns. With one thread (as a handle is made) or one job they run in order on
// the calling thread: it would only wait in the join while a thread made for the statement did
// the same work, and making that thread costs more than a small statement's exchanges.
#pragma once

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <cstdint>

namespace mvl::query {

// job(i) for i in [0, count); a job catches its own exceptions.
template <class Job>
void run_statement_jobs(std::uint32_t threads, std::size_t count, const Job& job) {
    if (threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) job(i);
        return;
    }
    // The pool's destructor joins too, if a post throws: no job outlives what it points to.
    boost::asio::thread_pool pool(std::min<std::size_t>(threads, count));
    for (std::size_t i = 0; i < count; ++i) boost::asio::post(pool, [&job, i] { job(i); });
    pool.join();
}

}  // namespace mvl::query
