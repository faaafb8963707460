// Bitmaps from arbitrary bytes: hostile headers (huge or negative sizes, offsets past the end,
// short rows) must be refused with the right kind of fault, and a picture decoded must survive
// being written and read back unchanged.
#include "io/image_bmp.h"
#include "picture_checks.h"

using namespace kerovan;
using kerovan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Picture p = fuzz::untouched();
  std::string error;
  const DecodeFault fault = decodeBmpWithFault(bytes, p, error);
  fuzz::checkDecoded("fuzz_image_bmp", fault == DecodeFault::None, p, error, true, false);
  check(size >= 54 || fault == DecodeFault::HeaderCutShort, "fuzz_image_bmp",
        "a header under 54 bytes not reported as cut short");
  if (fault != DecodeFault::None) return 0;

  Picture back;
  check(decodeBmp(encodeBmp(p), back, error), "fuzz_image_bmp", "own bitmap refused");
  check(back.width == p.width && back.height == p.height && back.pixels == p.pixels,
        "fuzz_image_bmp", "round trip differs");
  return 0;
}
