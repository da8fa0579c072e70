// The log records' free stack and queue, linked through the records themselves.
//
// - Each pooled record carries its own two links, so pushing and popping touch only the record
//   (which the caller touches anyway) and the structure's head: no separate node array, whose
//   cold cache lines cost more than the operations.
// - record_stack: lock-free (Treiber) over the pool's indices; a counter beside the head index
//   makes a head that was popped and pushed back meanwhile fail the exchange (no ABA). Any thread
//   pushes and pops.
// - record_queue: any number of producers push (one exchange, wait-free); one consumer at a time
//   pops, in push order. A push half done (between its exchange and its link) hides the records
//   pushed after it until it completes: pop then returns null, as for an empty queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "runtime/log/log.h"

namespace mvl::log {

// The links come first, in the cache line that also holds the record's stamp and the start of its
// text: a log call then touches two lines of a cold record, not three.
struct alignas(64) pooled_record {
    std::atomic<pooled_record*> queued_next{nullptr};
    std::atomic<std::uint32_t> free_next{0};  // index + 1 of the next free record; 0 ends the stack
    record r;
};
static_assert(std::is_standard_layout_v<pooled_record>);

inline pooled_record* pooled(record* r) noexcept {
    return reinterpret_cast<pooled_record*>(reinterpret_cast<char*>(r) - offsetof(pooled_record, r));
}

class record_stack {
public:
    explicit record_stack(pooled_record* pool) noexcept : pool_(pool) {}

    record* pop() noexcept {
        std::uint64_t head = head_.load(std::memory_order_acquire);
        for (;;) {
            const auto index = static_cast<std::uint32_t>(head);
            if (index == 0) return nullptr;
            // May read a record another thread took meanwhile: the counter then fails the exchange.
            const std::uint32_t next = pool_[index - 1].free_next.load(std::memory_order_relaxed);
            if (head_.compare_exchange_weak(head, bumped(head, next), std::memory_order_acquire,
                                            std::memory_order_acquire)) {
                // The next caller's record: its first line is on its way meanwhile.
                if (next != 0) __builtin_prefetch(&pool_[next - 1], 1);
                return &pool_[index - 1].r;
            }
        }
    }

    void push(record* r) noexcept {
        pooled_record* p = pooled(r);
        const auto index = static_cast<std::uint32_t>(p - pool_) + 1;
        std::uint64_t head = head_.load(std::memory_order_relaxed);
        do {
            p->free_next.store(static_cast<std::uint32_t>(head), std::memory_order_relaxed);
        } while (!head_.compare_exchange_weak(head, bumped(head, index), std::memory_order_release,
                                              std::memory_order_relaxed));
    }

private:
    // The new head index with the exchange counter advanced.
    static std::uint64_t bumped(std::uint64_t head, std::uint32_t index) noexcept {
        return ((head >> 32) + 1) << 32 | index;
    }

    pooled_record* pool_;
    std::atomic<std::uint64_t> head_{0};  // exchange counter << 32 | (index + 1)
};

class record_queue {
public:
    record_queue() noexcept = default;
    record_queue(const record_queue&) = delete;
    record_queue& operator=(const record_queue&) = delete;

    void push(record* r) noexcept { link(pooled(r)); }

    // The oldest record, or null; one consumer at a time.
    record* pop() noexcept {
        pooled_record* tail = tail_;
        pooled_record* next = tail->queued_next.load(std::memory_order_acquire);
        if (tail == stub_.get()) {
            if (next == nullptr) return nullptr;
            tail_ = next;
            tail = next;
            next = next->queued_next.load(std::memory_order_acquire);
        }
        if (next != nullptr) {
            tail_ = next;
            return &tail->r;
        }
        // The tail is the last record linked: unless a push is half done, put the stub behind it
        // so that the tail can be handed out.
        if (tail != head_.load(std::memory_order_acquire)) return nullptr;
        link(stub_.get());
        next = tail->queued_next.load(std::memory_order_acquire);
        if (next == nullptr) return nullptr;
        tail_ = next;
        return &tail->r;
    }

private:
    void link(pooled_record* p) noexcept {
        p->queued_next.store(nullptr, std::memory_order_relaxed);
        pooled_record* previous = head_.exchange(p, std::memory_order_acq_rel);
        previous->queued_next.store(p, std::memory_order_release);
    }

    // On the heap: an over-aligned member would make every holder of a queue over-aligned.
    std::unique_ptr<pooled_record> stub_{new pooled_record()};
    std::atomic<pooled_record*> head_{stub_.get()};
    pooled_record* tail_ = stub_.get();
};

}  // namespace mvl::log
