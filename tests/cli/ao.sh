#!/usr/bin/env bash
# kerovan-cli ao: level 0 is a plain convert, a bake changes only vertex colours and only darkens
# them, and a level outside 0..50 is refused.
#   ao.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 data=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" convert "$bin/ball6.met" "$work/plain.met"
"$cli" ao "$bin/ball6.met" "$work/ao0.met" --level 0
cmp "$work/plain.met" "$work/ao0.met" || fail "level 0 differs from a plain convert"

# A bake at level 4 against a plain convert: only "cor " lines differ, as many of them, and
# component by component each is at most the plain one. Prints how many lines got darker.
baked() {
  local model=$1 name=$2
  "$cli" convert "$model" "$work/$name.plain.met"
  "$cli" ao "$model" "$work/$name.ao.met" --level 4
  cmp <(grep -v '^cor ' "$work/$name.plain.met") <(grep -v '^cor ' "$work/$name.ao.met") ||
    fail "$name: the bake changed more than the colours"
  paste -d ' ' <(grep '^cor ' "$work/$name.plain.met") <(grep '^cor ' "$work/$name.ao.met") |
    awk -v name="$name" '
      NF % 2 != 0 || NF < 4 { print name ": colour lines do not pair up" > "/dev/stderr"; exit 1 }
      { h = NF / 2; d = 0
        for (i = 2; i <= h; ++i) {
          if ($(i + h) + 0 > $i + 0) { print name ": lighter at line " NR > "/dev/stderr"; exit 1 }
          if ($(i + h) != $i) d = 1 }
        darker += d }
      END { print darker + 0 }'
}

# Every emitter of a convex ball faces away from the other vertices: little or nothing darkens.
baked "$bin/ball6.met" ball6 >/dev/null || fail "ball6"
# A body has armpits and folds.
n=$(baked "$bin/basebodyman.met" body) || fail "basebodyman"
[ "$n" -gt 1000 ] || fail "basebodyman: only $n colours darkened"

for level in -1 51 x; do
  if "$cli" ao "$bin/ball6.met" "$work/bad.met" --level "$level" 2>/dev/null; then
    fail "level $level accepted"
  fi
  [ ! -e "$work/bad.met" ] || fail "output written for level $level"
done
echo "ao: ok"
