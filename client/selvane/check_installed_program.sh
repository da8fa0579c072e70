#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a C program of tests/c_program/ against it
# with pkg-config alone, starts a stand-in cluster and runs the program against its URI.
# Arguments: build dir, C source, stand-in program, extra compiler flags (may be empty), then
# optionally stand-in options and "rows": the program's output must then be, in any order, the
# "kept" lines the stand-in prints of the rows it holds once stopped.
set -euo pipefail
build_dir="$1"
source_file="$2"
standin="$3"
extra_flags="${4:-}"
standin_options="${5:-}"
compare_rows="${6:-}"

work=$(mktemp -d)
standin_pid=""
cleanup() {
  if [ -n "$standin_pid" ] && kill -0 "$standin_pid" 2>/dev/null; then
    kill -TERM "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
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

# shellcheck disable=SC2086
"$standin" --nodes 3 $standin_options ${compare_rows:+--print-rows} > "$work/standin.out" 2>&1 &
standin_pid=$!
for _ in $(seq 1 300); do
  grep -qx ready "$work/standin.out" && break
  kill -0 "$standin_pid" 2>/dev/null || { cat "$work/standin.out" >&2; exit 1; }
  sleep 0.1
done
grep -qx ready "$work/standin.out" || { echo "stand-in cluster did not get ready" >&2; exit 1; }
uri=$(sed -n 's/^cluster uri //p' "$work/standin.out")

if [ -z "$compare_rows" ]; then
  LD_LIBRARY_PATH="$libdir" timeout 120 "$work/connect" "$uri"
  exit
fi
LD_LIBRARY_PATH="$libdir" timeout 120 "$work/connect" "$uri" > "$work/pushed.txt"
kill -TERM "$standin_pid"
wait "$standin_pid"
standin_pid=""
sort "$work/pushed.txt" > "$work/expected.txt"
grep '^kept ' "$work/standin.out" | sort > "$work/kept.txt" || true
test -s "$work/expected.txt" || { echo "the program pushed no rows" >&2; exit 1; }
diff -u "$work/expected.txt" "$work/kept.txt" >&2
echo "$(wc -l < "$work/kept.txt") rows read back as pushed"
