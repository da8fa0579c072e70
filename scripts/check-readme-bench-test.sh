#!/usr/bin/env bash
# Tests scripts/check-readme-bench.sh: a README whose benchmark table matches its bench directory
# passes; one missing a program, naming one that is gone, or naming one twice fails and names it;
# a row of another section's table does not count; last, the real README and bench/ pass.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/check-readme-bench.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir -p "$work/bench"
touch "$work/bench/bench_a_one.cpp" "$work/bench/bench_b_two.cpp" "$work/bench/best_of.h"

# A README whose benchmark table has the rows given, one program name a line, between two other
# sections (the first one with a row of its own that looks like a benchmark's).
readme_with() {
  {
    printf '# Title\n\n## Directories\n\n| name | what |\n|---|---|\n| `bench_elsewhere` | not a benchmark row |\n\n'
    printf '## Benchmarks\n\n| program | measures | beside |\n|---|---|---|\n'
    local name
    for name in "$@"; do printf '| `%s` | something | a reference |\n' "$name"; done
    printf '\n## Developing\n\nText.\n'
  } >"$work/README.md"
}

expect() {
  local want=$1 named=$2 what=$3 output status=0
  output=$(bash "$check" "$work/README.md" "$work/bench" 2>&1) || status=$?
  if [ "$want" = pass ] && [ "$status" -ne 0 ]; then
    echo "FAIL: $what: the check failed: $output"
    failures=$((failures + 1))
  elif [ "$want" = fail ] && { [ "$status" -eq 0 ] || ! grep -q -- "$named" <<<"$output"; }; then
    echo "FAIL: $what: the check passed or did not name $named: $output"
    failures=$((failures + 1))
  fi
}

readme_with bench_a_one bench_b_two
expect pass "" "every program listed"
readme_with bench_a_one
expect fail bench_b_two "a program missing"
readme_with bench_a_one bench_b_two bench_c_gone
expect fail bench_c_gone "a program that is gone"
readme_with bench_a_one bench_b_two bench_a_one
expect fail bench_a_one "a program listed twice"
readme_with
expect fail bench_a_one "an empty table"

if ! bash "$check" >/dev/null; then
  echo "FAIL: the README's benchmark table does not match bench/"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "check-readme-bench-test.sh: $failures failures"
  exit 1
fi
echo "check-readme-bench-test.sh: every case behaves"
