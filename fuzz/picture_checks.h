// What every picture decoder must hold to on any input, shared by the fuzz_image_* targets: a
// refusal leaves the caller's picture as it was, and a picture given has the size and channel
// count its pixels fill exactly.
#pragma once

#include "fuzz_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/image_bmp.h"

namespace kerovan::fuzz {

// A picture no decoder gives (0 x 0 with 2 channels and one byte), to see it left untouched.
inline Picture untouched() {
  Picture p;
  p.channels = 2;
  p.pixels.assign(1, 0xA5);
  return p;
}

inline bool isUntouched(const Picture& p) {
  return p.width == 0 && p.height == 0 && p.channels == 2 && p.pixels.size() == 1 &&
         p.pixels[0] == 0xA5;
}

// Checks one decode's result; `channels3`/`channels4` say which channel counts the decoder may
// give.
inline void checkDecoded(const char* target, bool ok, const Picture& p, const std::string& error,
                         bool channels3, bool channels4) {
  if (!ok) {
    check(isUntouched(p), target, "a refusal changed the picture");
    check(!error.empty(), target, "a refusal without an error text");
    return;
  }
  check(pictureSizeAllowed(p.width, p.height), target, "size outside the allowed range");
  check((p.channels == 3 && channels3) || (p.channels == 4 && channels4), target,
        "unexpected channel count");
  check(p.pixels.size() == static_cast<size_t>(p.width) * static_cast<size_t>(p.height) *
                               static_cast<size_t>(p.channels),
        target, "pixel count differs from width x height x channels");
}

// Decodes `data` with `decode(bytes, picture, error) -> bool` into `p` and checks the result as
// above; true when a picture was given.
template <typename Decode>
bool decodeChecked(const char* target, const uint8_t* data, size_t size, Decode&& decode,
                   Picture& p, bool channels3, bool channels4) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  p = untouched();
  std::string error;
  const bool ok = decode(bytes, p, error);
  checkDecoded(target, ok, p, error, channels3, channels4);
  return ok;
}

// A decoded picture, written by the codec's own encoder, reads back: the same pixels for a
// lossless codec, the same size for a lossy one.
template <typename Encode, typename Decode>
void checkRoundTrip(const char* target, const Picture& p, Encode&& encode, Decode&& decode,
                    bool lossless) {
  Picture back;
  std::string error;
  check(decode(encode(p), back, error), target, "its own encoding refused");
  check(back.width == p.width && back.height == p.height, target, "round trip size differs");
  if (lossless)
    check(back.channels == p.channels && back.pixels == p.pixels, target,
          "round trip pixels differ");
}

} // namespace kerovan::fuzz
