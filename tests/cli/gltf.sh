#!/usr/bin/env bash
# kerovan-cli convert with glTF: both containers written and read back with the same triangles,
# several objects with their offsets, a broken file refused with its reason and nothing written,
# and the vertex colours of OBJ and PLY on request. When node and the Khronos validator
# (npm gltf-validator, found through NODE_PATH) are there, the files written must have no error.
#   gltf.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
field() { "$cli" info "$1" | sed -n "s/^  $2: //p"; }

for ext in glb gltf; do
  "$cli" convert "$bin/ball6.met" "$work/ball.$ext"
  [ "$(field "$work/ball.$ext" triangles)" = 5120 ] || fail "$ext triangles"
  [ "$(field "$work/ball.$ext" vertices)" = 2562 ] || fail "$ext vertices"
  "$cli" convert "$work/ball.$ext" "$work/from_$ext.met"
  "$cli" convert "$work/from_$ext.met" "$work/again.$ext"
  cmp "$work/ball.$ext" "$work/again.$ext" || fail "$ext round trip through .met changed the file"
done
head -c 4 "$work/ball.glb" | grep -q '^glTF$' || fail "binary container magic"
grep -q '"COLOR_0"' "$work/ball.gltf" || fail "no COLOR_0 in the text form"

# Every object of a .met, each its own mesh and node.
printf 'g one\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng two\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\nf 4 5 6\nf 5 7 6\n' \
  >"$work/two.met"
"$cli" convert "$work/two.met" "$work/two.glb"
[ "$("$cli" info "$work/two.glb" | sed -n 's/^objects: //p')" = 2 ] || fail "objects of two.met"
[ "$(field "$work/two.glb" triangles | tr '\n' ' ')" = "1 2 " ] || fail "triangles of two.met"

# The other commands write glTF too.
"$cli" reduce "$bin/ball6.met" "$work/reduced.glb" --remove 100 >/dev/null
[ "$(field "$work/reduced.glb" triangles)" -lt 5120 ] || fail "reduce into glb"

# A cut file: the reason, a failure, no output.
head -c 2000 "$work/ball.glb" >"$work/cut.glb"
if "$cli" convert "$work/cut.glb" "$work/out.met" 2>"$work/err"; then fail "cut glb accepted"; fi
grep -q '^Failed to load model. ' "$work/err" || fail "no reason: $(cat "$work/err")"
[ ! -e "$work/out.met" ] || fail "output written for a failed read"

# Vertex colours in OBJ and PLY only when asked.
"$cli" convert "$bin/ball6.met" "$work/plain.obj"
"$cli" convert "$bin/ball6.met" "$work/colours.obj" --colors
[ "$(grep -m1 '^v ' "$work/plain.obj" | wc -w)" = 4 ] || fail "plain OBJ vertex row"
[ "$(grep -m1 '^v ' "$work/colours.obj" | wc -w)" = 7 ] || fail "coloured OBJ vertex row"
[ "$(field "$work/colours.obj" triangles)" = 5120 ] || fail "coloured OBJ does not read"
"$cli" convert "$bin/ball6.met" "$work/colours.ply" --colors
grep -q '^property float alpha' "$work/colours.ply" || fail "PLY alpha property"
[ "$(field "$work/colours.ply" triangles)" = 5120 ] || fail "coloured PLY does not read"

if command -v node >/dev/null && node -e "require.resolve('gltf-validator')" 2>/dev/null; then
  cat >"$work/validate.js" <<'JS'
const fs = require('fs');
const validator = require('gltf-validator');
validator.validateBytes(new Uint8Array(fs.readFileSync(process.argv[2]))).then((report) => {
  const issues = report.issues;
  if (issues.numErrors) console.error(JSON.stringify(issues.messages, null, 1));
  process.exit(issues.numErrors === 0 ? 0 : 1);
}, (e) => { console.error(String(e)); process.exit(2); });
JS
  for f in ball.glb ball.gltf two.glb; do
    node "$work/validate.js" "$work/$f" || fail "validator errors in $f"
  done
  echo "gltf: validated"
else
  echo "gltf: validator not found, skipped"
fi
echo "gltf: ok"
