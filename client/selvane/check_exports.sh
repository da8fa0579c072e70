#!/usr/bin/env bash
# Fails when libselvane exports a defined dynamic symbol that is not part of the C interface.
# The linker itself may define the section markers _init, _fini, _edata, _end and __bss_start
# (and the version node's own name); they are not code of ours and are let through.
set -euo pipefail
library="$1"
symbols=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//')
if [ -z "$symbols" ]; then
  echo "no defined dynamic symbols in $library" >&2
  exit 1
fi
status=0
mvl_count=0
while read -r name; do
  case "$name" in
    mvl_*) mvl_count=$((mvl_count + 1)) ;;
    _init | _fini | _edata | _end | __bss_start | MVL_1) ;;
    *) echo "exported symbol outside the C interface: $name" >&2; status=1 ;;
  esac
done <<< "$symbols"
for required in mvl_open mvl_close mvl_connect mvl_error mvl_release mvl_attach_tag mvl_exp_batch_push mvl_query \
    mvl_open_tcp mvl_option_load_security_files mvl_ts_create; do
  grep -qx "$required" <<< "$symbols" || { echo "missing entry point: $required" >&2; status=1; }
done
echo "$mvl_count mvl_ symbols exported"
exit $status
