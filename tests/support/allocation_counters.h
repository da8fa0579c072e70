// The counters of the injected allocation failures (failing_allocations.h) without the
// replacement functions: for the other test files of a binary in which one file defines them.
#pragma once

namespace mvl::test_support {
inline thread_local long allocations_left = -1;
inline thread_local long allocations_made = 0;
}  // namespace mvl::test_support
