#!/usr/bin/env bash
# kerovan-cli subdivide, unsubdivide, rebuild and reduce: counts, the level rule, round trips.
#   topology.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 data=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# ball6: 2562 vertices, 5120 triangles, closed; one level gives V + E = 2562 + 7680.
out=$("$cli" subdivide "$bin/ball6.met" "$work/b1.met")
grep -q '^before: 2562 vertices, 5120 triangles, level 0$' <<<"$out" || fail "subdivide before: $out"
grep -q '^after: 10242 vertices, 20480 triangles, level 1$' <<<"$out" || fail "subdivide after: $out"
"$cli" subdivide "$bin/ball6.met" "$work/b2.met" --levels 2 >/dev/null

# Unsubdivide works only on levels made in the same run.
if "$cli" unsubdivide "$work/b1.met" "$work/x.met" 2>"$work/err"; then fail "unsubdivide at level 0"; fi
grep -q '^Level can not be less than the load mesh!!234$' "$work/err" || fail "level message"
[ ! -e "$work/x.met" ] || fail "output written for a refused unsubdivide"
out=$("$cli" subdivide "$bin/ball6.met" "$work/back.met" --levels 2 --then-unsubdivide 2)
grep -q '^after: 2562 vertices, 5120 triangles, level 0$' <<<"$out" || fail "round trip: $out"
cmp <(grep '^f ' "$bin/ball6.met") <(grep '^f ' "$work/back.met") || fail "faces after the round trip"

# Rebuild of a saved level-two mesh gives the level-one faces.
out=$("$cli" rebuild "$work/b2.met" "$work/r1.met" 2>"$work/err")
grep -q '^after: 10242 vertices, 20480 triangles, level 0$' <<<"$out" || fail "rebuild: $out"
grep -q '^Kerovan rebuild succeeded.$' "$work/err" || fail "rebuild message"
cmp <(grep '^f ' "$work/b1.met") <(grep '^f ' "$work/r1.met") || fail "rebuilt faces"
# A mesh that was never split is refused.
if "$cli" rebuild "$data/models/cow.obj" "$work/x.met" 2>"$work/err"; then fail "rebuild of cow"; fi
grep -q '^Kerovan cannot rebuild subdivision level.$' "$work/err" || fail "rebuild refusal"

# Quads: one level and back through the inverse of the quad layout.
out=$("$cli" subdivide "$data/models/spot_quadrangulated.obj" "$work/spot.obj" --then-unsubdivide 1)
grep -q '^subdivided: 11714 vertices, 11712 quads, level 1$' <<<"$out" || fail "quads: $out"
grep -q '^after: 2930 vertices, 2928 quads, level 0$' <<<"$out" || fail "quads back: $out"
"$cli" subdivide "$data/models/spot_quadrangulated.obj" "$work/spot2.obj" --subtract >/dev/null

# Reduction removes faces; the file gets only the vertices they use, unless asked to keep the
# window's layout. Both describe the same triangles.
out=$("$cli" reduce "$bin/ball6.met" "$work/red.obj" --remove 500)
grep -q '^2562 vertices, 5120 faces --> 2062 vertices, 4120 faces$' <<<"$out" || fail "reduce: $out"
grep -q '^after: 2062 vertices, 4120 triangles, level 0$' <<<"$out" || fail "reduce after: $out"
out=$("$cli" reduce "$bin/ball6.met" "$work/red-kept.obj" --remove 500 --keep-vertices)
grep -q '^after: 2562 vertices, 4120 triangles, level 0$' <<<"$out" || fail "reduce kept: $out"
grep -q "2062" <<<"$("$cli" info "$work/red.obj" --mode obj)" || fail "compact file's vertex count"
# Each triangle as the positions of its corners, in its own order: the same list from both files.
triangles() {
  awk '$1 == "v" { v[++n] = $2 " " $3 " " $4 }
       $1 == "f" { split($2, a, "/"); split($3, b, "/"); split($4, c, "/");
                   print v[a[1]] " | " v[b[1]] " | " v[c[1]] }' "$1"
}
cmp -s <(triangles "$work/red.obj") <(triangles "$work/red-kept.obj") || fail "compact triangles differ"
[ "$(triangles "$work/red.obj" | wc -l)" = 4120 ] || fail "triangle count of the compact file"
if "$cli" reduce "$bin/ball6.met" "$work/x.met" --remove 99999 2>/dev/null; then fail "bad --remove"; fi
echo "topology: ok"
