#!/usr/bin/env bash
# Builds the release preset's benchmark programs and runs each once, stopping at the first that
# fails. Every program prints its figures beside a reference measured in the same run (README,
# "Benchmarks", says which), so a figure reads as a ratio on any machine.
# Arguments: benchmark program names (bench_wire_frame ...) to run only those; none runs them all.
# MVL_BENCH_MIN_TIME sets Google Benchmark's least time per case (default 0.05 s, a quick pass),
# MVL_BENCH_POINTS the clone benchmark's point count (default a million), MVL_JOBS the build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
mapfile -t all < <(cd bench && ls bench_*.cpp | sed 's/\.cpp$//')
chosen=("$@")
[ ${#chosen[@]} -eq 0 ] && chosen=("${all[@]}")
for b in "${chosen[@]}"; do
  if [ ! -f "bench/$b.cpp" ]; then
    echo "bench.sh: no benchmark $b (they are: ${all[*]})" >&2
    exit 2
  fi
done
bash scripts/build-release.sh --target "${chosen[@]}"

export MVL_BENCH_POINTS="${MVL_BENCH_POINTS:-1000000}"
for b in "${chosen[@]}"; do
  echo "== $b"
  "build/release/bench/$b" --benchmark_min_time="${MVL_BENCH_MIN_TIME:-0.05}"
done
echo "bench.sh: ${#chosen[@]} benchmark programs ran"
