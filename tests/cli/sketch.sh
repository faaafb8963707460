#!/usr/bin/env bash
# kerovan-cli sketch: spheres melted into the base blob give one closed object; crowded spheres
# drop out before the field; the data folder defaults to the program's own.
#   sketch.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every edge of the written faces used by exactly two triangles.
closed() {
  awk '{ sub(/\r$/, "") }
       $1 == "f" {
         for (k = 2; k <= 4; ++k) {
           a = $k; b = (k == 4 ? $2 : $(k + 1)); sub("/.*", "", a); sub("/.*", "", b)
           if (a == b) bad = 1
           e = (a + 0 < b + 0) ? a "-" b : b "-" a; ++n[e]
         }
         ++faces
       }
       END { if (bad || faces == 0) exit 1; for (e in n) if (n[e] != 2) exit 1 }' "$1"
}

# One sphere beside the blob at resolution 2.
out=$("$cli" sketch "$work/one.met" --resolution 2 --sphere 3,0,0,3 --data "$bin")
for line in 'spheres: 1' 'crowded: 0' 'metaballs: 2' 'objects: 1'; do
  grep -qx "$line" <<<"$out" || fail "one sphere, \"$line\": $out"
done
triangles=$(sed -n 's/^after: [0-9]* vertices, \([0-9]*\) triangles$/\1/p' <<<"$out")
[ "${triangles:-0}" -gt 100 ] || fail "one sphere: $out"
info=$("$cli" info "$work/one.met")
grep -qx 'objects: 1' <<<"$info" || fail "info objects: $info"
grep -qx "  triangles: $triangles" <<<"$info" || fail "info triangles: $info"
grep -qx '  face kind: 1' <<<"$info" || fail "info face kind: $info"
closed "$work/one.met" || fail "one sphere: the mesh is not closed"

# The same from a spheres file, with a comment, a blank line and a sphere 0.2 from the first:
# the crowded one drops out before the field, so the file is the same.
printf '# x y z size\n3 0 0 3\n\n  3 0.2 0 1\n' >"$work/spheres.txt"
out=$("$cli" sketch "$work/file.met" --resolution 2 --spheres "$work/spheres.txt")
grep -qx 'crowded: 1' <<<"$out" || fail "spheres file: $out"
grep -qx 'metaballs: 2' <<<"$out" || fail "spheres file: $out"
cmp -s "$work/one.met" "$work/file.met" || fail "crowded sphere changed the mesh"

# The blob alone at the program's resolution (4) is one closed sphere.
out=$("$cli" sketch "$work/blob.met")
grep -qx 'metaballs: 1' <<<"$out" || fail "blob: $out"
closed "$work/blob.met" || fail "blob: the mesh is not closed"

# Refusals: nothing is written.
for args in "--sphere 1,2,3" "--sphere 1,2,3,0" "--sphere 1,2,x,3" "--resolution 0.4" \
  "--spheres $work/missing.txt" "--data $work/nowhere"; do
  # shellcheck disable=SC2086
  if "$cli" sketch "$work/x.met" $args 2>"$work/err" >/dev/null; then fail "accepted: $args"; fi
  [ ! -e "$work/x.met" ] || fail "written for: $args"
done
grep -q 'Failed to load model\.' "$work/err" || fail "missing data folder: $(cat "$work/err")"
printf '1 2 3 4\n1 2 3\n' >"$work/bad.txt"
if "$cli" sketch "$work/x.met" --spheres "$work/bad.txt" 2>"$work/err" >/dev/null; then
  fail "bad spheres file accepted"
fi
grep -q "bad.txt:2: expected" "$work/err" || fail "bad line message: $(cat "$work/err")"
echo "sketch: ok"
