#!/usr/bin/env bash
# The data-file generator is deterministic: two runs write identical bytes, and they match the
# files the build placed beside the executables.
#   assets.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
bin=$3
generator="$bin/../assets/kerovan-assets"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$generator" ] || fail "no generator at $generator"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" "$work/a" || fail "first run"
"$generator" "$work/b" || fail "second run"
diff -r "$work/a" "$work/b" >/dev/null || fail "two runs differ"
for f in "$work"/a/*; do
  name=$(basename "$f")
  cmp -s "$f" "$bin/$name" || fail "$name differs from the built file"
done
# A missing output folder argument is a usage error.
if "$generator" 2>/dev/null; then fail "no argument accepted"; fi
echo ok
