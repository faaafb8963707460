#include "io/image_tga.h"

#include <utility>

namespace kerovan {

std::string encodeTga(const Picture& p) {
  const int32_t c = p.channels == 4 ? 4 : 3;
  std::string s(18, '\0');
  s[2] = 2; // uncompressed true colour
  s[12] = static_cast<char>(p.width & 0xFF);
  s[13] = static_cast<char>((p.width >> 8) & 0xFF);
  s[14] = static_cast<char>(p.height & 0xFF);
  s[15] = static_cast<char>((p.height >> 8) & 0xFF);
  s[16] = static_cast<char>(c * 8);
  s[17] = static_cast<char>(c == 4 ? 8 : 0); // alpha bits; origin lower left
  s.reserve(18 + static_cast<size_t>(p.width) * p.height * c);
  for (int32_t y = p.height - 1; y >= 0; --y)
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* px = p.at(x, y);
      s.push_back(static_cast<char>(px[2]));
      s.push_back(static_cast<char>(px[1]));
      s.push_back(static_cast<char>(px[0]));
      if (c == 4) s.push_back(static_cast<char>(p.channels == 4 ? px[3] : 255));
    }
  return s;
}

DecodeFault decodeTgaWithFault(std::string_view b, Picture& picture, std::string& error) {
  const auto refuse = [&](DecodeFault fault, const char* text) {
    error = text;
    return fault;
  };
  if (b.size() < 18) return refuse(DecodeFault::HeaderCutShort, "TGA header cut short");
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
  const int type = byte(2);
  if (type != 2 && type != 10) {
    return refuse(DecodeFault::UnsupportedKind, "only true-colour TGA files are supported");
  }
  if (byte(1) != 0) {
    return refuse(DecodeFault::ColourMapped, "colour-mapped TGA files are not supported");
  }
  const int bits = byte(16);
  if (bits != 24 && bits != 32) {
    return refuse(DecodeFault::UnsupportedDepth, "only 24- and 32-bit TGA files are supported");
  }
  const int32_t width = byte(12) | byte(13) << 8;
  const int32_t height = byte(14) | byte(15) << 8;
  if (!pictureSizeAllowed(width, height)) {
    return refuse(DecodeFault::SizeOutOfRange, "TGA size out of range");
  }
  const bool topDown = (byte(17) & 0x20) != 0;
  const size_t bpp = static_cast<size_t>(bits / 8);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  size_t at = 18 + byte(0); // past the image identification field
  const auto cutShort = [&] { return refuse(DecodeFault::DataCutShort, "TGA data cut short"); };
  if (at > b.size()) return cutShort();
  // The least the pixels can take, checked before the picture is allocated so that a small file
  // cannot ask for a huge one: every pixel stored, or for run-length data one run packet (a header
  // byte and one pixel) per 128 pixels.
  const size_t least = type == 2 ? count * bpp : (count + 127) / 128 * (1 + bpp);
  if (least > b.size() - at) return cutShort();
  Picture p(width, height, static_cast<int32_t>(bpp));
  // Pixel `index` counts in file order: from the origin's row along each row, rows continuing
  // into the next, which is why a run may cross from one row into the next.
  auto put = [&](size_t index, size_t from) {
    const size_t row = index / static_cast<size_t>(width), col = index % static_cast<size_t>(width);
    const int32_t y = static_cast<int32_t>(topDown ? row : static_cast<size_t>(height) - 1 - row);
    uint8_t* px = p.at(static_cast<int32_t>(col), y);
    px[0] = byte(from + 2);
    px[1] = byte(from + 1);
    px[2] = byte(from);
    if (bpp == 4) px[3] = byte(from + 3);
  };
  if (type == 2) {
    for (size_t i = 0; i < count; ++i) put(i, at + i * bpp);
  } else {
    // A header byte h above 127 is a run of h - 127 copies of the one pixel that follows; otherwise
    // h + 1 pixels follow as they are.
    size_t i = 0;
    while (i < count) {
      if (at >= b.size()) return cutShort();
      const uint8_t h = byte(at++);
      const size_t n = (h & 0x7F) + 1u;
      if (n > count - i) return refuse(DecodeFault::Damaged, "TGA packet runs past the picture");
      if (h & 0x80) {
        if (bpp > b.size() - at) return cutShort();
        for (size_t k = 0; k < n; ++k) put(i++, at);
        at += bpp;
      } else {
        if (n * bpp > b.size() - at) return cutShort();
        for (size_t k = 0; k < n; ++k, at += bpp) put(i++, at);
      }
    }
  }
  picture = std::move(p);
  return DecodeFault::None;
}

bool decodeTga(std::string_view bytes, Picture& picture, std::string& error) {
  return decodeTgaWithFault(bytes, picture, error) == DecodeFault::None;
}

} // namespace kerovan
