// The worker pool of the replication jobs, on a oneTBB task group capped at --max-threads.
//
// - Every thread that runs a job owns an environment (its own connections to both clusters),
//   made the first time the thread runs a job from the main environment, which the pool's
//   builder owns and the waiting thread uses. Environments never move and live until the pool
//   ends, after every job has ended.
// - wait() runs jobs on the calling thread too; with a cap of 1 every job runs there, with the
//   main environment only. A job that throws ends itself, the group's jobs not yet started are
//   cancelled, and wait() rethrows that exception; the pool can then be used again.
// - A worker environment that cannot be made fails the job that needed it; the thread tries
//   again with its next job.
// The cap is process-wide (a global control): one pool at a time. post() and wait() from the
// thread that built the pool; environment() from any thread running a job.
#pragma once

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/spin_rw_mutex.h>
#include <oneapi/tbb/task_group.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>

#include "runtime/log/log.h"

namespace mvl::replicate {

template <class Environment>
class thread_pool {
public:
    using job = std::function<void(Environment&)>;
    // Makes a worker thread's environment from the main one (opening its connections).
    using environment_factory = std::function<std::unique_ptr<Environment>(Environment& main)>;

    thread_pool(std::unique_ptr<Environment> main, environment_factory make_worker, std::uint32_t max_threads)
        : control_(tbb::global_control::max_allowed_parallelism, max_threads == 0 ? 1 : max_threads),
          main_thread_(std::this_thread::get_id()),
          make_worker_(std::move(make_worker)) {
        environments_.emplace(main_thread_, std::move(main));
    }
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    // Outstanding jobs are cancelled and waited for before any environment goes.
    ~thread_pool() {
        group_.cancel();
        try {
            group_.wait();
        } catch (...) {
            // A job's failure that nobody waited for: the pool is going anyway.
        }
    }

    Environment& environment() {
        const std::thread::id self = std::this_thread::get_id();
        tbb::spin_rw_mutex::scoped_lock lock(mutex_, /*write=*/false);
        if (auto found = environments_.find(self); found != environments_.end()) return *found->second;
        mvl::log::log(mvl::log::level::debug, "New worker added by TBB.");
        lock.upgrade_to_writer();
        // Looked up again: the upgrade may have let another writer in.
        auto found = environments_.find(self);
        if (found == environments_.end()) {
            std::unique_ptr<Environment> made = make_worker_(*environments_.at(main_thread_));
            found = environments_.emplace(self, std::move(made)).first;
            mvl::log::log(mvl::log::level::debug, "Opened a new session for the two clusters.");
        }
        return *found->second;
    }

    void post(job work) {
        group_.run([this, work = std::move(work)] {
            Environment& env = environment();
            if (!work) throw std::bad_function_call();
            work(env);
        });
    }

    tbb::task_group_status wait() { return group_.wait(); }

private:
    // Declared first, destroyed last: the cap holds until the group and the environments are gone.
    tbb::global_control control_;
    tbb::task_group group_;
    tbb::spin_rw_mutex mutex_;
    std::thread::id main_thread_;
    environment_factory make_worker_;
    std::unordered_map<std::thread::id, std::unique_ptr<Environment>> environments_;
};

}  // namespace mvl::replicate
