// Mesh record and scene: the one data structure every subsystem reads and edits.
//
// An object is one `TGeosphera` record; the scene is a vector of them and an object's index is its
// identity everywhere (undo file names, graphics buffer tables, the object list). Records are plain
// data: the operations that keep their invariants live in geometry.h, scene.h and the io/ readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/corner_table.h"
#include "scene/mesh_allocator.h"

namespace kerovan {

struct TGLCoord {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const TGLCoord&, const TGLCoord&) = default;
};

struct TRGBA {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const TRGBA&, const TRGBA&) = default;
};

struct TGLUV {
  float u = 0, v = 0;
  friend bool operator==(const TGLUV&, const TGLUV&) = default;
};

// Flat object colour, bytes 0..255.
struct TObjectColor {
  uint8_t r = 122, g = 122, b = 122, a = 178;
  friend bool operator==(const TObjectColor&, const TObjectColor&) = default;
};

// Ambient-occlusion sample of one vertex: the vertex seen as a small oriented disc.
struct TDisco {
  float Area = 0;
  TGLCoord Position;
  TGLCoord Normal;
  float Accessibility = 0;
  float Weight = 1;
};

using Tvertices = MeshArray<TGLCoord>;
using TCores = MeshArray<TRGBA>;
using Tuv = MeshArray<TGLUV>;
using Tfaces = MeshArray<uint32_t>;
using TSelect = MeshArray<uint8_t>;
using TElements = MeshArray<TDisco>;

// Face kinds.
constexpr int32_t kTriangleMesh = 1;
constexpr int32_t kQuadMesh = 2; // quads stored as triangle pairs (a,b,c) (a,c,d)

// Vertex states.
constexpr uint8_t kVertexFree = 0;
constexpr uint8_t kVertexTouched = 1;
constexpr uint8_t kVertexFrozen = 2;

// The mesh record of one object. Defaults are those of a freshly created object.
struct TGeosphera {
  std::string Name;
  std::string FileName;
  int32_t VertexCount = 0;
  int32_t IndexCount = 0;
  int32_t FaceKind = kTriangleMesh;
  Tvertices Vertices;
  Tvertices Normals;
  TCores Colors;
  Tfaces Faces;
  Tfaces Quads;
  Tuv UV;
  uint8_t SketchBase = 0;
  uint8_t HasTexture = 0;
  int32_t Level = 0;
  Tfaces LevelVertexCounts; // entry k: VertexCount at level k, recorded when leaving it
  int32_t TextureId = 7;
  TGLCoord Center;
  float Rotation[3] = {0, 0, 0};
  float Offset[3] = {0, 0, 0};
  float Scale[3] = {1, 1, 1};
  float MaxCoord = 0;
  uint8_t EditMode = 2; // 0/1 placement steps of the move tool, 2 not being positioned
  float Size = 0;
  TObjectColor ObjectColor;
  TSelect Valence;     // faces per vertex, a byte that wraps past 255
  TSelect VertexState; // kVertexFree / kVertexTouched / kVertexFrozen
  TSelect StateSpare;  // VertexCount + 1 entries
  CornerTable VertexCorners;
  Tvertices RestVertices; // positions when the current stroke started
  uint8_t Visible = 1;
  TElements Elements;
  uint64_t ElementsTopology = 0; // aoTopologyFingerprint of the mesh Elements was built for
};

// Severity and buttons of a message box; the texts are the program's own and shown verbatim.
enum class MessageKind { Information, Warning, Error, Confirmation };

struct Message {
  MessageKind kind = MessageKind::Information;
  std::string text;
  friend bool operator==(const Message&, const Message&) = default;
};

// Program-wide scene state.
struct Scene {
  std::vector<TGeosphera> objects =
      std::vector<TGeosphera>(1); // always at least one object after start-up
  int32_t CurrentObject = 0;
  int32_t ObjectCount = 0; // set to objects.size() after every successful read
  int32_t CornerWidth = 6;
  std::vector<int32_t> TouchedList;
  float LoadScale = 1.0f;
  int32_t UndoCounter = 3;
  // Decimal separator decided by the first number of the last model read; writers always use '.'.
  char DecimalSeparator = '.';
  // While set (adding an object), reading a model does not replace the object's name.
  bool KeepName = false;
  // Brush candidates left over from the last stroke; emptied after a model is read.
  std::vector<int32_t> FootprintList;
  bool SketchMode = false;

  TGeosphera& current() { return objects[static_cast<size_t>(CurrentObject)]; }
  const TGeosphera& current() const { return objects[static_cast<size_t>(CurrentObject)]; }
};

} // namespace kerovan
