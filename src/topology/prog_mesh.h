// Progressive-mesh reduction: repeated edge collapses, cheapest first, after Melax, "A Simple,
// Fast, and Effective Polygon Reduction Algorithm" (Game Developer, 1998). Works on plain position
// and triangle arrays and knows nothing of the scene. Vertex positions never move: collapsing u
// onto v keeps v where it is, so the result is the input's triangles with some removed and some
// corners renamed.
//
// The cost of collapsing u onto its neighbour v is |p_u - p_v| times a curvature term: the largest,
// over the faces f of u, of the smallest, over the faces s shared by u and v, of (1 - n_f . n_s)
// / 2. Face normals use an approximate length (square root by halving the float exponent). Vertices
// on a border (an edge used by fewer than two faces) and collapsed vertices are locked with
// kCostLock. Each step collapses the vertex of smallest cost, the lowest index on ties, and then
// recomputes the costs of its former neighbours.
//
// The cheapest vertex comes from a heap keyed by (cost, index) that moves a vertex whose cost
// changes, which makes exactly the choice of a linear scan over all vertices at O(log n) per step.
// Neighbour and face lists keep insertion order (removals close the gap), because the order
// decides ties between equally cheap neighbours and the order of the bookkeeping. A vertex of
// very high valence (a pole) keeps what its cost was made of, per neighbour, and a recomputation
// redoes only what the faces changed since then affect, so that a collapse beside it costs about
// its valence rather than its valence cubed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kerovan {

struct TVertex {
  float x = 0, y = 0, z = 0;
};
struct TTriangle {
  int32_t v[3] = {0, 0, 0};
  friend bool operator==(const TTriangle&, const TTriangle&) = default;
};
using TVertice = std::vector<TVertex>;
using TTriangles = std::vector<TTriangle>;

// Cost of a vertex that must never collapse: 3.4e34 rounded to single (slightly above 3.4e34). A
// vertex is locked when its cost, compared in double, is greater than 3.4e34.
inline constexpr float kCostLock = 3.4e34f;
inline bool costLocked(float cost) {
  return double(cost) > 3.4e34;
}

inline constexpr const char* kMsgImpossibleToReduce = "Impossible to reduce the mesh";
inline constexpr const char* kMsgFaceAlreadyEliminated = "Face already eliminated!";
inline constexpr const char* kMsgInternalError = "Internal error";

enum class ReductionPhase {
  ComputingNeighbors,
  ProcessingBorders,
  ComputingCosts,
  Collapsing,
  Output
};

// Phase text of the panel ("Computing Neighbor...", ...); the cost pass keeps the border text.
const char* reductionPhaseText(ReductionPhase phase);
inline constexpr const char* kMsgProcessComplete = "Process complete...";

// Called from the calling thread between steps of each phase (every few thousand steps, and at the
// end of every phase) with the steps done and the steps of that phase. Returning false cancels the
// run. The window pumps its events here.
using ReductionProgress = std::function<bool(ReductionPhase phase, int64_t done, int64_t total)>;

struct ProgMeshResult {
  enum class Status { Done, Cancelled, Failed };
  Status status = Status::Done;
  std::string error;    // one of the kMsg texts above when Failed
  TTriangles triangles; // the surviving triangles in input order when Done
  int64_t eliminated = 0;
  bool ok() const { return status == Status::Done; }
};

// Collapses `collapseCount` vertices. Corner indices must lie in 0 .. positions.size() - 1 (a
// triangle naming a vertex that does not exist fails with kMsgInternalError). Fails with
// kMsgImpossibleToReduce when every remaining vertex is locked before the count is reached.
ProgMeshResult progMeshReduce(const TVertice& positions, const TTriangles& triangles,
                              int64_t collapseCount, const ReductionProgress& progress = {});

// The same run for tests, which also checks after every cost computation of a wide vertex that
// what its cache kept agrees with a computation from nothing; a difference fails the run with
// kMsgInternalError.
ProgMeshResult progMeshReduceChecked(const TVertice& positions, const TTriangles& triangles,
                                     int64_t collapseCount);

// The arithmetic every implementation of the reduction must share to make the same choices.
// Normal of (p0, p1, p2): (p1 - p0) x (p2 - p0) in single precision, divided by the approximate
// length L whose bits are ((bits(s) - bits(1)) >> 1) + bits(1) for the squared length s; when L is
// 0 the cross product itself.
TVertex progMeshFaceNormal(const TVertex& p0, const TVertex& p1, const TVertex& p2);
// (1 - a . b) / 2 in double.
double progMeshCurvatureTerm(const TVertex& a, const TVertex& b);
// |a - b| in double.
double progMeshEdgeLength(const TVertex& a, const TVertex& b);
// length x curvature rounded to single; NaN (from non-finite input) counts as +infinity, so such
// vertices are chosen last and never by accident.
float progMeshCost(double length, double curvature);

} // namespace kerovan
