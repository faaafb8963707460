#include "io/model_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "io/text_file.h"
#include "scene/geometry.h"
#include "scene/scene.h"

namespace kerovan {

namespace {

// ---------------------------------------------------------------------------------------------
// Conversion

struct Converted {
  std::vector<TGeosphera> objects;
  int32_t cornerWidth = 0;
  bool lastGroupEmpty = false;
  bool invalid = false;
};

// Colour and texture lists, when present, must cover every vertex. OBJ files often have fewer
// texture coordinates than vertices (they are shared through the faces' texture indices, or only
// part of the model is mapped): there the vertices past the last "vt" line get (0, 0).
bool listsCoverVertices(const TOBJGroup& g, ReadMode mode) {
  const size_t colors = std::max(g.colors.size(), g.colorLines);
  const size_t texCoords = std::max(g.texCoords.size(), g.texCoordLines);
  if (colors > 0) return colors >= g.positions.size();
  if (texCoords > 0 && mode == ReadMode::Met) return texCoords >= g.positions.size();
  return true;
}

// Derived data of a freshly filled record: quads, centre, corner table and normals (of an
// outline only the centre and the corner width, which also gives the valences).
void finishRecord(TGeosphera& r, int32_t& cornerWidthOut, bool computeCenter,
                  ReadDetail detail = ReadDetail::Full) {
  const bool full = detail == ReadDetail::Full;
  if (full) buildQuadList(r);
  if (computeCenter) r.Center = centroid(r);
  cornerWidthOut = cornerWidth(r);
  if (!full) return;
  buildCornerTable(r, cornerWidthOut);
  allNormals(r); // indices were checked, so this cannot fail
}

// `room` more records are reserved beside the objects made, so that they can take the scene's
// earlier objects at the commit without allocating (a file of a million small groups would
// otherwise hold two arrays of a million records at once).
Converted convertGroups(TOBJModel& model, ReadMode mode, float scale, bool keepName,
                        const TGeosphera& lastObject, const std::string& fileName, size_t room,
                        ReadDetail detail) {
  Converted out;
  out.lastGroupEmpty = model.groups.back().positions.empty(); // before the positions are moved
  size_t objects = 0;
  for (const TOBJGroup& g : model.groups) objects += !g.positions.empty();
  out.objects.reserve(objects + room);
  float maxCoord = 0;
  for (TOBJGroup& g : model.groups) {
    const size_t n = g.positions.size();
    if (n == 0) continue;
    if (model.invalidIndex || !listsCoverVertices(g, mode)) {
      out.invalid = true;
      return out;
    }
    // The first object fills the scene's last record, keeping its other fields.
    TGeosphera r = out.objects.empty() ? lastObject : TGeosphera{};
    r.VertexCount = static_cast<int32_t>(n);
    r.Vertices = std::move(g.positions);
    if (scale != 1.0f)
      for (TGLCoord& v : r.Vertices) {
        v = {v.x * scale, v.y * scale, v.z * scale};
        // Every reader refuses non-finite numbers; a finite one near the float limit may still
        // overflow when scaled.
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
          out.invalid = true;
          return out;
        }
      }
    for (const TGLCoord& v : r.Vertices) maxCoord = std::max({maxCoord, v.x, v.y, v.z});
    if (detail == ReadDetail::Outline) {
      g.colors = {}, g.texCoords = {};
    } else if (!g.colors.empty()) {
      r.Colors = std::move(g.colors);
      r.Colors.resize(n);
      r.UV.assign(n, TGLUV{});
    } else {
      r.Colors.assign(n, TRGBA{});
      if (!g.texCoords.empty()) {
        r.UV = std::move(g.texCoords);
        r.UV.resize(n);
      } else {
        r.UV.assign(n, TGLUV{});
      }
    }
    if (detail == ReadDetail::Full) {
      r.RestVertices = r.Vertices;
      r.VertexState.assign(n, kVertexFree);
      r.StateSpare.assign(n + 1, 0);
    }
    r.MaxCoord = maxCoord;
    r.Size = maxCoord;
    if (!keepName) r.Name = g.name;
    r.FileName = fileName;

    r.Faces = std::move(g.faces);
    r.IndexCount = static_cast<int32_t>(r.Faces.size());
    r.Visible = 1;
    r.FaceKind = mode == ReadMode::Obj && model.everyFaceQuad && r.IndexCount % 6 == 0
                     ? kQuadMesh
                     : kTriangleMesh;
    finishRecord(r, out.cornerWidth, true, detail);
    r.Level = 0;
    r.LevelVertexCounts.clear();
    r.Scale[0] = r.Scale[1] = r.Scale[2] = 1.0f;

    out.objects.push_back(std::move(r));
  }
  return out;
}

bool validMode(int32_t mode) {
  return mode == 1 || mode == 2;
}

ReadResult failed(const char* message) {
  return {false, {{MessageKind::Error, message}}};
}

// Runs a read and turns memory running out anywhere in it into the failed read with `message`.
// Reads change their target only in a last step that allocates nothing, so the target is
// untouched then; the large blocks are released by the time the message is made.
template <typename Read> ReadResult failWhenOutOfMemory(const char* message, Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return failed(message);
  } catch (const std::length_error&) {
    return failed(message);
  }
}

// The records move into the scene without allocating.
static_assert(std::is_nothrow_move_assignable_v<TGeosphera>);
static_assert(std::is_nothrow_move_constructible_v<TGeosphera>);

// The conversion and commit shared by every reader that fills the scene.
ReadResult convertIntoScene(Scene& scene, TOBJModel& model, ReadMode m, const std::string& fileName,
                            float scale, bool newObject, ReadDetail detail = ReadDetail::Full) {
  ReadResult result;
  if (model.parseError)
    result.messages.push_back({MessageKind::Information, kMsgFormatNotRecognized});
  const size_t earlier = scene.objects.size() - 1; // the read replaces the last object
  Converted converted = convertGroups(model, m, scale, scene.KeepName, scene.objects.back(),
                                      fileName, earlier, detail);
  model.groups = {}; // their arrays are in the records now; the rest goes before the commit
  if (converted.invalid) {
    if (!model.parseError)
      result.messages.push_back({MessageKind::Information, kMsgFormatNotRecognized});
  } else if (converted.lastGroupEmpty) {
    result.messages.push_back({MessageKind::Error, kMsgFailedToLoadModel});
  } else {
    if (newObject && detail == ReadDetail::Full)
      buildCornerTable(converted.objects.front(), converted.cornerWidth);
    result.ok = true;
  }

  // Commit. Nothing below allocates: the scene changes as a whole or not at all.
  scene.DecimalSeparator = model.decimalSeparator;
  if (!result.ok) return result;
  // The earlier objects move in front of the new ones, into the room reserved for them.
  std::vector<TGeosphera>& objects = converted.objects;
  objects.insert(objects.begin(), std::make_move_iterator(scene.objects.begin()),
                 std::make_move_iterator(scene.objects.begin() + static_cast<ptrdiff_t>(earlier)));
  scene.objects = std::move(objects);
  scene.CornerWidth = converted.cornerWidth;
  scene.TouchedList.clear();
  if (!scene.SketchMode) scene.FootprintList.clear();
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
  return result;
}

// The read of model text into the scene. With `newObject` the first object is an object just
// appended for the file: its corner table is built with the width of the whole file.
ReadResult readText(Scene& scene, std::string_view text, const std::string& fileName, int32_t mode,
                    float scale, bool newObject) {
  if (!validMode(mode)) return failed(kMsgFailedToLoadModel);
  const ReadMode m = static_cast<ReadMode>(mode);
  std::string storage;
  TOBJModel model = parseModelText(decodeText(text, storage), m);
  if (model.outOfMemory) return failed(kMsgFailedToLoadModel);
  return convertIntoScene(scene, model, m, fileName, scale, newObject);
}

// The parse of a whole file; the file's bytes are released before it returns, so they are never
// held together with the scene arrays made from the parse.
// An outline keeps neither colours nor texture coordinates, so they are only counted.
std::optional<TOBJModel> parseFile(const std::filesystem::path& path, ReadMode mode,
                                   ReadDetail detail = ReadDetail::Full) {
  std::optional<TextFile> file = TextFile::open(path);
  if (!file) return std::nullopt;
  std::string storage;
  return parseModelText(decodeText(file->bytes(), storage), mode, detail == ReadDetail::Full);
}

ReadResult readFile(Scene& scene, const std::filesystem::path& path, int32_t mode, float scale,
                    bool newObject, ReadDetail detail = ReadDetail::Full) {
  return failWhenOutOfMemory(kMsgFailedToLoadModel, [&] {
    if (!validMode(mode)) return failed(kMsgFailedToLoadModel);
    std::optional<TOBJModel> model = parseFile(path, static_cast<ReadMode>(mode), detail);
    if (!model || model->outOfMemory) return failed(kMsgFailedToLoadModel);
    return convertIntoScene(scene, *model, static_cast<ReadMode>(mode), path.string(), scale,
                            newObject, detail);
  });
}

ReadResult readRecord(const std::filesystem::path& path, float scale, TGeosphera& record,
                      int32_t& cornerWidthOut, char& decimalSeparator) {
  std::optional<TOBJModel> parsed = parseFile(path, ReadMode::Met);
  if (!parsed || parsed->outOfMemory) return failed(kMsgFailedToLoadModelRotate);
  const TOBJModel& model = *parsed;
  ReadResult result;
  if (model.parseError)
    result.messages.push_back({MessageKind::Information, kMsgFormatNotRecognized});

  const TOBJGroup* chosen = nullptr;
  for (const TOBJGroup& g : model.groups) {
    if (g.positions.empty()) continue;
    if (model.invalidIndex || !listsCoverVertices(g, ReadMode::Met)) {
      if (!model.parseError)
        result.messages.push_back({MessageKind::Information, kMsgFormatNotRecognized});
      decimalSeparator = model.decimalSeparator;
      return result;
    }
    chosen = &g;
  }
  if (!chosen || model.groups.back().positions.empty()) {
    result.messages.push_back({MessageKind::Error, kMsgFailedToLoadModelRotate});
    decimalSeparator = model.decimalSeparator;
    return result;
  }

  const TOBJGroup& g = *chosen;
  const size_t n = g.positions.size();
  TGeosphera r = record;
  r.VertexCount = static_cast<int32_t>(n);
  r.Vertices.resize(n);
  float maxX = 0;
  for (size_t i = 0; i < n; ++i) {
    const TGLCoord& v = g.positions[i];
    r.Vertices[i] = {v.x * scale, v.y * scale, v.z * scale};
    maxX = std::max(maxX, r.Vertices[i].x);
  }
  r.MaxCoord = maxX;
  r.Colors.assign(n, TRGBA{0.5f, 0.5f, 0.5f, 1.0f});
  if (!g.colors.empty()) std::copy_n(g.colors.begin(), n, r.Colors.begin());
  r.FileName = path.string();
  r.Faces = g.faces;
  r.IndexCount = static_cast<int32_t>(r.Faces.size());
  r.Visible = 1;
  r.FaceKind = kTriangleMesh;
  int32_t width = 0;
  finishRecord(r, width, false);
  // This record carries one spare entry per per-vertex array.
  r.Vertices.resize(n + 1);
  r.Normals.resize(n + 1);
  r.Colors.resize(n + 1, TRGBA{0.5f, 0.5f, 0.5f, 1.0f});
  r.RestVertices = r.Vertices;
  r.VertexState.assign(n + 1, kVertexFree);
  r.StateSpare.assign(n + 1, 0);
  r.UV.assign(n + 1, TGLUV{});
  r.Valence.resize(n + 1);

  // Commit, without allocating.
  record = std::move(r);
  cornerWidthOut = width;
  decimalSeparator = model.decimalSeparator;
  result.ok = true;
  return result;
}

} // namespace

ReadResult readModelTextIntoScene(Scene& scene, std::string_view text, const std::string& fileName,
                                  int32_t mode, float scale) {
  return failWhenOutOfMemory(kMsgFailedToLoadModel,
                             [&] { return readText(scene, text, fileName, mode, scale, false); });
}

ReadResult readParsedModelIntoScene(Scene& scene, TOBJModel& model, ReadMode mode,
                                    const std::string& fileName, float scale) {
  return failWhenOutOfMemory(kMsgFailedToLoadModel, [&] {
    return convertIntoScene(scene, model, mode, fileName, scale, false);
  });
}

ReadResult readModelIntoScene(Scene& scene, const std::filesystem::path& path, int32_t mode,
                              float scale, ReadDetail detail) {
  return readFile(scene, path, mode, scale, false, detail);
}

ReadResult readModelIntoRecord(const std::filesystem::path& path, float scale, TGeosphera& record,
                               int32_t& cornerWidthOut, char& decimalSeparator) {
  return failWhenOutOfMemory(kMsgFailedToLoadModelRotate, [&] {
    return readRecord(path, scale, record, cornerWidthOut, decimalSeparator);
  });
}

ReadResult readIntoNewObject(Scene& scene, const std::filesystem::path& path) {
  const int32_t previousCurrent = scene.CurrentObject;
  try {
    prepareNewObject(appendObject(scene), scene.LoadScale);
  } catch (const std::bad_alloc&) {
    return failed(kMsgFailedToLoadModel); // the scene did not grow
  }
  ReadResult result = readFile(scene, path, 1, scene.LoadScale, true);
  if (!result.ok) {
    scene.objects.pop_back();
    scene.CurrentObject = previousCurrent;
  }
  return result;
}

} // namespace kerovan
