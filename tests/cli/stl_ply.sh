#!/usr/bin/env bash
# kerovan-cli convert with STL and PLY: binary and ASCII STL round trips keep every bit, PLY (as
# written by convert and in a binary layout) reads, and a broken file fails with its reason and
# writes nothing.
#   stl_ply.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
field() { "$cli" info "$1" | sed -n "s/^  $2: //p"; }

# Binary by default: 84 bytes of header and count, 50 per triangle.
"$cli" convert "$bin/ball6.met" "$work/ball.stl"
[ "$(stat -c %s "$work/ball.stl")" -eq $((84 + 50 * 5120)) ] || fail "binary STL size"
[ "$(field "$work/ball.stl" vertices)" = 2562 ] || fail "STL corners not welded"
"$cli" convert "$work/ball.stl" "$work/again.stl"
cmp "$work/ball.stl" "$work/again.stl" || fail "binary STL round trip not byte-identical"

# ASCII keeps every float too: back to binary gives the same bytes.
"$cli" convert "$work/ball.stl" "$work/text.stl" --ascii
head -1 "$work/text.stl" | grep -q '^solid ' || fail "ASCII STL header"
grep -c 'facet normal' "$work/text.stl" | grep -qx 5120 || fail "ASCII STL facets"
"$cli" convert "$work/text.stl" "$work/from_text.stl"
cmp "$work/ball.stl" "$work/from_text.stl" || fail "ASCII STL round trip lost bits"

# PLY as convert writes it, and in to .met and STL.
"$cli" convert "$work/ball.stl" "$work/ball.ply"
[ "$(field "$work/ball.ply" vertices)" = 2562 ] || fail "PLY vertices"
[ "$(field "$work/ball.ply" triangles)" = 5120 ] || fail "PLY triangles"
"$cli" convert "$work/ball.ply" "$work/ball.met"
"$cli" convert "$work/ball.ply" "$work/from_ply.stl"
[ "$(stat -c %s "$work/from_ply.stl")" -eq $((84 + 50 * 5120)) ] || fail "PLY to STL"

# A binary big-endian PLY quad: one object of two triangles kept as a quad.
{
  printf 'ply\nformat binary_big_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n'
  printf 'property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n'
  printf '\0\0\0\0\0\0\0\0\0\0\0\0'
  printf '\x3f\x80\0\0\0\0\0\0\0\0\0\0'
  printf '\x3f\x80\0\0\x3f\x80\0\0\0\0\0\0'
  printf '\0\0\0\0\x3f\x80\0\0\0\0\0\0'
  printf '\x04\0\0\0\0\0\0\0\x01\0\0\0\x02\0\0\0\x03'
} >"$work/quad.ply"
[ "$(field "$work/quad.ply" triangles)" = 2 ] || fail "big-endian PLY triangles"
[ "$(field "$work/quad.ply" 'face kind')" = 2 ] || fail "PLY quad kind"

# A file that ends early: the reason, a failure, and no output.
head -c 1000 "$work/ball.stl" >"$work/cut.stl"
if "$cli" convert "$work/cut.stl" "$work/out.met" 2>"$work/err"; then fail "cut STL accepted"; fi
grep -q 'declares 5120 triangles but holds 18' "$work/err" || fail "reason not given: $(cat "$work/err")"
[ ! -e "$work/out.met" ] || fail "output written for a failed read"
echo "stl_ply: ok"
