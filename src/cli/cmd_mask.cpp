// kerovan-cli mask MODEL OUT [--from MASK] [--object N] [--view V] [--size WxH] [--zoom Z]
//   [--no-symmetry] then, applied in the order given: --cavity S | --grow N | --shrink N |
//   --smooth N | --sharpen N | --invert | --lasso "x,y ..." | --unlasso "x,y ..."
// The freeze mask by shape, through the same editor commands as the "Masks" panel (each with its
// undo snapshot): cavity at strength S, N rings of growing, shrinking, smoothing or sharpening,
// and a lasso outline in viewport pixels of the camera given (--unlasso: the Shift lasso, which
// unfreezes). The model files hold no mask, so OUT is a mask file of its own: the frozen vertex
// indices of the object, ascending, one a line; --from reads one as the starting mask.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/scripted_editor.h"
#include "editor/editor.h"
#include "editor/software_viewport.h"
#include "io/atomic_file.h"

namespace kerovan::cli {

namespace {

struct MaskOptions {
  std::string model, out, from, view = "front", size = "640x480";
  float zoom = 20;
  int object = 0;
  bool noSymmetry = false;
  // Filled by the options' callbacks, so the steps keep the order of the command line.
  std::vector<std::pair<std::string, std::string>> steps;
};

std::vector<std::pair<int, int>> parseOutline(const std::string& text) {
  auto points = parsePoints(text, "outline");
  if (points.size() < 3) fail("a lasso outline needs at least three points");
  return points;
}

int count(const std::string& name, const std::string& value, int low, int high) {
  int n = 0;
  std::istringstream in(value);
  if (!(in >> n) || !(in >> std::ws).eof() || n < low || n > high)
    fail("--" + name + " takes a whole number in " + std::to_string(low) + ".." +
         std::to_string(high));
  return n;
}

void readMask(TGeosphera& mesh, const std::string& file) {
  std::ifstream in(file);
  if (!in) fail("cannot read " + file);
  for (uint8_t& s : mesh.VertexState) s = kVertexFree;
  long long v = 0;
  while (in >> v) {
    if (v < 0 || v >= mesh.VertexCount)
      fail(file + ": vertex " + std::to_string(v) + " is not in the object (it has " +
           std::to_string(mesh.VertexCount) + ")");
    mesh.VertexState[static_cast<size_t>(v)] = kVertexFrozen;
  }
  if (!in.eof()) fail(file + ": not a list of vertex numbers");
}

void runMask(const MaskOptions& opt) {
  const ScriptedView sv = parseScriptedView(opt.size, opt.view);
  const int w = sv.width, h = sv.height, viewIndex = sv.view;
  if (!(opt.zoom > 0)) fail("--zoom must be positive");
  if (opt.steps.empty())
    fail("nothing to do: give --cavity, --grow, --shrink, --smooth, "
         "--sharpen, --invert, --lasso or --unlasso");

  auto scratch = SessionFolder::create();
  if (!scratch) fail("cannot create the session folder");
  StderrDialogs dialogs;
  Editor editor(std::filesystem::path(opt.model).parent_path(), std::move(*scratch), dialogs);
  HeadlessViewport viewport(w, h);
  editor.attachViewport(&viewport);
  if (!editor.openFile(opt.model)) fail("cannot read " + opt.model);
  if (opt.object < 0 || opt.object >= static_cast<int>(editor.scene.objects.size()))
    fail("object " + std::to_string(opt.object) + " does not exist (the model has " +
         std::to_string(editor.scene.objects.size()) + ")");
  editor.ListElementosClick(opt.object);
  editor.ComboPositionChange(viewIndex);
  editor.camera.Zoom = opt.zoom;
  editor.CheckSymClick(!opt.noSymmetry);
  TGeosphera& mesh = editor.scene.current();
  if (mesh.VertexState.size() < static_cast<size_t>(mesh.VertexCount))
    mesh.VertexState.resize(static_cast<size_t>(mesh.VertexCount), kVertexFree);
  if (!opt.from.empty()) readMask(mesh, opt.from);
  viewport.draw(editor);
  editor.BuildScreenGrid();

  for (const auto& [name, value] : opt.steps) {
    auto repeat = [&](void (Editor::*command)()) {
      for (int k = count(name, value, 1, 10000); k > 0; --k) (editor.*command)();
    };
    if (name == "cavity") {
      editor.ScrollCavityChange(count(name, value, 1, 100));
      editor.MaskCavityClick();
    } else if (name == "grow") {
      repeat(&Editor::MaskGrowClick);
    } else if (name == "shrink") {
      repeat(&Editor::MaskShrinkClick);
    } else if (name == "smooth") {
      repeat(&Editor::MaskSmoothClick);
    } else if (name == "sharpen") {
      repeat(&Editor::MaskSharpenClick);
    } else if (name == "invert") {
      editor.CheckBox1Click();
    } else { // lasso, unlasso: a drag with the lasso on, Shift held for unlasso
      const auto outline = parseOutline(value);
      editor.SpeedLassoClick(true);
      editor.PanelCentroMouseDown(MouseButton::Left, outline.front().first, outline.front().second,
                                  name == "unlasso");
      for (auto [px, py] : outline) editor.PanelCentroMouseMove(px, py);
      editor.PanelCentroMouseUp(MouseButton::Left, outline.back().first, outline.back().second);
      editor.SpeedLassoClick(false);
    }
    viewport.draw(editor);
    if (dialogs.errors) throw CLI::RuntimeError(1);
  }

  std::string text;
  int frozen = 0;
  for (int32_t v = 0; v < mesh.VertexCount; ++v)
    if (mesh.VertexState[static_cast<size_t>(v)] == kVertexFrozen) {
      text += std::to_string(v) + "\n";
      ++frozen;
    }
  if (auto error = writeFileAtomically(opt.out, text)) fail(*error);
  std::printf("Frozen vertices: %d of %d\n", frozen, mesh.VertexCount);
}

} // namespace

void registerMaskCommand(CLI::App& app) {
  auto opt = std::make_shared<MaskOptions>();
  CLI::App* cmd = app.add_subcommand(
      "mask", "Freeze vertices by shape or by a lasso outline and write the mask (vertex numbers)");
  cmd->add_option("model", opt->model, "model file (.met, .obj, .stl or .ply)")->required();
  cmd->add_option("out", opt->out, "output mask file: frozen vertex numbers, one a line")
      ->required();
  cmd->add_option("--from", opt->from, "a mask file to start from (default: nothing frozen)");
  cmd->add_option("--object", opt->object, "the object whose mask is made (default 0)");
  cmd->add_option("--view", opt->view, "front, left, right or back (for the lasso)");
  cmd->add_option("--size", opt->size, "viewport size WxH (for the lasso)");
  cmd->add_option("--zoom", opt->zoom, "camera zoom (for the lasso)");
  cmd->add_flag("--no-symmetry", opt->noSymmetry, "the lasso without its mirror image");
  auto step = [&](const char* name, const char* help) {
    cmd->add_option_function<std::string>(
           std::string("--") + name,
           [opt, name](const std::string& value) { opt->steps.emplace_back(name, value); }, help)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->trigger_on_parse();
  };
  step("cavity", "freeze concave vertices at strength 1..100");
  step("grow", "grow the mask by N rings");
  step("shrink", "shrink the mask by N rings");
  step("smooth", "smooth the mask N times");
  step("sharpen", "sharpen the mask N times");
  step("lasso", "freeze inside the outline \"x,y x,y ...\" (viewport pixels)");
  step("unlasso", "unfreeze inside the outline \"x,y x,y ...\"");
  cmd->add_flag_callback(
         "--invert", [opt] { opt->steps.emplace_back("invert", ""); }, "invert the mask")
      ->trigger_on_parse();
  cmd->callback([opt] { runMask(*opt); });
}

} // namespace kerovan::cli
