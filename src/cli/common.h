// Helpers shared by the kerovan-cli commands.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scene/types.h"

namespace kerovan::cli {

// The extension of `path`, lower-case, with its dot ("" when none).
std::string lowerExtension(const std::string& path);

// Prints message-box texts to stderr, one a line.
void printMessages(const std::vector<Message>& messages);

// Reads a model into `scene`: OBJ mode for ".obj" files (or `mode` "obj"), .met mode otherwise.
// On failure prints the reader's messages and throws CLI::RuntimeError(1).
void readSceneOrFail(Scene& scene, const std::string& path, const std::string& mode = {});

// The folder of the program's data files: `option` when given (--data), else this program's own
// folder. Throws CLI::RuntimeError(1) with a message when neither is known.
std::filesystem::path programDataFolder(const std::string& option);

} // namespace kerovan::cli
