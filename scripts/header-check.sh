#!/usr/bin/env bash
# Compiles a file that includes the installed C header, and uses what it declares, under every C
# standard the header names and as C++17 and C++20, with GCC and clang and the strict warnings a consumer's
# build may turn into errors. A warning in the header breaks their build, not ours, so it fails here.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/consumer.c" <<'SOURCE'
#include <selvane/selvane.h>

int main(void) {
    mvl_handle_t handle = mvl_open_tcp();
    mvl_query_result_t* result = NULL;
    mvl_error_t status = mvl_query(handle, "SHOW TABLES", &result);
    mvl_release(handle, result);
    return MVL_FAILED(status) || MVL_FAILED(mvl_close(handle)) || mvl_error(status) == NULL;
}
SOURCE
sed 's/NULL/nullptr/g' "$work/consumer.c" >"$work/consumer.cpp"

c_warnings=(-Wall -Wextra -pedantic -Werror -Wcast-qual -Wconversion -Wsign-conversion -Wshadow -Wstrict-prototypes
  -Wmissing-prototypes -Wundef)
cxx_warnings=(-Wall -Wextra -pedantic -Werror -Wold-style-cast -Wzero-as-null-pointer-constant -Wcast-qual
  -Wconversion -Wsign-conversion -Wshadow -Wundef -Wuseless-cast)
failed=0
check() {
  if ! "$@" -Iinclude -fsyntax-only 2>"$work/errors.txt"; then
    echo "header-check.sh: the header does not compile cleanly with: $*" >&2
    cat "$work/errors.txt" >&2
    failed=1
  fi
}
for std in c89 c99 c11 c17; do
  check gcc -std="$std" "${c_warnings[@]}" "$work/consumer.c"
  command -v clang >/dev/null && check clang -std="$std" "${c_warnings[@]}" "$work/consumer.c"
done
for std in c++17 c++20; do
  check g++ -std="$std" "${cxx_warnings[@]}" "$work/consumer.cpp"
  # clang has no -Wuseless-cast.
  command -v clang++ >/dev/null && check clang++ -std="$std" "${cxx_warnings[@]/-Wuseless-cast/}" "$work/consumer.cpp"
done
[ "$failed" -eq 0 ] && echo "header-check.sh: include/selvane/selvane.h compiles cleanly as C89 to C17 and C++17/20"
exit "$failed"
