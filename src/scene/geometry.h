// Small geometry operations run after every change of a mesh: vector helpers with exact and fast
// square roots, the quad list, the corner width and corner table, vertex normals, the centroid.
//
// Conventions: vectors are single precision; sums are formed in double and stored back as singles.
// The fast square root is only for brush distance tests, the fast normalize only for triangle
// normals; both are deterministic across machines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/types.h"

namespace kerovan {

inline TGLCoord subtract(const TGLCoord& a, const TGLCoord& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline double dotDouble(const TGLCoord& a, const TGLCoord& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
inline float dotSingle(const TGLCoord& a, const TGLCoord& b) {
  return static_cast<float>(dotDouble(a, b));
}

// Exact length of a - b.
float distance(const TGLCoord& a, const TGLCoord& b);

// Square root approximated by halving the exponent of x's bits: exact on even powers of two
// (4 -> 2, 1 -> 1) and within about 6 % elsewhere (2 -> 1.5). For positive x.
float fastSqrt(float x);

// Approximate length of a - b through fastSqrt.
float fastDistance(const TGLCoord& a, const TGLCoord& b);

// v / |v|, or v unchanged when |v| is 0.
TGLCoord normalize(const TGLCoord& v);
TGLCoord normalizeComponents(float x, float y, float z);

// v scaled by the reciprocal square root of v.v; a zero vector stays zero (never NaN).
TGLCoord fastNormalize(const TGLCoord& v);

// Fast-normalized (p1 - p2) x (p2 - p3): counter-clockwise corners face the viewer.
TGLCoord triangleNormal(const TGLCoord& p1, const TGLCoord& p2, const TGLCoord& p3);

// Mean of the record's vertices; (0,0,0) for a record without vertices.
TGLCoord centroid(const TGeosphera& record);

// Rebuilds `Quads` of a quad mesh: four corners (a, b, c, f) per complete pair of consecutive
// triangles. A triangle mesh's consecutive triangles are no quads: its list is left empty, which
// spares 8 bytes per triangle (nothing reads the list of a triangle mesh).
void buildQuadList(TGeosphera& record);

// Gives every per-vertex array (positions, normals, colours, UVs, rest positions, states,
// valences, and StateSpare one more) and the vertex count `n` entries: appended ones
// value-initialised, those past `n` dropped.
void resizeVertexArrays(TGeosphera& record, size_t n);

// Counts faces per vertex into `Valence` (a wrapping byte) and returns 1 + the largest valence
// reached (0 for a mesh without faces). Quad meshes count quads, others triangles.
int32_t cornerWidth(TGeosphera& record);

// Rebuilds `VertexCorners` with rows of at most `width` corners.
void buildCornerTable(TGeosphera& record, int32_t width);

// Recomputes every vertex normal from the corner table; a vertex used by no triangle gets (0,0,0).
// Returns the error text when the record's arrays disagree (the normals computed so far stay).
// Running out of memory (std::bad_alloc) leaves a record whose arrays have VertexCount entries as
// it was, old normals included.
std::optional<std::string> allNormals(TGeosphera& record);

// The two passes of allNormals apart, for callers that have the triangles' normals made while
// the corner table is still being built: the fast-normalized normal of every triangle in face
// order (empty when an index is out of range or a position is missing), then allNormals with
// those, which must be the record's triangles' own (an array of another size is an error).
MeshArray<TGLCoord> triangleNormals(const TGeosphera& record);
std::optional<std::string> allNormals(TGeosphera& record, const MeshArray<TGLCoord>& faceNormals);

// Normals of the vertices of `touchedList` (in list order): only triangles with a corner whose
// state is not free count; a vertex with no such triangle keeps its normal. Every listed vertex is
// appended to `changed` (the renderer re-uploads those entries) and the list is emptied.
struct TouchedNormalsResult {
  int32_t triangles = 0;
  std::optional<std::string> error;
};
TouchedNormalsResult touchedNormals(TGeosphera& record, std::vector<int32_t>& touchedList,
                                    std::vector<int32_t>* changed);

// Returns freed heap memory to the operating system.
void trimMemory();

// Resident size of this process in bytes (0 when unknown).
size_t residentBytes();

} // namespace kerovan
