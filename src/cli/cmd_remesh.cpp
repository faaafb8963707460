// kerovan-cli remesh IN OUT --voxel SIZE [--union] [--subtract N] [--keep-colours]
// Rebuilds object 0 from its volume as one closed mesh at the voxel size, in object 0's own units.
// --union melts every object into object 0; --subtract N carves object N out of object 0. The
// objects that melted or carved leave the scene; the others are written as they were.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "topology/voxel_remesh.h"

namespace kerovan::cli {

namespace {

struct RemeshOptions {
  std::string in, out;
  float voxel = 0;
  bool merge = false;
  int subtract = -1;
  bool keepColours = false;
};

void runRemesh(const RemeshOptions& opt) {
  if (opt.merge && opt.subtract >= 0) {
    std::fprintf(stderr, "--union and --subtract cannot be used together\n");
    throw CLI::RuntimeError(1);
  }
  Scene scene;
  readSceneOrFail(scene, opt.in);
  const int32_t count = static_cast<int32_t>(scene.objects.size());
  if (opt.subtract >= count) {
    std::fprintf(stderr, "--subtract %d: the model has %d objects\n", opt.subtract, count);
    throw CLI::RuntimeError(1);
  }
  const TGeosphera& first = scene.objects[0];
  std::printf("before: %d objects, %d vertices, %d triangles in object 0\n", count,
              first.VertexCount, first.IndexCount / 3);
  VoxelOperation operation = VoxelOperation::Remesh;
  scene.CurrentObject = 0;
  if (opt.merge) operation = VoxelOperation::Merge;
  if (opt.subtract >= 0) {
    operation = VoxelOperation::Subtract;
    scene.CurrentObject = opt.subtract;
  }
  const VoxelSceneResult result =
      voxelRemeshScene(scene, operation, {opt.voxel, opt.keepColours}, {}, true);
  if (!result.message.empty()) std::fprintf(stderr, "%s\n", result.message.c_str());
  if (!result.ok) throw CLI::RuntimeError(1);
  const TGeosphera& r = scene.objects[0];
  std::printf("after: %d objects, %d vertices, %d triangles in object 0\n", scene.ObjectCount,
              r.VertexCount, r.IndexCount / 3);
  writeSceneOrFail(scene, opt.out);
}

} // namespace

void registerRemeshCommand(CLI::App& app) {
  auto opt = std::make_shared<RemeshOptions>();
  CLI::App* cmd =
      app.add_subcommand("remesh", "Rebuild object 0 from its volume as one closed mesh");
  cmd->add_option("in", opt->in, "Model to read")->required();
  cmd->add_option("out", opt->out, "File to write (.met, .obj or .ply)")->required();
  cmd->add_option("--voxel", opt->voxel, "Voxel size, in the model's units")
      ->required()
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--union", opt->merge, "Melt every object into object 0");
  cmd->add_option("--subtract", opt->subtract, "Carve object N out of object 0")
      ->check(CLI::Range(1, 1 << 30));
  cmd->add_flag("--keep-colours", opt->keepColours,
                "Colour the new mesh from the nearest point of the old surface");
  cmd->callback([opt] { runRemesh(*opt); });
}

} // namespace kerovan::cli
