/*
 * Picks a model reader or writer from a file's extension and turns a failed read or write into
 * stderr messages plus CLI::RuntimeError(1), so a command can go straight on after each call.
 * Reading falls back to the .met reader for an unknown extension, while writing refuses one. The
 * program's data folder is found here too, with the same way of failing.
 */
#include "cli/common.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "io/exchange_reader.h"
#include "io/gltf.h"
#include "io/model_reader.h"
#include "io/model_writer.h"

namespace kerovan::cli {

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes, hence the cast to unsigned char first.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void printMessages(const std::vector<Message>& messages) {
  for (const Message& m : messages) std::fprintf(stderr, "%s\n", m.text.c_str());
}

std::string readerMode(const std::string& path) {
  const std::string ext = lowerExtension(path);
  for (const char* mode : {"obj", "stl", "ply"})
    if (ext == std::string(".") + mode) return mode;
  if (ext == ".glb" || ext == ".gltf") return "gltf";
  return "met";
}

void writeSceneOrFail(Scene& scene, const std::string& path) {
  const std::string ext = lowerExtension(path);
  WriteResult written;
  if (ext == ".ply")
    written = writePly(scene, path);
  else if (ext == ".obj" || ext == ".met")
    written = writeModel(scene, path, ext == ".obj" ? WriteMode::Obj : WriteMode::Met);
  else if (const std::optional<GltfContainer> container = gltfContainerOf(path))
    written = writeGltf(scene, path, *container);
  else {
    std::fprintf(stderr, "unknown output format \"%s\": use .met, .obj, .ply, .glb or .gltf\n",
                 ext.c_str());
    throw CLI::RuntimeError(1);
  }
  // Printed before the check, so messages of a successful write are shown too.
  printMessages(written.messages);
  if (!written.ok) throw CLI::RuntimeError(1);
}

void readSceneOrFail(Scene& scene, const std::string& path, const std::string& mode,
                     ReadDetail detail) {
  // A given mode overrides the extension: "obj" with model.txt reads it as OBJ, where an empty
  // mode would give "met".
  const std::string m = mode.empty() ? readerMode(path) : mode;
  const ReadResult result =
      m == "stl" || m == "ply" || m == "gltf"
          ? readExchangeIntoScene(scene, path,
                                  m == "stl"   ? ExchangeFormat::Stl
                                  : m == "ply" ? ExchangeFormat::Ply
                                               : ExchangeFormat::Gltf,
                                  scene.LoadScale)
          : readModelIntoScene(scene, path, m == "obj" ? 2 : 1, scene.LoadScale, detail);
  printMessages(result.messages);
  if (!result.ok) throw CLI::RuntimeError(1);
}

std::filesystem::path programDataFolder(const std::string& option) {
  if (!option.empty()) return option;
  std::error_code ec;
  // On Linux this link names the running executable; with ec a failure is reported below instead
  // of throwing filesystem_error.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "cannot find the folder of this program: use --data\n");
    throw CLI::RuntimeError(1);
  }
  return self.parent_path();
}

} // namespace kerovan::cli
