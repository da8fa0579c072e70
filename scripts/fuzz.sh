#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 15), starting from
# the seed corpus in fuzz/corpus/<target> when there is one. A finding fails the run. A target's
# own options (the longest input, ...) are on its "// libFuzzer options:" line; inputs reach that
# length from the start (-len_control=0), so that a run of seconds tries long inputs too.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}

cmake --preset fuzz -DMVL_GRAMMAR_JOBS="${MVL_GRAMMAR_JOBS:-4}" >/dev/null
# Only the targets and what they link: the programs and tests are built by the other presets.
mapfile -t names < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build --preset fuzz -j "$(nproc)" --target "${names[@]}"

targets=$(find build/fuzz/fuzz -maxdepth 1 -type f -executable -name 'fuzz_*' | sort)
passed=0
failed=0
for t in $targets; do
  name=$(basename "$t")
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  source=$(find fuzz -name "$name.cpp" | head -1)
  read -r -a options <<<"$( [ -n "$source" ] && sed -n 's|^// libFuzzer options: *||p' "$source" | head -1)"
  echo "fuzzing $name for ${seconds}s ${options[*]}"
  if "$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 -len_control=0 \
       "${options[@]}" -artifact_prefix="build/fuzz/$name-" "$work" >"build/fuzz/$name.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "fuzz target $name found a fault:"; tail -40 "build/fuzz/$name.log"
  fi
  rm -rf "$work"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
