#!/usr/bin/env bash
# kerovan-cli render: the six maps as 32-bit bitmaps of the size asked for, under the names
# "All Save" uses; a chosen subset; the mask white on a dark background; bad options and folders
# that cannot take the maps refused; sizes past the memory a process may take end in a message.
#   render.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 data=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }

"$cli" render "$bin/baseheadman.met" "$work/all" --size 300x320 --ao-level 2 ||
  fail "render failed"
for name in shaded depth reflect mask shadow ao; do
  f="$work/all/$name.bmp"
  [ -f "$f" ] || fail "$name.bmp missing"
  [ "$(u32 "$f" 18)" = 300 ] || fail "$name.bmp width $(u32 "$f" 18), expected 300"
  [ "$(u32 "$f" 22)" = 320 ] || fail "$name.bmp height $(u32 "$f" 22), expected 320"
  [ "$(u16 "$f" 28)" = 32 ] || fail "$name.bmp is not 32 bits per pixel"
  [ "$(stat -c %s "$f")" = $((54 + 300 * 320 * 4)) ] || fail "$name.bmp size"
  # Every map is opaque: no pixel's alpha byte below 255.
  alphas=$(od -An -v -tu1 -j 54 -w4 "$f" | awk '{print $4}' | sort -u | tr '\n' ' ')
  [ "$alphas" = "255 " ] || fail "$name.bmp alpha values: $alphas"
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

# --size is the maps' own size, small ones included.
"$cli" render "$bin/ball6.met" "$work/small" --maps shaded --size 1x7
f="$work/small/shaded.bmp"
[ "$(u32 "$f" 18) $(u32 "$f" 22)" = "1 7" ] || fail "--size 1x7 gave $(u32 "$f" 18) x $(u32 "$f" 22)"

# --matcap shades with a preset or a picture file in place of the light: the ball's middle takes
# the picture's colour (bitmap pixels are blue, green, red).
"$cli" render "$bin/ball6.met" "$work/wax" --maps shaded --size 300x320 --matcap red-wax
set -- $(pixel "$work/wax/shaded.bmp" 150 160)
[ "$3" -gt $(($2 + 60)) ] && [ "$3" -gt $(($1 + 60)) ] || fail "red wax middle: $*"
"$cli" render "$bin/ball6.met" "$work/jade" --maps shaded --size 300x320 \
  --matcap "$bin/matcap_jade.png"
set -- $(pixel "$work/jade/shaded.bmp" 150 160)
[ "$2" -gt $(($3 + 40)) ] && [ "$2" -gt $(($1 + 20)) ] || fail "jade file middle: $*"
"$cli" render "$bin/ball6.met" "$work/lit" --maps shaded --size 300x320
cmp -s "$work/lit/shaded.bmp" "$work/wax/shaded.bmp" && fail "the matcap changed nothing"
for bad in "--matcap wax" "--matcap $work/none.png" "--matcap $bin/license.rtf"; do
  # shellcheck disable=SC2086
  if msg=$("$cli" render "$bin/ball6.met" "$work/bad" $bad 2>&1); then fail "accepted $bad"; fi
  case $msg in "--matcap: "*) ;; *) fail "$bad: $msg" ;; esac
done
[ ! -e "$work/bad" ] || fail "a refused matcap wrote files"

for bad in "--size 0x300" "--size 10" "--size 20000x100" "--maps shiny" "--view top" \
  "--ao-level 51"; do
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

# A folder that cannot be made is refused with its reason, and nothing is rendered for it.
touch "$work/plain"
if msg=$("$cli" render "$bin/ball6.met" "$work/plain/maps" --maps mask 2>&1); then
  fail "rendered into a folder under a file"
fi
case $msg in "cannot make the folder $work/plain/maps"*) ;; *) fail "folder message: $msg" ;; esac

# Under a 4 GB address-space limit, large sizes either render or fail with a message and exit 1;
# never an abort. (The largest size is past what the renderer draws; the next needs more memory
# for its pictures than the limit leaves, where the limit is honoured.)
for size in 16384x16384 11000x11000; do
  status=0
  msg=$( (ulimit -v 4194304 && exec "$cli" render "$bin/ball6.met" "$work/big" --maps mask \
    --size "$size") 2>&1) || status=$?
  case $status in
  0) [ "$(u32 "$work/big/mask.bmp" 18)x$(u32 "$work/big/mask.bmp" 22)" = "$size" ] ||
    fail "$size: wrong map size" ;;
  1) [ -n "$msg" ] && ! grep -q terminate <<<"$msg" || fail "$size: exit 1 with \"$msg\"" ;;
  *) fail "$size: exit status $status: $msg" ;;
  esac
  rm -rf "$work/big"
done
echo "render: ok"
