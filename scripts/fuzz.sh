#!/usr/bin/env bash
# Builds the libFuzzer targets in the clang sanitizer build (test-clang, whose objects the unit tests
# share) and runs each for SECONDS (default 15), several at once,
# each starting from the seed corpus in fuzz/corpus/<target> when there is one. A second argument
# "build" or "run" does only that half (scripts/test.sh overlaps the runs with other work). A finding fails
# the run. A target's own options (the longest input, ...) are on its "// libFuzzer options:"
# line; inputs reach that length from the start (-len_control=0), so that a run of seconds tries
# long inputs too.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
half=${2:-all}

if [ "$half" != run ]; then
  cmake --preset test-clang -DMVL_GRAMMAR_JOBS="${MVL_GRAMMAR_JOBS:-4}" >/dev/null
  # Only the targets and what they link: the tests need not be built to fuzz.
  mapfile -t names < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
  cmake --build --preset test-clang -j "${MVL_BUILD_JOBS:-$(nproc)}" --target "${names[@]}"
  bash scripts/slowest-units.sh build/test-clang
fi
[ "$half" = build ] && exit 0

out=build/test-clang/fuzz
targets=$(find "$out" -maxdepth 1 -type f -executable -name 'fuzz_*' | sort)
# Each target runs on one core: several run at once, as many as the cores and their memory caps allow.
parallel=$(awk -v jobs="$(nproc)" '/MemAvailable/ { n = int($2 / 2621440); if (n > jobs / 2) n = int(jobs / 2); if (n < 1) n = 1; print n }' /proc/meminfo)

run_target() {
  local t=$1 name work source options
  name=$(basename "$t")
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  source=$(find fuzz -name "$name.cpp" | head -1)
  read -r -a options <<<"$( [ -n "$source" ] && sed -n 's|^// libFuzzer options: *||p' "$source" | head -1)"
  echo "fuzzing $name for ${seconds}s ${options[*]}"
  local rc=0
  "$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 -len_control=0 \
    "${options[@]}" -artifact_prefix="$out/$name-" "$work" >"$out/$name.log" 2>&1 || rc=$?
  rm -rf "$work"
  return "$rc"
}

declare -A running=()
passed=0
failed=0
# Waits for one running target and counts its outcome.
reap_one() {
  local pid name
  wait -n -p pid "${!running[@]}" && { passed=$((passed + 1)); unset "running[$pid]"; return; }
  name=${running[$pid]}
  unset "running[$pid]"
  failed=$((failed + 1))
  echo "fuzz target $name found a fault:"; tail -40 "$out/$name.log"
}
for t in $targets; do
  while [ "${#running[@]}" -ge "$parallel" ]; do reap_one; done
  run_target "$t" &
  running[$!]=$(basename "$t")
done
while [ "${#running[@]}" -gt 0 ]; do reap_one; done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
