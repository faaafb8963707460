// Model writers: `.met` (every object, with centre and vertex colours), Wavefront OBJ (every
// object, with texture coordinates and normals) and ASCII PLY (the current object).
//
// Lines end in CR LF; reals are written as "%.10f" with '.' whatever separator the last read chose.
// A file is written under a temporary name in the target folder and renamed over the target only
// when every byte is on disk, so a failed write never destroys an existing file (see AtomicFile
// for links, permissions and folders that cannot take a temporary file). A write that fails, for
// want of disk or of memory, returns the error text: "Cannot write file "<path>". " followed by
// the system's reason ("Cannot allocate memory" when memory ran out). A model holding a value that
// is not a finite number (a coordinate, normal, colour or texture coordinate that overflowed) is
// not written at all: no reader takes "nan" or "inf" back. Its text is nonFiniteText().
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scene/types.h"

namespace kerovan {

enum class WriteMode : int32_t { Met = 1, Obj = 2 };

inline constexpr const char* kMsgNothingToSave = "Scene don't have elements to save.";
inline constexpr const char* kPlyWebAddress = "https://kerovan.invalid";
inline constexpr const char* kNonFiniteReason =
    "The model holds a number that is not finite (NaN or infinity).";

struct WriteResult {
  bool ok = false;
  std::vector<Message> messages;
};

// Vertex colours in the exchange text formats, for readers that take them: OBJ "v x y z r g b"
// rows, PLY a float "alpha" property after "red green blue". Off, the texts are as they always
// were.
struct ExchangeColours {
  bool on = false;
};

// Writes every object. Sets the scene's decimal separator to '.'. An object's Offset (held by one
// being placed and by sketch spheres) is added to the positions written and kept in the scene.
// `colours` only changes OBJ text.
WriteResult writeModel(Scene& scene, const std::filesystem::path& path, WriteMode mode,
                       ExchangeColours colours = {});
// Writes the current object as PLY.
WriteResult writePly(Scene& scene, const std::filesystem::path& path, ExchangeColours colours = {});

// "Cannot write file "<path>". " and kNonFiniteReason.
std::string nonFiniteText(const std::filesystem::path& path);

// The same texts in memory (for tests and tools); no emptiness check.
std::string modelText(Scene& scene, WriteMode mode, ExchangeColours colours = {});
std::string plyText(Scene& scene, ExchangeColours colours = {});

// File names chosen in the dialogs: "Save As..." appends ".met" unless the name already ends in it;
// "Export" always appends its extension.
std::string saveAsFileName(const std::string& chosen);
std::string exportFileName(const std::string& chosen, bool ply);
// The same for the Export dialog's filter entries: 1 OBJ, 2 PLY, 3 binary STL, 4 glTF binary
// (.glb), 5 glTF text (.gltf), 6 OBJ with vertex colours, 7 PLY with alpha.
std::string exportFileName(const std::string& chosen, int filterIndex);

} // namespace kerovan
