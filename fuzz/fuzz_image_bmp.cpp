// Bitmaps from arbitrary bytes: hostile headers (huge or negative sizes, offsets past the end,
// short rows) must be refused with the right kind of fault, and a picture decoded must survive
// being written and read back unchanged.
#include "io/image_bmp.h"
#include "picture_checks.h"

using namespace kerovan;
using kerovan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeFault fault = DecodeFault::None;
  Picture p;
  const bool ok = fuzz::decodeChecked(
      "fuzz_image_bmp", data, size,
      [&](std::string_view bytes, Picture& out, std::string& error) {
        fault = decodeBmpWithFault(bytes, out, error);
        return fault == DecodeFault::None;
      },
      p, true, false);
  check(size >= 54 || fault == DecodeFault::HeaderCutShort, "fuzz_image_bmp",
        "a header under 54 bytes not reported as cut short");
  if (ok) fuzz::checkRoundTrip("fuzz_image_bmp", p, encodeBmp, decodeBmp, true);
  return 0;
}
