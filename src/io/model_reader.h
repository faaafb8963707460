// Model text reader: `.met` files (each group one object) and Wavefront OBJ (the whole file one
// object, its faces taken as quads).
//
// A file is parsed into groups, then converted into mesh records. Nothing in the scene changes
// until the whole file has been parsed and converted: a read that fails leaves the scene exactly
// as it was. A parse error stops the parse with "File format not recognized." and the groups read
// so far are converted, as long as they are valid; face indices outside their group (however
// large), and groups with fewer colour lines than vertices, are refused with the same message, as
// are `.met` groups with fewer texture lines than vertices. OBJ text is read as OBJ readers read
// it: a negative face index counts back from the last vertex read so far (-1 is that vertex), and
// vertices past the last "vt" line get texture coordinates (0, 0).
//
// Memory running out during a read (a huge file, or a small one that asks for millions of
// triangles) fails the read with "Failed to load model." ("Failed to load model rotate." for the
// single-record variant), the target again untouched; no function here throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scene/types.h"

namespace kerovan {

enum class ReadMode : int32_t { Met = 1, Obj = 2 };

// How much of each record a read builds. Full: everything editing and drawing use. Outline: what
// describing a model takes: name, counts, face kind, vertices, faces, centre, MaxCoord, Size and
// the valences; the arrays only editing and drawing use (rest positions, vertex states, colours,
// texture coordinates, the quad list, the corner table and the normals) stay empty. The same files
// succeed and fail, with the same messages, and the scene's CornerWidth is the same.
enum class ReadDetail { Full, Outline };

inline constexpr const char* kMsgFormatNotRecognized = "File format not recognized.";
inline constexpr const char* kMsgFailedToLoadModel = "Failed to load model.";
inline constexpr const char* kMsgFailedToLoadModelRotate = "Failed to load model rotate.";

struct ReadResult {
  bool ok = false;
  std::vector<Message> messages; // in the order they are shown
};

// One parsed group of a model file. Only what the conversion uses is kept: face texture and normal
// indices are checked while parsing and then dropped, normals are only counted. Face indices are
// already local to the group (file indices count across the whole file).
struct TOBJGroup {
  std::string name;
  Tfaces faces; // three per triangle
  Tvertices positions;
  Tuv texCoords;
  TCores colors; // alpha 1
  size_t normalCount = 0;
  // Colour and texture lines read. The parser sets them whether it keeps the lists or not;
  // records filled elsewhere may leave them 0 (the lists' sizes count then).
  size_t colorLines = 0, texCoordLines = 0;
};

struct TOBJModel {
  std::vector<TOBJGroup> groups;
  bool parseError = false;   // parsing stopped early; the groups hold what came before
  bool invalidIndex = false; // a face refers outside its own group
  bool everyFaceQuad = true; // every "f" line had exactly four corners
  bool outOfMemory = false;  // the parse could not allocate; there are no groups then
  char decimalSeparator = '.';
};

// Parses model text (already decoded, see decodeText). `mode` decides whether "g" lines start
// groups. A parse error sets parseError and keeps what was read before it. Large texts are parsed
// in parallel chunks; the result is the same as a parse from start to end.
//
// Groups are opened only for data: a "g" line after the first one that finds the current group
// still without any data line renames that group instead of opening another, so a run of group
// lines costs no memory. Empty groups give no object, so the objects read are the same either
// way; a text that ends in group lines still ends in an empty group.
//
// Without `keepLists` the colour and texture lines are parsed and checked all the same, and only
// counted (colorLines, texCoordLines): colors and texCoords stay empty.
TOBJModel parseModelText(std::string_view text, ReadMode mode, bool keepLists = true);
// The same with chunks of about `chunkBytes` (at most 512 chunks); the result does not depend on
// it.
TOBJModel parseModelTextInChunks(std::string_view text, ReadMode mode, size_t chunkBytes,
                                 bool keepLists = true);

// Reads a model file into the scene: the first non-empty group fills the last object, further
// groups are appended. `mode` values other than Met and Obj parse nothing and fail.
ReadResult readModelIntoScene(Scene& scene, const std::filesystem::path& path, int32_t mode,
                              float scale, ReadDetail detail = ReadDetail::Full);
// The same from file bytes already in memory; `fileName` is recorded in the objects.
ReadResult readModelTextIntoScene(Scene& scene, std::string_view text, const std::string& fileName,
                                  int32_t mode, float scale);

// Puts a model parsed elsewhere (the STL and PLY readers fill one group) into the scene exactly as
// a read of `mode` does with a parsed file: the same records, derived data, failure messages and
// all-or-nothing commit. Face indices must already be valid; the model's groups are consumed.
ReadResult readParsedModelIntoScene(Scene& scene, TOBJModel& model, ReadMode mode,
                                    const std::string& fileName, float scale);

// Reads a model into a single record (the last non-empty group wins), for models that are not part
// of the scene. Arrays get VertexCount + 1 entries; without colour lines every colour is mid grey;
// `MaxCoord` is the largest x. Name, Center, Level, Scale and Size stay as the caller set them.
// The corner width of the record is returned in `cornerWidthOut`.
ReadResult readModelIntoRecord(const std::filesystem::path& path, float scale, TGeosphera& record,
                               int32_t& cornerWidthOut, char& decimalSeparator);

// Adds a model file as a new object: appends a fresh object, makes it current, reads the file
// into it. On failure the appended object is removed again and the current object restored.
ReadResult readIntoNewObject(Scene& scene, const std::filesystem::path& path);

} // namespace kerovan
