/*
 * Computes the derived data of a mesh record: normals, quad list, corner counts and the
 * vertex-to-corner table, along with small vector helpers and two process memory calls. Normals
 * are built in two passes, one normal per triangle and then an average per vertex gathered through
 * the corner table. That table must therefore be built from the present faces before allNormals or
 * touchedNormals runs; both check its row count, which does not reveal faces changed since.
 * touchedNormals serves edits by recomputing the triangles around the listed vertices directly
 * from the positions.
 */
#include "scene/geometry.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

#include <tbb/parallel_for.h>

namespace kerovan {

namespace {
constexpr const char* kAllNormalsError = "Error in vertex normal creating! Error 94";
constexpr const char* kTouchedNormalsError = "Error in vertex normal creating! Error 93";

// Below this many elements the parallel loops are not worth their start-up.
constexpr size_t kParallelGrain = 16384;

// Sums in double so that adding many float vectors loses little precision.
struct Sum3 {
  double x = 0, y = 0, z = 0;
  void add(const TGLCoord& v) { x += v.x, y += v.y, z += v.z; }
};

// The count must not be zero. Normals that cancel out give a zero vector, which
// normalizeComponents hands back unchanged.
TGLCoord averagedNormal(const Sum3& s, int count) {
  return normalizeComponents(static_cast<float>(s.x / count), static_cast<float>(s.y / count),
                             static_cast<float>(s.z / count));
}

// Tests the whole index list up front so that triangleNormals can index the vertices unchecked.
// Tasks can only lower the flag, and parallel_for waits for them all before it is read, so relaxed
// stores are enough.
bool facesInRange(const TGeosphera& r) {
  if (r.Faces.size() < static_cast<size_t>(std::max(r.IndexCount, 0))) return false;
  const uint32_t n = static_cast<uint32_t>(std::max(r.VertexCount, 0));
  const uint32_t* f = r.Faces.data();
  const size_t count = static_cast<size_t>(std::max(r.IndexCount, 0));
  std::atomic<bool> inRange{true};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kParallelGrain * 16), [&](auto range) {
    bool ok = true;
    for (size_t i = range.begin(); i < range.end(); ++i) ok &= f[i] < n;
    if (!ok) inRange.store(false, std::memory_order_relaxed);
  });
  return inRange.load();
}
} // namespace

float distance(const TGLCoord& a, const TGLCoord& b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Halves the exponent by shifting the float's bits relative to those of 1.0. The result is exact
// for 4 (gives 2) but approximate in between: 2 gives 1.5. Zero gives a tiny positive number, not
// zero, so don't compare the result with 0.
float fastSqrt(float x) {
  const int32_t i = std::bit_cast<int32_t>(x);
  return std::bit_cast<float>(((i - 0x3F800000) >> 1) + 0x3F800000);
}

float fastDistance(const TGLCoord& a, const TGLCoord& b) {
  const TGLCoord d = subtract(a, b);
  return fastSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

TGLCoord normalizeComponents(float x, float y, float z) {
  // Squared in double, where the squares of large or tiny floats neither overflow nor vanish.
  const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  if (len == 0) return {x, y, z};
  return {static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len)};
}

TGLCoord normalize(const TGLCoord& v) {
  return normalizeComponents(v.x, v.y, v.z);
}

TGLCoord fastNormalize(const TGLCoord& v) {
  const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
  // Written as a negated comparison so that NaN also lands here; such a vector is returned as it
  // is, while a zero length gives the zero vector.
  if (!(sq > 0)) return sq == 0 ? TGLCoord{0, 0, 0} : v;
  const float inv = 1.0f / std::sqrt(sq);
  return {v.x * inv, v.y * inv, v.z * inv};
}

// The cross product of two edges, so the winding sets the direction: (0,0,0), (1,0,0), (0,1,0)
// gives (0,0,1). A triangle without area gives the zero vector, which adds no direction to a
// vertex average.
TGLCoord triangleNormal(const TGLCoord& p1, const TGLCoord& p2, const TGLCoord& p3) {
  const TGLCoord a = subtract(p1, p2), b = subtract(p2, p3);
  return fastNormalize({a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x});
}

TGLCoord centroid(const TGeosphera& record) {
  Sum3 s;
  const size_t n = std::min<size_t>(std::max(record.VertexCount, 0), record.Vertices.size());
  if (n == 0) return {0, 0, 0};
  for (size_t i = 0; i < n; ++i) s.add(record.Vertices[i]);
  return {static_cast<float>(s.x / n), static_cast<float>(s.y / n), static_cast<float>(s.z / n)};
}

void buildQuadList(TGeosphera& record) {
  if (record.FaceKind != kQuadMesh) {
    record.Quads = Tfaces{}; // released, not just emptied
    return;
  }
  const size_t count = std::min<size_t>(std::max(record.IndexCount, 0), record.Faces.size());
  const size_t pairs = count / 6;
  record.Quads.resize(pairs * 4);
  const uint32_t* f = record.Faces.data();
  uint32_t* q = record.Quads.data();
  for (size_t j = 0; j < pairs; ++j, f += 6, q += 4) {
    // Relies on the sixth index being the quad's fourth corner: faces 0 1 2 0 2 3 become the quad
    // 0 1 2 3. Fewer than six indices left at the end are ignored.
    q[0] = f[0], q[1] = f[1], q[2] = f[2], q[3] = f[5];
  }
}

// Keeps the per-vertex arrays at one length; StateSpare has one entry more. Faces are untouched,
// so after shrinking, the caller must see to indices at or above n.
void resizeVertexArrays(TGeosphera& r, size_t n) {
  r.Vertices.resize(n);
  r.Normals.resize(n);
  r.Colors.resize(n);
  r.UV.resize(n);
  r.RestVertices.resize(n);
  r.VertexState.resize(n);
  r.Valence.resize(n);
  r.StateSpare.resize(n + 1);
  r.VertexCount = static_cast<int32_t>(n);
}

// Fills Valence and returns the row width for buildCornerTable, or 0 when no vertex is used. A
// quad counts once for each of its four corners, not for its six indices.
int32_t cornerWidth(TGeosphera& record) {
  const uint32_t n = static_cast<uint32_t>(std::max(record.VertexCount, 0));
  const size_t count = std::min<size_t>(std::max(record.IndexCount, 0), record.Faces.size());
  const uint32_t* f = record.Faces.data();
  // Count exactly, then derive the wrapping byte: the largest byte value ever reached is
  // min(count, 255), and the byte left behind is count mod 256.
  MeshArray<uint32_t> counts = zeroedArray<uint32_t>(n);
  auto bump = [&](uint32_t v) {
    if (v < n) ++counts[v];
  };
  if (record.FaceKind == kQuadMesh) {
    for (size_t q = 0; q + 6 <= count; q += 6)
      bump(f[q]), bump(f[q + 1]), bump(f[q + 2]), bump(f[q + 5]);
  } else {
    for (size_t t = 0; t + 3 <= count; t += 3) bump(f[t]), bump(f[t + 1]), bump(f[t + 2]);
  }
  if (record.Valence.size() != n) record.Valence = uninitializedArray<uint8_t>(n); // all written
  uint32_t largest = 0;
  bool anyFace = false;
  for (uint32_t v = 0; v < n; ++v) {
    // A vertex counted 300 times stores 44 here, but enters the largest count as 255.
    record.Valence[v] = static_cast<uint8_t>(counts[v] & 0xFF);
    largest = std::max(largest, std::min<uint32_t>(counts[v], 255));
    anyFace |= counts[v] != 0;
  }
  // One more than the largest count, so in a triangle mesh with no count above 255 even the
  // longest row ends in an empty cell: a largest count of 6 gives width 7.
  return anyFace ? static_cast<int32_t>(largest) + 1 : 0;
}

void buildCornerTable(TGeosphera& record, int32_t width) {
  const size_t count = std::min<size_t>(std::max(record.IndexCount, 0), record.Faces.size());
  record.VertexCorners.build({record.Faces.data(), count}, record.VertexCount, width);
}

// Returns an empty array when an index or the vertex array is out of step with the counts; callers
// detect this by comparing its size with the triangle count. Each triangle writes its own entry,
// so the loop needs no locking.
MeshArray<TGLCoord> triangleNormals(const TGeosphera& record) {
  const size_t triangles = static_cast<size_t>(std::max(record.IndexCount, 0)) / 3;
  if (!facesInRange(record) || record.Vertices.size() < static_cast<size_t>(record.VertexCount))
    return {};
  MeshArray<TGLCoord> normals = uninitializedArray<TGLCoord>(triangles);
  const uint32_t* f = record.Faces.data();
  const TGLCoord* v = record.Vertices.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, triangles, kParallelGrain), [&](auto range) {
    for (size_t t = range.begin(); t < range.end(); ++t)
      normals[t] = triangleNormal(v[f[3 * t]], v[f[3 * t + 1]], v[f[3 * t + 2]]);
  });
  return normals;
}

std::optional<std::string> allNormals(TGeosphera& record) {
  const size_t n = static_cast<size_t>(std::max(record.VertexCount, 0));
  // The scratch comes first: when it cannot be had, the old normals stay. Faces out of range
  // leave it empty, which the second pass reports.
  MeshArray<TGLCoord> faceNormals;
  // With a table of the wrong size the second pass fails whatever it is given, so the triangle
  // pass is skipped.
  if (record.VertexCorners.rowCount() == static_cast<int32_t>(n)) {
    record.Vertices.resize(n);
    faceNormals = triangleNormals(record);
  }
  return allNormals(record, faceNormals);
}

// Takes triangle normals already computed, which must come from the present faces and positions,
// as their number is all that is checked. On a mismatch the normals are all set to zero and the
// error is returned.
std::optional<std::string> allNormals(TGeosphera& record, const MeshArray<TGLCoord>& faceNormals) {
  const size_t n = static_cast<size_t>(std::max(record.VertexCount, 0));
  const size_t triangles = static_cast<size_t>(std::max(record.IndexCount, 0)) / 3;
  const bool usable =
      faceNormals.size() == triangles && record.VertexCorners.rowCount() == static_cast<int32_t>(n);
  // Each vertex averages the normals of its recorded corners' triangles. Every entry is
  // written below, so the array is not cleared first.
  if (record.Normals.size() != n) {
    Tvertices fresh = uninitializedArray<TGLCoord>(n);
    record.Normals.swap(fresh);
  }
  record.Vertices.resize(n);
  if (!usable) {
    std::fill(record.Normals.begin(), record.Normals.end(), TGLCoord{0, 0, 0});
    return kAllNormalsError;
  }
  const CornerTable& table = record.VertexCorners;
  TGLCoord* out = record.Normals.data();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kParallelGrain), [&](auto range) {
    for (size_t i = range.begin(); i < range.end(); ++i) {
      Sum3 s;
      int count = 0;
      // Corner p belongs to triangle p / 3, so corner 7 reads normal 2. Vertices gather from
      // shared data and write only their own entry, which lets the ranges run in parallel.
      for (uint32_t p : table.row(static_cast<int32_t>(i))) {
        if (p / 3 >= triangles) continue; // corner of an incomplete last triangle
        s.add(faceNormals[p / 3]);
        ++count;
      }
      out[i] = count > 0 ? averagedNormal(s, count) : TGLCoord{0, 0, 0};
    }
  });
  return std::nullopt;
}

// Empties touchedList on success and on failure alike. The vertices handled are appended to
// `changed` when it is given, without clearing what it already holds.
TouchedNormalsResult touchedNormals(TGeosphera& record, std::vector<int32_t>& touchedList,
                                    std::vector<int32_t>* changed) {
  TouchedNormalsResult result;
  const size_t n = static_cast<size_t>(std::max(record.VertexCount, 0));
  record.Normals.resize(n);
  record.Vertices.resize(n);
  record.VertexState.resize(n);
  const size_t triangles = static_cast<size_t>(std::max(record.IndexCount, 0)) / 3;
  if (record.VertexCorners.rowCount() != static_cast<int32_t>(n) ||
      record.Faces.size() < triangles * 3) {
    touchedList.clear();
    result.error = kTouchedNormalsError;
    return result;
  }
  // Taken after the resizes above, which may move the arrays.
  const uint32_t* f = record.Faces.data();
  const TGLCoord* v = record.Vertices.data();
  const uint8_t* state = record.VertexState.data();
  for (int32_t vertex : touchedList) {
    if (vertex < 0 || static_cast<size_t>(vertex) >= n) {
      // A bad vertex ends the pass with an error and a count of 0, but those before it keep their
      // new normals and stay in `changed`.
      result.error = kTouchedNormalsError;
      result.triangles = 0;
      break;
    }
    Sum3 s;
    int count = 0;
    for (uint32_t p : record.VertexCorners.row(vertex)) {
      // First index of the corner's triangle: corner 7 gives 6. The three vertices are
      // range-checked here because facesInRange is not run on this path.
      const size_t t = p - p % 3;
      if (t / 3 >= triangles) continue;
      const uint32_t a = f[t], b = f[t + 1], c = f[t + 2];
      if (a >= n || b >= n || c >= n) continue;
      // Triangles whose corners are all free are left out of the average, so the result can differ
      // from that of allNormals.
      if (state[a] == kVertexFree && state[b] == kVertexFree && state[c] == kVertexFree) continue;
      s.add(triangleNormal(v[a], v[b], v[c]));
      ++count;
    }
    // With no triangle counted the old normal stays, though the vertex is still reported as
    // changed.
    if (count > 0) record.Normals[vertex] = averagedNormal(s, count);
    // Counted per vertex: a triangle shared by two listed vertices adds 2.
    result.triangles += count;
    if (changed) changed->push_back(vertex);
  }
  touchedList.clear();
  return result;
}

// Asks the C library to hand free heap memory back to the system.
void trimMemory() {
  malloc_trim(0);
}

// The first two fields of statm are total and resident size in pages, hence the page size factor:
// 2560 pages of 4096 bytes are 10485760 bytes. Returns 0 when the file cannot be opened or parsed.
size_t residentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return got == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace kerovan
