#!/usr/bin/env bash
# Tests fuzz/allocation_bound.h: a probe libFuzzer target allocates 100 bytes per input byte
# through operator new, the scalable allocator and mvl::buffer; under a bound of 64 bytes per input
# byte each must stop with the bound's message, under 128 each must pass. Blocks of 50 bytes per
# input byte, each freed before the next, pass both: the bound is on what is live at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/probe.cpp" <<'CPP'
#include <cstdint>
#include <vector>

#include <tbb/scalable_allocator.h>

#include "fuzz/allocation_bound.h"
#include "runtime/memory/buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const mvl::fuzz::allocation_bound bound(PROBE_BOUND * size);
    const std::size_t n = 100 * size;
    switch (data[0] % 4) {
    case 0: { std::vector<char> v(n); break; }
    case 1: { std::vector<char, tbb::scalable_allocator<char>> v(n); break; }
    case 2: { mvl::buffer b(n); break; }
    default:
        for (int i = 0; i < 10; ++i) {
            { std::vector<char> v(n / 2); }
            { mvl::buffer b(n / 2); }
        }
    }
    return 0;
}
CPP
failures=0
for bound in 64 128; do
  # mvl::buffer keeps its large blocks in the runtime's block cache.
  clang++ -std=c++20 -O1 -fsanitize=fuzzer,address -DPROBE_BOUND="$bound" -I"$root" "$work/probe.cpp" \
    "$root/runtime/memory/huge_block_cache.cpp" -ltbbmalloc -o "$work/probe-$bound"
  for kind in 0 1 2 3; do
    printf "\\x0$kind%0200d" 0 >"$work/input-$kind"
    status=0
    "$work/probe-$bound" "$work/input-$kind" >"$work/log" 2>&1 || status=$?
    if [ "$kind" -eq 3 ] && [ "$status" -ne 0 ]; then
      echo "allocation-bound-test: FAIL blocks freed in turn were counted as live together"; tail -5 "$work/log"
      failures=$((failures + 1))
    elif [ "$kind" -eq 3 ]; then
      :
    elif [ "$bound" -eq 64 ] && { [ "$status" -eq 0 ] || ! grep -q "allocation bound exceeded" "$work/log"; }; then
      echo "allocation-bound-test: FAIL allocator $kind over the bound was not stopped"; failures=$((failures + 1))
    elif [ "$bound" -eq 128 ] && [ "$status" -ne 0 ]; then
      echo "allocation-bound-test: FAIL allocator $kind within the bound was stopped"; tail -5 "$work/log"
      failures=$((failures + 1))
    fi
  done
done
if [ "$failures" -ne 0 ]; then exit 1; fi
echo "allocation-bound-test: all cases passed"
