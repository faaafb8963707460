#!/usr/bin/env bash
# kerovan-cli remesh: a model rebuilt from its volume is closed, of the genus of that volume;
# --union melts the objects into one, --subtract N carves object N out of object 0.
#   remesh.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# "closed CHI FILE": every edge of the faces used by exactly two triangles, and the Euler
# characteristic V - E + F of the mesh (2 for one sphere-like part, 0 for one handle) is CHI.
closed() {
  awk -v want="$1" '{ sub(/\r$/, "") }
       $1 == "v" { ++vertices }
       $1 == "f" {
         for (k = 2; k <= 4; ++k) {
           a = $k; b = (k == 4 ? $2 : $(k + 1)); sub("/.*", "", a); sub("/.*", "", b)
           if (a == b) bad = 1
           e = (a + 0 < b + 0) ? a "-" b : b "-" a; ++n[e]
         }
         ++faces
       }
       END {
         if (bad || faces == 0) exit 1
         for (e in n) { if (n[e] != 2) exit 1; ++edges }
         if (vertices - edges + faces != want) { print vertices - edges + faces; exit 1 }
       }' "$2"
}

# A box from (x0, y0, z0) to (x1, y1, z1) as a group, its vertices numbered from BASE + 1.
box() {
  local name=$1 x0=$2 y0=$3 z0=$4 x1=$5 y1=$6 z1=$7 b=$8
  printf 'g %s\n' "$name"
  for z in "$z0" "$z1"; do for y in "$y0" "$y1"; do for x in "$x0" "$x1"; do
    printf 'v %s %s %s\n' "$x" "$y" "$z"
  done; done; done
  # Corners: 1 (x0 y0 z0), 2 (x1 y0 z0), 3 (x0 y1 z0), 4 (x1 y1 z0), 5..8 the same at z1.
  for f in "1 3 4" "1 4 2" "5 6 8" "5 8 7" "1 2 6" "1 6 5" "3 7 8" "3 8 4" "1 5 7" "1 7 3" \
    "2 4 8" "2 8 6"; do
    set -- $f
    printf 'f %d %d %d\n' $(($1 + b)) $(($2 + b)) $(($3 + b))
  done
}

# One closed model as it is, with its colours.
out=$("$cli" remesh "$data/models/spot.obj" "$work/spot.obj" --voxel 0.02 --keep-colours)
grep -qx 'after: 1 objects, [0-9]* vertices, [0-9]* triangles in object 0' <<<"$out" ||
  fail "spot: $out"
closed 2 "$work/spot.obj" || fail "spot: not one closed sphere-like mesh"
"$cli" info "$work/spot.obj" | grep -qx '  face kind: 1' || fail "spot: not a triangle mesh"

# Two overlapping boxes melt into one part; each alone is one part too.
{ box a -1 -1 -1 1 1 1 0; box b 0 0 0 2 2 2 8; } >"$work/two.met"
out=$("$cli" remesh "$work/two.met" "$work/union.obj" --voxel 0.1 --union)
grep -q '^after: 1 objects' <<<"$out" || fail "union: $out"
closed 2 "$work/union.obj" || fail "union: not one closed sphere-like mesh"
# Without --union only object 0 is rebuilt and object 1 stays.
out=$("$cli" remesh "$work/two.met" "$work/plain.met" --voxel 0.1)
grep -q '^after: 2 objects' <<<"$out" || fail "plain: $out"

# A bar carved through a box leaves one part with one handle.
{ box cube -1 -1 -1 1 1 1 0; box bar -0.4 -0.4 -2 0.4 0.4 2 8; } >"$work/carve.met"
out=$("$cli" remesh "$work/carve.met" "$work/carved.obj" --voxel 0.05 --subtract 1)
grep -q '^after: 1 objects' <<<"$out" || fail "subtract: $out"
closed 0 "$work/carved.obj" || fail "subtract: not one closed mesh with one handle"

# An open shell (the teapot has its lid and body open) still gives closed meshes.
"$cli" remesh "$data/models/teapot.obj" "$work/teapot.obj" --voxel 0.05 >/dev/null
awk '$1 == "f" { ++f } END { exit f > 0 ? 0 : 1 }' "$work/teapot.obj" || fail "teapot: empty"

# Refusals: nothing is written.
for args in "--voxel 0" "--voxel -1" "--voxel 0.1 --subtract 5" "--voxel 0.1 --subtract 0" \
  "--voxel 0.1 --union --subtract 1" ""; do
  # shellcheck disable=SC2086
  if "$cli" remesh "$work/carve.met" "$work/x.met" $args 2>"$work/err" >/dev/null; then
    fail "accepted: $args"
  fi
  [ ! -e "$work/x.met" ] || fail "written for: $args"
done
if "$cli" remesh "$work/carve.met" "$work/x.met" --voxel 0.00001 2>"$work/err" >/dev/null; then
  fail "accepted a voxel too small"
fi
grep -qx 'The voxel size is too small for this object: not enough memory.' "$work/err" ||
  fail "too small: $(cat "$work/err")"

