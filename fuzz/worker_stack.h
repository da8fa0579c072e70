// One fuzz input handled on a thread with the stack size of a query worker, so that a walk that
// recursed once per node overflows there as it would in the client.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdlib>

namespace mvl::fuzz {

inline constexpr std::size_t worker_stack = 256 * 1024;

// Runs `body(argument)` on the new thread and waits for it; a thread that cannot start aborts.
inline void run_on_worker_stack(void* (*body)(void*), void* argument) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, worker_stack);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, body, argument) != 0) std::abort();
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

}  // namespace mvl::fuzz
