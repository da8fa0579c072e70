#!/usr/bin/env bash
# Installs what is missing, builds the release preset (selvane, the seven programs, the stand-in
# cluster and the storage and ITCH generators) and runs the main job: the database at work (a 3-node stand-in
# cluster on loopback, a day of ticks pushed through selvane from a C program built against the
# installed library alone and SELECTs answered, every figure checked against what was written),
# then kelvash analysing, size-reporting and scanning a generated node database of about 100 MiB,
# the report's numbers checked against what the generator wrote. It ends with "run.sh: passed"
# and status 0, or "run.sh: FAILED" and a non-zero status.
# MVL_JOBS sets the build's parallel jobs (default: one a core); arguments go to the configure
# step and stay in build/release's cache for later runs (removing build/release forgets them).
# The benchmarks are scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
finish() {
  local rc=$1
  if [ "$rc" -eq 0 ]; then
    echo "run.sh: passed in $((SECONDS - started)) s (the demo's figures and kelvash's report match what was written)"
  else
    echo "run.sh: FAILED (status $rc) after $((SECONDS - started)) s" >&2
  fi
  exit "$rc"
}
trap 'finish $?' EXIT

bash scripts/install-deps.sh
bash scripts/build-release.sh "$@" --target selvane ambrelo drubnik ferrando kelvash probask tolvask \
  vorlisk mvl_standin_cluster mvl_storage_generator mvl_itch_generate
echo "== release build ready after $((SECONDS - started)) s"

echo "== a day of trades through selvane, on a 3-node stand-in cluster"
bash client/selvane/check_installed_program.sh build/release tests/c_program/trades_demo.c \
  build/release/tests/cluster/mvl_standin_cluster "" "--nodes 3"

echo "== kelvash on a generated node database"
work="$(mktemp -d)"
trap 'rc=$?; rm -rf "$work"; finish "$rc"' EXIT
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
