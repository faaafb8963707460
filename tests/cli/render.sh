#!/usr/bin/env bash
# kerovan-cli render: the six maps as 32-bit bitmaps of the capture rectangle's size, under the
# names "All Save" uses; a chosen subset; the mask white on a dark background; bad options refused.
#   render.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 data=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }

"$cli" render "$bin/baseheadman.met" "$work/all" --size 700x400 --ao-level 2 ||
  fail "render failed"
for name in shaded depth reflect mask shadow ao; do
  f="$work/all/$name.bmp"
  [ -f "$f" ] || fail "$name.bmp missing"
  [ "$(u32 "$f" 18)" = 300 ] || fail "$name.bmp width $(u32 "$f" 18), expected 700 - 400"
  [ "$(u32 "$f" 22)" = 320 ] || fail "$name.bmp height $(u32 "$f" 22), expected 400 - 80"
  [ "$(u16 "$f" 28)" = 32 ] || fail "$name.bmp is not 32 bits per pixel"
  [ "$(stat -c %s "$f")" = $((54 + 300 * 320 * 4)) ] || fail "$name.bmp size"
done

# The mask: the bottom-left pixel is background (dark), the centre is the head (white).
pixel() { od -An -tu1 -j $((54 + ($3 * 300 + $2) * 4)) -N3 "$1" | tr -s ' ' | sed 's/^ //'; }
[ "$(pixel "$work/all/mask.bmp" 150 160)" = "255 255 255" ] || fail "mask centre is not white"
set -- $(pixel "$work/all/mask.bmp" 2 2)
[ "$1" -lt 60 ] || fail "mask background is not dark"
# The shaded map is the head as lit: around its centre mostly neither white nor background.
shaded=0
for y in 120 140 160 180 200; do
  for x in 110 130 150 170 190; do
    set -- $(pixel "$work/all/shaded.bmp" $x $y)
    [ "$1" -gt 60 ] && [ "$1" -lt 250 ] && shaded=$((shaded + 1))
  done
done
[ "$shaded" -gt 12 ] || fail "shaded: only $shaded of 25 points shaded"

"$cli" render "$bin/ball6.met" "$work/some" --maps mask,depth --view back
[ "$(ls "$work/some" | sort | tr '\n' ' ')" = "depth.bmp mask.bmp " ] || fail "--maps subset"

for bad in "--size 400x300" "--size 10" "--maps shiny" "--view top" "--ao-level 51"; do
  # shellcheck disable=SC2086
  if "$cli" render "$bin/ball6.met" "$work/bad" $bad 2>/dev/null; then fail "accepted $bad"; fi
done
[ ! -e "$work/bad" ] || fail "a refused render wrote files"

# A folder whose path leaves room for "ao.bmp" but not for "shaded.bmp": refused before the folder
# or any map is made. So is a folder name of 100 KB.
deep="$work/long"
while [ $(( ${#deep} + 201 )) -lt 4084 ]; do deep="$deep/$(printf 'd%.0s' $(seq 200))"; done
deep="$deep/$(printf 'e%.0s' $(seq $(( 4084 - ${#deep} - 1 ))))"
huge="$work/long/$(head -c 102400 /dev/zero | tr '\0' n)"
for folder in "$deep" "$huge"; do
  if out=$("$cli" render "$bin/ball6.met" "$folder" --maps ao,shaded 2>&1); then
    fail "a name too long accepted"
  fi
  grep -q 'File name too long$' <<<"$out" || fail "name too long: ${out:0:200}"
  [ ! -e "$work/long" ] || fail "a render refused for its names made $(find "$work/long" | wc -l) files"
done
echo "render: ok"
