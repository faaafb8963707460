// Undo snapshot pairs on arbitrary bytes: a pair that does not hold what its sizes promise must be
// refused with the record untouched, and whatever is restored must be a whole record that writes
// back to the same content.
//
// Input: one byte of flags (bit 0: the compressed form is tried first; bit 1: the corner table is
// rebuilt), four bytes of the geometry file's length (little-endian, cut to what follows), the
// geometry file, then the attribute file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "io/snapshot.h"
#include "scene/geometry.h"
#include "scene/scene.h"

using namespace kerovan;

namespace {

void check(bool condition, const char* what) {
  fuzz::check(condition, "fuzz_snapshot", what);
}

// A whole record to restore into: a square of two triangles.
TGeosphera square() {
  TGeosphera r;
  r.Vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  r.Normals.assign(4, TGLCoord{0, 0, 1});
  r.UV.assign(4, {});
  r.Colors.assign(4, TRGBA{1, 1, 1, 1});
  r.VertexState.assign(4, 0);
  r.StateSpare.assign(5, 0);
  r.RestVertices = r.Vertices;
  r.Faces = {0, 1, 2, 0, 2, 3};
  r.VertexCount = 4;
  r.IndexCount = 6;
  r.FaceKind = 1;
  buildQuadList(r);
  buildCornerTable(r, 6);
  return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool compressed = data[0] & 1;
  const int32_t cornerWidth = (data[0] & 2) ? 6 : -1;
  uint32_t length;
  std::memcpy(&length, data + 1, 4);
  const size_t rest = size - 5;
  const size_t geometrySize = length < rest ? length : rest;
  const std::vector<uint8_t> geometry(data + 5, data + 5 + geometrySize);
  const std::vector<uint8_t> attributes(data + 5 + geometrySize, data + size);

  static const TGeosphera start = square();
  TGeosphera record = start;
  const SnapshotRead result =
      restoreSnapshotBytes(record, geometry, attributes, compressed, cornerWidth);
  if (result != SnapshotRead::Restored) {
    check(geometryContent(record) == geometryContent(start) &&
              attributeContent(record) == attributeContent(start),
          "a refused pair changed the record");
    return 0;
  }
  if (cornerWidth >= 0) check(isConsistent(record), "restored record is not whole");
  // Written back raw and read again, the record gives the same content.
  const std::vector<uint8_t> geometryBack = geometryContent(record);
  const std::vector<uint8_t> attributesBack = attributeContent(record);
  TGeosphera again = start;
  check(restoreSnapshotBytes(again, geometryBack, attributesBack, false) == SnapshotRead::Restored,
        "a written record is refused");
  check(geometryContent(again) == geometryBack && attributeContent(again) == attributesBack,
        "restored content does not write back to itself");
  return 0;
}
