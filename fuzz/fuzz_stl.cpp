// STL reader on arbitrary bytes: never a crash or an overrun; a refusal leaves the scene as it was;
// whatever is read is one consistent object with every position welded, and it survives being
// written as binary and as ASCII STL and read back: the same vertices, bit for bit, and the same
// triangles (both encodings keep every float, and welding in first-appearance order is stable).
#include <bit>
#include <cmath>
#include <cstdint>

#include "io/stl.h"
#include "mesh_checks.h"

using namespace kerovan;
using kerovan::fuzz::check;

namespace {

bool sameBits(const Tvertices& a, const Tvertices& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    for (auto f : {&TGLCoord::x, &TGLCoord::y, &TGLCoord::z})
      if (std::bit_cast<uint32_t>(a[i].*f) != std::bit_cast<uint32_t>(b[i].*f)) return false;
  return true;
}

void checkRoundTrip(const TGeosphera& read, StlEncoding encoding) {
  Scene written;
  written.objects[0] = read;
  Scene again;
  const std::string bytes = stlBytes(written, encoding);
  check(fuzz::readChecked("fuzz_stl", bytes, ExchangeFormat::Stl, again).ok, "fuzz_stl",
        "a written STL file is refused");
  check(sameBits(again.objects[0].Vertices, read.Vertices), "fuzz_stl",
        "positions changed in a round trip");
  check(again.objects[0].Faces == read.Faces, "fuzz_stl", "triangles changed in a round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scene scene;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!fuzz::readChecked("fuzz_stl", bytes, ExchangeFormat::Stl, scene).ok) return 0;
  const TGeosphera& read = scene.objects[0];
  check(read.FaceKind == kTriangleMesh, "fuzz_stl", "an STL model is a triangle mesh");
  checkRoundTrip(read, StlEncoding::Binary);
  // Text keeps every number but the payload of a NaN, and NaNs of different payloads would weld.
  bool nan = false;
  for (const TGLCoord& v : read.Vertices)
    nan = nan || std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
  if (!nan) checkRoundTrip(read, StlEncoding::Ascii);
  return 0;
}
