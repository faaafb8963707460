// TGA from arbitrary bytes: hostile headers and run-length data (runs past the picture, data
// ending early, sizes the bytes cannot back) must be refused, and a picture decoded must survive
// being written and read back unchanged.
#include "io/image_tga.h"
#include "picture_checks.h"

using namespace kerovan;
using kerovan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeFault fault = DecodeFault::None;
  Picture p;
  const bool ok = fuzz::decodeChecked(
      "fuzz_image_tga", data, size,
      [&](std::string_view bytes, Picture& out, std::string& error) {
        fault = decodeTgaWithFault(bytes, out, error);
        return fault == DecodeFault::None;
      },
      p, true, true);
  check((fault == DecodeFault::HeaderCutShort) == (size < 18), "fuzz_image_tga",
        "a short header is the first thing judged, and only a short header");
  if (!ok) return 0;
  check(p.channels == data[16] / 8, "fuzz_image_tga", "channels differ from the declared bits");
  fuzz::checkRoundTrip("fuzz_image_tga", p, encodeTga, decodeTga, true);
  return 0;
}
