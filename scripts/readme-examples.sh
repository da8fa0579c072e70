#!/usr/bin/env bash
# Runs the README's examples as a user would, against the build directory given (default
# build/release, where command 1 builds): the ```c block is saved as first.c, every ```sh block
# runs in order in one shell (stopping at the first failing command) inside a temporary directory
# that is also $HOME, where build/release names the build directory, and must leave no process
# of its own running; then the ```sql block's statements run one by one through selvane on a
# fresh 3-node stand-in, each of which must succeed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=$(cd "${1:-build/release}" && pwd)
readme=$root/README.md

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build"
ln -s "$build_dir" "$work/build/release"

# The lines between a fence opening with ```KIND and the next closing fence.
blocks() {
  awk -v kind="$1" '
    /^```/ { if (inside) { inside = 0; next } if ($0 == "```" kind) { inside = 1; next } }
    inside { print }
  ' "$readme"
}

blocks c >"$work/first.c"
test -s "$work/first.c" || { echo "the README holds no C example" >&2; exit 1; }
{
  # Whatever an example leaves running in the background stops with the shell, even when a
  # block fails.
  echo 'trap '"'"'kill $(jobs -p) 2>/dev/null || true'"'"' EXIT'
  blocks sh
  # Every example stops what it starts, as the README says: a process still running a while
  # after the last block (time enough for those it stopped to exit) fails the check.
  cat <<'CHECK'
for _ in $(seq 100); do [ -z "$(jobs -pr)" ] && break; sleep 0.1; done
if [ -n "$(jobs -pr)" ]; then
  echo "the README's examples left running: $(jobs -r | tr -s ' ' | tr '\n' ';')" >&2
  exit 1
fi
CHECK
} >"$work/examples.sh"
blocks sql >"$work/statements.sql"
test -s "$work/statements.sql" || { echo "the README holds no statements" >&2; exit 1; }

echo "== the README's shell examples"
(cd "$work" && HOME="$work" bash -euo pipefail -x examples.sh)

echo "== the README's statements, through selvane on a fresh stand-in"
bash client/selvane/check_installed_program.sh "$build_dir" tests/c_program/statements.c \
  "$build_dir/tests/cluster/mvl_standin_cluster" "" "--nodes 3" <"$work/statements.sql"
echo "readme-examples.sh: every example ran as written"
