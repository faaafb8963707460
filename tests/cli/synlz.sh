#!/usr/bin/env bash
# kerovan-cli synlz on the shared reference blocks: raw blocks must match byte for byte both ways,
# the framed form must wrap the same block, and a damaged block must fail without writing OUT.
#   synlz.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 data=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count=0
for dir in "$data"/synlz/*/; do
  name=$(basename "$dir")
  "$cli" synlz compress "$dir/input.bin" "$tmp/$name.synlz"
  cmp "$tmp/$name.synlz" "$dir/compressed.synlz" || fail "$name: compress differs"
  "$cli" synlz decompress "$dir/compressed.synlz" "$tmp/$name.bin"
  cmp "$tmp/$name.bin" "$dir/input.bin" || fail "$name: decompress differs"
  count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no reference vectors under $data/synlz"

# Framed: a 4-byte little-endian size, then the same block.
ref=$data/synlz/repeat274
"$cli" synlz compress --framed "$ref/input.bin" "$tmp/framed"
size=$(stat -c %s "$ref/compressed.synlz")
[ "$(stat -c %s "$tmp/framed")" -eq $((size + 4)) ] || fail "framed size"
[ "$(od -An -tu4 -N4 "$tmp/framed" | tr -d ' ')" -eq "$size" ] || fail "framed count"
tail -c +5 "$tmp/framed" | cmp - "$ref/compressed.synlz" || fail "framed block differs"
"$cli" synlz decompress --framed "$tmp/framed" "$tmp/framed.bin"
cmp "$tmp/framed.bin" "$ref/input.bin" || fail "framed decompress differs"

# A block cut in half is refused with a message, and OUT is not created.
head -c $((size / 2)) "$ref/compressed.synlz" >"$tmp/cut.synlz"
if err=$("$cli" synlz decompress "$tmp/cut.synlz" "$tmp/cut.bin" 2>&1); then
  fail "truncated block accepted"
fi
grep -q 'ends too early' <<<"$err" || fail "truncated block message: $err"
[ ! -e "$tmp/cut.bin" ] || fail "output written for a refused block"

# A raw block is not a framed stream.
if "$cli" synlz decompress --framed "$ref/compressed.synlz" "$tmp/x" 2>/dev/null; then
  fail "raw block accepted as framed"
fi
if "$cli" synlz squeeze "$ref/input.bin" "$tmp/x" 2>/dev/null; then fail "unknown mode accepted"; fi
if "$cli" synlz compress /nonexistent/input "$tmp/x" 2>/dev/null; then fail "missing input accepted"; fi
echo "synlz: ok ($count vectors)"
