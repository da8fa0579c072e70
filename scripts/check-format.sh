#!/usr/bin/env bash
# Fails when a tracked C or C++ source (*.h, *.cpp, *.c) differs from what clang-format makes of it
# under .clang-format; lists the files. Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp' '*.c')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print | sort)
fi
[ ${#files[@]} -gt 0 ] || exit 0

report=$(mktemp)
trap 'rm -f "$report"' EXIT
if clang-format --dry-run --Werror "${files[@]}" >"$report" 2>&1; then
  exit 0
fi
unformatted=$(sed -nE 's/^([^:]+):[0-9]+:[0-9]+: (error|warning):.*/\1/p' "$report" | sort -u)
if [ -z "$unformatted" ]; then
  cat "$report"  # clang-format itself failed
else
  echo "check-format: not formatted per .clang-format ($(clang-format --version)):"
  echo "$unformatted" | sed 's/^/  /'
  echo "check-format: run clang-format -i on them"
fi
exit 1
