#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a C program of tests/c_program/ against it
# with pkg-config alone, starts stand-in clusters and runs the program with their URIs as
# arguments.
# Arguments: build dir, C source, stand-in program, extra compiler flags (may be empty), then the
# stand-in options of each cluster, one argument per cluster (default: one cluster, "--nodes 3").
# A last argument "rows" (one cluster only): the program's output must then be, in any order, the
# "kept" lines the stand-in prints of the rows it holds once stopped.
set -euo pipefail
# shellcheck source=../../tests/install/wait_for_standin.sh
source "$(dirname "$0")/../../tests/install/wait_for_standin.sh"
build_dir="$1"
source_file="$2"
standin="$3"
extra_flags="${4:-}"
shift 4 || shift $#
clusters=("$@")
compare_rows=""
if [ ${#clusters[@]} -gt 0 ] && [ "${clusters[-1]}" = rows ]; then
  compare_rows=1
  unset 'clusters[-1]'
fi
[ ${#clusters[@]} -eq 0 ] && clusters=("--nodes 3")
if [ -n "$compare_rows" ] && [ ${#clusters[@]} -ne 1 ]; then
  echo "rows are compared for one cluster only" >&2
  exit 2
fi

work=$(mktemp -d)
standin_pids=()
cleanup() {
  for pid in "${standin_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" --component Unspecified > "$work/install.log"
test -f "$prefix/include/client/api.h"
libdir=$(dirname "$(find "$prefix" -name 'libselvane.so.1' | head -n 1)")
test -n "$libdir"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086
cc -std=c11 -Wall -Wextra -Werror $extra_flags -o "$work/connect" "$source_file" $(pkg-config --cflags --libs selvane)
if readelf -d "$work/connect" | grep NEEDED | grep -v -E 'libselvane\.so\.1|libc\.so|libasan|libubsan|libm\.so|libgcc|libstdc' >&2; then
  echo "the program needs more than selvane" >&2
  exit 1
fi

uris=()
for k in "${!clusters[@]}"; do
  out="$work/standin$k.out"
  # shellcheck disable=SC2086
  "$standin" ${clusters[$k]} ${compare_rows:+--print-rows} > "$out" 2>&1 &
  standin_pids+=($!)
  uris+=("$(wait_for_standin "$out" "${standin_pids[$k]}")")
done

if [ -z "$compare_rows" ]; then
  LD_LIBRARY_PATH="$libdir" timeout 120 "$work/connect" "${uris[@]}"
  exit
fi
LD_LIBRARY_PATH="$libdir" timeout 120 "$work/connect" "${uris[@]}" > "$work/pushed.txt"
kill -TERM "${standin_pids[0]}"
wait "${standin_pids[0]}"
standin_pids=()
sort "$work/pushed.txt" > "$work/expected.txt"
grep '^kept ' "$work/standin0.out" | sort > "$work/kept.txt" || true
test -s "$work/expected.txt" || { echo "the program pushed no rows" >&2; exit 1; }
diff -u "$work/expected.txt" "$work/kept.txt" >&2
echo "$(wc -l < "$work/kept.txt") rows read back as pushed"
