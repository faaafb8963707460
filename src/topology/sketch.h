// Sketch spheres: roughing out a base form by dropping spheres on the model while dragging, then
// melting object 0 and every sphere into one closed mesh ("Convert Skech").
//
// Each sketch sphere is an ordinary scene object; only its `Offset` and `Size` matter to the
// conversion, its mesh is there to be seen. The conversion treats every object as a metaball
// (metaball.h), samples the summed field on a grid of 40 x round(resolution) cells per axis over
// the cube [-40, 40]^3, extracts the surface where the field is 1 with marching cubes
// (marching_cubes.h), welds the soup into a mesh (weld.h), and replaces object 0's mesh with it:
//
//   crowded spheres -> metaballs -> field sampled on the grid -> polygonize -> release the
//   samples -> soup record -> weld by position -> weld by distance -> quads, corner table,
//   normals -> commit
//
// The grid's points are never stored: only their field values (FieldSamples, 4 bytes a point),
// the positions being recomputed from the indices to the same bits. The mesh is that of a full
// grid of records.
//
// The distance weld's tolerance is 1e-6 or four float steps at the coordinates' magnitude,
// whichever is wider: neighbouring cubes interpolate a shared edge from opposite ends, and the two
// results differ in the last bit or two, which exceeds 1e-6 once coordinates pass 16.
//
// The grid, the field, the polygonizer and the welds run in parallel, each grid point summed in
// metaball order, the triangles kept in cube order and the welds numbering as their serial
// definitions do, so the mesh is the same bytes whatever the number of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "scene/types.h"
#include "topology/metaball.h"

namespace kerovan {

// Model files of the program folder: the blob sketch mode starts from, and the mesh shown for each
// sphere (a sphere of diameter 1).
inline constexpr const char* kSketchBaseModel = "basegeosphere.met";
inline constexpr const char* kSketchSphereModel = "basegeosphere1.met";

inline constexpr const char* kMsgSketchOutOfMemory =
    "Not enough memory to convert the sketch at this resolution.";
inline constexpr const char* kMsgSketchResolution = "The sketch resolution must be at least 1.";

inline constexpr float kSketchHalfSize = 40.0f;       // the grid spans [-40, 40] on each axis
inline constexpr int32_t kSketchCellsPerStep = 40;    // cells per axis per unit of resolution
inline constexpr float kSketchThreshold = 1.0f;       // the surface is where the field is 1
inline constexpr float kSketchWeldTolerance = 1e-6f;  // closes seams left by rounding, and
inline constexpr float kSketchWeldFloatSteps = 4;     // as many float steps where those are wider
inline constexpr double kSketchCrowdedDistance = 0.3; // spheres closer than this are merged

// --- Placing spheres

// The depth coordinate a press remembers from the vertex under the cursor: its x when the yaw
// (degrees) lies strictly between 45 and 135 or between 225 and 315 (the view looks along x), its
// z when it lies strictly between 135 and 225, between 315 and 360, or between 0 and 45. Nothing
// at exactly 0, 45, 135, 225, 315 or 360, nor outside [0, 360].
std::optional<float> sketchReference(const TGLCoord& vertex, double yawDegrees);

// The two sphere centres one mouse move places: P is the hit point with its depth coordinate
// (chosen by the yaw as in sketchReference) replaced by `reference` when `haveReference` is set
// and the yaw picks an axis; Q is P mirrored across the plane z = 0 (whatever the symmetry
// switch says). Nothing when a coordinate of the hit is not strictly inside (-100, 100): the
// cursor is then over the background, whose unprojection lands on the far plane. A hit on z = 0
// gives P == Q; both are placed.
struct SketchPair {
  TGLCoord P;
  TGLCoord Q;
};
std::optional<SketchPair> sketchPair(const TGLCoord& hit, float reference, double yawDegrees,
                                     bool haveReference);

struct SketchSphereResult {
  int32_t index = -1;     // the new object's index; -1 when the scene could not grow
  bool modelRead = false; // the sphere model was read into it
  std::vector<Message> messages;
};

// Appends one sketch sphere object and makes it current. `size` is what the viewport hands over
// for a sphere: twice the brush radius r. The object gets FaceKind 1, Name "Sphere" + its index,
// Offset `centre`, Center (0, 0, 0), Scale 1, ObjectColor 122, 122, 122, 178, TextureId 7,
// Size r = size / 2, EditMode 2, Visible 1, and the mesh of `sphereModel` read scaled by `size`
// (a model of diameter 1 then shows a sphere of radius r, the Size the conversion uses). A failed
// read keeps the object, with its fields and an empty mesh, and returns the reader's messages;
// the scene's other reader state (ObjectCount, CornerWidth, decimal separator) follows the reader.
// When not even the empty object can be allocated the scene stays as it was, index is -1 and the
// message is "Failed to load model.".
SketchSphereResult placeSketchSphere(Scene& scene, const std::filesystem::path& sphereModel,
                                     const TGLCoord& centre, float size);

// --- Converting

struct ConvertResult {
  bool converted = false;  // object 0 was replaced
  int32_t crowded = 0;     // spheres deleted for lying within 0.3 of another
  int32_t metaballs = 0;   // objects that contributed to the field
  int32_t weldedPairs = 0; // pairs closed by the distance weld
  std::vector<Message> messages;
};

// Cells per axis of the grid for a resolution: 40 x round(resolution), ties to even; 0 when the
// resolution is not finite or rounds below 1.
int64_t sketchGridCells(float resolution);

// The crowded spheres, ascending: for every pair of objects i <= j that are both still present,
// object j drops out when their Offsets are more than 0 and less than 0.3 apart (exact distance).
// Objects at exactly the same place are kept. Object 0 never drops out.
std::vector<int32_t> crowdedSketchObjects(const Scene& scene);

// One metaball per object not in `crowded` (ascending), in index order: centre Offset, strength
// 9 x Size for object 0 and Size^2 / 6 for the others.
std::vector<TMetaBall> sketchMetaballs(const Scene& scene, std::span<const int32_t> crowded);

// The marching-cubes soup of an evaluated grid as a record: `Vertices` three per triangle in cube
// order, `Faces` 0, 1, 2, ..., the counts, FaceKind 1. The other per-vertex arrays are left empty:
// the soup can run to millions of vertices, and the weld by exact position gives every welded
// vertex its reference position, the grey colour (0.5, 0.5, 0.5, 1) and zero normals, UVs and
// states. Throws std::length_error past 2^31 - 1 soup vertices, std::bad_alloc when memory runs
// out.
void sketchSoupRecord(const FieldGrid& grid, TGeosphera& soup);
void sketchSoupRecord(const FieldSamples& samples, TGeosphera& soup);

// Turns a soup record into the finished mesh: weld by exact position, weld by distance (1e-6 or
// four float steps, the redirected vertices stay, used by no face), quad list, corner table and
// normals. Returns the
// corner width; `weldedPairs` receives the distance weld's count.
int32_t finishSketchMesh(TGeosphera& soup, int32_t& weldedPairs);

// "Convert Skech": builds the grid for `resolution`, deletes the crowded spheres, evaluates the
// field of the remaining objects, and replaces object 0's mesh with the surface: FaceKind 1, grey
// vertex colours, zero UVs, recomputed normals and corner table, Level 0. Object 0 keeps its name,
// placement, Size and colour and becomes visible; the scene is left with that one object
// (ObjectCount 1, CurrentObject 0, CornerWidth of the new mesh), the touched and footprint lists
// emptied since they name vertices of the old mesh.
//
// Everything is built apart from the scene and committed without allocating: when memory runs
// out (the sampled field alone is (n + 1)^3 values of 4 bytes, 56 MB at resolution 6, 258 MB at
// 10) the result carries kMsgSketchOutOfMemory and the scene is as it was; a resolution below 1
// gives kMsgSketchResolution, also changing nothing. Cost: (n + 1)^3 x metaballs for the field,
// then linear in the triangles.
//
// `progress`, when given, is told the share of the work done (0 to 1) a few dozen times, on the
// calling thread, between the steps; it must leave the scene alone. The conversion takes no input
// meanwhile: it is there for a busy pointer and a bar.
using SketchProgress = std::function<void(double done)>;
ConvertResult convertSketch(Scene& scene, float resolution, const SketchProgress& progress = {});

} // namespace kerovan
