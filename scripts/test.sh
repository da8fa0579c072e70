#!/usr/bin/env bash
# Installs what is missing, then, stopping at the first failure: the cheap checks (the include
# layers and the check's own test, the build-time version texts, the format, the README's benchmark
# table against bench/ with the check's own test), the unit tests in
# clang's AddressSanitizer and UndefinedBehaviorSanitizer build (whose objects the fuzz targets
# share) and again in GCC's optimised build (GCC's warnings as errors), the asynchronous road's
# and the logger's threaded tests under ThreadSanitizer, and each fuzz target for a bounded time.
# Steps that leave cores idle run beside others. Each step's wall time is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every step runs as a job of its own process group (so that a stopped run can end all of it),
# and this shell waits for any of them: the first step to fail stops the run at once, whichever
# is running, and ends the others. A step run with `step` prints as it goes and is waited for; one
# started with `start_step` runs beside what follows, its output kept in build/ci-logs and printed
# when it ends, and `finish_step` waits for it. Each step's wall time is printed as it ends, and
# the table of them, with when each started, at the end (also on failure), so that every change
# to the build sees what it costs.
started=$SECONDS
steps=()
declare -A step_name=() step_t0=() step_log=()
mkdir -p build/ci-logs
launch() {
  local name=$1 log=$2
  shift 2
  if [ -n "$log" ]; then "$@" >"$log" 2>&1 & else "$@" & fi
  step_name[$!]=$name
  step_t0[$!]=$SECONDS
  step_log[$!]=$log
}
# Waits for the next step to end; a failed one ends the run.
reap_step() {
  local pid rc=0 name t0 log
  wait -n -p pid "${!step_name[@]}" || rc=$?
  name=${step_name[$pid]} t0=${step_t0[$pid]} log=${step_log[$pid]}
  unset "step_name[$pid]" "step_t0[$pid]" "step_log[$pid]"
  if [ -n "$log" ]; then
    echo "== output of step '$name'"
    cat "$log"
  fi
  steps+=("$(printf '%6d s  %s (from %d s)' $((SECONDS - t0)) "$name" $((t0 - started)))")
  if [ "$rc" -ne 0 ]; then
    echo "== step '$name' failed (exit status $rc) after $((SECONDS - t0)) s"
    exit "$rc"
  fi
  echo "== step '$name' took $((SECONDS - t0)) s"
}
finish_step() {
  local pid
  for pid in "${!step_name[@]}"; do
    if [ "${step_name[$pid]}" = "$1" ]; then
      while [ -n "${step_name[$pid]+set}" ]; do reap_step; done
      return
    fi
  done
}
start_step() {
  local name=$1
  shift
  launch "$name" "build/ci-logs/${name//[^A-Za-z0-9-]/_}.log" "$@"
  echo "== step '$name' started"
}
step() {
  local name=$1
  shift
  launch "$name" "" "$@"
  finish_step "$name"
}
report() {
  local pid
  for pid in "${!step_name[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
    steps+=("$(printf '%6d s  %s (from %d s, stopped)' $((SECONDS - step_t0[$pid])) "${step_name[$pid]}" \
      $((step_t0[$pid] - started)))")
  done
  echo "== wall time per step"
  printf '%s\n' "${steps[@]}"
  printf '%6d s  all\n' $((SECONDS - started))
}
trap report EXIT

# In the shell's process group, where sudo can ask for a password.
step "install dependencies" bash scripts/install-deps.sh
set -m
jobs=$(nproc)
# The three builds take about 13 GB: a run short of it fails in a compiler's write, which names
# no cause, so it is said here first.
free_kb=$(df -Pk build | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt $((14 * 1024 * 1024)) ]; then
  echo "== warning: $((free_kb / 1024 / 1024)) GB free where the builds go; the three builds take about 13 GB"
fi
# Grammar units take up to about 2 GB each: as many at once as the memory holds, at most one a core.
grammar_jobs=$(awk -v jobs="$jobs" '/MemAvailable/ { n = int($2 / 2621440); if (n > jobs) n = jobs; if (n < 1) n = 1; print n }' /proc/meminfo)
export MVL_GRAMMAR_JOBS=$grammar_jobs

checks() {
  bash scripts/check-layers.sh
  bash scripts/check-layers-test.sh
  bash scripts/version-text-test.sh
  bash scripts/header-check.sh
  bash scripts/check-format.sh
  bash scripts/check-readme-bench-test.sh
}

# Builds run at once share the cores through scripts/build-slot.sh: each compile waits for one of
# the first N slots, N written here (set_slots) as the steps beside them start and end, so that the
# cores a step leaves are taken the moment it ends.
slots=$PWD/build/ci-slots
mkdir -p "$slots"
export MVL_BUILD_SLOTS=$slots
set_slots() {
  echo "$1" >"$slots/limit.new"
  mv "$slots/limit.new" "$slots/limit"
}
set_slots "$jobs"

# build PRESET GRAMMAR_JOBS [cmake --build options]. A build started beside other steps (BESIDE set)
# runs at a lower priority, so that they keep the cores they need. The clang build keeps no line
# tables here (3-7% of its compile time): its findings name their functions, UBSan's its source line,
# and each reproduces in the preset's build, which keeps them; a race may not recur, so the
# ThreadSanitizer build keeps its -g1.
build() {
  local preset=$1 grammar=$2
  shift 2
  local options=(-DMVL_GRAMMAR_JOBS="$grammar" -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/scripts/build-slot.sh"
    -DCMAKE_C_COMPILER_LAUNCHER="$PWD/scripts/build-slot.sh")
  [ "$preset" != test-clang ] || options+=(-DCMAKE_CXX_FLAGS_DEBUG="-g0 -O1" -DCMAKE_C_FLAGS_DEBUG="-g0 -O1")
  cmake --preset "$preset" "${options[@]}" >/dev/null
  if [ -n "${BESIDE:-}" ]; then
    nice -n 10 cmake --build --preset "$preset" -j "$jobs" "$@"
  else
    cmake --build --preset "$preset" -j "$jobs" "$@"
  fi
  bash scripts/slowest-units.sh "build/$preset"
  # No source compiles twice in one build; under ThreadSanitizer the importer compiles the
  # runtime's allocator wrappers itself by design, since it links no runtime.
  [ "$preset" = test-tsan ] || bash scripts/compiled-twice.sh "build/$preset"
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
start_step "layer, version-text and format checks" checks
step "build test-clang" build test-clang "$grammar_jobs"
finish_step "layer, version-text and format checks"

# The clang tests and the fuzz runs (bounded in wall time, about half the cores) run together, the
# optimised build and the ThreadSanitizer build beside them on a few slots until they end, then on
# every core. The two builds' grammar units share the memory that one build's would have, about
# half each: the grammar is much of either build, and a build left with few slots ends the run alone
# on them. The ThreadSanitizer build covers the concurrent code: it builds and runs whole every test
# program labelled "threaded" (every cluster test program, and the unit programs of the logger, the
# network road and the stress workers: see mvl_unit_tests), so a new threaded suite is covered as it
# comes.
tsan_grammar_jobs=$((grammar_jobs / 2 > 0 ? grammar_jobs / 2 : 1))
release_grammar_jobs=$((grammar_jobs - tsan_grammar_jobs > 0 ? grammar_jobs - tsan_grammar_jobs : 1))
set_slots 2
start_step "ctest test-clang" run_tests test-clang
start_step "fuzz runs" bash scripts/fuzz.sh "${MVL_FUZZ_SECONDS:-15}" run
BESIDE=1 start_step "build test-release" build test-release "$release_grammar_jobs"
BESIDE=1 start_step "build test-tsan" build test-tsan "$tsan_grammar_jobs" --target mvl_threaded_tests
reap_step
set_slots $((jobs / 2))
finish_step "ctest test-clang"
finish_step "fuzz runs"
set_slots "$jobs"
finish_step "build test-release"
start_step "ctest test-release" run_tests test-release
finish_step "build test-tsan"
# The volume tests run in the two builds above, not here: the 100,000-name test of symbol creation
# (80 s under the sanitizer) and the hostile statements over 10,000 tables (150-170 s each); none of
# them is about threads.
step "ctest test-tsan" ctest --preset test-tsan -L '^threaded$' -E '^(SymbolCreation\.ManyNewNamesCostOneBatchOfEachKind|HostileStatements\..*)$'

step "allocation bound test" bash scripts/allocation-bound-test.sh
finish_step "ctest test-release"
