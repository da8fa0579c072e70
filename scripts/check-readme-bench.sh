#!/usr/bin/env bash
# The README's benchmark table ("## Benchmarks") names every benchmark program under bench/ once
# and no other: each bench/bench_*.cpp is one row whose first cell is its name in backticks.
set -euo pipefail
cd "$(dirname "$0")/.."
readme=${1:-README.md}
bench_dir=${2:-bench}

programs=$(find "$bench_dir" -maxdepth 1 -name 'bench_*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
rows=$(awk '/^## / { inside = ($0 == "## Benchmarks") } inside' "$readme" |
  sed -n 's/^| `\(bench_[A-Za-z0-9_]*\)` |.*/\1/p' | sort)

status=0
missing=$(comm -23 <(echo "$programs") <(echo "$rows"))
extra=$(comm -13 <(echo "$programs") <(echo "$rows" | sort -u))
twice=$(echo "$rows" | uniq -d)
if [ -n "$missing" ]; then
  echo "check-readme-bench.sh: in $bench_dir but not in the README's benchmark table:" $missing >&2
  status=1
fi
if [ -n "$extra" ]; then
  echo "check-readme-bench.sh: in the README's benchmark table but not in $bench_dir:" $extra >&2
  status=1
fi
if [ -n "$twice" ]; then
  echo "check-readme-bench.sh: listed more than once in the README's benchmark table:" $twice >&2
  status=1
fi
if [ -z "$programs" ]; then
  echo "check-readme-bench.sh: no benchmark programs under $bench_dir" >&2
  status=1
fi
exit $status
