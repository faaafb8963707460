// glTF reader on arbitrary bytes, either container: accessors, views and buffers whose offsets,
// strides and counts run past the data, indices past the vertices, node hierarchies that loop or
// run deep, must be refused without a crash, an overrun or an allocation the bytes cannot back
// (nothing outside the bytes is ever opened); a refusal leaves the scene as it was, and whatever is
// read is a set of consistent objects.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "io/gltf.h"
#include "scene/scene.h"

using namespace kerovan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scene scene;
  scene.objects[0].Name = "untouched";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ReadResult result = readGltfBytesIntoScene(scene, bytes, "fuzz", 1.0f);
  if (!result.ok) {
    fuzz::check(!result.messages.empty() && !result.messages[0].text.empty(), "fuzz_gltf",
                "a refusal without a reason");
    fuzz::check(scene.objects.size() == 1 && scene.objects[0].Name == "untouched" &&
                    scene.objects[0].VertexCount == 0,
                "fuzz_gltf", "a refusal changed the scene");
    return 0;
  }
  for (const TGeosphera& o : scene.objects) {
    fuzz::check(checkConsistency(o).empty(), "fuzz_gltf", "inconsistent object after a read");
    fuzz::check(o.IndexCount > 0 && o.IndexCount % 3 == 0 && o.FaceKind == kTriangleMesh,
                "fuzz_gltf", "an object without whole triangles");
    fuzz::check(o.UV.size() == static_cast<size_t>(o.VertexCount) &&
                    o.Colors.size() == static_cast<size_t>(o.VertexCount),
                "fuzz_gltf", "colours or texture coordinates do not cover the vertices");
  }
  return 0;
}
