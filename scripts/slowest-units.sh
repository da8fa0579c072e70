#!/usr/bin/env bash
# Prints the slowest compile and link steps of a Ninja build directory, from its .ninja_log, and
# the sum of all steps: what a change to the build costs shows here first.
# Usage: slowest-units.sh BUILD_DIR [COUNT]
set -euo pipefail
dir=$1
count=${2:-20}
log=$dir/.ninja_log
[ -f "$log" ] || { echo "no Ninja log in $dir" >&2; exit 1; }

# A log line is "start end mtime output hash" in milliseconds; a rebuilt output appears again
# later, and its last line counts.
awk -v count="$count" -v dir="$dir" '
  /^#/ { next }
  { took[$4] = $2 - $1 }
  END {
    for (o in took) { total += took[o]; n++ }
    printf "%s: %d steps, %.0f s of compile and link in all; the slowest %d:\n", dir, n, total / 1000, count
    for (o in took) printf "%10.1f s  %s\n", took[o] / 1000, o | "sort -rn | head -" count
  }' "$log"
