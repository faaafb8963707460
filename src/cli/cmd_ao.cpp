// kerovan-cli ao IN OUT [--level L]: bakes ambient occlusion into the vertex colours of every
// object of a model (each object shaded by itself only) and writes the result; OUT's extension
// chooses the format. Level 0 shades nothing, so the output equals a plain convert.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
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
  writeSceneOrFail(scene, opt.out);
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
