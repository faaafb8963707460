#!/usr/bin/env bash
# kerovan-cli convert: formats by extension, byte-identical .met round trip, PLY object choice.
#   convert.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 data=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" convert "$data/models/suzanne.obj" "$work/a.met"
"$cli" convert "$work/a.met" "$work/b.met"
cmp "$work/a.met" "$work/b.met" || fail ".met round trip not byte-identical"
"$cli" convert "$bin/ball6.met" "$work/ball.obj"
grep -q $'^f 1/1/1 ' "$work/ball.obj" || fail "OBJ corners"
"$cli" convert "$work/ball.obj" "$work/ball.ply"
head -1 "$work/ball.ply" | grep -q '^ply' || fail "PLY header"
grep -q $'^element vertex 2562\r$' "$work/ball.ply" || fail "PLY vertex count"

# Two groups: PLY of the second object.
printf 'g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng b\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\nf 4 5 6\nf 5 7 6\n' >"$work/two.met"
"$cli" convert "$work/two.met" "$work/two.ply" --object 1
grep -q $'^element vertex 4\r$' "$work/two.ply" || fail "PLY --object"
if "$cli" convert "$work/two.met" "$work/x.ply" --object 5 2>/dev/null; then fail "bad --object accepted"; fi
if "$cli" convert "$work/two.met" "$work/x.xyz" 2>/dev/null; then fail "unknown format accepted"; fi
if "$cli" convert "$work/missing.met" "$work/x.met" 2>/dev/null; then fail "missing input accepted"; fi
[ ! -e "$work/x.met" ] || fail "output written for a failed read"
echo "convert: ok"
