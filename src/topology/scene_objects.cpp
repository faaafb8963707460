/*
 * Adds, places, transforms, recolours, deletes and copies whole objects of a scene, each addressed
 * by its position in scene.objects. The scale and rotate tools write one step into the record's
 * Scale or Rotation, let transformObject bake it into the vertices and then set those fields back
 * to neutral, so the fields carry a step and not a history. Detach and mirror share one path that
 * builds a complete record apart from the scene and appends it last. Adding from a file appends
 * first, lets the model reader fill the object and takes it off again if the read fails.
 */
#include "topology/scene_objects.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <tbb/parallel_for.h>

#include "io/atomic_file.h"
#include "io/image_bmp.h"
#include "io/model_reader.h"
#include "io/text_file.h"
#include "scene/geometry.h"
#include "scene/scene.h"

namespace kerovan {

namespace {

// A blocked_range is split only while it is larger than this, so an object of up to 16384 vertices
// is handled in one piece; 40000 may be halved to 20000 and then to 10000, but no further.
constexpr size_t kParallelGrain = 16384;
constexpr int32_t kBlankTextureSide = 512;

Message error(const char* text) {
  return {MessageKind::Error, text};
}

// --- Group lines

// The reader's keyword of a line: everything before the first space.
bool isGroupLine(std::string_view line) {
  // Without a space, find gives npos and substr takes the whole line, so a bare "g" counts as
  // well.
  return line.substr(0, line.find(' ')) == "g";
}

// Stops at the second group line, so the rest of a composed file is not scanned. CR LF needs no
// special case: the text between the two characters is an empty line, which is not a group line.
// "g a", CR LF, "g b" thus gives one, still one, then two groups.
bool composedText(std::string_view text) {
  int groups = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (isGroupLine(text.substr(start, end - start)) && ++groups > 1) return true;
    start = end + 1;
  }
  return false;
}

// --- Transform

// Row-major 3 x 3 matrix and translation, in double: p' = m p + t.
struct Affine {
  // The default is the identity, which lets translation() fill in t alone.
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double t[3] = {0, 0, 0};
};

// a then b: p -> b(a(p)).
Affine then(const Affine& a, const Affine& b) {
  // Putting a into b gives b.m (a.m p + a.t) + b.t, hence the matrix product b.m a.m and the
  // translation b.m a.t + b.t. The order of the arguments matters, as turns about different axes
  // do not commute.
  Affine r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
    r.t[i] = b.m[i][0] * a.t[0] + b.m[i][1] * a.t[1] + b.m[i][2] * a.t[2] + b.t[i];
  }
  return r;
}

Affine translation(double x, double y, double z) {
  Affine r;
  r.t[0] = x, r.t[1] = y, r.t[2] = z;
  return r;
}

// Turn by `degrees` about `axis` (normalised; a zero axis stays zero) with the diagonal entries
// multiplied by `diagonal`, then translate by `offset`.
Affine axisAngle(const double (&axis)[3], double degrees, const double (&diagonal)[3],
                 const float (&offset)[3]) {
  double a[3] = {axis[0], axis[1], axis[2]};
  const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  if (length > 0)
    for (double& x : a) x /= length;
  const double theta = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta), u = 1 - c;
  Affine r;
  // Rodrigues' rotation formula. For the axis (0, 0, 1) and 90 degrees, c is about 0 and s is 1,
  // so m[1][0] is 1 and m[0][1] is -1: the point (1, 0, 0) goes to (0, 1, 0).
  r.m[0][0] = (a[0] * a[0] * u + c) * diagonal[0];
  r.m[0][1] = a[0] * a[1] * u - s * a[2];
  r.m[0][2] = a[0] * a[2] * u + s * a[1];
  r.m[1][0] = a[1] * a[0] * u + s * a[2];
  r.m[1][1] = (a[1] * a[1] * u + c) * diagonal[1];
  r.m[1][2] = a[1] * a[2] * u - s * a[0];
  r.m[2][0] = a[2] * a[0] * u - s * a[1];
  r.m[2][1] = a[2] * a[1] * u + s * a[0];
  r.m[2][2] = (a[2] * a[2] * u + c) * diagonal[2];
  for (int i = 0; i < 3; ++i) r.t[i] = offset[i];
  return r;
}

// The whole map of the scale and rotate tools for the record's current fields.
Affine objectTransform(const TGeosphera& r) {
  const TGLCoord& c = r.Center;
  Affine map = translation(-double(c.x), -double(c.y), -double(c.z));
  // Each step scales only the diagonal entry of its own turning axis. The rest of that row and
  // column is zero, because a turn leaves its axis alone, so the factor stretches along the axis
  // without distorting the turn.
  map = then(map, axisAngle({1, 0, 0}, r.Rotation[0], {r.Scale[0], 1, 1}, r.Offset));
  map = then(map, axisAngle({0, 0, 1}, r.Rotation[1], {1, r.Scale[1], 1}, r.Offset));
  map = then(map, axisAngle({0, 1, 0}, -double(r.Rotation[2]), {1, 1, r.Scale[2]}, r.Offset));
  return then(map, translation(c.x, c.y, c.z));
}

// --- Detach

// The new object of a detach, built apart from the scene.
TGeosphera detachedRecord(const TGeosphera& s, int source, bool mirror, bool everyVertex,
                          int32_t sceneCornerWidth) {
  // The loops below use one index for Vertices, RestVertices, Colors, UV and VertexState, and look
  // up newIndex by face corner without a range check. They need arrays of matching length and
  // corners below VertexCount.
  assert(isConsistent(s));
  TGeosphera r;
  r.Name = (mirror ? "Mirror " : "Detach ") + std::to_string(source);
  std::copy_n(s.Scale, 3, r.Scale);
  std::copy_n(s.Offset, 3, r.Offset);
  r.ObjectColor = s.ObjectColor;
  r.Center = s.Center;
  r.MaxCoord = s.MaxCoord;
  r.Visible = 1;
  r.EditMode = 2;
  r.FaceKind = kTriangleMesh;

  // New index of every selected source vertex, in source order.
  constexpr uint32_t kNotSelected = 0xFFFFFFFFu;
  const size_t n = static_cast<size_t>(std::max(s.VertexCount, 0));
  // Numbers the selection without gaps: with vertices 0, 2 and 3 of four selected, the entries are
  // 0, kNotSelected, 1 and 2. Vertices and faces are both renumbered through this table, which
  // keeps them in agreement.
  std::vector<uint32_t> newIndex(n, kNotSelected);
  uint32_t count = 0;
  for (size_t i = 0; i < n; ++i)
    if (everyVertex || s.VertexState[i] == kVertexFrozen) newIndex[i] = count++;

  r.VertexCount = static_cast<int32_t>(count);
  r.Vertices.resize(count);
  r.RestVertices.resize(count);
  r.Colors.resize(count);
  r.UV.resize(count);
  r.VertexState.assign(count, kVertexFree);
  r.StateSpare.assign(count + 1, 0);
  const double zSign = mirror ? -1.0 : 1.0;
  // Grows about the model origin, not the object's centre: a coordinate of 100 becomes 100.1 and 0
  // stays 0.
  auto grown = [](double v) { return static_cast<float>(1.001 * v); };
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = newIndex[i];
    if (k == kNotSelected) continue;
    const TGLCoord& p = s.Vertices[i];
    const TGLCoord& rest = s.RestVertices[i];
    r.Vertices[k] = {grown(p.x), grown(p.y), grown(zSign * p.z)};
    r.RestVertices[k] = {rest.x, rest.y, mirror ? -rest.z : rest.z};
    r.Colors[k] = mirror ? s.Colors[i] : TRGBA{1.0f, 1.0f, 1.0f, 1.0f};
    r.UV[k] = s.UV[i];
  }

  const size_t triangles = static_cast<size_t>(std::max(s.IndexCount, 0)) / 3;
  auto whole = [&](size_t t) {
    const uint32_t* f = &s.Faces[3 * t];
    return newIndex[f[0]] != kNotSelected && newIndex[f[1]] != kNotSelected &&
           newIndex[f[2]] != kNotSelected;
  };
  // Counting first lets Faces be sized exactly once, so the raw pointer used for filling stays
  // valid. Both passes must apply the same test, or the writes would no longer match the size.
  size_t kept = 0;
  for (size_t t = 0; t < triangles; ++t) kept += whole(t);
  r.Faces.resize(3 * kept);
  uint32_t* out = r.Faces.data();
  for (size_t t = 0; t < triangles; ++t) {
    if (!whole(t)) continue;
    const uint32_t* f = &s.Faces[3 * t];
    if (mirror)
      *out++ = newIndex[f[2]], *out++ = newIndex[f[1]], *out++ = newIndex[f[0]];
    else
      *out++ = newIndex[f[0]], *out++ = newIndex[f[1]], *out++ = newIndex[f[2]];
  }
  r.IndexCount = static_cast<int32_t>(r.Faces.size());

  buildQuadList(r);
  // The copy's valences never exceed the source's; a narrower scene-wide width still gets complete
  // rows for this object.
  buildCornerTable(r, std::max(sceneCornerWidth, cornerWidth(r)));
  allNormals(r); // built consistent above: cannot report an error
  // The copy turns and scales about its own middle (and the rotate tool's handle goes round it),
  // not about the source's, which a mirror image or a detached part lies away from.
  if (count > 0) r.Center = centroid(r);
  return r;
}

DetachResult detach(Scene& scene, int source, bool mirror, bool everyVertex) {
  // The default result has ok false, object -1 and no messages, so the caller has nothing to show.
  if (source < 0 || static_cast<size_t>(source) >= scene.objects.size()) return {};
  try {
    TGeosphera record = detachedRecord(scene.objects[static_cast<size_t>(source)], source, mirror,
                                       everyVertex, scene.CornerWidth);
    // Growing the vector may move the objects, so this comes after detachedRecord has finished
    // with its reference to the source. If it throws, the scene has not been touched yet.
    scene.objects.reserve(scene.objects.size() + 1);
    // Commit: nothing below allocates.
    scene.objects.push_back(std::move(record));
    scene.CurrentObject = static_cast<int32_t>(scene.objects.size() - 1);
    scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
    // The states are the selection that detachedRecord reads, so they are cleared only after the
    // copy is complete.
    for (TGeosphera& o : scene.objects)
      std::fill(o.VertexState.begin(), o.VertexState.end(), kVertexFree);
    return {true, scene.CurrentObject, {}};
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Both handlers fall through to here; a length_error, from a size beyond what a container can
  // hold, is reported as lack of memory too.
  return {false, -1, {error(kMsgObjectsOutOfMemory)}};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Adding an object from a file

bool isComposed(const std::filesystem::path& file) {
  try {
    std::optional<TextFile> text = TextFile::open(file);
    if (!text) return false;
    std::string storage;
    return composedText(decodeText(text->bytes(), storage));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false; // the read that follows fails with its own message
}

AddObjectResult addObjectFromFile(Scene& scene, const std::filesystem::path& file, float size,
                                  const std::string& name) {
  AddObjectResult result;
  try {
    std::optional<TextFile> text = TextFile::open(file);
    if (!text) {
      result.messages.push_back(error(kMsgFailedToLoadModel));
      return result;
    }
    {
      // The block releases the decoded text before the reader starts, which lowers peak memory.
      // The test and the read share one opened file, so both see the same bytes.
      std::string storage;
      if (composedText(decodeText(text->bytes(), storage))) {
        result.messages.push_back(error(kMsgObjectComposed));
        return result;
      }
    }
    // A NaN size fails the comparison and also becomes 1.
    const float scale = size > 0 ? size : 1.0f;
    std::string objectName = name.empty() ? file.filename().string() : name;
    const std::string fileName = file.string();
    scene.objects.reserve(scene.objects.size() + 1);

    // From here on nothing allocates outside the reader, which leaves the scene as it was when it
    // fails; the appended object is then taken off again.
    const int32_t previousCurrent = scene.CurrentObject;
    TGeosphera& record = appendObject(scene);
    prepareNewObject(record, scale);
    record.Name = std::move(objectName);
    record.EditMode = 0;
    // Switched on so that the read keeps the name set above. The old value goes back before
    // read.ok is examined, so a success and a reported failure both restore it.
    const bool keepName = std::exchange(scene.KeepName, true);
    ReadResult read = readModelTextIntoScene(scene, text->bytes(), fileName,
                                             static_cast<int32_t>(ReadMode::Met), scale);
    scene.KeepName = keepName;
    result.messages = std::move(read.messages);
    if (!read.ok) {
      scene.objects.pop_back();
      scene.CurrentObject = previousCurrent;
      return result;
    }
    result.ok = true;
    // Nothing here computes the new index; this relies on the append or the read having made the
    // object current.
    result.object = scene.CurrentObject;
    return result;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return {false, -1, {error(kMsgFailedToLoadModel)}};
}

// ---------------------------------------------------------------------------------------------
// Placement

void placementFollow(TGeosphera& record, int step, const TGLCoord& p) {
  if (step == 0) {
    record.Offset[0] = 0;
    record.Offset[1] = p.y;
    record.Offset[2] = p.z;
    record.Center = p;
  } else if (step == 1) {
    // Pointer points (4, 2, 7) in step 0 and (3, 5, 9) here give the offset (3, 5, 7): x and y are
    // from this step, z from the earlier one.
    record.Offset[0] = p.x;
    record.Offset[1] = p.y;
    record.Center = centroid(record);
  }
}

void placementFinish(TGeosphera& record) {
  // This points into the record itself, so Offset may be cleared only after the last vertex has
  // moved. The centroid follows the move because it is taken from the new positions.
  const float* o = record.Offset;
  for (TGLCoord& v : record.Vertices) v = {v.x + o[0], v.y + o[1], v.z + o[2]};
  record.Offset[0] = record.Offset[1] = record.Offset[2] = 0;
  record.Center = centroid(record);
  record.EditMode = 2;
}

// ---------------------------------------------------------------------------------------------
// Scale and rotate tools

void transformObject(TGeosphera& record) {
  const Affine a = objectTransform(record);
  TGLCoord* v = record.Vertices.data();
  // Taking the smaller of count and array length keeps the loop inside the array, and a negative
  // count becomes 0 instead of a huge unsigned value.
  const size_t n = std::min<size_t>(std::max(record.VertexCount, 0), record.Vertices.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kParallelGrain), [&](auto range) {
    for (size_t i = range.begin(); i < range.end(); ++i) {
      // Every output coordinate needs all three old ones, so they are copied before the vertex is
      // overwritten. Each vertex touches only its own entry, so the tasks need no lock.
      const double p[3] = {v[i].x, v[i].y, v[i].z};
      float q[3];
      for (int k = 0; k < 3; ++k)
        q[k] = static_cast<float>(a.m[k][0] * p[0] + a.m[k][1] * p[1] + a.m[k][2] * p[2] + a.t[k]);
      v[i] = {q[0], q[1], q[2]};
    }
  });
}

void scaleStep(TGeosphera& record, int direction) {
  if (direction == 0) return;
  // With Center.x at 10, a vertex at x = 20 shrinks to 19. A shrink followed by a growth does not
  // cancel out: 0.9 x 1.1 is 0.99.
  const float factor = direction > 0 ? 1.0f - 0.1f : 1.0f + 0.1f;
  std::fill_n(record.Scale, 3, factor);
  transformObject(record);
  // The factor is now in the vertices; left in place, it would be applied again by the next scale
  // or rotate step.
  std::fill_n(record.Scale, 3, 1.0f);
}

int handleRing(int32_t vertex) {
  if (vertex >= 0 && vertex <= 4607) return 0;
  if (vertex >= 4610 && vertex <= 9215) return 1;
  if (vertex >= 9217) return 2;
  return -1;
}

std::optional<Message> rotateStep(TGeosphera& record, int ring, int dx, int dy) {
  switch (ring) {
  case 0:
    record.Rotation[2] += static_cast<float>(dx) / 5.0f;
    break;
  case 1:
    record.Rotation[0] += static_cast<float>(dy) / 5.0f;
    break;
  case 2:
    record.Rotation[1] -= static_cast<float>(dy) / 5.0f;
    break;
  default:
    return std::nullopt;
  }
  transformObject(record);
  // Cleared before the normals are computed, so an error return cannot leave an angle behind that
  // the next drag event would apply a second time.
  std::fill_n(record.Rotation, 3, 0.0f);
  try {
    if (std::optional<std::string> failure = allNormals(record))
      return Message{MessageKind::Error, std::move(*failure)};
  } catch (const std::bad_alloc&) {
    return error(kMsgObjectsOutOfMemory);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Colour, deletion, detach

void recolourObject(TGeosphera& record, uint8_t r, uint8_t g, uint8_t b) {
  // Dividing by a float avoids integer division: 51 becomes 0.2 and 255 exactly 1.
  const TRGBA colour{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
  std::fill(record.Colors.begin(), record.Colors.end(), colour);
}

DeleteResult deleteObject(Scene& scene, int index, bool silent) {
  if (index < 0 || static_cast<size_t>(index) >= scene.objects.size()) return {};
  if (index == 0 && !silent) return {false, {{MessageKind::Information, kMsgCannotDeleteMain}}};
  // With one object left, the only valid index is 0, which the line above has already answered for
  // a call that is not silent. This check therefore decides silent calls alone.
  if (scene.objects.size() == 1) return {};
  scene.objects.erase(scene.objects.begin() + index); // moves records only: no allocation
  // Index 0 is valid whichever object went, since at least one remains.
  scene.CurrentObject = 0;
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
  return {true, {}};
}

DetachResult detachObject(Scene& scene, int source, bool mirror) {
  return detach(scene, source, mirror, false);
}

DetachResult mirrorObject(Scene& scene, int source) {
  return detach(scene, source, true, true);
}

// ---------------------------------------------------------------------------------------------
// Blank paint texture

std::string blankTextureName(int objectIndex) {
  return "circ" + std::to_string(objectIndex) + ".bmp";
}

bool writeBlankTexture(const std::filesystem::path& folder, int objectIndex, std::string* error) {
  std::optional<std::string> failure;
  try {
    const Picture white(kBlankTextureSide, kBlankTextureSide, 3, 255);
    // A scratch file of this run: it need not survive a power cut.
    failure = writeFileAtomically(folder / blankTextureName(objectIndex), encodeBmp(white), false);
  } catch (const std::bad_alloc&) {
    // The parameter error hides the helper function of the same name here, so the plain text is
    // stored.
    failure = kMsgObjectsOutOfMemory;
  }
  // Moving the string out leaves the optional engaged, so the return below still reports the
  // failure.
  if (failure && error) *error = std::move(*failure);
  return !failure;
}

} // namespace kerovan
