// JPEG from arbitrary bytes through libjpeg: damaged or cut-short data must come back as an error
// (never a jump through a dead frame or an overrun), and a picture decoded must encode and decode
// again at the same size.
#include "io/image_jpeg.h"
#include "picture_checks.h"

using namespace kerovan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Picture p;
  const bool ok = fuzz::decodeChecked("fuzz_image_jpeg", data, size, decodeJpeg, p, true, false);
  // Encoding is the slow half; pictures blown up from a few bytes are left at the decode.
  if (ok && static_cast<int64_t>(p.width) * p.height <= (int64_t(1) << 20))
    fuzz::checkRoundTrip(
        "fuzz_image_jpeg", p, [](const Picture& q) { return encodeJpeg(q, 90); }, decodeJpeg,
        false);
  return 0;
}
