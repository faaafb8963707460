// What every mesh reader of the exchange formats must hold to on any input, shared by fuzz_stl and
// fuzz_ply: a refusal gives a reason and leaves the scene as it was; a model taken is one
// consistent object.
#pragma once

#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "io/exchange_reader.h"
#include "scene/scene.h"

namespace kerovan::fuzz {

// Reads `bytes` into a scene whose one object is marked, checks the outcome, and returns the
// result; `scene` holds the model when the read succeeded.
inline ReadResult readChecked(const char* target, std::string_view bytes, ExchangeFormat format,
                              Scene& scene) {
  scene.objects[0].Name = "untouched";
  const ReadResult result = readExchangeBytesIntoScene(scene, bytes, format, "fuzz", 1.0f);
  if (!result.ok) {
    check(!result.messages.empty() && !result.messages[0].text.empty(), target,
          "a refusal without a reason");
    check(scene.objects.size() == 1 && scene.objects[0].Name == "untouched" &&
              scene.objects[0].VertexCount == 0,
          target, "a refusal changed the scene");
    return result;
  }
  check(scene.objects.size() == 1, target, "one file must give one object");
  check(checkConsistency(scene.objects[0]).empty(), target, "inconsistent object after a read");
  check(scene.objects[0].IndexCount > 0 || format == ExchangeFormat::Ply, target,
        "an STL model without triangles");
  return result;
}

} // namespace kerovan::fuzz
