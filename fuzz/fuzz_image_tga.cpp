// TGA from arbitrary bytes: hostile headers and run-length data (runs past the picture, data
// ending early, sizes the bytes cannot back) must be refused, and a picture decoded must survive
// being written and read back unchanged.
#include "io/image_tga.h"
#include "picture_checks.h"

using namespace kerovan;
using kerovan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Picture p = fuzz::untouched();
  std::string error;
  const DecodeFault fault = decodeTgaWithFault(bytes, p, error);
  fuzz::checkDecoded("fuzz_image_tga", fault == DecodeFault::None, p, error, true, true);
  check((fault == DecodeFault::HeaderCutShort) == (size < 18), "fuzz_image_tga",
        "a short header is the first thing judged, and only a short header");
  if (fault != DecodeFault::None) return 0;
  check(p.channels == data[16] / 8, "fuzz_image_tga", "channels differ from the declared bits");

  Picture back;
  check(decodeTga(encodeTga(p), back, error), "fuzz_image_tga", "own TGA refused");
  check(back.width == p.width && back.height == p.height && back.channels == p.channels &&
            back.pixels == p.pixels,
        "fuzz_image_tga", "round trip differs");
  return 0;
}
