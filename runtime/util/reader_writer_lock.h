// mvl::reader_writer_lock: TBB's fair (queuing) reader-writer lock, seen by ThreadSanitizer.
//
// The lock is taken and released inside libtbb, which the sanitizer does not instrument, so it
// sees neither the order the lock gives nor the exclusion and takes data kept under it for a
// race. In the thread-sanitizer build the lock tells the sanitizer of each acquisition and
// release (shared ones with the read flag); in every other build it is the plain TBB lock.
// The scoped lock has TBB's interface without upgrade and downgrade, which nothing here uses.
#pragma once

#include <tbb/queuing_rw_mutex.h>

#if defined(__SANITIZE_THREAD__)
#define MVL_TSAN_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MVL_TSAN_LOCKS 1
#endif
#endif

#ifdef MVL_TSAN_LOCKS
#include <sanitizer/tsan_interface.h>
#endif

namespace mvl {

#ifndef MVL_TSAN_LOCKS

using reader_writer_lock = tbb::queuing_rw_mutex;

#else

class reader_writer_lock {
public:
    reader_writer_lock() noexcept { __tsan_mutex_create(this, 0); }
    ~reader_writer_lock() { __tsan_mutex_destroy(this, 0); }
    reader_writer_lock(const reader_writer_lock&) = delete;
    reader_writer_lock& operator=(const reader_writer_lock&) = delete;

    class scoped_lock {
    public:
        scoped_lock() = default;
        scoped_lock(reader_writer_lock& m, bool write = true) { acquire(m, write); }
        ~scoped_lock() {
            if (mutex_ != nullptr) release();
        }
        scoped_lock(const scoped_lock&) = delete;
        scoped_lock& operator=(const scoped_lock&) = delete;

        void acquire(reader_writer_lock& m, bool write = true) {
            const unsigned flags = write ? 0u : unsigned(__tsan_mutex_read_lock);
            __tsan_mutex_pre_lock(&m, flags);
            lock_.acquire(m.mutex_, write);
            __tsan_mutex_post_lock(&m, flags, 0);
            mutex_ = &m;
            write_ = write;
        }
        bool try_acquire(reader_writer_lock& m, bool write = true) {
            const unsigned flags = (write ? 0u : unsigned(__tsan_mutex_read_lock)) | __tsan_mutex_try_lock;
            __tsan_mutex_pre_lock(&m, flags);
            const bool taken = lock_.try_acquire(m.mutex_, write);
            __tsan_mutex_post_lock(&m, taken ? flags : flags | __tsan_mutex_try_lock_failed, 0);
            if (taken) {
                mutex_ = &m;
                write_ = write;
            }
            return taken;
        }
        void release() {
            const unsigned flags = write_ ? 0u : unsigned(__tsan_mutex_read_lock);
            reader_writer_lock* m = mutex_;
            __tsan_mutex_pre_unlock(m, flags);
            lock_.release();
            __tsan_mutex_post_unlock(m, flags);
            mutex_ = nullptr;
        }
        bool is_writer() const { return write_; }

    private:
        tbb::queuing_rw_mutex::scoped_lock lock_;
        reader_writer_lock* mutex_ = nullptr;
        bool write_ = false;
    };

private:
    tbb::queuing_rw_mutex mutex_;
};

#endif

}  // namespace mvl
