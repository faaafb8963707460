// Model reader on arbitrary bytes, in both modes: it must never crash, and whatever it accepts
// must be a consistent scene.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "io/model_reader.h"
#include "scene/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (int mode : {1, 2}) {
    kerovan::Scene scene;
    const kerovan::ReadResult result = kerovan::readModelTextIntoScene(scene, bytes, "fuzz", mode, 1.0f);
    if (!result.ok) continue;
    for (const kerovan::TGeosphera& object : scene.objects) {
      const std::string problem = kerovan::checkConsistency(object);
      if (!problem.empty()) {
        std::fprintf(stderr, "inconsistent object after a read: %s\n", problem.c_str());
        std::abort();
      }
    }
  }
  return 0;
}
