// kerovan-cli stroke MODEL OUT --view front|left|right|back --size WxH --zoom Z --brush NAME
//   --intensity I --radius-slider S [--no-symmetry] [--symmetry x,y,z] [--radial N] [--lazy PX]
//   [--shift] [--freeze] [--paint R,G,B,A] [--dyntopo PIXELS] [--repeat N] --path "x,y x,y ..."
// Scripted sculpting: loads the model, sets the camera and the brush controls (intensity first,
// then the brush, as a user sets the slider before choosing), hovers to the first point, presses
// there, moves through every point and releases at the last, through the same editor code as the
// window with a software depth buffer drawn after every event; writes the result as .met.
// With --paint the stroke paints vertex colours instead ("Active Paint" with that colour and the
// first brush shape); --brush Stamp needs --stamp PICTURE, the stamp's picture. --symmetry and
// --radial are the "X", "Y", "Z" boxes and "Radial:" (the z = 0 mirror of "Symmetry" joins them
// unless --no-symmetry); --lazy is "Lazy Stroke:".
//
// kerovan-cli heightmap MODEL PICTURE OUT --to P
// The "HeightMap" panel's picture and its "Displacement" slider moved from 0 to P one step at a
// time; writes the result as .met. A picture that cannot be used ends the command with its message.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/scripted_editor.h"
#include "editor/editor.h"
#include "editor/software_viewport.h"
#include "io/model_writer.h"

namespace kerovan::cli {

namespace {

struct StrokeOptions {
  std::string model, out, view = "front", size = "640x480", brush = "Add", path, paint, stamp;
  std::string symmetry;
  float zoom = 20;
  int intensity = 15, radius = 40, repeat = 1, radial = 1, lazy = 0, dyntopo = 0;
  bool noSymmetry = false, shift = false, freeze = false;
};

std::vector<std::pair<int, int>> parsePath(const std::string& text) {
  auto points = parsePoints(text, "path");
  if (points.empty()) fail("the path has no points");
  return points;
}

// "x,y,z" or any part of it, in any order.
std::array<bool, 3> parseAxes(const std::string& text) {
  std::array<bool, 3> axes{};
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == "x" || item == "X")
      axes[0] = true;
    else if (item == "y" || item == "Y")
      axes[1] = true;
    else if (item == "z" || item == "Z")
      axes[2] = true;
    else
      fail("bad --symmetry \"" + text + "\" (expected axes among x,y,z)");
  }
  return axes;
}

void runStroke(const StrokeOptions& opt) {
  const ScriptedView sv = parseScriptedView(opt.size, opt.view);
  const int w = sv.width, h = sv.height, viewIndex = sv.view;
  int item = -1;
  for (int i = 0; i < kBrushItemCount; ++i)
    if (opt.brush == kBrushItems[i].caption) item = i;
  if (item < 0) fail("unknown --brush \"" + opt.brush + "\"");
  if ((kBrushItems[item].mode == kBrushStamp) != !opt.stamp.empty())
    fail("--stamp PICTURE goes with --brush Stamp, and only with it");
  if (!(opt.zoom > 0)) fail("--zoom must be positive");
  const auto path = parsePath(opt.path);
  const std::array<bool, 3> axes = parseAxes(opt.symmetry);
  std::array<int, 4> colour{};
  if (!opt.paint.empty()) {
    std::istringstream in(opt.paint);
    char c1 = 0, c2 = 0, c3 = 0;
    if (!(in >> colour[0] >> c1 >> colour[1] >> c2 >> colour[2] >> c3 >> colour[3]) || c1 != ',' ||
        c2 != ',' || c3 != ',' || !(in >> std::ws).eof())
      fail("bad --paint \"" + opt.paint + "\" (expected R,G,B,A)");
    for (int v : colour)
      if (v < 0 || v > 255) fail("--paint values must lie in 0..255");
  }

  auto scratch = SessionFolder::create();
  if (!scratch) fail("cannot create the session folder");
  // The crash-recovery copy is kept after every stroke, as in the window, in a folder of this
  // run's own (it goes with the run).
  auto recoveryBase = SessionFolder::create();
  if (!recoveryBase) fail("cannot create the session folder");
  StderrDialogs dialogs;
  Editor editor(std::filesystem::path(opt.model).parent_path(), std::move(*scratch), dialogs);
  HeadlessViewport viewport(w, h);
  editor.attachViewport(&viewport);
  if (!editor.openFile(opt.model)) fail("cannot read " + opt.model);
  editor.enableRecovery(recoveryBase->path());
  editor.ComboPositionChange(viewIndex);
  editor.camera.Zoom = opt.zoom;
  editor.CheckSymClick(!opt.noSymmetry);
  for (int a = 0; a < 3; ++a)
    if (axes[static_cast<size_t>(a)]) editor.CheckSymAxisClick(a, true);
  editor.RadialChange(opt.radial);
  editor.LazyStrokeChange(opt.lazy);
  editor.ScrollIntensityChange(opt.intensity);
  editor.RadioModelClick(item);
  // A stamp picture that cannot be read would stamp nothing: its message, and no model written.
  if (!opt.stamp.empty() && !editor.chooseStampPicture(opt.stamp)) throw CLI::RuntimeError(1);
  editor.ScrollRadiusChange(opt.radius);
  if (opt.freeze) editor.SpeedFreezeClick(true);
  if (opt.dyntopo > 0) {
    editor.ScrollDetailChange(opt.dyntopo);
    editor.CheckDynamicTopologyClick(true);
  }
  if (!opt.paint.empty()) {
    editor.PaintToolClick();
    for (int c = 0; c < 4; ++c) editor.paintSliderChange(c, colour[static_cast<size_t>(c)]);
    editor.ActivePaintClick();
  }
  viewport.draw(editor);
  editor.BuildScreenGrid();

  // Each stroke whole: hover, press, moves, release with its undo snapshot, and the recovery copy
  // the window keeps after a release; the run ends once that copy is on disk.
  std::vector<double> releases, strokes;
  for (int k = 0; k < opt.repeat; ++k) {
    const auto hovered = std::chrono::steady_clock::now();
    editor.PanelCentroMouseMove(path.front().first, path.front().second);
    viewport.draw(editor);
    editor.PanelCentroMouseDown(MouseButton::Left, path.front().first, path.front().second,
                                opt.shift);
    for (auto [px, py] : path) {
      editor.PanelCentroMouseMove(px, py);
      viewport.draw(editor);
    }
    const auto released = std::chrono::steady_clock::now();
    editor.PanelCentroMouseUp(MouseButton::Left, path.back().first, path.back().second);
    editor.checkpoint();
    releases.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released)
            .count());
    viewport.draw(editor);
    strokes.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - hovered)
            .count());
  }
  editor.waitForRecoveryWrites();
  // KEROVAN_STROKE_TIMES: the release as the window's mouse-up handler runs it (the editor's
  // release, its undo record handed to the writer and the recovery journal entry appended).
  // And each whole stroke, from its hover to the frame after its release, in the process (the
  // run's own read and write left out).
  if (std::getenv("KEROVAN_STROKE_TIMES") && !releases.empty()) {
    for (const auto& [what, times] : {std::pair{"release", &releases}, {"stroke", &strokes}}) {
      std::vector<double> sorted = *times;
      std::sort(sorted.begin(), sorted.end());
      std::fprintf(stderr, "kerovan: %s %.2f ms median (%.2f–%.2f) over %zu strokes\n", what,
                   sorted[sorted.size() / 2], sorted.front(), sorted.back(), sorted.size());
    }
  }

  const WriteResult written = writeModel(editor.scene, opt.out, WriteMode::Met);
  for (const Message& m : written.messages) std::fprintf(stderr, "%s\n", m.text.c_str());
  if (!written.ok) throw CLI::RuntimeError(1);
  std::printf("%s\n%s\n", editor.status.text[2].c_str(), editor.status.text[0].c_str());
}

struct HeightmapOptions {
  std::string model, picture, out;
  int to = 1;
};

void runHeightmap(const HeightmapOptions& opt) {
  auto scratch = SessionFolder::create();
  if (!scratch) fail("cannot create the session folder");
  StderrDialogs dialogs;
  Editor editor(std::filesystem::path(opt.model).parent_path(), std::move(*scratch), dialogs);
  HeadlessViewport viewport(640, 480);
  editor.attachViewport(&viewport);
  if (!editor.openFile(opt.model)) fail("cannot read " + opt.model);
  editor.heightmapPictureChosen(opt.picture);
  // A step that fails (a picture that is not a bitmap, a failed displacement) has shown its
  // message; the rest would fail alike, and the model is not written.
  for (int p = 1; p <= opt.to; ++p) {
    editor.ScrollAlphaIntChange(p);
    if (dialogs.errors) throw CLI::RuntimeError(1);
  }
  const WriteResult written = writeModel(editor.scene, opt.out, WriteMode::Met);
  for (const Message& m : written.messages) std::fprintf(stderr, "%s\n", m.text.c_str());
  if (!written.ok) throw CLI::RuntimeError(1);
}

} // namespace

void registerHeightmapCommand(CLI::App& app) {
  auto opt = std::make_shared<HeightmapOptions>();
  CLI::App* cmd =
      app.add_subcommand("heightmap", "Displace a model by a picture, as the HeightMap panel does");
  cmd->add_option("model", opt->model, "model file (.met or .obj)")->required();
  cmd->add_option("picture", opt->picture, "the heightmap picture (a bitmap)")->required();
  cmd->add_option("out", opt->out, "output .met file")->required();
  cmd->add_option("--to", opt->to, "the Displacement position reached, 1..50")
      ->check(CLI::Range(1, 50));
  cmd->callback([opt] { runHeightmap(*opt); });
}

void registerStrokeCommand(CLI::App& app) {
  auto opt = std::make_shared<StrokeOptions>();
  CLI::App* cmd = app.add_subcommand("stroke", "Sculpt one scripted stroke and write the model");
  cmd->add_option("model", opt->model, "model file (.met or .obj)")->required();
  cmd->add_option("out", opt->out, "output .met file")->required();
  cmd->add_option("--view", opt->view, "front, left, right or back");
  cmd->add_option("--size", opt->size, "viewport size WxH");
  cmd->add_option("--zoom", opt->zoom, "camera zoom");
  cmd->add_option("--brush", opt->brush, "brush caption, e.g. Add, Smooth, Grab");
  cmd->add_option("--intensity", opt->intensity, "intensity slider 1..40")
      ->check(CLI::Range(1, 40));
  cmd->add_option("--radius-slider", opt->radius, "size slider 0..1500")
      ->check(CLI::Range(0, 1500));
  cmd->add_flag("--no-symmetry", opt->noSymmetry, "sculpt without mirroring");
  cmd->add_option("--symmetry", opt->symmetry, "also mirror in these planes: x,y,z (any of them)");
  cmd->add_option("--radial", opt->radial, "copies of the stroke around the y axis, 1..32")
      ->check(CLI::Range(1, 32));
  cmd->add_option("--lazy", opt->lazy, "steady stroke: string length in pixels, 0..100")
      ->check(CLI::Range(0, 100));
  cmd->add_flag("--shift", opt->shift, "press with Shift held (smooths)");
  cmd->add_flag("--freeze", opt->freeze, "paint the freeze mask instead");
  cmd->add_option("--paint", opt->paint, "paint vertex colours R,G,B,A (0..255) instead");
  cmd->add_option("--stamp", opt->stamp, "the stamp's picture (with --brush Stamp)");
  cmd->add_option("--path", opt->path, "\"x,y x,y ...\" in viewport pixels")->required();
  cmd->add_option("--dyntopo", opt->dyntopo,
                  "\"Dynamic Topology\" with this \"Detail:\" in pixels, 2..40")
      ->check(CLI::Range(2, 40));
  cmd->add_option("--repeat", opt->repeat, "the same stroke this many times, each a whole one")
      ->check(CLI::Range(1, 1000000));
  cmd->callback([opt] { runStroke(*opt); });
}

} // namespace kerovan::cli
