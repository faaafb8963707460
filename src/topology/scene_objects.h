// Whole-object operations of the scene: adding an object from a model file, placing it with two
// clicks, the scale and rotate tools, recolouring, deleting, detaching (or mirroring) a selection
// into a new object, and the blank paint texture every new object gets.
//
// Everything here is headless: no dialogs, no drawing, no mouse. The editor feeds in the pointer
// positions and handle vertices, shows the returned messages, uploads what changed and redraws.
//
// Object bookkeeping: objects keep their creation order and an object's index is its identity.
// Every operation that adds or removes an object sets ObjectCount to the scene's length, which is
// the increase or decrease by one as long as the two agreed before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scene/types.h"

namespace kerovan {

inline constexpr const char* kMsgObjectComposed = "Object is composed and can not be loaded";
inline constexpr const char* kMsgCannotDeleteMain = "Cannot delete the main element.";
// For the editor's "Detach" button when selection painting is off.
inline constexpr const char* kMsgSelectToDetach = "Select at least one vertex to detach.";
// For the editor's "Color" button, asked before recolourObject.
inline constexpr const char* kMsgClearColorsQuestion =
    "This will clear all the colors in Paint mode. Do you want continue?";
// Running out of memory part-way through an operation here; the scene is then as it was.
inline constexpr const char* kMsgObjectsOutOfMemory =
    "Not enough memory to complete the operation.";

// --- Adding an object from a file

// True when the model file holds more than one group line: a line whose first space-separated
// token is exactly "g" (case-sensitive; "G", "gx" or "g" after a tab are not group lines, as in
// the reader). Lines end at CR, LF or CR LF; a byte-order mark selects the encoding as when
// reading. A file that cannot be read (or not read for lack of memory) is not composed: reading
// it then fails with the reader's own message.
bool isComposed(const std::filesystem::path& file);

struct AddObjectResult {
  bool ok = false;
  int32_t object = -1; // index of the new object when ok
  std::vector<Message> messages;
};

// Appends one object read from a .met model file (read with groups; a non-composed file holds one
// group) and makes it current.
// - A composed file is refused with kMsgObjectComposed (error), nothing read.
// - Coordinates are multiplied by `size` when it is above 0, else by 1.
// - Before the read the object gets: Name := `name`, or the bare file name (with extension) when
//   `name` is empty; Scale 1; ObjectColor 122,122,122,178; Offset 0; Center 0; Visible 1;
//   EditMode 0 (first placement step); FaceKind 1; TextureId 7; Size := the factor. The read keeps
//   these and the name, and sets what it always sets: vertices, colours or UVs, faces, quads,
//   MaxCoord, Level 0, the corner table (with the file's corner width, which becomes the scene's
//   CornerWidth) and all normals; Center becomes the centroid and Size the MaxCoord, as after any
//   read (placement overwrites Center on its first frame).
// - The scene's TouchedList is emptied, and its FootprintList too unless sketch mode is on.
// A failed read returns the reader's messages (a parse error that still reads a usable group
// succeeds with "File format not recognized." among its messages) and leaves the objects, the
// current object and ObjectCount as they were; the decimal separator follows the text read, as for
// every read. Running out of memory fails as the reader does ("Failed to load model."), with the
// scene as it was. The scene's keep-name switch is neither used nor changed.
AddObjectResult addObjectFromFile(Scene& scene, const std::filesystem::path& file, float size,
                                  const std::string& name);

// --- Placement of a new or repositioned object

// One frame of placement with `p` the model-space point under the pointer. Step 0 (EditMode 0,
// front view): Offset := (0, p.y, p.z), Center := p. Step 1 (EditMode 1, side view): Offset.x :=
// p.x, Offset.y := p.y, Offset.z kept; Center := centroid of the vertices. Other steps: nothing.
// The vertices do not move: drawing adds Offset until the placement is finished.
void placementFollow(TGeosphera& record, int step, const TGLCoord& p);

// The second press: Offset is added to every vertex and set to 0; Center := centroid; EditMode :=
// 2 (placed). Rest positions are not touched (the next stroke release refreshes them).
void placementFinish(TGeosphera& record);

// --- Scale and rotate tools

// Transforms every vertex: translate by -Center; turn by Rotation[0] degrees about x with the x
// diagonal entry times Scale[0], add Offset; turn by Rotation[1] degrees about z with the y
// diagonal entry times Scale[1], add Offset; turn by -Rotation[2] degrees about y with the z
// diagonal entry times Scale[2], add Offset; translate by +Center. Each turn is the right-handed
// axis-angle matrix (counter-clockwise seen from the axis tip), diagonal entries scaled. The
// three steps are composed in double precision into one affine map applied once per vertex.
// With Rotation 0 and Offset 0 this is a scale by Scale about Center. Normals, rest positions and
// the corner table are untouched. Cost: one pass over the vertices.
void transformObject(TGeosphera& record);

// One step of the scale tool: direction > 0 shrinks to 0.9, < 0 grows to 1.1 (on every axis, about
// Center, through transformObject); 0 does nothing. Scale is 1 again afterwards. Normals keep their
// directions under a uniform scale and are not recomputed.
void scaleStep(TGeosphera& record, int direction);

// Rings of the transform handle by vertex index: A 0 ... 4607 -> 0, B 4610 ... 9215 -> 1,
// C 9217 and above -> 2; 4608, 4609, 9216 and negative indices -> -1.
int handleRing(int32_t vertex);

// One drag event of the rotate tool on `ring` (handleRing of the vertex under the pointer), with
// dx = last X - X and dy = last Y - Y in pixels. The angles are real divisions, a 3-pixel move
// turns by 0.6 degrees: ring 0 (A) adds dx / 5 to Rotation[2] (a turn of -dx / 5 degrees about y),
// ring 1 (B) adds dy / 5 to Rotation[0] (about x), ring 2 (C) subtracts dy / 5 from Rotation[1]
// (about z). Then transformObject, Rotation := 0 and all normals are recomputed, so each event
// turns the object by its own motion only. Any other ring does nothing.
// Returns nothing when the normals were recomputed; otherwise the message to show (the normal
// pass's own error, or kMsgObjectsOutOfMemory): the vertices are turned, the normals those before.
std::optional<Message> rotateStep(TGeosphera& record, int ring, int dx, int dy);

// --- Colour, deletion

// Every vertex colour := (r, g, b) / 255 with alpha 1. ObjectColor is not changed.
void recolourObject(TGeosphera& record, uint8_t r, uint8_t g, uint8_t b);

struct DeleteResult {
  bool deleted = false;
  std::vector<Message> messages;
};

// Deletes object `index`: later objects move down by one index, CurrentObject := 0, ObjectCount
// follows. Object 0 is refused with kMsgCannotDeleteMain (information) unless `silent` (the sketch
// conversion's form, which refuses nothing and reports nothing). The scene never loses its last
// object: deleting the only object, or an index outside the scene, does nothing. Never allocates.
DeleteResult deleteObject(Scene& scene, int index, bool silent);

// --- Detach and mirror

struct DetachResult {
  bool ok = false;
  int32_t object = -1; // index of the new object when ok
  std::vector<Message> messages;
};

// Copies the selected part of object `source` (its vertices in state 2) into a new object at the
// end of the scene and makes it current:
// - Name "Detach " + source index ("Mirror " with `mirror`); Scale, Offset, ObjectColor and
//   MaxCoord of the source; Center the copy's centroid (the source's Center when nothing is
//   selected); Visible 1; EditMode 2; FaceKind 1; TextureId 7; Level 0.
// - Selected vertices in index order: position 1.001 x the source position, rest position the
//   source's, colour white (1, 1, 1, 1), the source UV. Mirrored: position (1.001 x, 1.001 y,
//   -1.001 z), rest position (x, y, -z), the source colour.
// - Every source triangle whose three corners are selected, in order, renumbered; mirrored with its
//   corners reversed (third, second, first) so the reflected faces keep their outward side.
// - Quads, valences, corner table (at least as wide as the scene's CornerWidth, which is kept) and
//   all normals. Arrays have exactly VertexCount entries (StateSpare one more).
// Afterwards every vertex of every object is in state 0; the source is otherwise unchanged. With no
// vertex selected the new object is empty. Built apart and appended in one non-allocating step:
// running out of memory returns kMsgObjectsOutOfMemory (error) with the scene as it was. An index
// outside the scene does nothing.
DetachResult detachObject(Scene& scene, int source, bool mirror);

// The "Mirror" command: the whole of object `source`, mirrored, as detachObject with every vertex
// selected (the states need not be set first; all end at 0).
DetachResult mirrorObject(Scene& scene, int source);

// --- Blank paint texture

// "circ" + the object index in decimal + ".bmp".
std::string blankTextureName(int objectIndex);

// Writes the object's blank paint texture, a 512 x 512 24-bit white bitmap, as
// blankTextureName(objectIndex) in `folder`, replacing the file there (a failed write leaves the
// old file). False with the text to show in `error` (when not null) on failure.
bool writeBlankTexture(const std::filesystem::path& folder, int objectIndex, std::string* error);

} // namespace kerovan
