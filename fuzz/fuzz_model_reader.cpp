// Model reader on arbitrary bytes, in both modes: it must never crash, whatever it accepts must be
// a consistent scene, and the parallel parse must agree with a front-to-back parse wherever the
// chunk boundaries fall.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "io/model_reader.h"
#include "scene/scene.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool sameModel(const kerovan::TOBJModel& a, const kerovan::TOBJModel& b) {
  if (a.groups.size() != b.groups.size() || a.parseError != b.parseError ||
      a.invalidIndex != b.invalidIndex || a.everyFaceQuad != b.everyFaceQuad ||
      a.decimalSeparator != b.decimalSeparator)
    return false;
  for (size_t g = 0; g < a.groups.size(); ++g) {
    const auto &x = a.groups[g], &y = b.groups[g];
    if (x.name != y.name || x.faces != y.faces || x.texCoords.size() != y.texCoords.size() ||
        x.colors.size() != y.colors.size() || x.normalCount != y.normalCount ||
        x.positions.size() != y.positions.size())
      return false;
    for (size_t i = 0; i < x.positions.size(); ++i) // NaN-free by construction of the grammar
      if (!(x.positions[i] == y.positions[i])) return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (int mode : {1, 2}) {
    kerovan::Scene scene;
    const kerovan::ReadResult result =
        kerovan::readModelTextIntoScene(scene, bytes, "fuzz", mode, 1.0f);
    if (result.ok)
      for (const kerovan::TGeosphera& object : scene.objects)
        if (!kerovan::checkConsistency(object).empty()) fail("inconsistent object after a read");

    const auto readMode = static_cast<kerovan::ReadMode>(mode);
    const size_t chunk = size > 0 ? 1 + data[0] % 32 : 1;
    if (!sameModel(kerovan::parseModelTextInChunks(bytes, readMode, size_t(1) << 40),
                   kerovan::parseModelTextInChunks(bytes, readMode, chunk)))
      fail("chunked parse differs from the front-to-back parse");
  }
  return 0;
}
