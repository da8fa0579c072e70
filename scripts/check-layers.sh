#!/usr/bin/env bash
# Fails when a source file includes from a layer above its own, from another room of a layer whose
# rooms stay apart, or from test support outside a test. The layers are in scripts/include-table.txt.
#
# Usage: check-layers.sh [ROOT [TABLE]]   (default: this tree and scripts/include-table.txt)
# Includes are read as paths from ROOT (the tree's include root) or from the including file's
# directory; an include that names no file of the tree (a system or generated header) is not
# checked. Every source file must lie in a layer of the table.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "${1:-$here/..}" && pwd)
table=${2:-$here/include-table.txt}
[ -f "$table" ] || { echo "check-layers: no layer table $table" >&2; exit 2; }

cd "$root"
list=$(mktemp)
includes=$(mktemp)
trap 'rm -f "$list" "$includes"' EXIT

if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  git ls-files -co --exclude-standard
else
  find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||'
fi | grep -E '\.(h|hpp|c|cc|cpp|inl)$' | while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done \
  | sort >"$list" || true

if [ -s "$list" ]; then
  tr '\n' '\0' <"$list" | xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' \
    >"$includes" || true
fi

awk -v table="$table" -v list="$list" '
function fail(msg) { print msg; failures++ }
# The table entry a path falls under: the longest matching directory prefix, or the file itself.
function entry_of(p,    e, best) {
    best = ""
    for (e in kind) {
        if ((e == p || (substr(e, length(e)) == "/" && index(p, e) == 1)) && length(e) > length(best))
            best = e
    }
    return best
}
function normalize(p,    n, parts, out, i, k) {
    n = split(p, parts, "/"); k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "." || parts[i] == "") continue
        if (parts[i] == ".." && k > 0) { k--; continue }
        out[++k] = parts[i]
    }
    p = ""
    for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
    return p
}
function is_test(p) { return p ~ /_test\.(cpp|cc|c)$/ || p ~ /_testing\.h$/ || kind[entry_of(p)] == "support" }
function describe(e) { return kind[e] == "layer" ? "layer " level[e] " (" e ")" : kind[e] " " e }

BEGIN {
    while ((getline line < table) > 0) {
        sub(/#.*/, "", line)
        n = split(line, w, " ")
        if (n == 0) continue
        if (w[1] == "layer" && n >= 3) { for (i = 3; i <= n; i++) { kind[w[i]] = "layer"; level[w[i]] = w[2] } }
        else if (w[1] == "apart" && n == 2) apart[w[2]] = 1
        else if (w[1] == "room" && n == 3) room[w[2], w[3]] = 1
        else if ((w[1] == "support" || w[1] == "above") && n == 3) { kind[w[2]] = w[1]; level[w[2]] = w[3] }
        else if (w[1] == "temporary" && n == 3) { temporary[w[2], w[3]] = 1; temporaries[w[2] " " w[3]] = 1 }
        else { print "check-layers: cannot read this line of " table ": " line; exit 2 }
    }
    while ((getline f < list) > 0) {
        present[f] = 1
        e = entry_of(f)
        if (e == "") fail(f ": in no layer of " table)
        else where[f] = e
    }
}

{
    colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
    colon = index(rest, ":"); line = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
    if (!match(text, /["<][^">]+[">]/)) next
    name = substr(text, RSTART + 1, RLENGTH - 2)
    target = ""
    if (name in present) target = name
    else if (substr(text, RSTART, 1) == "\"") {
        dir = file; sub(/[^\/]*$/, "", dir)
        candidate = normalize(dir name)
        if (candidate in present) target = candidate
    }
    if (target == "" || target == file || !(file in where) || !(target in where)) next
    if ((file, target) in temporary) { used[file " " target] = 1; next }

    from = where[file]; to = where[target]
    where_text = file ":" line ": includes " target " (" describe(to) ") from " describe(from)
    if (kind[to] == "support") {
        if (!is_test(file) && kind[from] != "above") fail(where_text ": test support is for tests only")
        next
    }
    if (kind[to] == "above") {
        if (from != to) fail(where_text ": nothing includes from " to " but its own files")
        next
    }
    if (level[to] > level[from]) { fail(where_text ": a higher layer"); next }
    if (kind[from] == "layer" && level[to] == level[from] && (level[from] in apart) && to != from &&
        !((from, to) in room))
        fail(where_text ": the rooms of layer " level[from] " do not include one another")
}

END {
    for (t in temporaries)
        if (!(t in used)) print "check-layers: note: the temporary allowance \"" t "\" is no longer needed" > "/dev/stderr"
    if (failures) { print "check-layers: " failures " violation(s) of the layers in " table; exit 1 }
}
' "$includes"
