// The counters of the injected allocation failures (failing_allocations.h) without the
// replacement functions: for the other test files of a binary in which one file defines them.
#pragma once

namespace mvl::test_support {
inline thread_local long allocations_left = -1;
inline thread_local long allocations_made = 0;
// The bytes of the blocks that operator new gave on this thread and operator delete has not freed
// yet (as the allocator sizes them), and the most they reached since peak_bytes was last set.
inline thread_local long long held_bytes = 0;
inline thread_local long long peak_bytes = 0;
}  // namespace mvl::test_support
