// Pictures for texturing: a file's reader chosen by its name, the pixels in the layout the
// graphics library is handed (rows from the bottom up), the messages a user sees when a file cannot
// be used, and the choice of the texture name a new picture goes to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/whole_file.h"
#include "scene/types.h"

namespace kerovan {

// Texture pixels: red, green, blue (3 channels) or red, green, blue, alpha (4), rows from the
// bottom row up, no row padding.
struct TTexturePixels {
  int32_t width = 0, height = 0;
  int32_t channels = 3;
  std::vector<uint8_t> pixels;
  const uint8_t* at(int32_t x, int32_t row) const {
    return pixels.data() +
           (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
               static_cast<size_t>(channels);
  }
};

// What a load gave: the pixels, or the message to show (none when the name's ending is not one
// of the three readers').
struct TextureLoad {
  bool loaded = false;
  TTexturePixels image;
  std::optional<Message> message;
};

// The largest file a reader takes in: the biggest picture the codecs accept (2^28 pixels of 4
// bytes) and room for headers. A larger file is refused with the reader's message for unreadable
// data instead of being read into memory.
inline constexpr uint64_t kMaxTextureFileBytes = kMaxPictureFileBytes;

// The reader by the last four characters of the name, without regard to case: ".bmp", ".jpg",
// ".tga". Any other ending (".jpeg" too) loads nothing and has no message.
TextureLoad LoadTexture(const std::filesystem::path& file);

// Uncompressed 24- and 32-bit bitmaps, bottom-up or top-down, as 3 channels. Messages:
// "Error opening NAME", "Error reading palette", "Error reading bitmap data".
TextureLoad LoadBmpTexture(const std::filesystem::path& file);
// Any JPEG the codec reads, as 4 channels with alpha 255. Message: Couldn't load JPG - "NAME".
TextureLoad LoadJpgTexture(const std::filesystem::path& file);
// TGA image types 2 and 10 (run-length encoded), 24 or 32 bits, as 3 or 4 channels. Messages:
// "File not found  - NAME"; Couldn't load "NAME". Only 24 and 32bit TGA supported. / .
// Colormapped TGA files not supported. / . Only 24 and 32 bit TGA files supported.;
// Couldn't read file "NAME". (short or damaged data).
TextureLoad LoadTgaTexture(const std::filesystem::path& file);

// Which texture name a new picture goes to. The first nine pictures created get fresh names; after
// that a picture replaces the image of the current object's own texture. Loading for an object
// sets the watermark to its TextureId first, so an object on the shared default texture (7) gets
// a fresh name and an object with a name of its own keeps it.
class TextureNames {
public:
  static constexpr int32_t kFreshBelow = 9;
  static constexpr int32_t kSharedDefault = 7;
  // The name CreateTexture uses for a picture while the current object has `currentTextureId`.
  int32_t create(int32_t currentTextureId);
  // A fresh name outside the watermark rule (the reflection cube map, the stencil picture).
  int32_t allocate() { return next_++; }
  int32_t watermark = 0;

private:
  int32_t next_ = 1;
};

} // namespace kerovan
