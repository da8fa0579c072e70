# Sourced by the install checks. wait_for_standin OUT PID: waits until the stand-in cluster of
# process PID, whose output goes to OUT, prints "ready" (at most 30 s), then prints its cluster
# URI; fails with the stand-in's output when it stops first.
wait_for_standin() {
  local out="$1" pid="$2"
  for _ in $(seq 1 300); do
    grep -qx ready "$out" && break
    kill -0 "$pid" 2>/dev/null || { cat "$out" >&2; return 1; }
    sleep 0.1
  done
  grep -qx ready "$out" || { echo "stand-in cluster did not get ready" >&2; return 1; }
  sed -n 's/^cluster uri //p' "$out"
}
