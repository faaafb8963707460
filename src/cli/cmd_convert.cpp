// kerovan-cli convert IN OUT [--object N] [--ascii] [--colors]: reads a .met, .obj, .stl, .ply,
// .glb or .gltf model and writes it as .met, .obj, .ply, .stl, .glb or .gltf, chosen by OUT's
// extension (PLY holds one object: --object, by default 0; STL is binary unless --ascii; OBJ and
// PLY carry vertex colours with --colors; glTF always does).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "io/gltf.h"
#include "io/model_reader.h"
#include "io/model_writer.h"
#include "io/stl.h"

namespace kerovan::cli {

namespace {

struct ConvertOptions {
  std::string in, out;
  int object = 0;
  bool ascii = false;
  bool colours = false;
};

void runConvert(const ConvertOptions& opt) {
  Scene scene;
  readSceneOrFail(scene, opt.in);
  const std::string ext = lowerExtension(opt.out);
  WriteResult written;
  if (ext == ".ply") {
    if (opt.object < 0 || opt.object >= static_cast<int>(scene.objects.size())) {
      std::fprintf(stderr, "object %d does not exist (the model has %zu)\n", opt.object,
                   scene.objects.size());
      throw CLI::RuntimeError(1);
    }
    scene.CurrentObject = opt.object;
    written = writePly(scene, opt.out, {opt.colours});
  } else if (ext == ".stl") {
    written = writeStl(scene, opt.out, opt.ascii ? StlEncoding::Ascii : StlEncoding::Binary);
  } else if (ext == ".obj" || ext == ".met") {
    written =
        writeModel(scene, opt.out, ext == ".obj" ? WriteMode::Obj : WriteMode::Met, {opt.colours});
  } else if (const std::optional<GltfContainer> container = gltfContainerOf(opt.out)) {
    written = writeGltf(scene, opt.out, *container);
  } else {
    std::fprintf(stderr,
                 "unknown output format \"%s\": use .met, .obj, .ply, .stl, .glb or .gltf\n",
                 ext.c_str());
    throw CLI::RuntimeError(1);
  }
  printMessages(written.messages);
  if (!written.ok) throw CLI::RuntimeError(1);
}

} // namespace

void registerConvertCommand(CLI::App& app) {
  auto opt = std::make_shared<ConvertOptions>();
  CLI::App* cmd = app.add_subcommand(
      "convert", "Read a model and write it as .met, .obj, .ply, .stl, .glb or .gltf");
  cmd->add_option("in", opt->in, "Model to read (.met, .obj, .stl, .ply, .glb or .gltf)")
      ->required();
  cmd->add_option("out", opt->out, "File to write; its extension chooses the format")->required();
  cmd->add_option("--object", opt->object, "Object written to a PLY file")->capture_default_str();
  cmd->add_flag("--ascii", opt->ascii, "Write an STL file as text instead of binary");
  cmd->add_flag("--colors", opt->colours, "Write vertex colours into an OBJ or PLY file");
  cmd->callback([opt] { runConvert(*opt); });
}

} // namespace kerovan::cli
