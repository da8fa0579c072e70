#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job: a quick pass of
# every benchmark program, each printing its figures beside a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

for b in $(find build/release/bench -maxdepth 1 -type f -executable -name 'bench_*' | sort); do
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time="${MVL_BENCH_MIN_TIME:-0.05}"
done
