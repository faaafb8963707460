// Voxel remesh: rebuilds shapes from their volume as one even, closed, manifold triangle mesh, and
// melts (union) or carves (difference) objects on the way.
//
//   triangles in the target's frame -> unsigned distance in a band of one voxel around them ->
//   grid edges crossed by a triangle -> flood fill of the outside from the grid's border over the
//   edges no triangle crosses -> signed distance (negative where the fill did not reach) ->
//   signs repaired where the surface would pinch -> one vertex per crossed cell, one quad per
//   crossed grid edge, split along its shorter diagonal -> orientation, colours, normals
//
// The inside is what the outside cannot reach without passing through a triangle, so overlapping,
// self-intersecting and multi-part shapes give the union of their volumes whatever their
// orientation. An open shell encloses nothing the fill could find: an input with a border edge
// also fills the corners where its generalized winding number is 1/2 or more in size (a dome
// gives the solid it all but closes, facing in or out), and one that fills nothing at all (a
// flat sheet) contributes a shell reaching 3/4 of a voxel out on both sides of its triangles
// instead (thinner shells fall apart between the grid's corners), so an open shell still gives a
// closed result. The winding number is taken on every fourth corner and in full only near the
// open triangles and where those corners disagree. Vertices are
// numbered per grid cell (never welded by position); before they are placed, any face or cell
// whose signs would make two sheets meet at a vertex or an edge gets one more corner inside, so
// every vertex joins one disc of quads and the mesh is manifold.
//
// Memory: two bytes per grid corner (a distance in steps of the band, and the fill's flags), four
// more with colours kept, and one more for an open input (two for a sheet); the grid spans the
// inputs' box plus a margin of three and a half voxels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "scene/types.h"

namespace kerovan {

inline constexpr const char* kMsgVoxelSize = "The voxel size must be greater than 0.";
inline constexpr const char* kMsgVoxelTooSmall =
    "The voxel size is too small for this object: not enough memory.";
inline constexpr const char* kMsgVoxelEmpty = "Nothing is left at this voxel size.";
inline constexpr const char* kMsgVoxelCancelled = "Voxel remesh cancelled.";

// One mesh taking part: its triangles, mapped into the frame of the result by `toTarget` (a
// column-major 4x4 matrix, as OpenGL holds them), carved out of the others when `subtract` is set.
struct VoxelInput {
  const TGeosphera* mesh = nullptr;
  std::array<double, 16> toTarget = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool subtract = false;
};

struct VoxelRemeshOptions {
  float voxelSize = 0;
  bool keepColours = true;
};

// Told the share of the work done (0 to 1) between the steps; returning false cancels.
using VoxelProgress = std::function<bool(double done)>;

struct VoxelRemeshResult {
  bool ok = false;
  bool cancelled = false;
  std::string message; // why it failed, when it did
  // The new mesh: FaceKind 1, Vertices, Faces, Colors (grey, or blended from the nearest point of
  // the old surface), zero UVs, normals, quad list and corner table; VertexState and StateSpare
  // cleared to the new length. Nothing else of the record is set.
  TGeosphera mesh;
  int32_t cornerWidth = 6;
  int32_t gridCells[3] = {0, 0, 0};
};

// The volume of the inputs that are not subtracted, minus that of those that are, at `voxelSize`
// in the target's frame. Never touches the inputs. Runs in parallel; the same mesh on any number
// of threads.
VoxelRemeshResult voxelRemesh(std::span<const VoxelInput> inputs, const VoxelRemeshOptions& options,
                              const VoxelProgress& progress = {});

// Surface area of a mesh's triangles (after the map of `toTarget`).
double meshArea(const TGeosphera& mesh);

// The triangle count a remesh of a surface of `area` gives at `voxelSize`, about; and the voxel
// size that gives about `triangles`.
double voxelTriangleEstimate(double area, double voxelSize);
double voxelSizeForTriangles(double area, double triangles);

// --- On a scene

enum class VoxelOperation {
  Remesh,   // the current object alone
  Merge,    // every visible object (and object 0) melted into object 0; the others leave
  Subtract, // object 0 minus the current object, which leaves
};

inline constexpr const char* kMsgVoxelSubtractSelf =
    "Select the object to subtract: object 0 cannot be carved out of itself.";
inline constexpr const char* kMsgVoxelMergeAlone = "There is no other visible object to merge.";
inline constexpr const char* kMsgVoxelFrozenDropped =
    "Voxel remesh: the mesh was rebuilt, frozen regions are not kept.";

struct VoxelSceneResult {
  bool ok = false;
  bool cancelled = false;
  std::string message;          // the failure, or a note on success
  int32_t target = -1;          // the object whose mesh was rebuilt
  std::vector<int32_t> removed; // objects that left the scene, ascending (indices before)
  int32_t triangles = 0;
};

// Runs `operation` on the scene: the objects are mapped into the target's frame through their
// drawing transforms. On success the target's mesh is replaced (Level 0, no level table, colours
// kept or grey, zero UVs), the removed objects are gone (later ones move down), the target is
// current and the scene's corner width covers the new mesh. On failure or cancel the scene is
// exactly as it was: everything is built beside it and committed without allocating.
// `Merge` melts every visible object, or every object when `everyObject` is set.
VoxelSceneResult voxelRemeshScene(Scene& scene, VoxelOperation operation,
                                  const VoxelRemeshOptions& options,
                                  const VoxelProgress& progress = {}, bool everyObject = false);

} // namespace kerovan
