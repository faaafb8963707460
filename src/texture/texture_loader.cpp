/*
 * Turns picture files into pixel arrays with the bottom row first, or into an error text for the
 * user, and hands out texture names. LoadTexture only picks a reader by the file name; each reader
 * takes the whole file into memory, decodes it and ends in loaded or failure. The readers share no
 * state; TextureNames alone keeps counters between calls.
 */
#include "texture/texture_loader.h"

#include <utility>

#include "io/image_bmp.h"
#include "io/image_jpeg.h"
#include "io/image_tga.h"
#include "io/whole_file.h"

namespace kerovan {

namespace {

TextureLoad failure(std::string text) {
  TextureLoad load;
  load.message = Message{MessageKind::Error, std::move(text)};
  return load;
}

// The codecs give rows from the top down; the graphics library is handed the bottom row first.
// A 3-channel picture becomes a 4-channel one with opaque alpha when `channels` asks for it.
TextureLoad loaded(const Picture& picture, int32_t channels) {
  TextureLoad load;
  load.loaded = true;
  TTexturePixels& out = load.image;
  out.width = picture.width;
  out.height = picture.height;
  out.channels = channels;
  const size_t w = static_cast<size_t>(picture.width);
  out.pixels.resize(w * static_cast<size_t>(picture.height) * static_cast<size_t>(channels));
  uint8_t* to = out.pixels.data();
  for (int32_t row = 0; row < picture.height; ++row) {
    // Output row 0 is the picture's last row: with a height of 4, rows 0 to 3 read source rows 3,
    // 2, 1, 0.
    const uint8_t* from = picture.at(0, picture.height - 1 - row);
    for (size_t x = 0; x < w; ++x, to += channels, from += picture.channels) {
      // A channel the source lacks is filled with 255 and a surplus one is skipped, so a 4-channel
      // picture written as 3 channels loses its alpha.
      for (int32_t c = 0; c < channels; ++c) to[c] = c < picture.channels ? from[c] : 255;
    }
  }
  return load;
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

TextureLoad LoadTexture(const std::filesystem::path& file) {
  const std::string name = file.string();
  // Without this check a shorter name would wrap the unsigned subtraction below and make substr
  // throw.
  if (name.size() < 4) return {};
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) c = lowerAscii(c);
  if (ending == ".bmp") return LoadBmpTexture(file);
  if (ending == ".jpg") return LoadJpgTexture(file);
  if (ending == ".tga") return LoadTgaTexture(file);
  return {};
}

TextureLoad LoadBmpTexture(const std::filesystem::path& file) {
  std::string bytes;
  switch (readWholeFile(file, bytes, kMaxTextureFileBytes)) {
  case FileRead::NotOpened:
    return failure("Error opening " + file.string());
  case FileRead::Failed:
    return failure("Error reading bitmap data");
  case FileRead::Read:
    break;
  }
  Picture picture;
  std::string error;
  switch (decodeBmpWithFault(bytes, picture, error)) {
  case DecodeFault::None:
    return loaded(picture, 3);
  case DecodeFault::HeaderCutShort:
    return failure("Error reading palette");
  default:
    return failure("Error reading bitmap data");
  }
}

TextureLoad LoadJpgTexture(const std::filesystem::path& file) {
  std::string bytes;
  Picture picture;
  std::string error;
  // Decoding runs only after a complete read, because || stops at the first failure. A missing
  // file, a failed read and a bad picture share one message.
  if (readWholeFile(file, bytes, kMaxTextureFileBytes) != FileRead::Read ||
      !decodeJpeg(bytes, picture, error)) {
    return failure("Couldn't load JPG - \"" + file.string() + "\"");
  }
  return loaded(picture, 4);
}

TextureLoad LoadTgaTexture(const std::filesystem::path& file) {
  const std::string name = file.string();
  std::string bytes;
  switch (readWholeFile(file, bytes, kMaxTextureFileBytes)) {
  case FileRead::NotOpened:
    return failure("File not found  - " + name);
  case FileRead::Failed:
    return failure("Couldn't read file \"" + name + "\".");
  case FileRead::Read:
    break;
  }
  Picture picture;
  std::string error;
  switch (decodeTgaWithFault(bytes, picture, error)) {
  case DecodeFault::None:
    return loaded(picture, picture.channels);
  case DecodeFault::UnsupportedKind:
    return failure("Couldn't load \"" + name + "\". Only 24 and 32bit TGA supported.");
  case DecodeFault::ColourMapped:
    return failure("Couldn't load \"" + name + "\". Colormapped TGA files not supported.");
  case DecodeFault::UnsupportedDepth:
    return failure("Couldn't load \"" + name + "\". Only 24 and 32 bit TGA files supported.");
  default:
    return failure("Couldn't read file \"" + name + "\".");
  }
}

int32_t TextureNames::create(int32_t currentTextureId) {
  // With watermark at 0, nine calls give fresh names and the tenth returns currentTextureId. Set
  // to 7, it leaves room for two more, while next_ only counts up, so a fresh name never repeats
  // an earlier one.
  if (watermark < kFreshBelow) {
    ++watermark;
    return next_++;
  }
  return currentTextureId;
}

} // namespace kerovan
