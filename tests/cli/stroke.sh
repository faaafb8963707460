#!/usr/bin/env bash
# kerovan-cli stroke: scripted strokes on the start-up sphere change what they should and nothing
# else; a stroke over the background, a frozen region or with no radius changes nothing.
#   stroke.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

ball=$bin/ball6.met
"$cli" convert "$ball" "$work/orig.met"
path="300,230 305,232 310,234 315,236"
stroke() { "$cli" stroke "$ball" "$@" --view front --size 640x480 --zoom 20 --intensity 15 >/dev/null; }

# Every shaping brush changes the sphere; the same stroke twice gives the same bytes.
for brush in Add Subtract Grab Pinch Crease Scar Smooth Wax Inflate Deflate Flatten Groove Unpinch; do
  stroke "$work/$brush.met" --brush "$brush" --radius-slider 40 --path "$path"
  cmp -s "$work/orig.met" "$work/$brush.met" && fail "$brush changed nothing"
done
stroke "$work/again.met" --brush Add --radius-slider 40 --path "$path"
cmp "$work/Add.met" "$work/again.met" || fail "the same stroke gave different results"

# --repeat N: N whole strokes one after the other, each building on the last; the run leaves no
# scratch or recovery folder behind.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
stroke "$work/three.met" --brush Add --radius-slider 40 --path "$path" --repeat 3
cmp -s "$work/three.met" "$work/Add.met" && fail "--repeat 3 made one stroke"
stroke "$work/two.met" --brush Add --radius-slider 40 --path "$path" --repeat 2
cmp -s "$work/three.met" "$work/two.met" && fail "--repeat 3 made two strokes"
[ -z "$(ls -A "$XDG_RUNTIME_DIR")" ] || fail "left behind: $(ls -A "$XDG_RUNTIME_DIR")"
if stroke "$work/x.met" --brush Add --path "$path" --repeat 0 2>/dev/null; then fail "--repeat 0 accepted"; fi

# Shift turns the stroke into smoothing at 0.3: different from Add, and from Smooth at 15.
stroke "$work/shift.met" --brush Add --radius-slider 40 --shift --path "$path"
cmp -s "$work/shift.met" "$work/Add.met" && fail "--shift did not smooth"
cmp -s "$work/shift.met" "$work/Smooth.met" && fail "--shift used the slider's strength"

# Symmetry on and off differ; the mirror side is only touched with symmetry.
stroke "$work/nosym.met" --brush Add --radius-slider 40 --no-symmetry --path "$path"
cmp -s "$work/nosym.met" "$work/Add.met" && fail "--no-symmetry made no difference"

# Grab follows the cursor without symmetry too.
stroke "$work/grab1.met" --brush Grab --radius-slider 40 --no-symmetry --path "$path"
cmp -s "$work/orig.met" "$work/grab1.met" && fail "Grab without symmetry changed nothing"

# Nothing moves: background only, size 0, freeze painting (positions are kept, only states change).
for args in "--radius-slider 40 --path 2,2_4,4" "--radius-slider 0 --path $(echo $path | tr ' ' _)" \
            "--radius-slider 40 --freeze --path $(echo $path | tr ' ' _)"; do
  read -r -a a <<<"$args"
  a[${#a[@]}-1]=$(echo "${a[${#a[@]}-1]}" | tr _ ' ')
  stroke "$work/still.met" --brush Add "${a[@]}"
  cmp "$work/orig.met" "$work/still.met" || fail "moved with $args"
done

# Painting changes vertex colours only: every changed line is a colour line; alpha 0 paints
# nothing; the mirror side is painted too.
stroke "$work/paint.met" --paint 255,0,0,255 --radius-slider 40 --path "$path"
changed=$(diff "$work/orig.met" "$work/paint.met" | grep '^>' || true)
[ -n "$changed" ] || fail "--paint changed nothing"
echo "$changed" | grep -v '^> cor ' && fail "--paint changed more than colours"
stroke "$work/paint0.met" --paint 255,0,0,0 --radius-slider 40 --path "$path"
cmp "$work/orig.met" "$work/paint0.met" || fail "--paint with alpha 0 changed the model"
for bad in 256,0,0,255 1,2,3 red; do
  if "$cli" stroke "$ball" "$work/x.met" --paint "$bad" --path "$path" 2>/dev/null; then
    fail "--paint $bad accepted"
  fi
done

# More mirror planes and radial copies reach more of the sphere; the z = 0 plane of
# "Symmetry" joins the set, so with z asked for it makes no difference.
stroke "$work/xyz.met" --brush Add --radius-slider 40 --symmetry x,y,z --path "$path"
cmp -s "$work/xyz.met" "$work/Add.met" && fail "--symmetry x,y,z made no difference"
stroke "$work/xyz2.met" --brush Add --radius-slider 40 --symmetry z,y,x --no-symmetry --path "$path"
cmp "$work/xyz.met" "$work/xyz2.met" || fail "--symmetry z with and without --no-symmetry differ"
stroke "$work/radial.met" --brush Add --radius-slider 40 --radial 5 --no-symmetry --path "$path"
cmp -s "$work/radial.met" "$work/nosym.met" && fail "--radial 5 made no difference"
for bad in "--symmetry w" "--symmetry x,,q" "--radial 0" "--radial 33" "--lazy -1" "--lazy 101"; do
  read -r -a a <<<"$bad"
  if "$cli" stroke "$ball" "$work/x.met" "${a[@]}" --path "$path" 2>/dev/null; then
    fail "$bad accepted"
  fi
done

# A steady stroke: within the string's length of the press nothing is sculpted; with a short
# string the brush lags behind the pointer and the result differs.
stroke "$work/lazy.met" --brush Add --radius-slider 40 --lazy 20 --path "$path"
cmp "$work/orig.met" "$work/lazy.met" || fail "--lazy 20 sculpted within the string"
stroke "$work/lazy5.met" --brush Add --radius-slider 40 --lazy 5 --path "$path"
cmp -s "$work/orig.met" "$work/lazy5.met" && fail "--lazy 5 changed nothing"
cmp -s "$work/Add.met" "$work/lazy5.met" && fail "--lazy 5 made no difference"

# --dyntopo PIXELS remeshes under the brush: a fine detail adds triangles, the same stroke
# gives the same bytes again, and a coarse detail on the same path gives another mesh.
tris() { "$cli" stroke "$ball" "$@" --view front --size 640x480 --zoom 20 --intensity 15 \
  --brush Add --radius-slider 60 --path "$path" | sed -n 's/^Triangles: //p'; }
plain=$(tris "$work/plain.met")
fine=$(tris "$work/fine.met" --dyntopo 3)
[ "$fine" -gt "$plain" ] || fail "--dyntopo 3 added no triangles ($fine, $plain)"
tris "$work/fine2.met" --dyntopo 3 >/dev/null
cmp "$work/fine.met" "$work/fine2.met" || fail "--dyntopo gave different results"
tris "$work/coarse.met" --dyntopo 40 >/dev/null
cmp -s "$work/fine.met" "$work/coarse.met" && fail "--dyntopo 40 made the same mesh as 3"
if "$cli" stroke "$ball" "$work/x.met" --dyntopo 1 --path "$path" >/dev/null 2>&1; then
  fail "--dyntopo 1 accepted"
fi

if "$cli" stroke "$ball" "$work/x.met" --brush Stamp --path "$path" 2>/dev/null; then fail "Stamp accepted"; fi
if "$cli" stroke "$ball" "$work/x.met" --path "1;2" 2>/dev/null; then fail "bad path accepted"; fi
if "$cli" stroke "$ball" "$work/x.met" --size 0x5 --path "$path" 2>/dev/null; then fail "bad size accepted"; fi
echo "stroke: ok"
