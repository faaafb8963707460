#!/usr/bin/env bash
# Blender (run headless) imports what kerovan-cli convert writes, .glb, .gltf, .obj (with and
# without vertex colours), .ply (with and without alpha) and .stl, with the triangles we wrote.
# Skipped when Blender is not installed.
#   blender.sh KEROVAN_CLI TESTDATA_DIR BIN_DIR
set -euo pipefail
cli=$1 bin=$3
if ! command -v blender >/dev/null; then
  echo "blender: not installed, skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$work/count.py" <<'PY'
import sys
import bpy
try:
    # Blender 3.4's glTF importer still names np.bool, which NumPy 1.24 (Debian 12's) removed.
    import numpy
    if "bool" not in numpy.__dict__:
        numpy.bool = numpy.bool_
except ImportError:
    pass
path = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
ext = path.rsplit(".", 1)[1].lower()
if ext in ("glb", "gltf"):
    bpy.ops.import_scene.gltf(filepath=path)
elif ext == "obj":
    if hasattr(bpy.ops.wm, "obj_import"):
        bpy.ops.wm.obj_import(filepath=path)
    else:
        bpy.ops.import_scene.obj(filepath=path)
elif ext == "ply":
    bpy.ops.import_mesh.ply(filepath=path)
elif ext == "stl":
    bpy.ops.import_mesh.stl(filepath=path)
triangles = 0
for o in bpy.context.scene.objects:
    if o.type == "MESH":
        o.data.calc_loop_triangles()
        triangles += len(o.data.loop_triangles)
print("TRIANGLES", triangles)
PY

"$cli" convert "$bin/ball6.met" "$work/ball.glb"
"$cli" convert "$bin/ball6.met" "$work/ball.gltf"
"$cli" convert "$bin/ball6.met" "$work/ball.obj"
"$cli" convert "$bin/ball6.met" "$work/colours.obj" --colors
"$cli" convert "$bin/ball6.met" "$work/ball.ply"
"$cli" convert "$bin/ball6.met" "$work/alpha.ply" --colors
"$cli" convert "$bin/ball6.met" "$work/ball.stl"
for f in ball.glb ball.gltf ball.obj colours.obj ball.ply alpha.ply ball.stl; do
  got=$(blender --background --factory-startup --python "$work/count.py" -- "$work/$f" 2>&1 |
    sed -n 's/^TRIANGLES //p')
  [ "$got" = 5120 ] || fail "Blender read ${got:-nothing} triangles from $f"
done
echo "blender: ok"
