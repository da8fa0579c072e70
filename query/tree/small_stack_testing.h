// Test helpers for the stack use of parses and tree walks: a call run on a thread with a small
// stack, as the query workers have, and long operator chains built left-deep (as the grammar
// builds them) or balanced.
//
// A walk that recursed once per node ends such a call in SIGSEGV, which fails the test.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/platform/sanitizer_build.h"

namespace mvl::query::testing {

inline constexpr std::size_t worker_stack_sizes[] = {128 * 1024, 256 * 1024};

// The parse builds its grammar on the calling thread. Under the sanitizers every frame grows
// (the grammar's constructors alone take 160 KiB there, a nesting level about 21 KiB), so parses
// run on the worker sizes scaled by the sanitizers' growth; optimised builds use them as they are.
#if MVL_ADDRESS_SANITIZER || MVL_THREAD_SANITIZER
inline constexpr std::size_t sanitizer_stack_growth = 3;
#else
inline constexpr std::size_t sanitizer_stack_growth = 1;
#endif
inline constexpr std::size_t parse_stack_sizes[] = {worker_stack_sizes[0] * sanitizer_stack_growth,
                                                    worker_stack_sizes[1] * sanitizer_stack_growth};

inline void run_on_stack(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* call) -> void* {
            (*static_cast<const std::function<void()>*>(call))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attributes);
    if (started != 0) throw std::runtime_error("cannot start a thread");
    pthread_join(thread, nullptr);
}

// combine(left, right) over terms[0..n): ((t0 op t1) op t2) ...
template <class Tree, class Combine>
Tree left_deep(const std::vector<Tree>& terms, Combine&& combine) {
    Tree out = terms.at(0);
    for (std::size_t i = 1; i < terms.size(); ++i) out = combine(std::move(out), terms[i]);
    return out;
}

// The same terms in the same order, as a tree of depth log2(n).
template <class Tree, class Combine>
Tree balanced(const std::vector<Tree>& terms, Combine&& combine, std::size_t first = 0,
              std::size_t last = std::size_t(-1)) {
    if (last == std::size_t(-1)) last = terms.size();
    if (last - first == 1) return terms[first];
    const std::size_t middle = first + (last - first) / 2;
    return combine(balanced(terms, combine, first, middle), balanced(terms, combine, middle, last));
}

// A printed tree without its parentheses: the same for every grouping of one operator's chain.
inline std::string without_parentheses(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '(' && c != ')') out.push_back(c);
    return out;
}

}  // namespace mvl::query::testing
