// kerovan-cli ao IN OUT [--level L]: bakes ambient occlusion into the vertex colours of every
// object of a model (each object shaded by itself only) and writes the result; OUT's extension
// chooses the format. Level 0 shades nothing, so the output equals a plain convert.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "io/model_writer.h"
#include "render/ambient_occlusion.h"

namespace kerovan::cli {

namespace {

struct AoOptions {
  std::string in, out;
  int level = 4;
};

void runAo(const AoOptions& opt) {
  Scene scene;
  readSceneOrFail(scene, opt.in);
  bakeAmbientOcclusion(scene, opt.level);
  const std::string ext = lowerExtension(opt.out);
  WriteResult written;
  if (ext == ".ply")
    written = writePly(scene, opt.out);
  else if (ext == ".obj" || ext == ".met")
    written = writeModel(scene, opt.out, ext == ".obj" ? WriteMode::Obj : WriteMode::Met);
  else {
    std::fprintf(stderr, "unknown output format \"%s\": use .met, .obj or .ply\n", ext.c_str());
    throw CLI::RuntimeError(1);
  }
  printMessages(written.messages);
  if (!written.ok) throw CLI::RuntimeError(1);
}

} // namespace

void registerAoCommand(CLI::App& app) {
  auto opt = std::make_shared<AoOptions>();
  CLI::App* cmd =
      app.add_subcommand("ao", "Bake ambient occlusion into the vertex colours of every object");
  cmd->add_option("in", opt->in, "Model to read (.met or .obj)")->required();
  cmd->add_option("out", opt->out, "File to write; its extension chooses the format")->required();
  cmd->add_option("--level", opt->level, "Strength of the shading (0 leaves the colours)")
      ->capture_default_str()
      ->check(CLI::Range(0, 50));
  cmd->callback([opt] { runAo(*opt); });
}

} // namespace kerovan::cli
