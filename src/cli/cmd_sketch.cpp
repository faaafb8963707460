// kerovan-cli sketch OUT [--resolution R] [--sphere x,y,z,size ...] [--spheres FILE] [--data DIR]
// Sketch mode in batch: the blob of "Skech Sphere" as object 0, the given spheres placed as the
// viewport drag places them, then "Convert Skech", and the one-object result written out.
//
// A sphere's size is what the drag hands over, twice the brush radius: the object's Size (the
// radius its metaball uses) is half of it. The model files come from the data folder, by default
// the folder of this program, where the build puts them.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
#include "io/model_reader.h"
#include "io/model_writer.h"
#include "scene/scene.h"
#include "topology/sketch.h"

namespace kerovan::cli {

namespace {

struct SketchOptions {
  std::string out;
  float resolution = 4.0f; // the program's value until the bar is first moved
  std::vector<std::string> spheres;
  std::string spheresFile;
  std::string data;
};

struct SphereSpec {
  TGLCoord centre;
  float size = 0;
};

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  throw CLI::RuntimeError(1);
}

// Four numbers split by `separator` (runs of it count as one), each finite, the size above 0.
std::optional<SphereSpec> parseSphere(std::string_view text, char separator) {
  float values[4];
  int count = 0;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == separator || text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size()) break;
    if (count == 4) return std::nullopt;
    size_t end = at;
    while (end < text.size() && text[end] != separator && text[end] != ' ' && text[end] != '\t')
      ++end;
    const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, values[count]);
    if (ec != std::errc() || ptr != text.data() + end || !std::isfinite(values[count]))
      return std::nullopt;
    ++count;
    at = end;
  }
  if (count != 4 || !(values[3] > 0)) return std::nullopt;
  return SphereSpec{{values[0], values[1], values[2]}, values[3]};
}

std::vector<SphereSpec> gatherSpheres(const SketchOptions& opt) {
  std::vector<SphereSpec> spheres;
  for (const std::string& s : opt.spheres) {
    const auto sphere = parseSphere(s, ',');
    if (!sphere) fail("--sphere \"" + s + "\": expected x,y,z,size with a size above 0");
    spheres.push_back(*sphere);
  }
  if (!opt.spheresFile.empty()) {
    std::ifstream in(opt.spheresFile);
    if (!in) fail("cannot read \"" + opt.spheresFile + "\"");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#') continue; // blank or comment
      const auto sphere = parseSphere(line, ' ');
      if (!sphere)
        fail(opt.spheresFile + ":" + std::to_string(number) +
             ": expected \"x y z size\" with a size above 0");
      spheres.push_back(*sphere);
    }
  }
  return spheres;
}

void runSketch(const SketchOptions& opt) {
  const std::vector<SphereSpec> spheres = gatherSpheres(opt);
  const std::filesystem::path data = programDataFolder(opt.data);

  // "Skech Sphere": a new scene with the blob as object 0. The button converts it at once; that
  // conversion is left out here, since a conversion rebuilds object 0 from its own Offset and
  // Size, which it keeps, and the final one below gives the same mesh either way.
  Scene scene;
  resetScene(scene);
  scene.SketchMode = true;
  readSceneOrFail(scene, (data / kSketchBaseModel).string(), "met");
  scene.objects[0].EditMode = 2;
  scene.objects[0].SketchBase = 1;

  const std::filesystem::path sphereModel = data / kSketchSphereModel;
  for (const SphereSpec& s : spheres) {
    const SketchSphereResult placed = placeSketchSphere(scene, sphereModel, s.centre, s.size);
    printMessages(placed.messages); // a sphere whose mesh failed to read still counts
    if (placed.index < 0) throw CLI::RuntimeError(1);
    scene.CurrentObject = 0;
  }
  std::printf("spheres: %zu\n", spheres.size());

  const ConvertResult converted = convertSketch(scene, opt.resolution);
  printMessages(converted.messages);
  if (!converted.converted) throw CLI::RuntimeError(1);
  const TGeosphera& r = scene.objects[0];
  std::printf("crowded: %d\nmetaballs: %d\nwelded pairs: %d\n", converted.crowded,
              converted.metaballs, converted.weldedPairs);
  std::printf("objects: %d\nafter: %d vertices, %d triangles\n", scene.ObjectCount, r.VertexCount,
              r.IndexCount / 3);

  const std::string ext = lowerExtension(opt.out);
  if (ext != ".met" && ext != ".obj")
    fail("unknown output format \"" + ext + "\": use .met or .obj");
  const WriteResult written =
      writeModel(scene, opt.out, ext == ".obj" ? WriteMode::Obj : WriteMode::Met);
  printMessages(written.messages);
  if (!written.ok) throw CLI::RuntimeError(1);
}

} // namespace

void registerSketchCommand(CLI::App& app) {
  auto opt = std::make_shared<SketchOptions>();
  CLI::App* cmd =
      app.add_subcommand("sketch", "Place sketch spheres on the base blob and convert them");
  cmd->add_option("out", opt->out, "File to write (.met or .obj)")->required();
  cmd->add_option("--resolution", opt->resolution,
                  "Grid resolution: 40 x round(R) cells over [-40, 40] on each axis")
      ->capture_default_str()
      ->check(CLI::Range(1.0f, 1000.0f));
  cmd->add_option("--sphere", opt->spheres,
                  "A sphere x,y,z,size (size: twice the brush radius); repeatable")
      ->expected(1)
      ->take_all();
  cmd->add_option("--spheres", opt->spheresFile, "File of spheres, one \"x y z size\" a line");
  cmd->add_option(
      "--data", opt->data,
      "Folder of basegeosphere.met and basegeosphere1.met (default: beside this program)");
  cmd->callback([opt] { runSketch(*opt); });
}

} // namespace kerovan::cli
