#pragma once

// A function whose callers the optimiser must not see through: it is neither inlined nor cloned,
// and nothing it does (its constant results, the memory it leaves alone) is assumed at its calls.
// GCC has an attribute for exactly that; clang gets it by not optimising the function at all.
#if defined(__clang__)
#define MVL_NO_IPA __attribute__((noinline, optnone))
#else
#define MVL_NO_IPA __attribute__((noipa))
#endif
