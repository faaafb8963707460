#!/usr/bin/env bash
# kerovan-cli info on the generated start-up model and on every shared model file.
#   info.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 data=$2 bin=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$cli" info "$bin/ball6.met")
grep -q '^objects: 1$' <<<"$out" || fail "ball6.met: $out"
grep -q '^  name: principal$' <<<"$out" || fail "ball6.met name: $out"
grep -q '^  face kind: 1$' <<<"$out" || fail "ball6.met face kind"

out=$("$cli" info "$data/models/spot_quadrangulated.obj")
grep -q '^  vertices: 2930$' <<<"$out" || fail "spot_quadrangulated vertices: $out"
grep -q '^  triangles: 5856$' <<<"$out" || fail "spot_quadrangulated triangles"
grep -q '^  face kind: 2$' <<<"$out" || fail "spot_quadrangulated face kind"

# The same OBJ file read as .met is one group of triangles.
out=$("$cli" info --mode met "$data/models/spot_quadrangulated.obj")
grep -q '^  face kind: 1$' <<<"$out" || fail "--mode met face kind"

# Every shared model answers: either a description, or the reader's message and a non-zero exit.
for f in "$data"/models/*.obj "$data"/models/features/*.obj; do
  if out=$("$cli" info "$f" 2>&1); then
    grep -q '^object 0$' <<<"$out" || fail "$f: no object listed"
  else
    code=$?
    [ "$code" -ne 0 ] || fail "$f"
    grep -qE 'File format not recognized\.|Failed to load model\.' <<<"$out" || fail "$f: $out"
  fi
done

# A face index outside the vertices refuses the file with the reader's message and a non-zero
# exit, however large it is.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for index in 4 2147483647 2147483648 4294967296 99999999999999999999; do
  printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 %s\n' "$index" >"$tmp/bad.obj"
  if out=$("$cli" info "$tmp/bad.obj" 2>&1); then fail "index $index accepted: $out"; fi
  grep -q 'File format not recognized\.' <<<"$out" || fail "index $index: $out"
done

# Each object's corner width (the faces at its busiest vertex, plus one) and the scene's, which is
# its last object's.
printf 'g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\nf 1 2 4\ng b\nv 0 0 1\nv 2 0 1\nv 0 2 1\nf 5 6 7\n' >"$tmp/two.met"
widths=$("$cli" info "$tmp/two.met" | sed -n 's/^ *corner width: //p' | tr '\n' ' ')
[ "$widths" = "2 4 2 " ] || fail "corner widths of two.met: $widths"

# A missing file fails with the reader's message.
if out=$("$cli" info /nonexistent/model.met 2>&1); then fail "missing file accepted"; fi
grep -q 'Failed to load model\.' <<<"$out" || fail "missing file message: $out"
echo "info: ok"
