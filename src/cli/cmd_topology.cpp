// kerovan-cli subdivide IN OUT [--levels N] [--subtract] [--then-unsubdivide M] [--mapping K]
// kerovan-cli unsubdivide IN OUT [--levels N]
// kerovan-cli rebuild IN OUT
// kerovan-cli reduce IN OUT --remove N [--keep-vertices]
// The topology commands on the first object of a model, as the buttons run them, each printing the
// counts before and after. Levels exist only within one run: unsubdivide on a model just read is
// refused with the level message, exactly as the button refuses it.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "scene/geometry.h"
#include "topology/mesh_reduction.h"
#include "topology/subdivide.h"
#include "topology/unsubdivide.h"

namespace kerovan::cli {

namespace {

struct TopologyOptions {
  std::string in, out;
  int levels = 1;
  int thenUnsubdivide = 0;
  int remove = 0;
  int mapping = kMappingCylindrical;
  bool subtract = false;
  bool keepVertices = false;
};

void printCounts(const char* when, const TGeosphera& r) {
  const int faces = r.FaceKind == kQuadMesh ? r.IndexCount / 6 : r.IndexCount / 3;
  std::printf("%s: %d vertices, %d %s, level %d\n", when, r.VertexCount, faces,
              r.FaceKind == kQuadMesh ? "quads" : "triangles", r.Level);
}

// Prints what a command reported; a command that changed nothing fails the run.
void finish(const LevelResult& result) {
  printMessages(result.messages);
  if (!result.changed) throw CLI::RuntimeError(1);
}

void runSubdivide(const TopologyOptions& opt) {
  Scene scene;
  readSceneOrFail(scene, opt.in);
  scene.CurrentObject = 0;
  printCounts("before", scene.current());
  LevelOptions level;
  level.mappingKind = opt.mapping;
  level.subtractBrush = opt.subtract;
  for (int i = 0; i < opt.levels; ++i) finish(SpeedSubdivideClick(scene, nullptr, level));
  printCounts("subdivided", scene.current());
  for (int i = 0; i < opt.thenUnsubdivide; ++i)
    finish(SpeedUnsubdivideClick(scene, nullptr, level));
  if (opt.thenUnsubdivide > 0) printCounts("unsubdivided", scene.current());
  printCounts("after", scene.current());
  writeSceneOrFail(scene, opt.out);
}

void runUnsubdivide(const TopologyOptions& opt) {
  Scene scene;
  readSceneOrFail(scene, opt.in);
  scene.CurrentObject = 0;
  printCounts("before", scene.current());
  for (int i = 0; i < opt.levels; ++i) finish(SpeedUnsubdivideClick(scene, nullptr, {}));
  printCounts("after", scene.current());
  writeSceneOrFail(scene, opt.out);
}

void runRebuild(const TopologyOptions& opt) {
  Scene scene;
  readSceneOrFail(scene, opt.in);
  scene.CurrentObject = 0;
  printCounts("before", scene.current());
  finish(RebuildSubdivision1Click(scene, nullptr, {}, [](const Message&) { return true; }));
  printCounts("after", scene.current());
  writeSceneOrFail(scene, opt.out);
}

void runReduce(const TopologyOptions& opt) {
  Scene scene;
  readSceneOrFail(scene, opt.in);
  scene.CurrentObject = 0;
  const TGeosphera& r = scene.current();
  printCounts("before", r);
  TMeshReductionPanel panel;
  // A batch run never cancels, so nothing needs the snapshot the window takes for "Cancel".
  auto opened = panel.ButMeshReductionClick(scene, nullptr);
  printMessages(opened);
  if (!opened.empty()) throw CLI::RuntimeError(1);
  if (opt.remove < 0 || opt.remove > panel.ScrollReductionMax) {
    std::fprintf(stderr, "--remove must lie in 0 .. %d\n", panel.ScrollReductionMax);
    throw CLI::RuntimeError(1);
  }
  panel.ScrollReductionChange(opt.remove);
  const auto messages = panel.SpeedProcessRedClick(scene, [](const Message&) { return true; });
  printMessages(messages);
  if (!messages.empty()) throw CLI::RuntimeError(1);
  std::printf("%s\n", panel.LabReduction.c_str());
  // The window keeps the collapsed vertices in place (their numbers stay valid for undo); a file
  // written by a batch run has no use for them unless asked.
  if (!opt.keepVertices) {
    std::vector<Message> problems;
    RemoveVertexUnused(scene.current(), &problems);
    printMessages(problems);
    if (!problems.empty()) throw CLI::RuntimeError(1);
    buildCornerTable(scene.current(), cornerWidth(scene.current()));
  }
  printCounts("after", r);
  writeSceneOrFail(scene, opt.out);
}

CLI::App* addInOut(CLI::App& app, const char* name, const char* help,
                   const std::shared_ptr<TopologyOptions>& opt) {
  CLI::App* cmd = app.add_subcommand(name, help);
  cmd->add_option("in", opt->in, "Model to read (.met or .obj)")->required();
  cmd->add_option("out", opt->out, "File to write; its extension chooses the format")->required();
  return cmd;
}

} // namespace

void registerTopologyCommands(CLI::App& app) {
  auto sub = std::make_shared<TopologyOptions>();
  CLI::App* cmd = addInOut(app, "subdivide", "Subdivide the first object N levels", sub);
  cmd->add_option("--levels", sub->levels, "Levels to add")
      ->capture_default_str()
      ->check(CLI::Range(0, 8));
  cmd->add_flag("--subtract", sub->subtract,
                "As with \"Subtract\" selected: quads are not smoothed");
  cmd->add_option("--then-unsubdivide", sub->thenUnsubdivide, "Levels to step down afterwards")
      ->check(CLI::Range(0, 8));
  cmd->add_option("--mapping", sub->mapping, "UV mapping kind of the new levels (0 1 2)")
      ->capture_default_str();
  cmd->callback([sub] { runSubdivide(*sub); });

  auto un = std::make_shared<TopologyOptions>();
  cmd = addInOut(app, "unsubdivide", "Step the first object down N levels made in this run", un);
  cmd->add_option("--levels", un->levels, "Levels to step down")->capture_default_str();
  cmd->callback([un] { runUnsubdivide(*un); });

  auto re = std::make_shared<TopologyOptions>();
  cmd = addInOut(app, "rebuild", "Coarsen a subdivided mesh into a new base level", re);
  cmd->callback([re] { runRebuild(*re); });

  auto red = std::make_shared<TopologyOptions>();
  cmd = addInOut(app, "reduce", "Remove N vertices of the first object by edge collapses", red);
  cmd->add_option("--remove", red->remove, "Vertices to remove")->required();
  cmd->add_flag("--keep-vertices", red->keepVertices,
                "Keep the collapsed vertices in the output, unreferenced, as the window does");
  cmd->callback([red] { runReduce(*red); });
}

} // namespace kerovan::cli
