// Dynamic topology: the triangle mesh is refined and coarsened under the brush as it moves.
//
// One `DynamicTopology` lives for one stroke on one object. Every step refines the region around
// the brush: edges longer than 4/3 of the target are split (longest first, the new vertex on the
// curved PN-triangle edge through the two end normals), edges shorter than 4/5 of it are collapsed
// where the mesh stays a closed manifold of the same genus and no triangle turns over or loses its
// area, valence is evened towards 6 by edge flips and the region's vertices are relaxed along the
// surface. The cost of a step depends on the region only, never on the size of the mesh:
//
//  - Adjacency: the record's corner table is read for a vertex the first time the stroke touches
//    it; from then on its face list lives in this object and is kept up to date. Every face that
//    changes has all its vertices loaded first, so a vertex that was never loaded still has the
//    corner table row of its unchanged faces. A vertex whose row may be cut at the table's width
//    is left alone.
//  - Removed vertices and faces keep their slots (a removed face becomes a degenerate triangle on
//    a live vertex, a removed vertex is referenced by nothing and its position is NaN, so that it
//    projects off every screen) and go on free lists that the next
//    splits reuse before the arrays grow. `finish` (the stroke's release) moves the last live
//    entries into the holes and rebuilds the corner table.
//
// Frozen vertices are never moved or collapsed and no edge at a frozen vertex is split or flipped,
// so a triangle of frozen vertices only is never changed. Quad meshes become
// triangle meshes at the first change.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <queue>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/stroke_record.h"
#include "scene/corner_table.h"
#include "scene/types.h"

namespace kerovan {

// What the release's compaction rewrote: the slots that received a moved vertex, the faces it
// rewrote (moved, or naming a moved vertex), and the vertex count before it (every vertex from
// the new count up to that one is gone). `rebuilt`: the corner table was built anew.
struct DynTopoFinish {
  std::vector<int32_t> vertices, faces;
  int32_t vertexCountBefore = 0;
  int32_t width = 0;
  bool rebuilt = false;
};

struct DynTopoStep {
  int32_t splits = 0;
  int32_t collapses = 0;
  int32_t flips = 0;
  bool budgetReached = false; // stopped splitting at maxNewVertices
};

// Per-vertex and per-face bookkeeping handed from one stroke's remeshing to the next, so that a
// stroke does not clear arrays as long as the mesh: between strokes every entry is clean (flags 0,
// no list), and finish() cleans only the entries the stroke touched.
struct DynTopoScratch {
  std::vector<uint8_t> vFlags, fFlags;
  std::vector<uint32_t> listOf;
};

// An orthogonal linear map of model space (row-major): a mirror or a rotation of the symmetry.
struct DynTopoIsometry {
  std::array<float, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  TGLCoord apply(const TGLCoord& p) const {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
            m[6] * p.x + m[7] * p.y + m[8] * p.z};
  }
};

class DynamicTopology {
public:
  // Attaches to `record` (a closed manifold triangle or quad mesh). Builds the corner table when it
  // does not cover the record, and for a quad mesh (a pass over its faces). With `scratch`, its
  // clean arrays are used and given back clean by finish().
  explicit DynamicTopology(TGeosphera& record, DynTopoScratch* scratch = nullptr);

  // Ops within the sphere (centre, radius): edges whose two ends lie inside it are worked on; the
  // region is reached from `seeds` (vertices of the footprint; those outside the sphere are
  // ignored) along edges inside the sphere. `target` is the edge length in world units.
  DynTopoStep refine(std::span<const int32_t> seeds, const TGLCoord& centre, float radius,
                     float target);
  // The same, with every operation repeated at once on its images under `maps` (a group: the
  // identity first, then e.g. the mirror of the symmetry), so that a mesh symmetric under them
  // stays so. The region is the union of the images of the sphere. A vertex's image is the
  // region vertex at its mapped position (found by position, kept for the stroke and checked
  // against the positions at every use); an edge whose image is not found (an asymmetric part)
  // is worked on alone, as by the call above. A vertex its own image stays on its mirror.
  DynTopoStep refine(std::span<const int32_t> seeds, const TGLCoord& centre, float radius,
                     float target, std::span<const DynTopoIsometry> maps);

  // Vertices that moved, were created or got new normals, and faces that were rewritten or
  // appended since the last clearChanges(); each listed once, ascending.
  std::vector<int32_t> changedVertices() const;
  std::vector<int32_t> changedFaces() const;
  // Vertices removed since the last clearChanges() and not reused since; ascending.
  std::vector<int32_t> removedVertices() const;
  void clearChanges();

  // Writes the corner table rows of every vertex whose faces changed since the last call, so
  // that the table reads as a rebuild over the live faces would (a removed face is listed by no
  // row). Costs those rows only. False when a row needs more than the table's width (the caller
  // rebuilds it wider, or lives with the cut row until finish()).
  bool updateCornerTable();
  bool topologyChanged() const { return topologyChanged_; }

  // Compacts the arrays (no removed slot left) and brings Valence and the corner table up to date:
  // in place, costing the moved entries, unless a row outgrew the table's width (rebuilt wider).
  // The object is detached afterwards (refine must not be called again).
  DynTopoFinish finish();

  // Empty when the face lists agree with the faces and no live face uses a removed vertex, else
  // the first disagreement. Walks every loaded vertex: for tests.
  std::string selfCheck();

  // Splits budget per refine call; stops runaway growth when the target is tiny against the mesh.
  int32_t maxNewVertices = 200000;
  // Sweeps of split / collapse / flip / relax per refine call.
  int32_t passes = 1;
  // The stroke's undo record: every vertex and face slot is kept there before it is first
  // written (none while null).
  StrokeRecorder* recorder = nullptr;

private:
  using FaceList = std::vector<uint32_t>;
  FaceList* faces(uint32_t v);
  bool edgeFaces(uint32_t a, uint32_t b, uint32_t& f1, uint32_t& f2);
  // Edge (a, b) between unfrozen vertices with its faces f1 (a -> b) and f2 (b -> a) and their
  // third vertices c and d, distinct and loaded.
  struct Diamond {
    uint32_t f1 = 0, f2 = 0, c = 0, d = 0;
  };
  static constexpr uint32_t kNoVertex = UINT32_MAX;
  bool diamond(uint32_t a, uint32_t b, Diamond& q);
  void ringOf(const FaceList& list, std::vector<uint32_t>& ring) const;
  void blendAttributes(uint32_t into, uint32_t a, uint32_t b);
  uint32_t third(uint32_t f, uint32_t a, uint32_t b) const;
  bool frozen(uint32_t v) const;
  bool inside(uint32_t v) const;
  float length(uint32_t a, uint32_t b) const;
  uint32_t newVertex();
  uint32_t newFace();
  void killFace(uint32_t f, uint32_t keep);
  void markFace(uint32_t f, bool rows = true);
  bool writeRow(uint32_t v);
  void rowChanged(uint32_t v) {
    if (vFlags_[v] & kRowDirty) return;
    vFlags_[v] |= kRowDirty;
    rowDirty_.push_back(v);
  }
  void keepV(uint32_t v) {
    if (recorder) recorder->keepVertex(r_, v);
  }
  void keepF(uint32_t f) {
    if (recorder) recorder->keepFace(r_, f);
  }
  void markVertex(uint32_t v) {
    if (vFlags_[v] & kChanged) return;
    vFlags_[v] |= kChanged;
    changedV_.push_back(v);
  }
  void collectRegion(std::span<const int32_t> seeds);
  std::vector<uint64_t> regionEdges();
  // Where refine() starts: the sphere, the lengths, the region.
  void beginRefine(std::span<const int32_t> seeds, const TGLCoord& centre, float radius,
                   float target);
  using SplitQueue = std::priority_queue<std::pair<float, uint64_t>>; // longest edge on top
  void offerSplit(SplitQueue& queue, uint32_t a, uint32_t b) const;
  std::vector<std::pair<float, uint64_t>> shortEdges(std::span<const uint64_t> edges) const;
  struct RegionEdge {
    uint32_t a, b, c, d; // a < b; c after b in a's face a -> b, d in the face b -> a (or none)
  };
  std::vector<RegionEdge> regionEdgesWithOpposites();
  bool flipHopeless(const RegionEdge& e) const;
  void flipsDone(); // the flip pass is over: its marks go
  // The new vertex, or kNoVertex where the edge cannot be split; `q` the edge's diamond.
  uint32_t split(uint32_t a, uint32_t b, Diamond& q);
  bool collapse(uint32_t a, uint32_t b);
  bool flip(uint32_t a, uint32_t b);
  void relax();
  void updateNormals();
  void toTriangles();

  // The symmetric refinement. An orbit is an edge with its distinct images: `of[k]` is the
  // index in `edges` of the image of edges[0] under map k.
  struct Orbit {
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    std::vector<uint32_t> of;
  };
  struct SplitDone {
    uint32_t m, a, b, c, d;
  };
  uint32_t imageOf(size_t k, uint32_t v) const;
  void pairRegion();
  bool orbit(uint32_t a, uint32_t b, Orbit& o);
  static uint32_t findEdge(const Orbit& o, uint32_t a, uint32_t b);
  void orbitPositions(const Orbit& o, const TGLCoord& p, std::vector<TGLCoord>& at) const;
  void pairImages(const std::vector<std::vector<uint32_t>>& imageEdge,
                  const std::vector<uint32_t>& made);
  std::vector<std::vector<uint32_t>> imageEdges(const Orbit& o) const;
  bool splitAllowed(uint32_t a, uint32_t b, const TGLCoord& p);
  bool splitOrbit(const Orbit& o, int depth);
  bool collapseOrbit(const Orbit& o);
  // What collapse(a, b) or flip(a, b) writes, to put back an orbit's collapses or flips when a
  // later one of them turns out not to be allowed after the earlier ones.
  struct CollapseSave {
    uint32_t a = 0, b = 0, f1 = 0, f2 = 0;
    std::vector<std::pair<uint32_t, FaceList>> lists;
    std::vector<std::pair<uint32_t, std::array<uint32_t, 3>>> faces;
    std::vector<std::pair<uint32_t, uint8_t>> valences;
    TGLCoord position[2], rest[2];
    TRGBA colour[2];
    TGLUV uv[2];
    uint8_t state[2] = {0, 0};
    size_t freeF = 0, freeV = 0, removed = 0;
  };
  bool saveCollapse(uint32_t a, uint32_t b, CollapseSave& save);
  void restoreCollapse(const CollapseSave& save);
  bool flipOrbit(const Orbit& o);
  bool relaxTarget(uint32_t v, TGLCoord& q) const;
  bool movable(uint32_t v, const TGLCoord& q) const;
  bool mirroredFan(uint32_t v, size_t k, uint32_t image) const;
  void relaxSymmetric();
  void mirrorNormals();

  TGeosphera& r_;
  // Per vertex and per face: bits of the lists below that hold it (so each list holds it once)
  // and whether it is removed. Dense arrays: a bit test per lookup instead of a hash.
  enum : uint8_t {
    kChanged = 1,    // in changedV_ / changedF_
    kRowDirty = 2,   // vertex: in rowDirty_; face: in dirtyF_
    kSeen = 4,       // vertex: in the region being collected
    kNormal = 8,     // vertex: its normal is being recomputed
    kNew = 16,       // vertex: made by this refine call
    kDead = 32,      // removed, its slot on the free list
    kOrbitDone = 64, // vertex: relaxed with its images in this sweep, or listed by pairRegion()
    kFlipped = 128,  // vertex: one of a flip's four in the flip pass under way
  };
  bool deadV(uint32_t v) const { return vFlags_[v] & kDead; }
  bool deadF(uint32_t f) const { return fFlags_[f] & kDead; }
  FaceList& newList(uint32_t v);
  std::vector<uint8_t> vFlags_, fFlags_;
  static constexpr uint32_t kNoList = ~0u;
  std::vector<uint32_t> listOf_; // per vertex: its face list in lists_, or kNoList (not loaded)
  std::deque<FaceList> lists_;   // a deque: loading a list leaves the others where they are
  std::vector<uint32_t> loaded_; // vertices with a list, in the order loaded
  std::vector<uint32_t> newV_;   // vertices made by the refine call in progress
  std::vector<uint32_t> freeV_, freeF_;
  // Each entry once (the flags above say which lists hold it).
  std::vector<uint32_t> changedV_, changedF_, dirtyF_, removedV_, rowDirty_;
  std::vector<uint32_t> rowScratch_, queue_;
  std::vector<uint32_t> ringA_, ringB_;     // scratch of collapse()
  mutable std::vector<uint32_t> relaxRing_; // scratch of relaxTarget()
  std::vector<uint32_t> region_;
  TGLCoord centre_;
  float radius2_ = 0, lo_ = 0, hi_ = 0, target_ = 0;
  uint32_t tableRows_ = 0;
  bool topologyChanged_ = false;
  bool rowsCut_ = false;          // a row needed more than the table's width
  bool valencesExact_ = true;     // Valence counts the triangles round each vertex
  std::vector<uint32_t> flipped_; // the vertices marked kFlipped
  DynTopoScratch* scratch_ = nullptr;

  // Symmetric refinement (empty `centres_` otherwise): the maps, the images of the centre past
  // the identity, and per map past the identity each paired vertex's image.
  std::vector<DynTopoIsometry> maps_;
  std::vector<TGLCoord> centres_;
  std::vector<std::unordered_map<uint32_t, uint32_t>> image_;
  float tolerance_ = 0;               // of a position against its image's
  bool dryRun_ = false;               // collapse / flip: the checks only, nothing written
  const TGLCoord* splitAt_ = nullptr; // split: the new vertex there instead of on the curve
  std::vector<SplitDone> splitsDone_;
};

} // namespace kerovan
