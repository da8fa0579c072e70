#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job: the database at work
# (a 3-node stand-in cluster on loopback, a day of ticks pushed through selvane from a C program
# and SELECTs answered, every figure checked against what was written), a quick pass of
# every benchmark program, each printing its figures beside a reference measured in the same run,
# then kelvash analysing, size-reporting and scanning a generated node database of about 100 MiB,
# with the report's numbers checked against what the generator wrote.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

echo "== a day of trades through selvane, on a 3-node stand-in cluster"
bash client/selvane/check_installed_program.sh build/release tests/c_program/trades_demo.c \
  build/release/tests/cluster/mvl_standin_cluster "" "--nodes 3"

# A quick pass: the clone benchmark copies a million points here (MVL_BENCH_POINTS sets more).
export MVL_BENCH_POINTS="${MVL_BENCH_POINTS:-1000000}"
for b in $(find build/release/bench -maxdepth 1 -type f -executable -name 'bench_*' | sort); do
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time="${MVL_BENCH_MIN_TIME:-0.05}"
done

echo "== kelvash on a generated node database"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
generator=build/release/tests/storage_fixtures/mvl_storage_generator
kelvash=build/release/tools/storage/kelvash
"$generator" write "$work/node" "$work/manifest.txt"
"$kelvash" --database "$work/node" --analyze >"$work/analyze.txt"
grep -E "entries count|capacity" "$work/analyze.txt"
"$kelvash" --database "$work/node" --report-size "$work/report.csv" >"$work/report.txt"
grep "total size in column" "$work/report.txt"
"$generator" check "$work/manifest.txt" "$work/report.csv" "$work/analyze.txt" "$work/report.txt"
# The generated shards are sound: the scan must pass them all.
"$kelvash" --database "$work/node" --scan >"$work/scan.txt"
grep -E "scanned 100%|processing took" "$work/scan.txt"
