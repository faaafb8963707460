// glTF 2.0 exchange, through tinygltf: the binary container (.glb) and the JSON form (.gltf, its
// data embedded as base64 so that the file stands alone).
//
// Writing: one mesh and one node per object (the node's translation is the object's Offset, the
// positions are written as held), each mesh one indexed triangle primitive with POSITION, NORMAL,
// COLOR_0 (RGBA floats) and TEXCOORD_0. An object that was given a painted texture has a material
// with that texture as an embedded PNG. Texture coordinates are flipped in v on the way out and
// back: glTF puts v = 0 at the top of the picture, the scene at the bottom. Normals are written
// unit length (a vertex without a usable normal gets +z) and colours clamped to [0, 1], as the
// format demands. A model holding a value that is not finite is refused (nonFiniteText).
//
// Reading: every triangle primitive of every mesh a node of the default scene (or of the first
// scene, or every mesh when there is no scene) refers to becomes one object, its positions moved by
// the node's whole transform. COLOR_0 (float, or normalised unsigned bytes or shorts; RGB or RGBA)
// and TEXCOORD_0 are kept when present. Primitives that are not triangles (points, lines, strips,
// fans) are left out. The bytes are hostile: every accessor is checked against the buffer it
// reads, every index against the vertices, every number for finiteness; external buffers of a
// `.gltf` are read only from beside the file, and never when reading from memory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "io/exchange_reader.h"
#include "io/image_bmp.h"
#include "io/model_writer.h"

namespace kerovan {

enum class GltfContainer { Binary, Text };

// The container a file name asks for by its extension (".glb" binary, ".gltf" text, any case).
std::optional<GltfContainer> gltfContainerOf(const std::filesystem::path& file);

// Each object's painted texture, indexed like the scene; an empty picture (or a list shorter than
// the scene) means none. Every picture given is written, whatever the object's HasTexture says.
using GltfTextures = std::vector<Picture>;

struct GltfBytes {
  std::string bytes;
  std::string error; // empty when the model could be written
};

// The file's bytes in memory. The error is kNonFiniteReason for a model with a non-finite value.
GltfBytes gltfBytes(const Scene& scene, GltfContainer container, const GltfTextures& textures = {});

// Writes every object, atomically as the other writers do, with their messages.
WriteResult writeGltf(Scene& scene, const std::filesystem::path& path, GltfContainer container,
                      const GltfTextures& textures = {});

// One group per object read, texture coordinates and colours as the file has them (both may be
// present, unlike the other formats' groups).
struct GltfParse {
  TOBJModel model;
  std::string error;
};

// `baseDir` is where external buffers are looked for; empty refuses every external reference.
GltfParse parseGltf(std::string_view bytes, const std::filesystem::path& baseDir = {});

// Reads a glTF file (either container, told apart by its first bytes) into the scene as the other
// imports do: the scene's last object receives the first mesh, further meshes are appended.
// Refusals fail with "Failed to load model. " and the reason; the scene is left as it was.
ReadResult readGltfIntoScene(Scene& scene, const std::filesystem::path& path, float scale);
ReadResult readGltfBytesIntoScene(Scene& scene, std::string_view bytes, const std::string& fileName,
                                  float scale, const std::filesystem::path& baseDir = {});

} // namespace kerovan
