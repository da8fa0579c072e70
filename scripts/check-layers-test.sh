#!/usr/bin/env bash
# Tests scripts/check-layers.sh: a small tree that keeps the layers passes, then each planted
# include that breaks them must fail the check and be named in its output; last, the real tree
# with a test that includes from a higher layer must fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree with one file in each kind of place, every include allowed.
make_tree() {
  local t=$1 file includes inc
  rm -rf "$t" && mkdir -p "$t"
  while IFS='|' read -r file includes; do
    mkdir -p "$t/$(dirname "$file")"
    : >"$t/$file"
    for inc in $includes; do echo "#include $inc" >>"$t/$file"; done
  done <<'TREE'
runtime/base.h|<vector>
runtime/base_test.cpp|"runtime/base.h" "tests/support.h" <gtest/gtest.h>
client/wire/frame.h|"runtime/base.h"
client/wire/frame.cpp|"frame.h" "../../runtime/base.h"
config/config.h|"runtime/base.h"
persistence/store.h|"config/config.h" "client/wire/frame.h"
query/tree/tree.h|"client/wire/frame.h"
query/grammar/grammar.h|"query/tree/tree.h"
client/network/session.h|"client/wire/frame.h"
client/api.h|
client/api/handle.h|"client/api.h" "client/network/session.h" "persistence/store.h"
client/requests/family.h|"client/api/handle.h"
query/runner/runner.h|"client/requests/family.h" "query/grammar/grammar.h"
tools/feed/main.cpp|"query/runner/runner.h"
tests/support.h|"client/api.h"
tests/cluster/node_test.cpp|"tests/support.h" "query/runner/runner.h"
fuzz/fuzz_wire_frame.cpp|"client/wire/frame.h" "fuzz/bound.h" "tests/support.h"
fuzz/bound.h|
bench/bench_query_runner.cpp|"query/runner/runner.h"
TREE
}

expect() {  # expect STATUS NAME TREE [TEXT]: the check exits STATUS and, if given, prints TEXT
  local want=$1 name=$2 tree=$3 text=${4:-}
  local got=0 out
  out=$(bash "$check" "$tree" 2>&1) || got=$?
  if [ "$got" -ne "$want" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; }; then
    echo "check-layers-test: FAIL $name: exit $got (want $want)${text:+, want \"$text\"}"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

make_tree "$work/good"
expect 0 "a tree within its layers" "$work/good"

# name | file | line appended | text the report must hold
while IFS='|' read -r name file line text; do
  make_tree "$work/bad"
  mkdir -p "$work/bad/$(dirname "$file")"
  echo "$line" >>"$work/bad/$file"
  expect 1 "$name" "$work/bad" "$text"
done <<'CASES'
a test includes a higher layer|runtime/base_test.cpp|#include "client/api.h"|runtime/base_test.cpp:4: includes client/api.h
wire includes network|client/wire/frame.h|#include "client/network/session.h"|client/wire/frame.h:2: includes client/network/session.h
runtime includes wire by a relative path|runtime/base.h|#include "../client/wire/frame.h"|runtime/base.h:2: includes client/wire/frame.h
an include with spaces after the hash|query/tree/tree.h|  #  include "client/api/handle.h"|query/tree/tree.h:2: includes client/api/handle.h
config reaches into persistence|config/config.h|#include "persistence/store.h"|do not include one another
network reaches into the tree|client/network/session.h|#include "query/tree/tree.h"|do not include one another
the tree reaches into the grammar|query/tree/tree.h|#include "query/grammar/grammar.h"|do not include one another
code includes test support|client/wire/frame.cpp|#include "tests/support.h"|test support is for tests only
test support includes a program|tests/support.h|#include "tools/feed/main.cpp"|a higher layer
code includes a fuzz helper|client/api/handle.h|#include "fuzz/bound.h"|but its own files
a file in no layer|scratch/notes.h||scratch/notes.h: in no layer
CASES

# The real tree, copied, with a test that includes from a higher layer planted in the runtime.
root=$(cd "$here/.." && pwd)
mkdir -p "$work/real"
(cd "$root" && git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp' '*.inl' 2>/dev/null ||
   find . -path ./build -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print) |
  (cd "$root" && while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done) |
  (cd "$root" && tar -cf - -T -) | tar -xf - -C "$work/real"
expect 0 "the real tree" "$work/real"
planted=$(cd "$work/real" && find runtime -name '*_test.cpp' | sort | head -1)
echo '#include "client/api.h"' >>"$work/real/$planted"
expect 1 "the real tree with a planted include" "$work/real" "$planted"

if [ "$failures" -ne 0 ]; then echo "check-layers-test: $failures case(s) failed"; exit 1; fi
echo "check-layers-test: all cases passed"
