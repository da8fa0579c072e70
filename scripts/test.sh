#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset, runs every test, then runs each fuzz
# target for a bounded time. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test

bash scripts/fuzz.sh "${MVL_FUZZ_SECONDS:-15}"
