#!/usr/bin/env bash
# Installs what is missing, then, stopping at the first failure: the cheap checks (the include
# layers and the check's own test, the build-time version texts, the format), the unit tests in
# clang's AddressSanitizer and UndefinedBehaviorSanitizer build (whose objects the fuzz targets
# share) and again in GCC's optimised build (GCC's warnings as errors), the asynchronous road's
# and the logger's threaded tests under ThreadSanitizer, then each fuzz target for a bounded time.
# Each step's wall time is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's wall time is printed as it ends, and the table of them at the end (also on failure),
# so that every change to the build sees what it costs.
started=$SECONDS
steps=()
step() {
  local name=$1 t0=$SECONDS
  shift
  "$@"
  steps+=("$(printf '%6d s  %s' $((SECONDS - t0)) "$name")")
  echo "== step '$name' took $((SECONDS - t0)) s"
}
report() {
  echo "== wall time per step"
  printf '%s\n' "${steps[@]}"
  printf '%6d s  all\n' $((SECONDS - started))
}
trap report EXIT

step "install dependencies" bash scripts/install-deps.sh
jobs=$(nproc)
# Grammar units take up to about 2 GB each: as many at once as the memory holds, at most one a core.
grammar_jobs=$(awk -v jobs="$jobs" '/MemAvailable/ { n = int($2 / 2621440); if (n > jobs) n = jobs; if (n < 1) n = 1; print n }' /proc/meminfo)
export MVL_GRAMMAR_JOBS=$grammar_jobs

checks() {
  bash scripts/check-layers.sh
  bash scripts/check-layers-test.sh
  bash scripts/version-text-test.sh
  bash scripts/check-format.sh
}
step "layer, version-text and format checks" checks

build() {
  cmake --preset "$1" -DMVL_GRAMMAR_JOBS="$grammar_jobs" >/dev/null
  cmake --build --preset "$1" -j "$jobs" "${@:2}"
  bash scripts/slowest-units.sh "build/$1"
  # No source compiles twice in one build; under ThreadSanitizer the importer compiles the
  # runtime's allocator wrappers itself by design, since it links no runtime.
  [ "$1" = test-tsan ] || bash scripts/compiled-twice.sh "build/$1"
}
# ctest starts the longest tests first only where it knows their times: a fresh build directory
# gets those of the slow tests from tests/ctest_costs.txt.
seed_costs() {
  local dir=build/$1/Testing/Temporary
  [ -f "$dir/CTestCostData.txt" ] && return
  mkdir -p "$dir"
  { cat tests/ctest_costs.txt; echo ---; } >"$dir/CTestCostData.txt"
}
run_tests() {
  seed_costs "$1"
  ctest --preset "$1"
}

# One clang build serves the sanitizer run of every test and the fuzz targets: its libraries carry
# libFuzzer's coverage hooks, which the test programs leave to the sanitizer runtime's defaults.
step "build test-clang" build test-clang
step "ctest test-clang" run_tests test-clang

step "build test-release" build test-release
step "ctest test-release" run_tests test-release

# The fuzz runs are bounded in wall time and hold about half the cores: meanwhile the
# ThreadSanitizer build and its tests and the allocation bound test take the rest.
fuzz_log=build/test-clang/fuzz/runs.log
bash scripts/fuzz.sh "${MVL_FUZZ_SECONDS:-15}" run >"$fuzz_log" 2>&1 &
fuzz_pid=$!
fuzz_t0=$SECONDS
trap 'kill "$fuzz_pid" 2>/dev/null || true; report' EXIT

# The concurrent code under ThreadSanitizer: the network road, the handle, the request families and
# the logger's lock-free records; only their test programs are built, and only these suites run.
step "build test-tsan" build test-tsan --target mvl_road_cluster_tests mvl_runtime_tests mvl_client_tests mvl_handle_cluster_tests mvl_requests_cluster_tests mvl_stress_tool_tests
# The 100,000-name volume test of symbol creation runs in the two builds above: under the sanitizer
# it alone would take 80 s of this step.
step "ctest test-tsan" ctest --preset test-tsan -E '^SymbolCreation\.ManyNewNamesCostOneBatchOfEachKind$' -R '^(AsyncExchange|ChaosOfSixteenThreads|SettingsEpoch|GroupedRequests|SharedHandle|Transaction|PoolGeneration|AsyncConnect|AsyncQuery|AsyncTransferEnds|FrameReadState|CarrierRequest|GatherList|ClientPool|NetworkClient|SecureSession|EventLoop|FrameTransfer|NodeGroups|OnlyCheckErrorPolicy|TransactionToken|AddIds|EntryId|IdOrder|RingRecord|RingView|SyncRequester|Handle(Connect|Lifecycle|Options|Replicas|Tokens)|AffixCounts|AggregationSupport|AliasListing|AttachTagEntry|BatchOperations|BitmapAggregation|BlobGetAsync|Broadcast|ColumnAggregation|ColumnHandBack|ConditionEvaluation|EntryMetadata|GroupedSymbols|RangeErase|RangeReads|RemovalCascade|RingAffixCounts|RingDiskUsage|RingListingChecks|RingReads|SelectedPoints|SelectedRows|StatementBatches|StressWorker|StatementBroadcast|SymbolCache|SymbolCreation|SymbolNameMap|SymbolReads|TableAggregation|TagAttachment|TagLinks|Record(Links|Queue|Stack)|CounterStamp|Logger|LoggerService|LoggerFixture)\.'

step "allocation bound test" bash scripts/allocation-bound-test.sh

fuzz_runs() {
  local rc=0
  wait "$fuzz_pid" || rc=$?
  cat "$fuzz_log"
  echo "== the fuzz runs took $((SECONDS - fuzz_t0)) s from their start"
  return "$rc"
}
step "fuzz runs (the rest of them)" fuzz_runs
