#!/usr/bin/env bash
# A compiler launcher that shares the cores between builds run at once: it runs the command once it
# holds one of the first N lock files of $MVL_BUILD_SLOTS, N being the number in its file `limit`,
# which the caller may change while the builds run. Unlike Ninja's load limit, which reads a
# one-minute average and so leaves the cores idle long after a burst, a slot is free the moment its
# compiler ends. The lock passes to the compiler (the descriptor stays open across exec) and is let
# go when it and its children end. Without $MVL_BUILD_SLOTS it runs the command at once.
dir=${MVL_BUILD_SLOTS:-}
[ -n "$dir" ] || exec "$@"
while :; do
  limit=$(<"$dir/limit")
  for ((slot = 1; slot <= limit; slot++)); do
    exec {fd}>>"$dir/slot.$slot"
    if flock -n "$fd"; then
      exec "$@"
    fi
    exec {fd}>&-
  done
  sleep 0.1
done
