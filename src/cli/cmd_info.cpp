// kerovan-cli info FILE [--mode met|obj|stl|ply|gltf]: what the reader makes of a model file.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "io/model_reader.h"
#include "scene/geometry.h"

namespace kerovan::cli {

namespace {

// Loads one model and prints a plain-text report on it: scene-wide values first, then a block per
// object. Parsing fills the options, and the subcommand's callback then hands them to runInfo.
// Nothing is written back to the model.
struct InfoOptions {
  std::string file;
  std::string mode;
};

void runInfo(const InfoOptions& opt) {
  const std::string mode = !opt.mode.empty() ? opt.mode : readerMode(opt.file);
  Scene scene;
  // A description needs no normals, corner table or editing arrays: each object's corner width
  // is counted from its faces, as the full read does before it builds the table.
  readSceneOrFail(scene, opt.file, mode, ReadDetail::Outline);

  std::printf("file: %s\nmode: %s\nobjects: %d\ncorner width: %d\ndecimal separator: %c\n",
              opt.file.c_str(), mode.c_str(), scene.ObjectCount, scene.CornerWidth,
              scene.DecimalSeparator);
  for (size_t i = 0; i < scene.objects.size(); ++i) {
    TGeosphera& r = scene.objects[i];
    TGLCoord lo{0, 0, 0}, hi{0, 0, 0};
    if (!r.Vertices.empty()) lo = hi = r.Vertices[0];
    for (const TGLCoord& v : r.Vertices) {
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    std::printf("object %zu\n", i);
    std::printf("  name: %s\n", r.Name.c_str());
    std::printf("  vertices: %d\n  triangles: %d\n  face kind: %d\n", r.VertexCount,
                r.IndexCount / 3, r.FaceKind);
    // The scene's corner width is its last object's.
    const bool last = i + 1 == scene.objects.size();
    std::printf("  corner width: %d\n", last ? scene.CornerWidth : cornerWidth(r));
    std::printf("  max coord: %.6f\n", r.MaxCoord);
    std::printf("  center: %.6f %.6f %.6f\n", r.Center.x, r.Center.y, r.Center.z);
    std::printf("  bounds: %.6f %.6f %.6f .. %.6f %.6f %.6f\n", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
  }
}

} // namespace

void registerInfoCommand(CLI::App& app) {
  auto opt = std::make_shared<InfoOptions>();
  CLI::App* cmd = app.add_subcommand("info", "Read a model file and describe its objects");
  cmd->add_option("file", opt->file, "Model file (.met, .obj, .stl, .ply, .glb or .gltf)")
      ->required();
  cmd->add_option("--mode", opt->mode, "Reader mode; by default from the file's extension")
      ->check(CLI::IsMember({"met", "obj", "stl", "ply", "gltf"}));
  cmd->callback([opt] { runInfo(*opt); });
}

} // namespace kerovan::cli
