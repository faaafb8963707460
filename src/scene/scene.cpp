/*
 * Resets and extends the scene's object list, exchanges whole meshes between two records, and
 * tests whether a record's arrays agree with each other. The object functions leave CurrentObject
 * on an entry that exists, and the swap is a commit step that cannot fail. The check only reads;
 * its later stages index arrays with values that earlier stages have proved in range, so the order
 * of its tests matters.
 */
#include "scene/scene.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace kerovan {

void resetScene(Scene& scene) {
  scene.objects.clear();
  scene.objects.emplace_back();
  scene.CurrentObject = 0;
  scene.UndoCounter = 3;
  scene.TouchedList.clear();
}

// Growing the vector may move every record, so references to objects taken before this call are no
// longer valid; the returned one lasts until the next growth at most.
TGeosphera& appendObject(Scene& scene) {
  scene.objects.emplace_back();
  scene.CurrentObject = static_cast<int32_t>(scene.objects.size() - 1);
  return scene.objects.back();
}

void prepareNewObject(TGeosphera& record, float loadScale) {
  record.FaceKind = kTriangleMesh;
  record.TextureId = 7;
  record.Scale[0] = record.Scale[1] = record.Scale[2] = 1.0f;
  record.ObjectColor = TObjectColor{};
  record.Size = loadScale;
  record.Center = {0, 0, 0};
  record.Visible = 1;
}

// A vector swaps without throwing only if its allocator allows it, which holds here because
// MeshAllocator has no state. An allocator with state would stop the build at this point.
static_assert(std::is_nothrow_swappable_v<Tvertices> && std::is_nothrow_swappable_v<Tfaces> &&
                  std::is_nothrow_swappable_v<CornerTable>,
              "committing a staged mesh must not be able to fail");

void swapMesh(TGeosphera& a, TGeosphera& b) noexcept {
  using std::swap;
  swap(a.VertexCount, b.VertexCount);
  swap(a.IndexCount, b.IndexCount);
  swap(a.FaceKind, b.FaceKind);
  swap(a.Vertices, b.Vertices);
  swap(a.Normals, b.Normals);
  swap(a.Colors, b.Colors);
  swap(a.Faces, b.Faces);
  swap(a.Quads, b.Quads);
  swap(a.UV, b.UV);
  swap(a.Valence, b.Valence);
  swap(a.VertexState, b.VertexState);
  swap(a.StateSpare, b.StateSpare);
  swap(a.VertexCorners, b.VertexCorners);
  swap(a.RestVertices, b.RestVertices);
}

std::string checkConsistency(const TGeosphera& r) {
  // The clamp keeps a negative count from becoming a huge size_t before the next line rejects it.
  const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
  if (r.VertexCount < 0) return "negative VertexCount";
  if (r.Vertices.size() != n) return "Vertices length differs from VertexCount";
  if (r.Normals.size() != n) return "Normals length differs from VertexCount";
  if (r.Colors.size() != n) return "Colors length differs from VertexCount";
  if (r.UV.size() != n) return "UV length differs from VertexCount";
  if (r.VertexState.size() != n) return "VertexState length differs from VertexCount";
  if (r.RestVertices.size() != n) return "RestVertices length differs from VertexCount";
  if (r.StateSpare.size() != n + 1) return "StateSpare length differs from VertexCount + 1";

  if (r.IndexCount < 0 || r.Faces.size() != static_cast<size_t>(r.IndexCount))
    return "IndexCount differs from the length of Faces";
  if (r.IndexCount % (r.FaceKind == kQuadMesh ? 6 : 3) != 0)
    return "IndexCount is not a whole number of faces";
  // The per-vertex corner count at the end uses these indices as subscripts, so they must be
  // proved below n first.
  for (uint32_t v : r.Faces)
    if (v >= n) return "face index out of range";

  // Triangles 0 1 2 and 0 2 3 must give the quad 0 1 2 3: its fourth corner is the pair's sixth
  // index.
  const size_t quads = r.FaceKind == kQuadMesh ? static_cast<size_t>(r.IndexCount / 6) : 0;
  if (r.Quads.size() != quads * 4) return "Quads does not match the triangle pairs";
  for (size_t q = 0; q < r.Quads.size() / 4; ++q) {
    const uint32_t* f = &r.Faces[6 * q];
    const uint32_t* o = &r.Quads[4 * q];
    if (o[0] != f[0] || o[1] != f[1] || o[2] != f[2] || o[3] != f[5])
      return "Quads does not match the triangle pairs";
  }

  if (r.Level < 0 || r.LevelVertexCounts.size() != static_cast<size_t>(r.Level))
    return "LevelVertexCounts length differs from Level";

  const CornerTable& table = r.VertexCorners;
  if (table.rowCount() != static_cast<int32_t>(n)) return "corner table row count differs";
  std::vector<uint32_t> seen(n, 0);
  for (uint32_t v = 0; v < n; ++v) {
    auto row = table.row(static_cast<int32_t>(v));
    if (row.size() > static_cast<size_t>(std::max(table.width(), 0)))
      return "corner table row wider than its width";
    for (size_t k = 0; k < row.size(); ++k) {
      // The bound is tested first, so a stray entry is reported rather than used to read Faces.
      if (row[k] >= r.Faces.size() || r.Faces[row[k]] != v)
        return "corner table entry is not a corner of its vertex";
      if (k > 0 && row[k] <= row[k - 1]) return "corner table row not ascending";
    }
  }
  // Every row must hold the vertex's first corners, up to the width.
  for (size_t p = 0; p < r.Faces.size(); ++p) {
    // k is the number of corners of v before p. With corners 2, 5 and 9 and a width of 2, the row
    // must hold 2 and 5; the third lies past the width and is not looked up.
    const uint32_t v = r.Faces[p];
    const uint32_t k = seen[v]++;
    if (k < static_cast<uint32_t>(std::max(table.width(), 0)) &&
        table.at(static_cast<int32_t>(v), static_cast<int32_t>(k)) != p)
      return "corner table misses a corner";
  }
  return {};
}

} // namespace kerovan
