#!/usr/bin/env bash
# Configures and builds the release preset (build/release) for scripts/run.sh and scripts/bench.sh.
# Arguments before --target go to the configure step, those after it name the targets to build.
# MVL_JOBS sets the parallel jobs (default: one a core); the grammar pool follows the memory as in
# scripts/test.sh unless MVL_GRAMMAR_JOBS is set.
set -euo pipefail
cd "$(dirname "$0")/.."

configure=()
while [ $# -gt 0 ] && [ "$1" != --target ]; do
  configure+=("$1")
  shift
done
jobs=${MVL_JOBS:-$(nproc)}
# Grammar units take up to about 2 GB each: as many at once as the memory holds, at most one a job.
grammar_jobs=${MVL_GRAMMAR_JOBS:-$(awk -v jobs="$jobs" '/MemAvailable/ { n = int($2 / 2621440); if (n > jobs) n = jobs; if (n < 1) n = 1; print n }' /proc/meminfo)}
cmake --preset release -DMVL_GRAMMAR_JOBS="$grammar_jobs" "${configure[@]}" >/dev/null
cmake --build --preset release -j "$jobs" "$@"
