// Windows bitmap (BMP) encoding and decoding, and the pixel buffer every picture codec of
// io/image_*.h works on.
//
// Decoders treat their input as hostile: every size and offset is checked against the buffer, and
// anything unexpected gives an error text instead of a crash or an overrun.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerovan {

// Pixels row by row from the top row down; 3 channels (red, green, blue) or 4 (with alpha).
struct Picture {
  int32_t width = 0, height = 0;
  int32_t channels = 3;
  std::vector<uint8_t> pixels;

  Picture() = default;
  Picture(int32_t w, int32_t h, int32_t c, uint8_t fill = 0)
      : width(w), height(h), channels(c),
        pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(c), fill) {}
  uint8_t* at(int32_t x, int32_t y) {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * static_cast<size_t>(channels);
  }
  const uint8_t* at(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * static_cast<size_t>(channels);
  }
};

// The largest picture a decoder accepts: 16384 pixels a side and 2^28 pixels in all.
inline constexpr int32_t kMaxPictureSide = 16384;
bool pictureSizeAllowed(int64_t width, int64_t height);

// Why a decoder refused its bytes, for callers whose messages depend on the kind of trouble.
enum class DecodeFault {
  None,             // decoded
  HeaderCutShort,   // the fixed header, or what a bitmap keeps before its pixels, is not all there
  DataCutShort,     // the pixel data ends early
  Damaged,          // inconsistent header fields or run-length data (a packet past the picture)
  UnsupportedKind,  // not this format, or a kind of it the decoder does not read
  ColourMapped,     // a colour map where true colour is wanted
  UnsupportedDepth, // bits per pixel other than 24 or 32
  SizeOutOfRange,   // no pixels, or more than pictureSizeAllowed admits
};

// The 54-byte file and info header of an uncompressed bottom-up bitmap of `bitsPerPixel` (24 or
// 32) whose pixel data takes `dataSize` bytes.
void appendBmpHeader(std::string& out, uint32_t width, uint32_t height, uint16_t bitsPerPixel,
                     uint32_t dataSize);

// A 24-bit uncompressed bitmap, bottom row first, each row padded to a multiple of 4 bytes
// (a 4-channel picture drops its alpha).
std::string encodeBmp(const Picture& picture);

// Uncompressed 24- or 32-bit bitmaps, bottom-up or top-down, into a 3-channel picture (the fourth
// byte of 32-bit pixels is dropped). The pixels start at the file header's data offset, so a
// larger info header or a palette before them is skipped. False with `error` set when the bytes
// are not such a bitmap or are cut short; every row must be there with its padding.
bool decodeBmp(std::string_view bytes, Picture& picture, std::string& error);
// The same, with the kind of refusal (DecodeFault::None on success). HeaderCutShort, when fewer
// than the 54 header bytes or not everything up to the data offset is there, is judged before
// anything else; DataCutShort, when rows are missing, last.
DecodeFault decodeBmpWithFault(std::string_view bytes, Picture& picture, std::string& error);

} // namespace kerovan
