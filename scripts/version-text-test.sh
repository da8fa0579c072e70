#!/usr/bin/env bash
# Tests that the version and build texts are read at build time (cmake/MvlVersionText.cmake): a
# probe program in a scratch git repository must show the current revision after a new commit
# and an incremental build, must not recompile when nothing changed, and must say "unknown"
# outside a git checkout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "version-text-test: FAIL $*"; failures=$((failures + 1)); }

repo=$work/repo
mkdir -p "$repo"
cat >"$repo/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(probe CXX)
list(APPEND CMAKE_MODULE_PATH $here/../cmake)
include(MvlVersionText)
add_executable(probe probe.cpp)
mvl_version_text(probe 1.0.0)
CMAKE
cat >"$repo/probe.cpp" <<'CPP'
#include <cstdio>

#include "mvl_version_text.h"

int main() { std::printf("%s|%s\n", MVL_VERSION_TEXT, MVL_BUILD_TEXT); }
CPP
git_() { git -C "$repo" -c user.name=probe -c user.email=probe@localhost -c commit.gpgsign=false "$@"; }
git_ init -q -b probe-branch
git_ add -A
git_ commit -q -m first

build() { cmake --build "$1" >/dev/null; }
cmake -S "$repo" -B "$work/build" -G Ninja >/dev/null
build "$work/build"
expect_texts() {  # expect_texts WHAT: the probe shows the repository's branch and last commit
  local shown want
  shown=$("$work/build/probe")
  want="1.0.0probe-branch|$(git_ log -1 '--format=%h %ci')"
  [ "$shown" = "$want" ] || fail "$1: shows \"$shown\", want \"$want\""
}
expect_texts "first build"

object=$(find "$work/build" -name 'probe.cpp.o')
before=$(stat -c %y "$object")
sleep 1
build "$work/build"
after=$(stat -c %y "$object")
[ "$before" = "$after" ] || fail "a build with the same revision recompiled the probe"

git_ commit -q --allow-empty -m second
build "$work/build"
expect_texts "incremental build after a new commit"

rm -rf "$repo/.git"
cmake -S "$repo" -B "$work/plain" -G Ninja >/dev/null
build "$work/plain"
shown=$("$work/plain/probe")
[ "$shown" = "1.0.0|unknown" ] || fail "outside git: shows \"$shown\", want \"1.0.0|unknown\""

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "version-text-test: all cases passed"
