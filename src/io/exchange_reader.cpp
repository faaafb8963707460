/*
 * Picks the parser for a format and passes its mesh to the conversion that OBJ imports use, with a
 * parser's error turned into a failed ReadResult. Both public readers meet in readBytes, one after
 * opening the file and the other with bytes the caller holds, and both run it inside
 * failWhenOutOfMemory. A glTF path leaves before that for readGltfIntoScene, which also knows the
 * file's folder.
 */
#include "io/exchange_reader.h"

#include <cctype>
#include <new>
#include <stdexcept>

#include "io/gltf.h"
#include "io/ply_reader.h"
#include "io/stl.h"
#include "io/text_file.h"

namespace kerovan {

namespace {

ReadResult failed(std::string text) {
  return {false, {{MessageKind::Error, std::move(text)}}};
}

ReadResult readBytes(Scene& scene, std::string_view bytes, ExchangeFormat format,
                     const std::string& fileName, float scale) {
  // glTF has its own way into the scene, since texture coordinates are put back there after the
  // conversion.
  if (format == ExchangeFormat::Gltf) return readGltfBytesIntoScene(scene, bytes, fileName, scale);
  MeshParse parse = format == ExchangeFormat::Stl ? parseStl(bytes) : parsePly(bytes);
  if (!parse.error.empty()) return failed(std::string(kMsgFailedToLoadModel) + " " + parse.error);
  return readParsedModelIntoScene(scene, parse.model, ReadMode::Obj, fileName, scale);
}

// Memory running out while parsing fails the read; the scene is only changed by the last,
// allocation-free step of readParsedModelIntoScene.
template <typename Read> ReadResult failWhenOutOfMemory(Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return failed(kMsgFailedToLoadModel);
  } catch (const std::length_error&) {
    return failed(kMsgFailedToLoadModel);
  }
}

} // namespace

std::optional<ExchangeFormat> exchangeFormatOf(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
  // accept. ".STL" becomes ".stl" here.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".stl") return ExchangeFormat::Stl;
  if (ext == ".ply") return ExchangeFormat::Ply;
  if (ext == ".glb" || ext == ".gltf") return ExchangeFormat::Gltf;
  return std::nullopt;
}

ReadResult readExchangeIntoScene(Scene& scene, const std::filesystem::path& path,
                                 ExchangeFormat format, float scale) {
  // A .gltf may keep its data in files beside it.
  if (format == ExchangeFormat::Gltf) return readGltfIntoScene(scene, path, scale);
  return failWhenOutOfMemory([&] {
    std::optional<TextFile> file = TextFile::open(path);
    if (!file) return failed(kMsgFailedToLoadModel);
    // The view from bytes() is used up before `file` goes out of scope.
    return readBytes(scene, file->bytes(), format, path.string(), scale);
  });
}

ReadResult readExchangeBytesIntoScene(Scene& scene, std::string_view bytes, ExchangeFormat format,
                                      const std::string& fileName, float scale) {
  return failWhenOutOfMemory([&] { return readBytes(scene, bytes, format, fileName, scale); });
}

} // namespace kerovan
