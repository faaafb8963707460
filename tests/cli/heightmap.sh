#!/usr/bin/env bash
# kerovan-cli heightmap, and the stamp brush through kerovan-cli stroke: pictures push vertices
# along their normals; a picture that cannot be used changes no vertex.
#   heightmap.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
positions() { grep '^v ' "$1"; }

ball=$bin/ball6.met
"$cli" convert "$ball" "$work/orig.met"

# Each step of the slider displaces again: one step and three steps differ from the sphere and
# from each other.
"$cli" heightmap "$ball" "$bin/xadrezx.bmp" "$work/h1.met" --to 1 >/dev/null
"$cli" heightmap "$ball" "$bin/xadrezx.bmp" "$work/h3.met" --to 3 >/dev/null
[ "$(positions "$work/orig.met")" != "$(positions "$work/h1.met")" ] || fail "--to 1 moved nothing"
[ "$(positions "$work/h1.met")" != "$(positions "$work/h3.met")" ] || fail "--to 3 = --to 1"
"$cli" heightmap "$ball" "$bin/xadrezx.bmp" "$work/again.met" --to 3 >/dev/null
cmp "$work/h3.met" "$work/again.met" || fail "the same displacement gave different results"

# Only bitmaps are read: a JPEG, a broken bitmap or a missing file is refused with the message, the
# command fails and writes no model.
head -c 100 "$bin/xadrezx.bmp" >"$work/broken.bmp"
for picture in "$bin/ballbase.jpg" "$work/broken.bmp" "$work/missing.bmp"; do
  if msg=$("$cli" heightmap "$ball" "$picture" "$work/bad.met" --to 2 2>&1 >/dev/null); then
    fail "$picture: accepted"
  fi
  [ "$msg" = "Bitmap image is not valid" ] || fail "$picture: message: $msg"
  [ ! -e "$work/bad.met" ] || fail "$picture: a model was written"
done

# A stamp picture that cannot be read says why, and the stroke fails; TGA pictures are read.
head -c 60 "$bin/defaultx.bmp" >"$work/cut.bmp"
printf 'GIF89a' >"$work/pic.gif"
for picture in "$work/cut.bmp" "$work/none.png" "$work/pic.gif"; do
  if msg=$("$cli" stroke "$ball" "$work/bad.met" --brush Stamp --stamp "$picture" \
    --path "300,230 305,232" 2>&1 >/dev/null); then
    fail "stamp $picture: accepted"
  fi
  case $msg in *"$(basename "$picture")"*) ;; *) fail "stamp $picture: message: $msg" ;; esac
  [ ! -e "$work/bad.met" ] || fail "stamp $picture: a model was written"
done

# The stamp brush imprints its picture; without a picture it is refused.
path="300,230 305,232 310,234 315,236"
"$cli" stroke "$ball" "$work/stamp.met" --brush Stamp --stamp "$bin/defaultx.bmp" --view front \
  --size 640x480 --zoom 20 --intensity 40 --radius-slider 80 --path "$path" >/dev/null
[ "$(positions "$work/orig.met")" != "$(positions "$work/stamp.met")" ] || fail "the stamp moved nothing"
if "$cli" stroke "$ball" "$work/x.met" --brush Stamp --path "$path" 2>/dev/null; then
  fail "Stamp without a picture accepted"
fi
if "$cli" stroke "$ball" "$work/x.met" --stamp "$bin/defaultx.bmp" --path "$path" 2>/dev/null; then
  fail "--stamp without the Stamp brush accepted"
fi
echo "heightmap: ok"
