// PNG from arbitrary bytes through libpng: damaged data must come back as an error, and a picture
// decoded (palettes, greyscale and 16-bit samples brought to 8-bit RGB or RGBA) must survive
// being written and read back unchanged.
#include "io/image_png.h"
#include "picture_checks.h"

using namespace kerovan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Picture p;
  const bool ok = fuzz::decodeChecked("fuzz_image_png", data, size, decodePng, p, true, true);
  // Encoding is the slow half; pictures blown up from a few bytes are left at the decode.
  if (ok && static_cast<int64_t>(p.width) * p.height <= (int64_t(1) << 20))
    fuzz::checkRoundTrip("fuzz_image_png", p, encodePng, decodePng, true);
  return 0;
}
