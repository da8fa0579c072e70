#!/usr/bin/env bash
# Installs what is missing, then, stopping at the first failure: the cheap checks (the include
# layers and the check's own test, the build-time version texts, the format), the unit tests in
# the sanitizer build and again in the optimised build, the asynchronous road's tests under
# ThreadSanitizer, then each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

bash scripts/check-layers.sh
bash scripts/check-layers-test.sh
bash scripts/version-text-test.sh
bash scripts/check-format.sh

for preset in test test-release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset"
done

# The asynchronous road under ThreadSanitizer: only its own test program is built (a few
# minutes), and only its tests run.
cmake --preset test-tsan >/dev/null
cmake --build --preset test-tsan -j "$jobs" --target mvl_road_cluster_tests
ctest --preset test-tsan -R '^(AsyncExchange|GroupedRequests|SharedHandle|Transaction)\.'

bash scripts/allocation-bound-test.sh
bash scripts/fuzz.sh "${MVL_FUZZ_SECONDS:-15}"
