#!/usr/bin/env bash
# What `cmake --install` gives a user: installs the build into a temporary prefix, runs each of the
# seven programs' --help from there with nothing of the build tree on the paths, checks that the
# stand-in's --help names each of its options, then builds a C example with pkg-config alone and
# runs it against a stand-in cluster (whose --table takes type names).
# Arguments: build dir, C example source, stand-in program, extra compiler flags (may be empty).
set -euo pipefail
# shellcheck source=wait_for_standin.sh
source "$(dirname "$0")/wait_for_standin.sh"
build_dir="$1"
example="$2"
standin="$3"
extra_flags="${4:-}"
programs=(ambrelo drubnik ferrando kelvash probask tolvask vorlisk)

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
cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log"
libdir=$(dirname "$(find "$prefix" -name 'libselvane.so.1' | head -n 1)")
for file in "$prefix/include/selvane/selvane.h" "$prefix/include/client/api.h" "$libdir/pkgconfig/selvane.pc"; do
  test -f "$file" || { echo "not installed: $file" >&2; exit 1; }
done

for program in "${programs[@]}"; do
  binary="$prefix/bin/$program"
  test -x "$binary" || { echo "not installed: $binary" >&2; exit 1; }
  # Run from the prefix with a bare environment: nothing may come from the build tree.
  if ! (cd "$work" && env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$work" "$program" --help > "$work/$program.help" 2>&1); then
    cat "$work/$program.help" >&2
    echo "$program --help failed" >&2
    exit 1
  fi
  grep -qE -- '^ +(-[a-z] \[ )?--[a-z]' "$work/$program.help" || { echo "$program --help lists no options" >&2; exit 1; }
  echo "$program --help: $(wc -l < "$work/$program.help") lines"
done

# The stand-in explains each of its options.
"$standin" --help > "$work/standin.help"
for option in --nodes --port --security-dir --user --table --print-rows --help; do
  grep -q -- "^  $option " "$work/standin.help" || { echo "mvl_standin_cluster --help omits $option" >&2; exit 1; }
done

# The example, built with what pkg-config gives and nothing else.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086
cc -std=c11 -Wall -Wextra -Werror $extra_flags -o "$work/example" "$example" $(pkg-config --cflags --libs selvane)

"$standin" --nodes 1 --table named:60000:d=double,n=INT64,s=symbol/names > "$work/standin.out" 2>&1 &
standin_pid=$!
uri=$(wait_for_standin "$work/standin.out" "$standin_pid")
LD_LIBRARY_PATH="$libdir" timeout 120 "$work/example" "$uri"
