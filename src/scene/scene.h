// Scene life cycle and the consistency check of a mesh record.
#pragma once

#include <string>

#include "scene/types.h"

namespace kerovan {

// Empties the scene and leaves one fresh object; the undo numbering restarts at 3.
void resetScene(Scene& scene);

// Appends a fresh object (the defaults of a created object) and makes it current; returns it.
TGeosphera& appendObject(Scene& scene);

// Field values an object gets before a model file is read into it as an added object.
void prepareNewObject(TGeosphera& record, float loadScale);

// Exchanges the meshes of two records: the counts, the face kind and every per-vertex and
// per-corner array, corner table included. Names, level bookkeeping, placement and the rest stay
// where they are. Never allocates: an operation that builds its result in a scratch record and
// commits it with this as its last step leaves the object's record untouched when it fails.
void swapMesh(TGeosphera& a, TGeosphera& b) noexcept;

// Checks the record's invariants: array lengths, face indices, quad list, level bookkeeping and
// the corner table. Returns an empty string when they hold, else a description of the first
// broken one.
std::string checkConsistency(const TGeosphera& record);
inline bool isConsistent(const TGeosphera& record) {
  return checkConsistency(record).empty();
}

} // namespace kerovan
