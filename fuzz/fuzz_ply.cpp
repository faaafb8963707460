// PLY reader on arbitrary bytes: hostile headers (absurd element counts, unknown formats and
// types, lists whose counts run past the data) must be refused without a crash, an overrun or an
// allocation the bytes cannot back; a refusal leaves the scene as it was, and whatever is read is
// one consistent object.
#include <cstdint>

#include "mesh_checks.h"

using namespace kerovan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scene scene;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!fuzz::readChecked("fuzz_ply", bytes, ExchangeFormat::Ply, scene).ok) return 0;
  const TGeosphera& read = scene.objects[0];
  fuzz::check(read.IndexCount % 3 == 0 &&
                  (read.FaceKind == kTriangleMesh || read.IndexCount % 6 == 0),
              "fuzz_ply", "a quad mesh must hold whole quads");
  return 0;
}
