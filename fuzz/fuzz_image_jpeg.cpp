// JPEG from arbitrary bytes through libjpeg: damaged or cut-short data must come back as an error
// (never a jump through a dead frame or an overrun), and a picture decoded must encode and decode
// again at the same size.
#include "io/image_jpeg.h"
#include "picture_checks.h"

using namespace kerovan;
using kerovan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Picture p = fuzz::untouched();
  std::string error;
  const bool ok = decodeJpeg(bytes, p, error);
  fuzz::checkDecoded("fuzz_image_jpeg", ok, p, error, true, false);
  // Encoding is the slow half; pictures blown up from a few bytes are left at the decode.
  if (!ok || static_cast<int64_t>(p.width) * p.height > (int64_t(1) << 20)) return 0;

  Picture back;
  check(decodeJpeg(encodeJpeg(p, 90), back, error), "fuzz_image_jpeg", "own JPEG refused");
  check(back.width == p.width && back.height == p.height, "fuzz_image_jpeg", "round trip size");
  return 0;
}
