// Sketch spheres and their conversion into one mesh through a metaball field: J. F. Blinn, "A
// Generalization of Algebraic Surface Drawing", ACM TOG 1982, with the field R / d^4, polygonized
// by marching cubes (marching_cubes.h).
#include "topology/sketch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "io/model_reader.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "topology/marching_cubes.h"
#include "topology/weld.h"

namespace kerovan {

// ---------------------------------------------------------------------------------------------
// Placing spheres

namespace {

enum class DepthAxis { None, X, Z };

// The axis the camera looks along, judged from the yaw; none on the diagonals.
DepthAxis depthAxis(double yaw) {
  if ((yaw > 45 && yaw < 135) || (yaw > 225 && yaw < 315)) return DepthAxis::X;
  if ((yaw > 135 && yaw < 225) || (yaw > 315 && yaw < 360) || (yaw > 0 && yaw < 45))
    return DepthAxis::Z;
  return DepthAxis::None;
}

bool insideView(float c) {
  return c > -100.0f && c < 100.0f;
}

} // namespace

std::optional<float> sketchReference(const TGLCoord& vertex, double yawDegrees) {
  switch (depthAxis(yawDegrees)) {
  case DepthAxis::X:
    return vertex.x;
  case DepthAxis::Z:
    return vertex.z;
  case DepthAxis::None:
    break;
  }
  return std::nullopt;
}

std::optional<SketchPair> sketchPair(const TGLCoord& hit, float reference, double yawDegrees,
                                     bool haveReference) {
  if (!insideView(hit.x) || !insideView(hit.y) || !insideView(hit.z)) return std::nullopt;
  TGLCoord p = hit;
  if (haveReference) {
    const DepthAxis axis = depthAxis(yawDegrees);
    if (axis == DepthAxis::X) p.x = reference;
    if (axis == DepthAxis::Z) p.z = reference;
  }
  return SketchPair{p, {p.x, p.y, -p.z}};
}

SketchSphereResult placeSketchSphere(Scene& scene, const std::filesystem::path& sphereModel,
                                     const TGLCoord& centre, float size) {
  SketchSphereResult result;
  const float radius = size / 2;
  std::string name;
  try {
    // The object is made whole beside the scene, which then grows by a move.
    TGeosphera sphere;
    sphere.FaceKind = kTriangleMesh;
    sphere.Name = "Sphere" + std::to_string(scene.objects.size());
    name = sphere.Name; // the reader names the object after the file's group
    sphere.Offset[0] = centre.x;
    sphere.Offset[1] = centre.y;
    sphere.Offset[2] = centre.z;
    sphere.Center = {0, 0, 0};
    sphere.Scale[0] = sphere.Scale[1] = sphere.Scale[2] = 1.0f;
    sphere.ObjectColor = TObjectColor{122, 122, 122, 178};
    sphere.TextureId = 7;
    sphere.Size = radius;
    sphere.EditMode = 2;
    sphere.Visible = 1;
    sphere.StateSpare.assign(1, 0);             // an empty mesh that is still a whole record
    scene.objects.push_back(std::move(sphere)); // all or nothing: records move without throwing
  } catch (const std::bad_alloc&) {
    result.messages.push_back({MessageKind::Error, kMsgFailedToLoadModel});
    return result;
  } catch (const std::length_error&) {
    result.messages.push_back({MessageKind::Error, kMsgFailedToLoadModel});
    return result;
  }
  result.index = static_cast<int32_t>(scene.objects.size() - 1);
  scene.CurrentObject = result.index;
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());

  ReadResult read = readModelIntoScene(scene, sphereModel, 1, size);
  result.messages = std::move(read.messages);
  result.modelRead = read.ok;
  if (read.ok) {
    // The reader filled the record from the file: put back what a sketch sphere carries.
    TGeosphera& o = scene.objects[static_cast<size_t>(result.index)];
    o.Name.swap(name);
    o.Size = radius;
    o.Center = {0, 0, 0};
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Converting

int64_t sketchGridCells(float resolution) {
  if (!std::isfinite(resolution)) return 0;
  const double steps = std::nearbyint(double(resolution));
  if (steps < 1) return 0;
  if (steps > double(std::numeric_limits<int64_t>::max() / kSketchCellsPerStep))
    return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(steps) * kSketchCellsPerStep;
}

std::vector<int32_t> crowdedSketchObjects(const Scene& scene) {
  const size_t count = scene.objects.size();
  std::vector<char> gone(count, 0);
  std::vector<int32_t> crowded;
  auto offset = [&](size_t i) {
    const float* o = scene.objects[i].Offset;
    return TGLCoord{o[0], o[1], o[2]};
  };
  // Pairs i <= j in order; a sphere that drops out takes no further part in the pass.
  for (size_t i = 0; i < count; ++i) {
    if (gone[i]) continue;
    const TGLCoord a = offset(i);
    for (size_t j = i; j < count; ++j) {
      if (gone[j]) continue;
      const float d = distance(a, offset(j));
      if (d > 0 && d < kSketchCrowdedDistance) {
        gone[j] = 1;
        crowded.push_back(static_cast<int32_t>(j));
      }
    }
  }
  std::sort(crowded.begin(), crowded.end());
  return crowded;
}

std::vector<TMetaBall> sketchMetaballs(const Scene& scene, std::span<const int32_t> crowded) {
  std::vector<TMetaBall> balls;
  balls.reserve(scene.objects.size() - crowded.size());
  size_t next = 0; // the next crowded index to skip
  for (size_t i = 0; i < scene.objects.size(); ++i) {
    if (next < crowded.size() && static_cast<size_t>(crowded[next]) == i) {
      ++next;
      continue;
    }
    const TGeosphera& o = scene.objects[i];
    const float strength =
        i == 0 ? 9.0f * o.Size : static_cast<float>(double(o.Size) * double(o.Size) / 6.0);
    balls.push_back({strength, o.Offset[0], o.Offset[1], o.Offset[2]});
  }
  return balls;
}

namespace {

template <typename Field> void soupRecord(const Field& field, TGeosphera& soup) {
  Tvertices vertices;
  polygonize(field, kSketchThreshold, vertices);
  if (vertices.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw std::length_error("sketch soup");
  Tfaces faces(vertices.size());
  for (size_t c = 0; c < faces.size(); ++c) faces[c] = static_cast<uint32_t>(c);
  soup.FaceKind = kTriangleMesh;
  soup.VertexCount = static_cast<int32_t>(vertices.size());
  soup.IndexCount = static_cast<int32_t>(faces.size());
  soup.Vertices = std::move(vertices);
  soup.Faces = std::move(faces);
  soup.Normals.clear();
  soup.RestVertices.clear();
  soup.Colors.clear();
  soup.UV.clear();
  soup.VertexState.clear();
  soup.StateSpare.clear();
  soup.Quads.clear();
}

} // namespace

void sketchSoupRecord(const FieldGrid& grid, TGeosphera& soup) {
  soupRecord(grid, soup);
}

void sketchSoupRecord(const FieldSamples& samples, TGeosphera& soup) {
  soupRecord(samples, soup);
}

int32_t finishSketchMesh(TGeosphera& soup, int32_t& weldedPairs) {
  weldByExactPosition(soup);
  weldedPairs = weldByDistance(soup, kSketchWeldTolerance, kSketchWeldFloatSteps);
  buildQuadList(soup);
  const int32_t width = cornerWidth(soup);
  buildCornerTable(soup, width);
  allNormals(soup); // the welds keep every index in range, so this cannot fail
  return width;
}

namespace {

// Deletes objects without a word, the way the object panel's silent delete does: from the highest
// index down, each later object moving down by one. Records move without allocating.
void removeObjectsSilently(Scene& scene, std::span<const int32_t> ascending) noexcept {
  for (auto it = ascending.rbegin(); it != ascending.rend(); ++it)
    scene.objects.erase(scene.objects.begin() + *it);
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
  scene.CurrentObject = 0;
}

ConvertResult failure(const char* text) {
  ConvertResult r;
  r.messages.push_back({MessageKind::Error, text});
  return r;
}

} // namespace

ConvertResult convertSketch(Scene& scene, float resolution, const SketchProgress& progress) {
  const int64_t cells = sketchGridCells(resolution);
  if (cells == 0) return failure(kMsgSketchResolution);
  // (n + 1)^3 points must be countable before anything is allocated.
  const double points = std::pow(double(cells) + 1, 3);
  if (double(cells) + 1 > double(std::numeric_limits<int32_t>::max()) ||
      points * double(sizeof(float)) > double(std::numeric_limits<ptrdiff_t>::max()))
    return failure(kMsgSketchOutOfMemory);

  ConvertResult result;
  TGeosphera mesh;
  std::vector<int32_t> crowded;
  int32_t width = 0;
  // Shares of the work, as measured at resolution 10: the field takes most of it.
  constexpr double kFieldShare = 0.85, kSoupShare = 0.1;
  auto report = [&](double done) {
    if (progress) progress(done);
  };
  try {
    report(0);
    crowded = crowdedSketchObjects(scene);
    const std::vector<TMetaBall> balls = sketchMetaballs(scene, crowded);
    // The sampled field is by far the largest allocation.
    FieldSamples field =
        sampleSketchMetaballs(static_cast<int32_t>(cells + 1), kSketchHalfSize, balls,
                              [&](double done) { report(kFieldShare * done); });
    sketchSoupRecord(field, mesh);
    field = FieldSamples{}; // returned before the welds need their memory
    report(kFieldShare + kSoupShare);
    width = finishSketchMesh(mesh, result.weldedPairs);
    report(1);
    result.metaballs = static_cast<int32_t>(balls.size());
  } catch (const std::bad_alloc&) {
    return failure(kMsgSketchOutOfMemory);
  } catch (const std::length_error&) {
    return failure(kMsgSketchOutOfMemory);
  }

  // Commit; nothing below allocates. The crowded spheres go first, then every remaining sphere
  // drops out with the object count, leaving object 0 with the new mesh.
  removeObjectsSilently(scene, crowded);
  scene.objects.erase(scene.objects.begin() + 1, scene.objects.end());
  TGeosphera& base = scene.objects[0];
  swapMesh(base, mesh);
  base.Visible = 1;
  // The new mesh is no subdivision of anything: a stale level would let "UnSubdivide" coarsen it.
  base.Level = 0;
  base.LevelVertexCounts.clear();
  scene.ObjectCount = 1;
  scene.CurrentObject = 0;
  scene.CornerWidth = width;
  scene.TouchedList.clear();
  scene.FootprintList.clear();
  result.converted = true;
  result.crowded = static_cast<int32_t>(crowded.size());
  return result;
}

} // namespace kerovan
