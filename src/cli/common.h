// Helpers shared by the kerovan-cli commands.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "io/model_reader.h"
#include "scene/types.h"

namespace kerovan::cli {

// The extension of `path`, lower-case, with its dot ("" when none).
std::string lowerExtension(const std::string& path);

// Prints message-box texts to stderr, one a line.
void printMessages(const std::vector<Message>& messages);

// The reader a model file takes by its extension: "obj", "stl", "ply", else "met".
std::string readerMode(const std::string& path);

// Reads a model into `scene` with the reader `mode` names ("met", "obj", "stl" or "ply"; by
// default the one of the file's extension). On failure prints the reader's messages and throws
// CLI::RuntimeError(1). `detail` applies to the text formats (.met and OBJ); the exchange formats
// are always read in full.
void readSceneOrFail(Scene& scene, const std::string& path, const std::string& mode = {},
                     ReadDetail detail = ReadDetail::Full);

// Writes the scene in the format of OUT's extension: ".met" and ".obj" every object, ".ply" the
// current one. On failure prints why and throws CLI::RuntimeError(1).
void writeSceneOrFail(Scene& scene, const std::string& path);

// The folder of the program's data files: `option` when given (--data), else this program's own
// folder. Throws CLI::RuntimeError(1) with a message when neither is known.
std::filesystem::path programDataFolder(const std::string& option);

} // namespace kerovan::cli
