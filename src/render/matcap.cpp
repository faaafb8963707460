/*
 * Turns a picture into the square texture a matcap is drawn with, and finds the built-in pictures
 * by key. loadMatcap has the picture read, hands it to matcapTexture to be cropped, shrunk and
 * flipped, and passes on either the texture or a message. An empty texture is how matcapTexture
 * refuses a picture, so loadMatcap tests the width before it stores the result.
 */
#include "render/matcap.h"

#include <algorithm>

#include "sculpt/stamp.h"

namespace kerovan {

int matcapPresetByKey(std::string_view key) {
  for (size_t i = 0; i < kMatcapPresets.size(); ++i)
    if (key == kMatcapPresets[i].key) return static_cast<int>(i);
  return -1;
}

TTexturePixels matcapTexture(const Picture& picture) {
  TTexturePixels t;
  const int32_t c = picture.channels;
  // The pixel count must match the sides exactly, since the averaging loops below read without
  // further bounds checks.
  if (picture.width <= 0 || picture.height <= 0 || (c != 3 && c != 4) ||
      picture.pixels.size() != static_cast<size_t>(picture.width) *
                                   static_cast<size_t>(picture.height) * static_cast<size_t>(c))
    return t;
  const int32_t side = std::min(picture.width, picture.height);
  const int32_t x0 = (picture.width - side) / 2, y0 = (picture.height - side) / 2;
  // Rounded up so the result never exceeds the limit: side 1024 gives factor 1, side 1500 gives 2
  // and a texture of 750. A remainder of side / factor is dropped at the right and bottom of the
  // square.
  const int32_t factor = (side + kMaxMatcapSide - 1) / kMaxMatcapSide;
  const int32_t n = side / factor;
  t.width = t.height = n;
  t.channels = 3;
  t.pixels.resize(size_t(3) * static_cast<size_t>(n) * static_cast<size_t>(n));
  const int32_t area = factor * factor;
  for (int32_t row = 0; row < n; ++row) {
    // Texture row 0 is the bottom: the picture's last rows of the square.
    const int32_t top = y0 + (n - 1 - row) * factor;
    for (int32_t x = 0; x < n; ++x) {
      int32_t sum[3] = {0, 0, 0};
      for (int32_t dy = 0; dy < factor; ++dy)
        for (int32_t dx = 0; dx < factor; ++dx) {
          const uint8_t* p = picture.at(x0 + x * factor + dx, top + dy);
          for (int k = 0; k < 3; ++k) sum[k] += p[k];
        }
      uint8_t* q = t.pixels.data() +
                   3 * (static_cast<size_t>(row) * static_cast<size_t>(n) + static_cast<size_t>(x));
      // Adding half the area rounds to nearest: with factor 2, a sum of 510 gives (510 + 2) / 4 =
      // 128.
      for (int k = 0; k < 3; ++k) q[k] = static_cast<uint8_t>((sum[k] + area / 2) / area);
    }
  }
  return t;
}

MatcapLoad
loadMatcap(const std::filesystem::path& file,
           std::function<std::optional<Picture>(const std::filesystem::path&)> otherFormats) {
  StampPictureCache reader;
  reader.otherFormats = std::move(otherFormats);
  MatcapLoad out;
  const Picture* picture = reader.load(file);
  if (!picture) {
    out.error = reader.error().empty() ? "The picture " + file.string() + " cannot be read."
                                       : reader.error();
    return out;
  }
  TTexturePixels t = matcapTexture(*picture);
  if (t.width <= 0) {
    out.error = "The picture " + file.string() + " has no pixels.";
    return out;
  }
  out.texture = std::move(t);
  return out;
}

} // namespace kerovan
