// PNG from arbitrary bytes through libpng: damaged data must come back as an error, and a picture
// decoded (palettes, greyscale and 16-bit samples brought to 8-bit RGB or RGBA) must survive
// being written and read back unchanged.
#include "io/image_png.h"
#include "picture_checks.h"

using namespace kerovan;
using kerovan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Picture p = fuzz::untouched();
  std::string error;
  const bool ok = decodePng(bytes, p, error);
  fuzz::checkDecoded("fuzz_image_png", ok, p, error, true, true);
  if (!ok || static_cast<int64_t>(p.width) * p.height > (int64_t(1) << 20)) return 0;

  Picture back;
  check(decodePng(encodePng(p), back, error), "fuzz_image_png", "own PNG refused");
  check(back.width == p.width && back.height == p.height && back.channels == p.channels &&
            back.pixels == p.pixels,
        "fuzz_image_png", "round trip differs");
  return 0;
}
