#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds tests/install/header_modes.c against the
# installed header with pkg-config alone: as ISO C99, C11 and C17 with -pedantic-errors and as
# C++17, through <selvane/selvane.h> and through the forwarding <client/api.h>; runs each build.
# Arguments: build dir, the C source, extra compiler flags (may be empty).
set -euo pipefail
build_dir="$1"
source_file="$2"
extra_flags="${3:-}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" --component Unspecified > "$work/install.log"
header="$prefix/include/selvane/selvane.h"
test -f "$header"
test -f "$prefix/include/client/api.h"
libdir=$(dirname "$(find "$prefix" -name 'libselvane.so.1' | head -n 1)")
export PKG_CONFIG_PATH="$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs selvane)

# Every numeric constant the installed header defines for C is in the program's table.
missing=0
for name in $(sed -nE 's/^#define (MVL_[A-Z0-9_]+) 0x[0-9A-Fa-f]+u$/\1/p' "$header"); do
  grep -q "{\"$name\", $name," "$source_file" || { echo "$name is not checked" >&2; missing=1; }
done
[ "$missing" -eq 0 ]

warnings="-pedantic-errors -Wall -Wextra -Werror"
modes=("cc -std=c99" "cc -std=c11" "cc -std=c17" "c++ -x c++ -std=c++17")
for mode in "${modes[@]}"; do
  for forwarding in "" "-DSELVANE_FORWARDING"; do
    program="$work/modes"
    # shellcheck disable=SC2086
    $mode $warnings $extra_flags $forwarding -o "$program" "$source_file" -x none $flags
    echo "$mode $forwarding: $(LD_LIBRARY_PATH="$libdir" "$program")"
  done
done
