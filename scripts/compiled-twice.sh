#!/usr/bin/env bash
# Lists the sources that one build compiles more than once (into two libraries or test programs,
# directly or inside a unity batch), each with the targets that compile it: each of those is
# compile time spent twice. Reads the build directory's build.ninja and its unity batch files.
# Fails when a source is listed. Usage: compiled-twice.sh BUILD_DIR
set -euo pipefail
dir=$1
[ -f "$dir/build.ninja" ] || { echo "no build.ninja in $dir" >&2; exit 2; }

# A compile edge is "build OBJECT: C[XX]_COMPILER__TARGET_CONFIG SOURCE ..."; a unity batch's
# sources are the absolute paths it includes.
sed -n 's/^build [^:]*: C[X]*_COMPILER__\([^ ]*\) \([^ |]*\).*/\1 \2/p' "$dir/build.ninja" |
  while read -r rule source; do
    target=${rule%_*}
    case $source in
    */Unity/unity_*)
      sed -n 's/^#include "\(.*\)"$/\1/p' "$source" | while read -r unit; do echo "$unit $target"; done ;;
    *) echo "$source $target" ;;
    esac
  done |
  sort -u | awk '
    { targets[$1] = targets[$1] " " $2; count[$1]++ }
    END {
      for (s in count) if (count[s] > 1) { printf "%s:%s\n", s, targets[s]; n++ }
      if (n) { printf "sources compiled more than once: %d\n", n > "/dev/stderr"; exit 1 }
    }'
