#!/usr/bin/env bash
# kerovan-cli mask: the freeze mask by shape and by a lasso, written as frozen vertex numbers; the
# steps run in the order given, --from starts from a mask file, bad input is refused.
#   mask.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

ball=$bin/ball6.met head=$bin/baseheadman.met
box="290,200 350,200 350,260 290,260"
mask() { "$cli" mask "$@"; }
lines() { wc -l <"$1" | tr -d ' '; }

# The sphere is convex: no cavity at any strength; the head has more at a higher strength.
mask "$ball" "$work/c.txt" --cavity 100 >/dev/null
[ "$(lines "$work/c.txt")" = 0 ] || fail "cavity froze part of a sphere"
mask "$head" "$work/c20.txt" --cavity 20 >/dev/null
mask "$head" "$work/c80.txt" --cavity 80 >/dev/null
[ "$(lines "$work/c20.txt")" -gt 0 ] || fail "no cavity at strength 20 on the head"
[ "$(lines "$work/c80.txt")" -gt "$(lines "$work/c20.txt")" ] || fail "a higher strength froze less"
comm -23 <(sort "$work/c20.txt") <(sort "$work/c80.txt") | grep -q . && fail "strength 80 lost vertices of 20"

# The lasso, its count on stdout, and the rings: grow then shrink by the same count gives it back.
out=$(mask "$ball" "$work/l.txt" --lasso "$box")
n=$(lines "$work/l.txt")
[ "$n" -gt 0 ] || fail "the lasso froze nothing"
[ "$out" = "Frozen vertices: $n of 2562" ] || fail "stdout: $out"
mask "$ball" "$work/g.txt" --lasso "$box" --grow 2 >/dev/null
[ "$(lines "$work/g.txt")" -gt "$n" ] || fail "--grow 2 did not grow"
mask "$ball" "$work/gs.txt" --from "$work/g.txt" --shrink 2 >/dev/null
mask "$ball" "$work/ls.txt" --from "$work/l.txt" --grow 2 --shrink 2 >/dev/null
cmp -s "$work/gs.txt" "$work/ls.txt" || fail "--from did not start from the file"
mask "$ball" "$work/s.txt" --from "$work/l.txt" --smooth 1 >/dev/null
mask "$ball" "$work/p.txt" --from "$work/l.txt" --sharpen 1 >/dev/null
[ "$(lines "$work/p.txt")" -le "$n" ] || fail "--sharpen added vertices"

# Order counts: invert then lasso differs from lasso then invert; --unlasso frees what it encloses.
mask "$ball" "$work/a.txt" --invert --lasso "$box" >/dev/null
mask "$ball" "$work/b.txt" --lasso "$box" --invert >/dev/null
[ "$(lines "$work/a.txt")" = 2562 ] || fail "invert then lasso: $(lines "$work/a.txt")"
[ "$(lines "$work/b.txt")" = $((2562 - n)) ] || fail "lasso then invert: $(lines "$work/b.txt")"
mask "$ball" "$work/u.txt" --invert --unlasso "$box" >/dev/null
cmp -s "$work/u.txt" "$work/b.txt" || fail "--unlasso is not the lasso's complement"
# Without symmetry the lasso right of the middle keeps to its side: half the mirrored count.
right="380,200 440,200 440,280 380,280"
mask "$ball" "$work/r1.txt" --lasso "$right" --no-symmetry >/dev/null
mask "$ball" "$work/r2.txt" --lasso "$right" >/dev/null
[ $(( $(lines "$work/r1.txt") * 2 )) = "$(lines "$work/r2.txt")" ] || fail "symmetry did not mirror"

# Refused: nothing to do, a strength out of range, an outline of two points, a mask with a vertex
# the model does not have; nothing is written then.
echo 99999 >"$work/bad.txt"
for args in "" "--cavity 0" "--cavity 101" "--grow x" "--lasso 1,1_5,5" "--from $work/bad.txt --grow 1" \
            "--object 3 --grow 1"; do
  read -r -a a <<<"$args"
  for i in "${!a[@]}"; do a[$i]=$(echo "${a[$i]}" | tr _ ' '); done
  if mask "$ball" "$work/no.txt" "${a[@]}" 2>/dev/null; then fail "accepted: $args"; fi
  [ -e "$work/no.txt" ] && fail "wrote a mask for: $args"
done
[ -z "$(ls -A "$XDG_RUNTIME_DIR")" ] || fail "left behind: $(ls -A "$XDG_RUNTIME_DIR")"
echo ok
