// Shard messages written into their send block by helper threads while the push builds the next
// ones: copying the rows into the messages is most of a large push's work before its send, and no
// message's bytes depend on another's.
//
// - add() queues a message with the room it is written at (shard_push_bound(message) bytes) and
//   answers its job number; without helpers (none asked for, or none the system would start) the
//   message is written at once.
// - wait() returns once every queued message is written; written(job) is then its byte count.
//   clear() after a wait numbers the next jobs from 0 again.
// - The destructor waits for the queued messages before it stops the helpers: a message views the
//   caller's rows and the push's plan, which must outlive the jobs' object.
// Threads: add, wait, written and clear on the push's thread; the messages are written on the
// helpers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "client/batch/shard_messages.h"
#include "client/batch/shard_push_message.h"

namespace mvl::client {

class encode_jobs {
public:
    // Starts as many of the helpers as the system grants (none: every message is written at once).
    explicit encode_jobs(std::size_t helpers = 0) {
        try {
            helpers_.reserve(helpers);
            for (std::size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this] { serve(); });
        } catch (const std::exception&) {
            // std::system_error from a thread refused, std::bad_alloc from the reserve
        }
    }
    encode_jobs(const encode_jobs&) = delete;
    encode_jobs& operator=(const encode_jobs&) = delete;
    ~encode_jobs() {
        wait();
        {
            const std::lock_guard lock(lock_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : helpers_) t.join();
    }

    std::size_t helpers() const noexcept { return helpers_.size(); }

    std::size_t add(shard_push_message message, std::uint8_t* at) {
        if (helpers_.empty()) {
            sizes_.push_back(write_shard_push(message, at));
            return sizes_.size() - 1;
        }
        std::size_t job = 0;
        {
            const std::lock_guard lock(lock_);
            job = sizes_.size();
            sizes_.push_back(0);
            try {
                queue_.push_back({std::move(message), at, job});
            } catch (...) {
                sizes_.pop_back();
                throw;
            }
            ++pending_;
        }
        work_.notify_one();
        return job;
    }

    void wait() {
        std::unique_lock lock(lock_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

    std::size_t written(std::size_t job) const {
        const std::lock_guard lock(lock_);
        return sizes_[job];
    }

    void clear() {
        const std::lock_guard lock(lock_);
        sizes_.clear();
    }

private:
    struct job_record {
        shard_push_message message;
        std::uint8_t* at = nullptr;
        std::size_t job = 0;
    };

    void serve() {
        std::unique_lock lock(lock_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job_record next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            const std::size_t job = next.job;
            const std::size_t n = write_shard_push(next.message, next.at);
            next = {};  // the message's own arrays go before the push is told it is written
            lock.lock();
            sizes_[job] = n;
            if (--pending_ == 0) done_.notify_all();
        }
    }

    mutable std::mutex lock_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<job_record> queue_;
    std::deque<std::size_t> sizes_;  // by job number
    std::size_t pending_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace mvl::client
