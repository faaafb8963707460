#!/usr/bin/env bash
# kerovan-cli snapshot: the file pair's names and sizes, and restoring it into a changed model.
#   snapshot.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 data=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n' >"$work/square.met"
"$cli" snapshot write "$work/square.met" "$work" 3 >/dev/null
[ "$(stat -c %s "$work/0temp_3.dat")" = 104 ] || fail "geometry file size"
[ "$(stat -c %s "$work/0temp3.dat")" = 124 ] || fail "attribute file size"

# Restore the square into a moved copy: the result equals the original.
sed 's/^v 1 1 0$/v 1 1 5/' "$work/square.met" >"$work/moved.met"
"$cli" snapshot read "$work" 3 "$work/moved.met" "$work/restored.met"
"$cli" convert "$work/square.met" "$work/expected.met"
cmp "$work/restored.met" "$work/expected.met" || fail "restored model differs"

# Compressed pair of a larger model, second object.
"$cli" snapshot write "$bin/ball6.met" "$work" 7 --compressed >/dev/null
[ "$(stat -c %s "$work/0temp_7.dat")" -lt $((8 + 24 * 2562)) ] || fail "compressed geometry not smaller"
"$cli" snapshot read "$work" 7 "$bin/ball6.met" "$work/ball.met" --compressed

if "$cli" snapshot read "$work" 9 "$work/square.met" "$work/x.met" 2>/dev/null; then fail "missing snapshot accepted"; fi
head -c 50 "$work/0temp3.dat" >"$work/cut" && mv "$work/cut" "$work/0temp3.dat"
if "$cli" snapshot read "$work" 3 "$work/square.met" "$work/x.met" 2>/dev/null; then fail "damaged snapshot accepted"; fi
[ ! -e "$work/x.met" ] || fail "output written for a refused snapshot"
echo "snapshot: ok"
