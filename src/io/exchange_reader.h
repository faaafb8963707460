// Reading the exchange formats other programs write (STL, PLY) into the scene.
//
// Each format's parser turns the file's bytes into one group of positions, triangles and,
// when the file has them, colours; the group then goes into the scene through the same
// conversion as an OBJ import (one object, normals computed, quad kind only when every face had
// four corners), so the scene never knows which format a model came from.
//
// The parsers trust nothing in the file: every count is checked against the bytes that are really
// there before anything is allocated for it, and every index against the vertices. A refused file
// fails the read with "Failed to load model. " followed by the reason, and leaves the scene as it
// was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "io/model_reader.h"

namespace kerovan {

enum class ExchangeFormat { Stl, Ply, Gltf }; // Gltf: .glb and .gltf (see gltf.h)

// What a parser hands over: one group in `model`, or the reason the bytes were refused.
struct MeshParse {
  TOBJModel model;
  std::string error; // empty when the parse succeeded
};

// The format a file name asks for by its extension (any case); nullopt for other files.
std::optional<ExchangeFormat> exchangeFormatOf(const std::filesystem::path& file);

// Reads a whole STL, PLY or glTF file into the scene as an OBJ import fills it: the scene's last
// object receives the model. Memory running out fails the read with "Failed to load model.".
ReadResult readExchangeIntoScene(Scene& scene, const std::filesystem::path& path,
                                 ExchangeFormat format, float scale);
// The same from bytes already in memory; `fileName` is recorded in the object.
ReadResult readExchangeBytesIntoScene(Scene& scene, std::string_view bytes, ExchangeFormat format,
                                      const std::string& fileName, float scale);

} // namespace kerovan
